// The dialog run modally and driven through the automation channel as a user would: the
// autosave rows' check marks read and one cleared, OK pressed, the channels of the checked
// rows added.

#include "scope/app/dialogs/new/tests/new_dialog_fixture.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/tests/dialog_driver.h"

#include <QJsonArray>
#include <filesystem>

namespace {
using namespace vtnew::test;
using vtfiles::test::DialogUser;
namespace fs = std::filesystem;

TEST_F(NewDialogTest, AutosaveRowsAreCheckedAndClearedThroughTheAutomationChannel) {
    // Three files for each of two channels, named by file number and then channel: f = 2 with
    // channel 2 gives AS000202.Sig. Each signal is written under one fixed name and then moved to
    // its final one.
    for (int channel : {1, 2})
        for (int f = 0; f < 3; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "AS%04d%02d.Sig", f, channel);
            fs::rename(
                writeSignal("written.sig", 1, 8, 0, [](LONG, LONGLONG i) { return int32_t(i); }),
                dir_ / name);
        }
    // Set before the dialog runs, since its autosave rows come from this folder.
    VTGetAppSettings().AutoSavePath = dir_.string();
    DialogUser user("newdialog");
    ASSERT_TRUE(user.listening());
    QJsonObject before, after;
    bool cleared = false, pressed = false;
    // The first function plays the user while the second runs the dialog modally. Replies are kept
    // in locals and checked after both have finished.
    user.drive(
        [&](DialogUser& u) {
            const double w = u.find("New");
            before = u.control(w, IDC_MF_SOURCES);
            cleared = u.ask({{"op", "set"},
                             {"window", w},
                             {"control", int(IDC_MF_SOURCES)},
                             {"row", 1},
                             {"check", false}})
                          .value("ok")
                          .toBool();
            after = u.control(w, IDC_MF_SOURCES);
            u.grab(w, "new_dialog_autosave");
            pressed = u.click(w, IDOK);
        },
        [] { return VTRunNewDialog(0x01, 0x02); });
    // Six files give only two rows, one for each channel.
    EXPECT_EQ(before.value("checks").toArray(), (QJsonArray{true, true}));
    EXPECT_TRUE(cleared);
    EXPECT_EQ(after.value("checks").toArray(), (QJsonArray{true, false}));
    EXPECT_TRUE(pressed);
    // Row 1, the second, was cleared, so one channel is added, and its three records are that
    // channel's three files.
    ASSERT_EQ(system_->GetChannelCount(), 1u);
    EXPECT_EQ(system_->GetChannelAt(0)->Type, kChannelAutoSavePlayback);
    EXPECT_EQ(system_->GetChannelAt(0)->GetRecordCount(), 3);
}

} // namespace
