// The application object's profile, recent files and command line, dropped files, and
// resources kept per library.
#include "platform/ui/core/tests/ui_test_support.h"
#include "platform/ui/core/winapp.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

// C linkage must match the definitions in the test libraries, or the link fails.
extern "C" HINSTANCE zarnTestModuleA();
extern "C" HINSTANCE zarnTestModuleB();

using namespace zarn::ui;
using namespace zarn::ui::test;

namespace {

// Both libraries use id 1000 for different texts, so a table shared by id alone would fail one of
// the first two string checks.
TEST(Resources, EachLibraryKeepsItsOwnIds) {
    HINSTANCE a = zarnTestModuleA();
    HINSTANCE b = zarnTestModuleB();
    ASSERT_NE(a, b);
    EXPECT_EQ(LoadStringResource(1000, a), "Boot Firmware");
    EXPECT_EQ(LoadStringResource(1000, b), "oMniva");
    // Not in the asked library: the search goes on through the others.
    EXPECT_EQ(LoadStringResource(1001, a), "Only in the second library");
    // Five bytes hold four characters and the terminator, so "oMniva" is cut to "oMni". The result
    // of 4 leaves the terminator out.
    char buffer[5];
    EXPECT_EQ(LoadString(b, 1000, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "oMni");
    EXPECT_EQ(LoadStringResource(4711, a), "");
}

// Both application objects in the profile test carry the same name, which lets the second find
// what the first stored.
struct ProfileApp : CWinApp {
    ProfileApp() : CWinApp("Velotrace") {}
};

TEST(Application, ProfileAndRecentFilesLiveUnderTheRegistryKey) {
    app();
    {
        // The scope destroys the first application object, so the values read later must come from
        // the stored profile and not from its memory.
        ProfileApp theApp;
        theApp.SetRegistryKey("Zarn");
        // The default comes back only while nothing is stored; a profile left by an earlier run
        // would answer "true" here.
        EXPECT_EQ(theApp.GetProfileString("Application", "AutoRestore", "false"), "false");
        EXPECT_TRUE(theApp.WriteProfileString("Application", "AutoRestore", "true"));
        EXPECT_TRUE(theApp.WriteProfileInt("Common", "Precision", 3));
        // With room for two files the list goes a; b, a; a, b; then c, a, as b is the oldest when
        // c arrives.
        theApp.LoadStdProfileSettings(2);
        theApp.AddToRecentFileList("/data/a.sig");
        theApp.AddToRecentFileList("/data/b.sig");
        theApp.AddToRecentFileList("/data/a.sig"); // moves to the front
        theApp.AddToRecentFileList("/data/c.sig"); // the oldest falls off
        EXPECT_EQ(theApp.recentFiles(), (std::deque<std::string>{"/data/c.sig", "/data/a.sig"}));
    }
    ProfileApp again;
    again.SetRegistryKey("Zarn");
    EXPECT_EQ(again.GetProfileString("Application", "AutoRestore", "false"), "true");
    EXPECT_EQ(again.GetProfileInt("Common", "Precision", 1), 3u);
    // The key is set before the list is loaded, as in the first object, so that both look in the
    // same place.
    again.LoadStdProfileSettings(2);
    EXPECT_EQ(again.recentFiles(), (std::deque<std::string>{"/data/c.sig", "/data/a.sig"}));
}

TEST(Application, CommandLineGivesFlagsAndTheFileToOpen) {
    struct Info : CCommandLineInfo {
        std::vector<std::string> flags;
        void ParseParam(const char* p, BOOL flag, BOOL last) override {
            if (flag)
                flags.push_back(p);
            // The base class must still see each parameter, since it fills in the file name and
            // the shell command checked below.
            CCommandLineInfo::ParseParam(p, flag, last);
        }
    } info;
    ProfileApp theApp;
    // Both "/" and "-" mark a flag and are stripped from it. "multiinstance" has neither, so it is
    // taken as the file name, and the later "run.sig" does not replace it.
    theApp.arguments = {"multiinstance", "/cardindex:2", "run.sig", "-default"};
    theApp.ParseCommandLine(info);
    EXPECT_EQ(info.flags, (std::vector<std::string>{"cardindex:2", "default"}));
    EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::FileOpen);
    EXPECT_EQ(info.m_strFileName, "multiinstance");
}

TEST(Application, DroppedFilesArriveAsWmDropFiles) {
    app();
    struct Target : CWnd {
        void OnDropFiles(void* drop) override {
            // The index 0xFFFFFFFF asks for the number of files instead of a path.
            UINT n = DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
            for (UINT i = 0; i < n; ++i) {
                char path[260];
                DragQueryFile(drop, i, path, sizeof path);
                files.push_back(path);
            }
            // Ends the use of the drop handle, so it comes after the last query.
            DragFinish(drop);
        }
        std::vector<std::string> files;
    } target;
    ASSERT_TRUE(target.CreateEx(0, nullptr, "drop", WS_OVERLAPPEDWINDOW, rectOf(0, 0, 100, 100),
                                nullptr, 0));
    // The window has to exist before it can be told to accept files, and accept them before the
    // drop is delivered.
    target.DragAcceptFiles();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/data/one.sig"), QUrl::fromLocalFile("/data/two.sig")});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drop as the client widget receives it (no drag source exists offscreen).
    EXPECT_TRUE(target.handleQtEvent(target.clientWidget(), &drop));
    EXPECT_EQ(target.files, (std::vector<std::string>{"/data/one.sig", "/data/two.sig"}));
}

} // namespace
