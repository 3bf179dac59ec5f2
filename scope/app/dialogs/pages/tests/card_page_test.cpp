// The card page over an emulated board behind the resource-manager service (a child of the
// test), driven by control id: the mode list, per-mode remembered rates, the move to the
// external clock and back, a typed external rate, the reference clock and the power bit.

#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/pages/card_general_page.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/capture_configuration.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/capture_environment.h"
#include "scope/app/model/card.h"
#include "scope/app/model/card_acquisition.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {
using namespace velotrace::pages;
namespace fs = std::filesystem;

// Answers each prompt with "OK" straight away and logs it as "kind: text", so a test can tell
// which message was raised and how many times.
struct LoggedPrompts : zarn::ui::PromptHandler {
    QString ask(zarn::ui::PromptRequest& r) override {
        log.push_back(zarn::ui::promptKindName(r.kind).toStdString() + ": " + r.text.toStdString());
        return "OK";
    }
    // Counts the entries that begin with start. Searching backwards from position 0 can only match
    // at index 0, so the comparison is a prefix test and adds 1 or 0. The prefix has to include
    // the kind, as in "message: Specified external".
    int count(const std::string& start) const {
        int n = 0;
        for (const std::string& line : log)
            n += line.rfind(start, 0) == 0;
        return n;
    }
    std::vector<std::string> log;
};

// Each test gets its own service, board handle, card and page. A failed ASSERT in SetUp skips the
// test body but still runs TearDown, which therefore has to cope with a partial setup.
class CardPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        prompts_ = std::make_shared<LoggedPrompts>();
        zarn::ui::setPromptHandler(prompts_);
        // The board description and registry data are set before the service starts.
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(VT_CAPTURE_TEST_DATA) / "Zarn_VS.xml",
            fs::path(VT_CAPTURE_DEMO_CONFIG) / "qxdemo.reg"));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        std::string error;
        ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
        ASSERT_EQ(VTAcq().Initialize(), 2);
        // Fills handle_, whose initial 0 tells TearDown that there is no system to free.
        ASSERT_GE(VTAcq().GetSystem(&handle_, 0, 0, 16, 0), 0);
        settings_.BufferSize = 65536;
        card_ = std::make_unique<VTCard>(handle_, nullptr, settings_, &ui_);
        // Counts the page's requests to stop capturing instead of carrying them out. It is set
        // before Create so that no request goes uncounted.
        page_.StopCapture = [this] { ++stops_; };
        ASSERT_TRUE(page_.Create(card_.get(), nullptr));
        page_.UpdateControls();
    }
    // Undoes SetUp in reverse: the page points to the card, the card was built on the handle, and
    // the handle is freed while the service still runs. The prompt handler goes last, so a prompt
    // raised during the shutdown still gets its answer.
    void TearDown() override {
        if (page_.m_hWnd != nullptr)
            page_.DestroyWindow();
        card_.reset();
        if (handle_ != 0)
            VTAcq().FreeSystem(handle_);
        service_.stop();
        zarn::ui::setPromptHandler(nullptr);
    }
    // A missing item, or one that is not a CControl, is reported with its id. EXPECT does not
    // leave the function, so null is still returned in that case.
    CControl* control(UINT id) {
        auto* c = dynamic_cast<CControl*>(page_.GetDlgItem(int(id)));
        EXPECT_NE(c, nullptr) << id;
        return c;
    }
    QStringList items(UINT id) { return control(id)->items(); }
    // isHidden() tells whether the control itself was hidden, whatever the state of its parents,
    // so the page need not be on screen.
    bool visible(UINT id) { return !page_.GetDlgItem(int(id))->widget()->isHidden(); }
    // Gives -1 when the text is not in the list.
    int indexOf(UINT id, const QString& text) { return int(items(id).indexOf(text)); }
    // Reads the mode word from the configuration being edited, so a click shows up here without a
    // capture being started.
    uint32_t mode() const { return card_->Control().Edited().Acquisition().Mode; }

    zarn::test::ServiceUnderTest service_;
    VTCaptureSettings settings_;
    // The card receives the address of this object, so it is declared ahead of card_ and outlives
    // it.
    VTHeadlessCaptureUi ui_;
    uint32_t handle_ = 0;
    std::unique_ptr<VTCard> card_;
    std::shared_ptr<LoggedPrompts> prompts_;
    VTCardGeneralPrprtDlg page_;
    int stops_ = 0;
};

TEST_F(CardPageTest, TheModeListFollowsTheBoardAndARateChosenInAModeSurvivesAVisit) {
    const int32_t modes = GetAvailableModes(handle_);
    const bool flip = IsFlipClockAvailable(handle_) > 0;
    QStringList expected;
    static const char* const kNames[] = {"Single", "Dual", "Quad", "Octal"};
    // Builds the list in the expected order: all "+" entries first, then all "-" entries. With
    // modes = 3 and a flip clock that is "Single +", "Dual +", "Single -", "Dual -"; without one
    // it is just "Single", "Dual".
    for (int run = 0; run < (flip ? 2 : 1); ++run)
        for (int slot = 0; slot < 4; ++slot)
            if (modes & (1 << slot))
                expected << QString(kNames[slot]) + (flip ? (run == 0 ? " +" : " -") : "");
    EXPECT_EQ(items(IDC_MODE_COMBO), expected);
    ASSERT_GE(expected.size(), 2) << "the emulated board offers more than one mode";

    // A rate chosen in the second mode is there again after a visit to the first.
    ASSERT_TRUE(control(IDC_MODE_COMBO)->userSelect(1));
    const QStringList rates = items(IDC_RATE_COMBO);
    ASSERT_GE(rates.size(), 2);
    // Row 1 rather than row 0, so a page that merely fell back to the first rate would fail the
    // checks below.
    ASSERT_TRUE(control(IDC_RATE_COMBO)->userSelect(1));
    const int32_t chosen = card_->GetRateIndex();
    ASSERT_TRUE(control(IDC_MODE_COMBO)->userSelect(0));
    // The mask leaves out the other flags in the mode word. Row 0 is expected to be Single, slot
    // 0, hence 1 << 0 = 1.
    EXPECT_EQ(card_->GetMode() & 0xF, 1u);
    ASSERT_TRUE(control(IDC_MODE_COMBO)->userSelect(1));
    EXPECT_EQ(control(IDC_RATE_COMBO)->selectedIndex(), 1);
    EXPECT_EQ(card_->GetRateIndex(), chosen);
}

TEST_F(CardPageTest, TheExternalClockStopsOnceTakesATypedRateAndReturnsToTheInternalRate) {
    const int ext = indexOf(IDC_RATE_COMBO, "ExtClk");
    if (ext < 0)
        GTEST_SKIP() << "the emulated board has no external clock";
    // At least two internal rates must come before "ExtClk", so that row 1 is an internal rate
    // other than the first.
    ASSERT_GE(ext, 2);
    ASSERT_TRUE(control(IDC_RATE_COMBO)->userSelect(1));
    // Kept for the end of the test, where leaving the external clock must bring back this very
    // rate.
    const int32_t internal = card_->GetRateIndex();

    ASSERT_TRUE(control(IDC_RATE_COMBO)->userSelect(ext));
    EXPECT_TRUE(card_->IsExternalClock());
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(prompts_->count("message: You have selected to operate"), 1);
    EXPECT_TRUE(visible(IDC_EXT_RATE_EDIT));
    EXPECT_FALSE(visible(IDC_RATE_COMBO));
    EXPECT_TRUE(page_.IsDlgButtonChecked(int(IDC_EXT_CLOCK_CHECK)));
    EXPECT_EQ(prompts_->count("message: Specified external"), 0)
        << "the board's own minimum is a valid rate";

    // "50 MHz" and Enter.
    prompts_->log.clear();
    // The check takes a pointer and may adjust the value, so it gets a variable of its own and the
    // expectations below use the literal rate.
    int64_t fifty = 50000000;
    const bool fiftyValid = CheckExtRateLimitEx(handle_, &fifty) != 0;
    ASSERT_TRUE(control(IDC_EXT_RATE_EDIT)->userSetText("50 MHz"));
    // Enter in a dialog arrives as the IDOK command. SendMessage returns only after the page has
    // handled it, so the results can be read at once.
    page_.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // Whether 50 MHz is allowed depends on the board; if it is not, the entry is made but its
    // result is not checked.
    if (fiftyValid) {
        EXPECT_EQ(page_.ExternalRate(), 50000000);
        EXPECT_EQ(card_->GetExternalRate(), 50000000);
        EXPECT_EQ(prompts_->count("message: Specified external"), 0);
    }
    // Below the minimum: raised, told once.
    prompts_->log.clear();
    ASSERT_TRUE(control(IDC_EXT_RATE_EDIT)->userSetText("1 Hz"));
    page_.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(page_.ExternalRate(), GetMinExtRateEx(handle_));
    EXPECT_EQ(prompts_->count("message: Specified external"), 1);
    EXPECT_EQ(stops_, 1) << "already external: no second stop";

    // Unchecking returns to the remembered internal rate, not the first.
    ASSERT_TRUE(control(IDC_EXT_CLOCK_CHECK)->userClick());
    EXPECT_FALSE(card_->IsExternalClock());
    EXPECT_EQ(card_->GetRateIndex(), internal);
    EXPECT_TRUE(visible(IDC_RATE_COMBO));
    EXPECT_FALSE(visible(IDC_EXT_RATE_EDIT));
}

TEST_F(CardPageTest, ThePowerControlShowsTheBoardDefaultAndHidingResetsIt) {
    // The default depends on the board type, so it is looked up rather than assumed to be on or
    // off.
    const bool standard = GetDefaultPowerSetting(card_->Control().Edited().Info().BoardType);
    EXPECT_FALSE(visible(IDC_POWER_ON));
    page_.TogglePowerControl();
    EXPECT_TRUE(visible(IDC_POWER_ON));
    EXPECT_EQ(page_.IsDlgButtonChecked(int(IDC_POWER_ON)) != 0, standard);
    // Bit 0x80 of the mode word carries the power setting. The exclusive or gives the expected
    // value from either start: 0 becomes 0x80, and 0x80 becomes 0.
    const uint32_t before = mode() & 0x80;
    ASSERT_TRUE(control(IDC_POWER_ON)->userClick());
    EXPECT_EQ(mode() & 0x80, before ^ 0x80u);
    // The click has just moved the setting away from the default the box showed, so the last check
    // fails if hiding leaves the bit alone.
    page_.TogglePowerControl();
    EXPECT_FALSE(visible(IDC_POWER_ON));
    EXPECT_EQ((mode() & 0x80) != 0, standard);
}

} // namespace

namespace {
TEST_F(CardPageTest, TheReferenceClockTogglesItsModeBit) {
    // On a board without the clock, the hidden control is still checked before the test is
    // skipped.
    if (!card_->Control().Acquisition().HasReferenceClock()) {
        EXPECT_FALSE(visible(IDC_REF_CLOCK)) << "a board without one never shows it";
        GTEST_SKIP() << "the emulated board has no reference clock";
    }
    EXPECT_TRUE(visible(IDC_REF_CLOCK));
    // Bit 0x400 is isolated so that other mode flags cannot affect the comparison. The first click
    // must flip it and the second must restore it, whichever state it started in.
    const uint32_t before = mode() & 0x400;
    ASSERT_TRUE(control(IDC_REF_CLOCK)->userClick());
    EXPECT_EQ(mode() & 0x400, before ^ 0x400u);
    ASSERT_TRUE(control(IDC_REF_CLOCK)->userClick());
    EXPECT_EQ(mode() & 0x400, before);
}
} // namespace
