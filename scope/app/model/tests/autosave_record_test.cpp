// The autosave record of a channel: names and run folders, counting with its progress posts to
// a real window, the last file, the pause that a stop ends at once, and its set-up keys.
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/wnd.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/autosave_info.h"
#include "scope/app/model/tests/setup_fixture.h"

#include <chrono>
#include <thread>

namespace {
using namespace vtmodel::test;

// Steps a channel's autosave record with OnFileSaved, whose result tells how the run stands:
// Timeout while it goes on, Signaled when it ends, Failed once it is over. Progress reaches a
// window as message 0x8001 with the counter in the high word and the state in the low word of
// WPARAM; the window here collects the pairs, which arrive when pending messages are pumped.
// Loading from a setting tree is tested on a separate record.
class ProgressWindow : public CWnd {
public:
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == 0x8001)
            posts.push_back({HIWORD(uint32_t(w)), LOWORD(uint32_t(w))});
        return CWnd::WindowProc(msg, w, l);
    }
    std::vector<std::pair<int, int>> posts; // counter, state
};

class AutosaveRecord : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // The number shows up as CH02 in the numbered file names.
        owner_.SetNumber(2);
    }
    VTChannel owner_;
};

TEST_F(AutosaveRecord, NamesAndRunFolders) {
    ::setenv("ZARN_DRIVE_C", dir_.c_str(), 1);
    ChannelAutoSaveInfo settings(nullptr);
    settings.Path = "C:\\Data";
    settings.NameForm = "20240101_1200";
    settings.Prefix = "AS";
    settings.Records = 100;
    VTChannel ch11;
    ch11.SetNumber(11);
    ch11.SetAutoSaveInfo(settings);
    // The variable set above stands in for drive C:, and the run folder is NameForm with the
    // channel number added.
    EXPECT_EQ(ch11.AutoSave()->GetPath(), (dir_ / "Data/20240101_1200_CH11/").string());
    EXPECT_TRUE(ch11.AutoSave()->IsRunning());
    EXPECT_EQ(ch11.AutoSave()->MakeFileName(), "AS0000011.sig");

    settings.SetNumberedFiles(true);
    owner_.SetAutoSaveInfo(settings);
    ChannelAutoSaveInfo& record = *owner_.AutoSave();
    // Six files of 100 are counted, so the next name carries 007. With four files to a folder, the
    // seventh falls into the second one.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(record.OnFileSaved(), zarn::sync::WaitStatus::Timeout);
    EXPECT_EQ(record.MakeFileName(), "AS_CH02-007.sig");
    record.FolderLimit = 4;
    EXPECT_EQ(record.GetSubFolder(), "Folder.00002/");
    EXPECT_TRUE(std::filesystem::is_directory(record.GetPath() + "Folder.00002"));
    ::unsetenv("ZARN_DRIVE_C");
}

TEST_F(AutosaveRecord, TheLastFileEndsTheRunAndIsPosted) {
    ProgressWindow window;
    ASSERT_TRUE(window.CreateEx(0, nullptr, "autosave", WS_OVERLAPPEDWINDOW, RECT{0, 0, 50, 50},
                                nullptr, 0));
    ChannelAutoSaveInfo settings(nullptr);
    settings.Path = dir_.string();
    settings.Records = 3;
    settings.NotifyWindow = window.m_hWnd;
    owner_.SetAutoSaveInfo(settings);
    ChannelAutoSaveInfo& record = *owner_.AutoSave();
    EXPECT_EQ(record.OnFileSaved(), zarn::sync::WaitStatus::Timeout);
    EXPECT_EQ(record.OnFileSaved(), zarn::sync::WaitStatus::Timeout);
    EXPECT_EQ(record.OnFileSaved(), zarn::sync::WaitStatus::Signaled);
    EXPECT_FALSE(record.IsRunning());
    // The end of the run sets the counter back to 0, yet the last post below still carries 3.
    EXPECT_EQ(record.GetLastState(), 4);
    EXPECT_EQ(record.GetCounter(), 0);
    EXPECT_EQ(record.OnFileSaved(), zarn::sync::WaitStatus::Failed); // a fourth: nothing
    zarn::ui::ProcessPendingMessages();
    EXPECT_EQ(window.posts, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 4}}));

    // A stop posts its state with the counter reset.
    owner_.SetAutoSaveInfo(settings);
    // The reference from the first run is used again, so the second SetAutoSaveInfo has to keep
    // the same record object.
    EXPECT_EQ(record.OnFileSaved(), zarn::sync::WaitStatus::Timeout);
    owner_.StopAutoSave();
    zarn::ui::ProcessPendingMessages();
    EXPECT_EQ(window.posts.back(), (std::pair<int, int>{0, 4}));
    window.DestroyWindow();
}

TEST_F(AutosaveRecord, AStopEndsThePauseAtOnce) {
    ChannelAutoSaveInfo settings(nullptr);
    settings.Path = dir_.string();
    settings.Records = 10;
    // The pause is 60 s and the test allows 30 s in all, so a pause that ran its full time would
    // fail it.
    settings.InterSampleDelay = 60000;
    owner_.SetAutoSaveInfo(settings);
    ChannelAutoSaveInfo& record = *owner_.AutoSave();
    zarn::sync::WaitStatus status = zarn::sync::WaitStatus::Timeout;
    const auto begin = std::chrono::steady_clock::now();
    std::thread worker([&] { status = record.OnFileSaved(); });
    // A counter above 0 shows that the worker is inside OnFileSaved and has counted its file. The
    // 20 s limit keeps a failure from hanging the test.
    while (record.GetCounter() == 0 &&
           std::chrono::steady_clock::now() - begin < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    owner_.StopAutoSave();
    worker.join();
    // Read after the join, so the worker's write is complete.
    EXPECT_EQ(status, zarn::sync::WaitStatus::Signaled);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    EXPECT_FALSE(record.IsRunning());
}

TEST_F(AutosaveRecord, LoadTakesTheStoredKeysOverTheDefaults) {
    VTGetAppSettings().AutoSavePath = "./Autosave";
    writeText(setupPath("as.asf"), "[AutoSave]\r\nPrefix=RUN\r\nRecords=12\r\n"
                                   "InterSampleDelay=250\r\nChannels=Ch 01,Ch 03\r\n");
    VTSetupConfiguration config(setupPath("as.asf"), "AutoSave");
    VTCompositeSettingValue* root = config.GetRoot();
    // The keys are declared before Load so that the loader finds them; FolderLimit is left out and
    // must come from the defaults.
    new VTStringSettingValue(root, "Path", "");
    new VTStringSettingValue(root, "Prefix", "");
    new VTIntSettingValue(root, "InterSampleDelay");
    new VTUIntSettingValue(root, "Records");
    new VTStringSettingValue(root, "Channels", "");
    ASSERT_TRUE(config.Load(setupPath("as.asf")));
    ChannelAutoSaveInfo record(&owner_);
    // Set against the default, to show that Load resets fields the tree does not hold.
    record.NumberedFiles = true;
    record.Load(root);
    EXPECT_EQ(record.Path, "./Autosave");
    EXPECT_EQ(record.Prefix, "RUN");
    EXPECT_EQ(record.Records, 12);
    EXPECT_EQ(record.InterSampleDelay, 250);
    EXPECT_EQ(record.Channels, "Ch 01,Ch 03");
    EXPECT_EQ(record.FolderLimit, 10000);
    EXPECT_FALSE(record.NumberedFiles);
    // A null group puts the defaults back over the values loaded before.
    record.Load(nullptr);
    EXPECT_EQ(record.Prefix, "AS");
    EXPECT_EQ(record.Records, 4);
    EXPECT_TRUE(record.Channels.empty());
}

} // namespace
