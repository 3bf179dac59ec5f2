// The "Card" group of a card over the real acquisition API: the resource-manager service runs
// as a child of the test over emulated systems; a card saved to a setup file, changed and
// restored comes back as saved.
#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/com/runtime.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/card_setup.h"
#include "scope/app/model/restore_hooks.h"
#include "scope/app/model/setup_configuration.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;

// The test takes a card through a full round trip on an emulated system: it configures it, writes
// it to a file, moves its settings elsewhere, loads the file and compares. The fixture builds the
// layers in order of dependence (registry, COM, service, acquisition API, system, card) and takes
// them down from the card back. Errors listens to the restore, so that a fallback to a default or
// a refusal fails the test even where the final value happens to match.
class Errors : public VTRestoreHooks {
public:
    void SetRestoreText(const std::string& text) override {
        // The comparison adds 0 or 1, so a text counts once however often it holds the phrase.
        defaults += text.find("default value") != std::string::npos;
    }
    int32_t ReportRestoreError(const std::string& text, VTBaseSettingValue*) override {
        errors.push_back(text);
        return 0;
    }
    int defaults = 0;
    std::vector<std::string> errors;
};

class CardSetupOverTheService : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(VT_CAPTURE_TEST_DATA) / "Zarn_VS.xml",
            fs::path(VT_CAPTURE_DEMO_CONFIG) / "qxdemo.reg"));
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        // S_FALSE, for a thread that already has COM, also counts as success and also needs its
        // CoUninitialize.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        std::string error;
        ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
        ASSERT_EQ(VTAcq().Initialize(), 2);
        ASSERT_GE(VTAcq().GetSystem(&system_, 0, 0, 16, 0), 0);
        card_ = std::make_unique<VTCard>(system_);
        VTSetRestoreHooks(&hooks_);
        file_ = (zarn::test::testRoot() / "card.ini").string();
    }
    // This also runs after a SetUp that stopped halfway, hence the test for a system handle of 0.
    // The card goes before the system it was built on, and the system before the service stops.
    void TearDown() override {
        VTSetRestoreHooks(nullptr);
        card_.reset();
        if (system_ != 0)
            VTAcq().FreeSystem(system_);
        service_.stop();
        CoUninitialize();
    }

    zarn::test::ServiceUnderTest service_;
    uint32_t system_ = 0;
    std::unique_ptr<VTCard> card_;
    Errors hooks_;
    std::string file_;
};

} // namespace

TEST_F(CardSetupOverTheService, TheCardComesBackAsSaved) {
    VTCard& card = *card_;
    const uint32_t modes = uint32_t(GetAvailableModes(system_));
    // Mode 2 is preferred where its bit is set: available modes of 3 give 2, and 1 gives 1.
    const uint32_t mode = (modes & 2) != 0 ? 2 : 1;
    ASSERT_TRUE(card.SetMode(mode, 0));
    const auto& rows =
        card.Control().Acquisition().RateRows(card.Control().Acquisition().GetRateTableIndex());
    ASSERT_GE(rows.size(), 2u);
    ASSERT_TRUE(card.SetSampleRateIndex(1, false));
    const int64_t r = card.Control().Acquisition().GetTriggerResolution();
    ASSERT_TRUE(card.SetDepth(64 * r));
    ASSERT_TRUE(card.SetPreTriggerSize(16 * r));
    // A board that cannot take three records keeps its count, and the check at the end then
    // expects 1.
    const bool multi = card.Control().Acquisition().Control()->RecordLimit() >= 3;
    if (multi) {
        ASSERT_TRUE(card.SetRecordCount(3));
    }
    card.SetTriggerTimeout(250000);
    ASSERT_TRUE(card.SetTriggerSource(card.GetTrigger(0), -1));
    ASSERT_TRUE(card.SetTriggerLevel(30, card.GetTrigger(0)));
    const bool extRange = (GetExtTrigCapsEx(system_) & 0x8) != 0;
    const QXTRIGGERCONFIG before = card.GetTriggerRecord(card.GetTrigger(0));
    if (extRange) {
        // Whichever of the two ranges the trigger does not have is chosen, so the stored value
        // differs from the one it had: 5000 becomes 1000, anything else 5000.
        ASSERT_TRUE(
            card.SetTriggerExtRange(card.GetTrigger(0), before.ExtRange == 5000 ? 1000 : 5000));
    }
    // Read back after all setters, so the comparison is with what the card accepted.
    const QXTRIGGERCONFIG saved = card.GetTriggerRecord(card.GetTrigger(0));
    {
        // The configuration lives only in this block; the restore below builds another one and can
        // get the values from the file alone.
        VTSetupConfiguration config(file_, "Application");
        VTCardSetup::SaveSetup(config.GetRoot(), card);
        ASSERT_TRUE(config.Save(file_));
    }

    card.SetMode(mode == 2 ? 1 : 2, 0); // another mode where the board has one
    // From here on each setting is moved off its saved value, so a match after the load must come
    // from the restore.
    ASSERT_TRUE(card.SetSampleRateIndex(0, false));
    card.SetDepth(32 * r);
    card.SetPreTriggerSize(0);
    card.SetRecordCount(1);
    card.SetTriggerTimeout(10000);
    card.ResetTriggerSources();
    {
        VTSetupConfiguration config(file_, "Application");
        // The settings are declared before Load, so that it knows which keys of the group to look
        // for.
        VTCardSetup::DeclareCardSettings(config.GetRoot());
        ASSERT_TRUE(config.Load(file_));
        VTCardSetup::LoadSetup(card, config.GetRoot());
    }
    // Only the low four bits hold the channel mode; other flags are left out of the comparison.
    EXPECT_EQ(card.GetMode() & 0xF, mode);
    EXPECT_EQ(card.GetRateIndex(), 1);
    EXPECT_EQ(card.Control().Edited().Acquisition().SampleRate, rows[1].Rate);
    EXPECT_EQ(card.GetDepthSamples(), 64 * r);
    EXPECT_EQ(card.GetPreTriggerSamples(), 16 * r);
    EXPECT_EQ(card.GetRecordCount(), multi ? 3 : 1);
    EXPECT_EQ(card.GetTriggerTimeout(), 250000u);
    const QXTRIGGERCONFIG back = card.GetTriggerRecord(card.GetTrigger(0));
    EXPECT_EQ(back.Source, -1);
    EXPECT_EQ(back.Level, 30);
    EXPECT_EQ(back.ExtRange, saved.ExtRange);
    EXPECT_EQ(back.ExtCoupling, saved.ExtCoupling);
    EXPECT_EQ(back.ExtImpedance, saved.ExtImpedance);
    EXPECT_EQ(hooks_.defaults, 0);
    // The streamed text is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(hooks_.errors.empty()) << hooks_.errors.front();
}
