// The card page over boards described to the recording fake of the acquisition API, bound into
// the capability library (what the emulated boards do not offer): the fixed mode lists with and
// without the inverted clock, a board whose only rate is the external clock, the move from an
// internal rate to the external clock stopping the system's capture at its capture control, a
// typed external rate against the board's limits, the reference clock and the power bit.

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
#include "scope/app/model/direct_control.h"
#include "scope/app/model/system_document.h"
#include "scope/qxzarnex/qxzarnex.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {
using namespace velotrace::pages;

constexpr uint32_t kHandle = 0x40001;
constexpr uint32_t kCapsRates = 0x10000;
constexpr uint32_t kCapsRanges = 0x20001;
constexpr uint32_t kCapsCouplings = 0x40001;
constexpr uint32_t kCapsModes = 0x50000;
constexpr uint32_t kCapsChannelWord = 0x60001;
constexpr uint32_t kCapsExternalClock = 0xD0000;
constexpr uint32_t kCapsMinExtRate = 0x420000;
constexpr uint32_t kCapsSkipCount = 0x430000;
constexpr uint32_t kCapsMaxExtRate = 0x440000;
// In hertz, so a typed "10 MHz" is exactly the lower limit.
constexpr int64_t kMinExt = 10'000'000, kMaxExt = 100'000'000;

// Answers each prompt with "OK" at once, so no test waits for a user, and keeps "kind: text" for
// the counts below.
struct LoggedPrompts : zarn::ui::PromptHandler {
    QString ask(zarn::ui::PromptRequest& r) override {
        log.push_back(zarn::ui::promptKindName(r.kind).toStdString() + ": " + r.text.toStdString());
        return "OK";
    }
    int count(const std::string& start) const {
        int n = 0;
        // rfind with position 0 is a starts-with test; its result adds 0 or 1.
        for (const std::string& line : log)
            n += line.rfind(start, 0) == 0;
        return n;
    }
    std::vector<std::string> log;
};

// What a board offers: its capability mode word (mode bits, 0x400 reference clock, 0x800
// inverted clock), internal rates or none, an external clock with limits, its type.
struct Board {
    // 0x3 offers the single and dual modes.
    uint32_t modes = 0x3;
    bool internalRates = true;
    bool externalClock = false;
    uint32_t type = 0x490;
    bool divider = true; // the board answers a mode divider
};

QXCAPSVALUEENTRY capsEntry(uint32_t value, const char* text, uint32_t flags) {
    QXCAPSVALUEENTRY e{};
    e.Value = value;
    e.Flags = flags;
    // Copies one byte less than the field holds into a zeroed entry, so a long text is cut and
    // stays terminated.
    std::strncpy(e.Text, text, sizeof e.Text - 1);
    return e;
}

// The board's rates in a mode: the fastest halves with every further channel in use.
std::vector<_SampleRateEntry> ratesOf(uint32_t mode) {
    // The mask drops the inverted clock bit, so 0x802 has the rates of mode 2: 500, 250 and 50
    // MS/s. A mode without one of the low four bits would divide by zero.
    const int64_t top = 1'000'000'000 / int64_t(mode & 0xF);
    std::vector<_SampleRateEntry> rows;
    for (int64_t rate : {top, top / 2, top / 10}) {
        _SampleRateEntry e{};
        e.Rate = rate;
        std::snprintf(e.Text, sizeof e.Text, "%lld S/s", static_cast<long long>(rate));
        rows.push_back(e);
    }
    return rows;
}

// Each test describes a Board, calls open() and then works the page's controls as a user would,
// checking the card's edited configuration and the logged prompts. Without a system document the
// page's request to stop the capture is counted in stops_; with one, the real capture control is
// observed.
class CardPageProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        prompts_ = std::make_shared<LoggedPrompts>();
        // The fixture keeps its own shared pointer, since the tests read the log while the handler
        // is installed.
        zarn::ui::setPromptHandler(prompts_);
    }
    void TearDown() override {
        // Taken down while the handler is still installed, so a prompt raised on the way out is
        // logged too.
        drop();
        zarn::ui::setPromptHandler(nullptr);
    }
    void drop() {
        // The window is destroyed before its object, and the page goes before the card it was
        // created over.
        if (page_ && page_->m_hWnd != nullptr)
            page_->DestroyWindow();
        page_.reset();
        system_.reset(); // lets the card go before the card goes
        card_.reset();
        // Comes last, when no page, system or card is left that could still use the fake.
        QxSsmFakeReset();
    }
    static void word(uint32_t caps, uint32_t value) {
        QxSsmFakeSetCaps(kHandle, caps, &value, 4, 1);
    }
    static void int64(uint32_t caps, int64_t value) {
        QxSsmFakeSetCaps(kHandle, caps, &value, sizeof value, 1);
    }

    // A fake system of the board's description, its card (inside a system document when
    // `withSystem`) and the card page over it, as the systems bar makes them.
    void open(const Board& b, bool withSystem = false) {
        // Lets a test open several boards in a row, each starting from an empty fake.
        drop();
        VTBindAcquisitionApi(&QxSsmEntryByOrdinal);
        QXSYSTEMINFO info{};
        info.Size = sizeof info;
        info.MaxMemory = 1 << 24;
        info.SampleBits = 12;
        info.SampleResolution = 2048;
        info.SampleSize = 2;
        info.BoardType = b.type;
        std::strcpy(info.BoardName, "QxFendra");
        info.TriggerMachineCount = 1;
        info.ChannelCount = 2;
        info.BoardCount = 1;
        // A failed ASSERT in a helper returns from the helper alone, so the tests wrap open() in
        // ASSERT_NO_FATAL_FAILURE to stop there as well.
        ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
        uint32_t handle = 0;
        ASSERT_GE(QxGetSystem(&handle, 0, 0, 0, 0), 0);
        word(kCapsModes, b.modes);
        word(kCapsChannelWord, 0);
        const QXCAPSVALUEENTRY dc = capsEntry(1, "DC", 0);
        QxSsmFakeSetCaps(kHandle, kCapsCouplings, &dc, sizeof dc, 1);
        const QXCAPSVALUEENTRY ranges[] = {capsEntry(2000, "1 V", 3), capsEntry(200, "100 mV", 3)};
        QxSsmFakeSetCaps(kHandle, kCapsRanges, ranges, sizeof ranges, 2);
        // Every mode's own rates (none on a board that only runs from an external clock) and
        // divider: 1.0 in single mode, 2.0 above it.
        for (uint32_t bit : {1u, 2u, 4u, 8u}) {
            // A mode the board lacks gets neither rates nor a divider.
            if ((b.modes & bit) == 0)
                continue;
            // Both clock polarities are described whether or not the board offers the inverted
            // one; the mode word alone decides what the page lists.
            for (uint32_t mode : {bit, bit | 0x800}) {
                const std::vector<_SampleRateEntry> rows =
                    b.internalRates ? ratesOf(bit) : std::vector<_SampleRateEntry>{};
                // A board without internal rates registers an empty table here.
                QxSsmFakeSetModeCaps(kHandle, mode, 0, kCapsRates, rows.data(),
                                     uint32_t(rows.size() * sizeof(_SampleRateEntry)),
                                     int32_t(rows.size()));
                // The divider is in thousandths: 1000 shows as "1.0" and 2000 as "2.0".
                const uint32_t skip = bit == 1 ? 1000 : 2000;
                if (b.divider)
                    QxSsmFakeSetModeCaps(kHandle, mode, 0, kCapsSkipCount, &skip, 4, 1);
            }
        }
        if (b.externalClock) {
            // This capability carries no data; its being there is what says that the board has an
            // external clock input.
            QxSsmFakeSetCaps(kHandle, kCapsExternalClock, nullptr, 0, 1);
            int64(kCapsMinExtRate, kMinExt);
            int64(kCapsMaxExtRate, kMaxExt);
        }
        settings_.BufferSize = 65536;
        if (withSystem) {
            system_ = std::make_unique<VTSystem>();
            // Keeps the unique_ptr the sole owner; a document that deleted itself would be deleted
            // a second time by drop().
            system_->m_bAutoDelete = false;
        }
        // Without a system document the card gets a null pointer for it.
        card_ = std::make_unique<VTCard>(kHandle, system_.get(), settings_, &ui_);
        if (system_) {
            ASSERT_TRUE(system_->StartAcquisitionThread(card_.get()));
        }
        page_ = std::make_unique<VTCardGeneralPrprtDlg>();
        // Left empty with a system document, so that the page's own way to the capture control is
        // what gets tested.
        if (!withSystem)
            page_->StopCapture = [this] { ++stops_; };
        ASSERT_TRUE(page_->Create(card_.get(), nullptr));
        page_->UpdateControls();
    }
    CControl* control(UINT id) {
        auto* c = dynamic_cast<CControl*>(page_->GetDlgItem(int(id)));
        EXPECT_NE(c, nullptr) << id;
        return c;
    }
    QStringList items(UINT id) { return control(id)->items(); }
    // In Qt isHidden tells the widget's own state, while isVisible would also need its ancestors
    // to be on screen.
    bool visible(UINT id) { return !page_->GetDlgItem(int(id))->widget()->isHidden(); }
    bool enabled(UINT id) { return page_->GetDlgItem(int(id))->IsWindowEnabled() != FALSE; }
    bool checked(UINT id) { return page_->IsDlgButtonChecked(int(id)) != 0; }
    // Gives -1 when the text is not listed.
    int indexOf(UINT id, const QString& text) { return int(items(id).indexOf(text)); }
    // Read from the edited configuration, where the page's changes arrive.
    uint32_t mode() const { return card_->Control().Edited().Acquisition().Mode; }
    // Sets the text as a user would and then sends the command of the Apply button, because typing
    // alone does not apply a rate.
    void enter(const char* text) {
        ASSERT_TRUE(control(IDC_EXT_RATE_EDIT)->userSetText(text));
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    // Both counts match the opening words of the strings registered in page_resources.cpp.
    int clockWarnings() const { return prompts_->count("message: You have selected to operate"); }
    int rangeWarnings() const { return prompts_->count("message: Specified external"); }
    IDirectVelotraceControl& capture() { return card_->Control().Direct(); }

    // The settings and the headless interface are handed to the card, so they are declared before
    // it and outlive it.
    VTCaptureSettings settings_;
    VTHeadlessCaptureUi ui_;
    std::unique_ptr<VTSystem> system_;
    std::unique_ptr<VTCard> card_;
    std::unique_ptr<VTCardGeneralPrprtDlg> page_;
    std::shared_ptr<LoggedPrompts> prompts_;
    // Not reset by open(), so it counts over a whole test.
    int stops_ = 0;
};

TEST_F(CardPageProfilesTest, TheModeListHoldsTheBoardsModesAndTheInvertedClockRunFollows) {
    struct Case {
        uint32_t modes;
        QStringList texts;
        std::vector<uint32_t> data;
    };
    // 0x80F adds the inverted clock bit to all four modes, which doubles the list: the plain run
    // first, then the same modes with 0x800 added.
    const Case cases[] = {
        {0xF, {"Single", "Dual", "Quad", "Octal"}, {1, 2, 4, 8}},
        {0x80F,
         {"Single +", "Dual +", "Quad +", "Octal +", "Single -", "Dual -", "Quad -", "Octal -"},
         {1, 2, 4, 8, 0x801, 0x802, 0x804, 0x808}},
        {0x5, {"Single", "Quad"}, {1, 4}}, // modes the board does not offer never appear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        ASSERT_NO_FATAL_FAILURE(open(Board{c.modes}));
        EXPECT_EQ(items(IDC_MODE_COMBO), c.texts);
        // Each item changes the card to its own mode and rate table, the inverted run too.
        for (int i = int(c.data.size()) - 1; i >= 0; --i) {
            ASSERT_TRUE(control(IDC_MODE_COMBO)->userSelect(i));
            // The mask compares the mode and clock polarity and leaves out the other bits of the
            // word.
            EXPECT_EQ(card_->GetMode() & 0x80F, c.data[size_t(i)]) << i;
            EXPECT_EQ(control(IDC_MODE_COMBO)->selectedIndex(), i);
            const std::vector<_SampleRateEntry> rows = ratesOf(c.data[size_t(i)]);
            // A negative rate index would be no valid position, so it is read as row 0.
            EXPECT_EQ(card_->Control().Edited().Acquisition().SampleRate,
                      rows[size_t(std::max<int32_t>(card_->GetRateIndex(), 0))].Rate);
            // Three internal rates and no "ExtClk" row, since this board has no external clock.
            EXPECT_EQ(items(IDC_RATE_COMBO).size(), 3);
        }
    }
}

TEST_F(CardPageProfilesTest, ABoardThatRunsOnlyFromAnExternalClockOpensExternalAndStaysThere) {
    // 0x403 also offers a reference clock, so its being hidden below comes from the external clock
    // and not from a board that lacks it.
    ASSERT_NO_FATAL_FAILURE(open(Board{0x403, false, true}));
    EXPECT_EQ(items(IDC_RATE_COMBO), QStringList{"ExtClk"});
    EXPECT_TRUE(card_->IsExternalClock());
    EXPECT_TRUE(visible(IDC_EXT_CLOCK_CHECK));
    EXPECT_TRUE(checked(IDC_EXT_CLOCK_CHECK));
    EXPECT_FALSE(enabled(IDC_EXT_CLOCK_CHECK)) << "the user cannot leave the external clock";
    // The simulated click reports failure on a disabled control.
    EXPECT_FALSE(control(IDC_EXT_CLOCK_CHECK)->userClick());
    EXPECT_TRUE(visible(IDC_EXT_RATE_EDIT));
    EXPECT_TRUE(visible(IDC_EXT_CLOCK_GROUP));
    EXPECT_FALSE(visible(IDC_RATE_COMBO));
    EXPECT_FALSE(visible(IDC_REF_CLOCK)) << "no reference clock beside an external one";
    // Nothing has been typed yet, so the page starts from the board's lowest external rate.
    EXPECT_EQ(page_->ExternalRate(), kMinExt);
    EXPECT_EQ(clockWarnings(), 0) << "the page opens external: no move, no warning";
    EXPECT_EQ(rangeWarnings(), 0) << "the board's minimum is a valid rate";
    EXPECT_EQ(stops_, 0);
    // A typed rate is taken there as on any external clock.
    enter("50 MHz");
    // The rate has to reach both the card's external rate and the sample rate of the edited
    // configuration.
    EXPECT_EQ(card_->GetExternalRate(), 50'000'000);
    EXPECT_EQ(card_->Control().Edited().Acquisition().SampleRate, 50'000'000);
}

TEST_F(CardPageProfilesTest, MovingToTheExternalClockStopsTheSystemsCaptureOnce) {
    ASSERT_NO_FATAL_FAILURE(open(Board{0x3, true, true}, true));
    ASSERT_FALSE(page_->StopCapture) << "the page reaches the system document itself";
    const int ext = indexOf(IDC_RATE_COMBO, "ExtClk");
    // The three internal rates take rows 0 to 2, so the external clock is row 3.
    ASSERT_EQ(ext, 3);

    system_->StartContinuous();
    ASSERT_TRUE(capture().IsContinuous());
    // An internal rate keeps the capture running.
    ASSERT_TRUE(control(IDC_RATE_COMBO)->userSelect(1));
    // Shows that the stop belongs to the move to the external clock and not to rate changes in
    // general.
    EXPECT_TRUE(capture().IsContinuous());
    EXPECT_EQ(capture().Request() & kVTRequestForce, 0u);
    EXPECT_EQ(clockWarnings(), 0);

    ASSERT_TRUE(control(IDC_RATE_COMBO)->userSelect(ext));
    EXPECT_TRUE(card_->IsExternalClock());
    EXPECT_FALSE(capture().IsContinuous()) << "the capture control was told to stop";
    EXPECT_NE(capture().Request() & kVTRequestForce, 0u) << "the waiting capture is ended";
    EXPECT_EQ(clockWarnings(), 1);

    // Choosing it again while external neither stops nor warns.
    system_->StartContinuous();
    ASSERT_TRUE(control(IDC_RATE_COMBO)->userSelect(ext));
    // The capture was started anew, so still being continuous proves that no second stop was sent;
    // the warning count stays at 1 as well.
    EXPECT_TRUE(capture().IsContinuous());
    EXPECT_EQ(clockWarnings(), 1);
}

TEST_F(CardPageProfilesTest, ATypedExternalRateIsKeptInsideTheBoardsLimits) {
    ASSERT_NO_FATAL_FAILURE(open(Board{0x3, true, true}));
    // With a divider of 1.0 the typed rate and the sample rate are the same number.
    ASSERT_TRUE(control(IDC_MODE_COMBO)->userSelect(0)); // single: divider 1.0
    ASSERT_TRUE(control(IDC_RATE_COMBO)->userSelect(indexOf(IDC_RATE_COMBO, "ExtClk")));
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(clockWarnings(), 1);
    EXPECT_EQ(rangeWarnings(), 0) << "the board's minimum, shown on the move, is valid";
    EXPECT_EQ(page_->GetDlgItemText(IDC_DIVIDER_TEXT), "1.0");

    struct Case {
        const char* typed;
        int64_t taken;
        int warnings;
    };
    // A number without a suffix is taken as hertz. A rate outside the limits is moved to the
    // nearer one with one warning, while a rate exactly on a limit passes silently.
    const Case cases[] = {
        {"50 MHz", 50'000'000, 0}, {"75000000", 75'000'000, 0},
        {"1 Hz", kMinExt, 1},   // raised to the minimum
        {"2 GHz", kMaxExt, 1},  // lowered to the maximum
        {"10 mhz", kMinExt, 0}, // the minimum itself, any case of the suffix
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Cleared for each case, so the warning counts belong to that case alone; stops_ runs on
        // and is checked after the loop.
        prompts_->log.clear();
        ASSERT_NO_FATAL_FAILURE(enter(c.typed));
        EXPECT_EQ(page_->ExternalRate(), c.taken);
        EXPECT_EQ(card_->GetExternalRate(), c.taken);
        EXPECT_EQ(card_->Control().Edited().Acquisition().SampleRate, c.taken);
        EXPECT_EQ(rangeWarnings(), c.warnings);
        EXPECT_EQ(clockWarnings(), 0) << "already external";
        if (c.warnings != 0) {
            // The warning's %1 must have been replaced by the board name.
            EXPECT_NE(prompts_->log.back().find("range for QxFendra."), std::string::npos)
                << prompts_->log.back();
        }
    }
    EXPECT_EQ(stops_, 1) << "already external: no second stop";
}

TEST_F(CardPageProfilesTest, AModeChangeOnTheExternalClockTakesTheNewModesDivider) {
    ASSERT_NO_FATAL_FAILURE(open(Board{0x3, false, true}));
    ASSERT_TRUE(control(IDC_MODE_COMBO)->userSelect(0)); // single: divider 1.0
    ASSERT_NO_FATAL_FAILURE(enter("40 MHz"));
    EXPECT_EQ(page_->GetDlgItemText(IDC_DIVIDER_TEXT), "1.0");
    EXPECT_EQ(page_->GetDlgItemText(IDC_EFFECTIVE_RATE), "40.0 MS/s");
    ASSERT_TRUE(control(IDC_MODE_COMBO)->userSelect(1)); // dual: divider 2.0
    ASSERT_TRUE(card_->IsExternalClock());
    EXPECT_EQ(page_->GetDlgItemText(IDC_DIVIDER_TEXT), "2.0");
    // 40 MHz divided by 2.0. The typed rate stays as it was and just the effective rate follows
    // the mode.
    EXPECT_EQ(page_->GetDlgItemText(IDC_EFFECTIVE_RATE), "20.0 MS/s");
    EXPECT_EQ(card_->Control().Edited().GetExtClockSkip(), 2000u);
    EXPECT_EQ(card_->GetExternalRate(), 40'000'000);
}

TEST_F(CardPageProfilesTest, ABoardWithoutAModeDividerDividesByOne) {
    Board b{0x3, true, true};
    // No mode gets a divider entry in the fake, so the page and card have to fall back on one.
    b.divider = false;
    ASSERT_NO_FATAL_FAILURE(open(b));
    ASSERT_TRUE(control(IDC_RATE_COMBO)->userSelect(indexOf(IDC_RATE_COMBO, "ExtClk")));
    ASSERT_NO_FATAL_FAILURE(enter("40 MHz"));
    EXPECT_EQ(page_->GetDlgItemText(IDC_DIVIDER_TEXT), "1.0");
    EXPECT_EQ(page_->GetDlgItemText(IDC_EFFECTIVE_RATE), "40.0 MS/s");
    // 1000 thousandths, the same value a reported divider of 1.0 gives.
    EXPECT_EQ(card_->Control().Edited().GetExtClockSkip(), 1000u);
}

TEST_F(CardPageProfilesTest, LeavingTheExternalClockReturnsToTheRateLastUsedInTheMode) {
    ASSERT_NO_FATAL_FAILURE(open(Board{0x3, true, true}));
    ASSERT_TRUE(control(IDC_MODE_COMBO)->userSelect(1)); // dual
    // Row 1 and not row 0, so that a return to the first rate of the table would be noticed.
    ASSERT_TRUE(control(IDC_RATE_COMBO)->userSelect(1));
    const int32_t internal = card_->GetRateIndex();
    const int64_t rate = card_->Control().Edited().Acquisition().SampleRate;
    ASSERT_EQ(internal, 1);
    ASSERT_TRUE(control(IDC_RATE_COMBO)->userSelect(indexOf(IDC_RATE_COMBO, "ExtClk")));
    ASSERT_TRUE(card_->IsExternalClock());
    EXPECT_EQ(page_->GetDlgItemText(IDC_DIVIDER_TEXT), "2.0");
    ASSERT_NO_FATAL_FAILURE(enter("40 MHz"));
    EXPECT_EQ(page_->GetDlgItemText(IDC_EFFECTIVE_RATE), "20.0 MS/s") << "40 MHz / 2.0";

    // The rate list is hidden on the external clock, so unchecking this box is the way back.
    ASSERT_TRUE(control(IDC_EXT_CLOCK_CHECK)->userClick());
    EXPECT_FALSE(card_->IsExternalClock());
    EXPECT_EQ(card_->GetRateIndex(), internal) << "not the first rate of the table";
    EXPECT_EQ(card_->Control().Edited().Acquisition().SampleRate, rate);
    EXPECT_EQ(control(IDC_RATE_COMBO)->selectedIndex(), internal);
    EXPECT_TRUE(visible(IDC_RATE_COMBO));
    EXPECT_FALSE(visible(IDC_EXT_RATE_EDIT));
    EXPECT_FALSE(visible(IDC_EXT_CLOCK_CHECK));
}

TEST_F(CardPageProfilesTest, ARestoredCardShowsOnThePageThroughItsLink) {
    ASSERT_NO_FATAL_FAILURE(open(Board{0x3, true, true}));
    // Connects card and page, so that a change made on the card can be shown without a user
    // action.
    card_->Pages = &page_->Link();
    // A restore sets the mode with its row and the row on the card, then tells the page.
    ASSERT_TRUE(card_->SetMode(2, 1));
    // Works on the card directly; the page learns of it through ShowMode below.
    ASSERT_TRUE(card_->SetSampleRateIndex(1, false));
    card_->Pages->ShowMode(card_->GetMode());
    // Mode 2 is the second entry of the list, "Dual".
    EXPECT_EQ(control(IDC_MODE_COMBO)->selectedIndex(), 1);
    // Three internal rates and the external clock.
    EXPECT_EQ(items(IDC_RATE_COMBO).size(), 4);
    EXPECT_EQ(control(IDC_RATE_COMBO)->selectedIndex(), 1);
    EXPECT_EQ(card_->GetRateIndex(), 1);
    // Dual mode halves the top rate to 500 MS/s, and row 1 halves it again to 250 MS/s.
    EXPECT_EQ(card_->Control().Edited().Acquisition().SampleRate, ratesOf(2)[1].Rate);

    // A restored external clock: its rate, the external row, the mode; no stop, no warning.
    const int ext = indexOf(IDC_RATE_COMBO, "ExtClk");
    card_->Pages->ShowExternalRate(40'000'000);
    ASSERT_TRUE(card_->SetSampleRateIndex(ext, false));
    // Passes the factor of the mode set above, which is why 40 MHz shows as 20.0 MS/s.
    ASSERT_TRUE(card_->SetExternalClock(40'000'000, card_->GetModeFactor()));
    card_->Pages->ShowMode(card_->GetMode());
    EXPECT_TRUE(card_->IsExternalClock());
    EXPECT_TRUE(visible(IDC_EXT_RATE_EDIT));
    EXPECT_EQ(page_->GetDlgItemText(IDC_EXT_RATE_EDIT), "40.0 MHz");
    EXPECT_EQ(page_->GetDlgItemText(IDC_EFFECTIVE_RATE), "20.0 MS/s");
    EXPECT_EQ(card_->GetExternalRate(), 40'000'000);
    // A restore is not a user's move to the external clock, so it must neither stop the capture
    // nor warn.
    EXPECT_EQ(stops_, 0);
    EXPECT_EQ(clockWarnings(), 0);
    EXPECT_EQ(rangeWarnings(), 0);

    // The page goes: the card no longer tells it anything.
    page_->DestroyWindow();
    page_.reset();
    // The page has to clear this pointer when it goes; otherwise the card would call into a
    // deleted object.
    EXPECT_EQ(card_->Pages, nullptr);
}

TEST_F(CardPageProfilesTest, TheReferenceClockTogglesItsModeBitAndGoesWithTheExternalClock) {
    ASSERT_NO_FATAL_FAILURE(open(Board{0x403, true, true}));
    ASSERT_TRUE(visible(IDC_REF_CLOCK));
    // The starting state of the bit is not assumed; the test checks that a click flips it.
    const uint32_t before = mode() & 0x400;
    ASSERT_TRUE(control(IDC_REF_CLOCK)->userClick());
    EXPECT_EQ(mode() & 0x400, before ^ 0x400u);
    EXPECT_EQ(card_->IsReferenceClock(), checked(IDC_REF_CLOCK));
    // If the first click switched the clock off, a second one switches it on, so the next step has
    // a set bit to clear.
    if ((mode() & 0x400) == 0) {
        ASSERT_TRUE(control(IDC_REF_CLOCK)->userClick());
    }
    ASSERT_NE(mode() & 0x400, 0u);
    // The external clock switches it off and hides it; back on an internal rate it shows.
    ASSERT_TRUE(control(IDC_RATE_COMBO)->userSelect(indexOf(IDC_RATE_COMBO, "ExtClk")));
    EXPECT_EQ(mode() & 0x400, 0u);
    EXPECT_FALSE(visible(IDC_REF_CLOCK));
    EXPECT_FALSE(checked(IDC_REF_CLOCK));
    ASSERT_TRUE(control(IDC_EXT_CLOCK_CHECK)->userClick());
    EXPECT_TRUE(visible(IDC_REF_CLOCK));
    // The control comes back unset: leaving the external clock does not restore the earlier
    // choice.
    EXPECT_EQ(mode() & 0x400, 0u);
}

TEST_F(CardPageProfilesTest, HidingThePowerControlResetsTheBitToTheBoardsDefault) {
    // The legacy family 0x8002 is off by default, the others on.
    for (uint32_t type : {0x490u, 0x8002u}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(open(Board{0x3, true, false, type}));
        const bool standard = GetDefaultPowerSetting(type);
        // Pins the default itself, so the comparisons below rest on a known value for both types.
        ASSERT_EQ(standard, type != 0x8002u);
        EXPECT_FALSE(visible(IDC_POWER_ON));
        page_->TogglePowerControl();
        EXPECT_TRUE(visible(IDC_POWER_ON));
        EXPECT_EQ(checked(IDC_POWER_ON), standard);
        // Two clicks away from the default and back, one more away; hiding restores it.
        ASSERT_TRUE(control(IDC_POWER_ON)->userClick());
        // For 0x490, on by default, the clicks give off, on and off, and hiding the control turns
        // it on again. For 0x8002 they give on, off and on, and hiding turns it off.
        const bool first = (mode() & 0x80) != 0;
        EXPECT_EQ(checked(IDC_POWER_ON), first);
        ASSERT_TRUE(control(IDC_POWER_ON)->userClick());
        EXPECT_NE((mode() & 0x80) != 0, first);
        // Makes sure that the bit differs from the default before the control is hidden; otherwise
        // the final check would pass without any reset.
        if (((mode() & 0x80) != 0) == standard) {
            ASSERT_TRUE(control(IDC_POWER_ON)->userClick());
        }
        ASSERT_NE((mode() & 0x80) != 0, standard);
        page_->TogglePowerControl();
        EXPECT_FALSE(visible(IDC_POWER_ON));
        EXPECT_EQ((mode() & 0x80) != 0, standard);
    }
}

} // namespace
