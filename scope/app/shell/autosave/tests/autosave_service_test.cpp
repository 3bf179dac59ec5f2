// The autosave dialog over a card of an emulated system on the real acquisition service: the
// card's channels fill the list, the benchmark runs with no trigger time-out, and an error
// during it gives the card its time-out back.
#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/com/runtime.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/tests/ui_test_support.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/system_document.h"
#include "scope/app/shell/autosave/autosave_dialog.h"
#include "scope/app/shell/autosave/autosave_values.h"
#include "scope/app/shell/controls/tests/recording_prompts.h"

#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>

using namespace velotrace::shell;

namespace {
namespace fs = std::filesystem;

class AutoSaveOverTheService : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::ui::test::app();
        zarn::test::freshCaseState();
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(VT_CAPTURE_TEST_DATA) / "Zarn_VS.xml",
            fs::path(VT_CAPTURE_DEMO_CONFIG) / "qxdemo.reg"));
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        std::string error;
        ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
        ASSERT_EQ(VTAcq().Initialize(), 2);
        ASSERT_GE(VTAcq().GetSystem(&handle_, 0, 0, 16, 0), 0);
        card_ = std::make_unique<VTCard>(handle_);
        system_ = std::make_unique<VTSystem>();
        ASSERT_TRUE(system_->StartAcquisitionThread(card_.get()));
        prompts_ = std::make_shared<velotrace::shell::test::RecordingPrompts>();
        zarn::ui::setPromptHandler(prompts_);
        setenv("ZARN_WINDIR", dir_.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        zarn::ui::setPromptHandler(nullptr);
        if (system_)
            ForgetAutoSaveSetup(system_.get());
        system_.reset(); // before its card
        card_.reset();
        if (handle_ != 0)
            VTAcq().FreeSystem(handle_);
        service_.stop();
        CoUninitialize();
    }

    zarn::test::ServiceUnderTest service_;
    uint32_t handle_ = 0;
    std::unique_ptr<VTCard> card_;
    std::unique_ptr<VTSystem> system_;
    std::shared_ptr<velotrace::shell::test::RecordingPrompts> prompts_;
    QTemporaryDir dir_;
};

TEST_F(AutoSaveOverTheService, AnErrorDuringTheBenchmarkGivesTheCardItsTimeOutBack) {
    VTCard& card = *card_;
    ASSERT_GE(card.Channels.size(), 1u);
    // Numbered as a trace set-up's restore numbers them, which names them.
    for (size_t i = 0; i < card.Channels.size(); ++i)
        card.Channels[i]->SetNumber(int32_t(i) + 1);
    card.SetTriggerTimeout(250000);
    VTAutoSaveDialog dialog(system_.get(), [](VTChannel*) { return true; });
    ASSERT_TRUE(dialog.Create(IDD_AUTOSAVE));
    // Every input of the card is listed by its name, none checked.
    VTAutoSaveTreeCtrl& tree = dialog.Tree();
    ASSERT_EQ(tree.ItemCount(), int(card.Channels.size()));
    for (size_t i = 0; i < card.Channels.size(); ++i)
        EXPECT_EQ(tree.ItemText(int(i)), card.Channels[i]->GetName());
    const std::string first = card.Channels[0]->GetName();
    EXPECT_EQ(tree.CheckChannelsByList(first + "," + first), 2); // a name listed twice
    EXPECT_EQ(tree.CheckedCount(), 1);
    EXPECT_TRUE(tree.IsChecked(0));
    // The user's own choice of the first input.
    tree.CheckChannelsByList("");
    tree.ClickCheckBox(0);
    VTDlgChannelAutosave& page = dialog.page();
    page.SetDlgItemText(IDC_AS_FOLDER, dir_.filePath("runs").toLocal8Bit().constData());

    EXPECT_TRUE(static_cast<CControl*>(page.GetDlgItem(IDC_AS_EVALUATE))->userClick());
    ASSERT_TRUE(page.Benchmarking());
    // The benchmark never waits for a trigger, and captures continuously.
    EXPECT_EQ(card.GetTriggerTimeout(), 0u);
    EXPECT_TRUE(card.Control().Direct().IsContinuous());
    ASSERT_EQ(page.RunList().size(), 1u);
    VTChannel* channel = page.RunList().front();
    EXPECT_EQ(channel, card.Channels[0].get());
    EXPECT_TRUE(channel->AutoSave()->IsRunning());

    // A save that fails: the stage stops the record, which posts state 5 to the page.
    channel->AutoSave()->Stop(5);
    EXPECT_FALSE(channel->AutoSave()->IsRunning());
    zarn::ui::ProcessPendingMessages();
    EXPECT_EQ(card.GetTriggerTimeout(), 250000u);
    EXPECT_FALSE(card.Control().Direct().IsContinuous()); // the benchmark had started it
    EXPECT_FALSE(page.Benchmarking());
    EXPECT_EQ(page.GetDlgItemText(IDC_AS_STATUS), " An error has occurred ...");
    EXPECT_TRUE(dialog.GetDlgItem(IDC_AS_START)->IsWindowEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(IDC_AS_STOP)->IsWindowEnabled());
    dialog.DestroyWindow();
}

} // namespace
