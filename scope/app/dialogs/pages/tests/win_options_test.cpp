// The preferences dialog driven by control id: folders taken only when they can be made,
// the stop action, the buffer size in 4 MiB units, the player speed, the precisions, and
// Cancel leaving everything as it was.

#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/scroll_bar.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/dialogs/pages/win_options_dlg.h"

#include <QPixmap>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
using namespace velotrace::pages;
namespace fs = std::filesystem;

// Stands in for the user at prompts: a folder prompt gets the preset path and the others get "OK".
// Each prompt is logged as its kind and caption, so a test can check which ones appeared. The
// preferences tests install it for their whole run, open the dialog over a host made of plain
// members, drive it by control id and then look at the options and at what the host's callbacks
// recorded.
struct FolderPrompts : zarn::ui::PromptHandler {
    QString ask(zarn::ui::PromptRequest& r) override {
        log.push_back(zarn::ui::promptKindName(r.kind).toStdString() + ": " +
                      r.caption.toStdString());
        return r.kind == zarn::ui::PromptKind::Folder ? folder : QString("OK");
    }
    QString folder;
    std::vector<std::string> log;
};

// The host points at options_ and autoRestore_, and its two callbacks append to tips_ and sizes_,
// so every effect of an Apply can be read from the fixture. Tests change the options or the host
// before open(), because the dialog fills its controls from them.
class WinOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        root_ = zarn::test::testRoot() / "prefs";
        fs::create_directories(root_);
        prompts_ = std::make_shared<FolderPrompts>();
        zarn::ui::setPromptHandler(prompts_);
        options_.DefaultSavePath = (root_ / "old").string() + "/";
        host_.Options = &options_;
        host_.AutoRestore = &autoRestore_;
        // The edit works in units, so the range reads 4 to 64 and the current size 32, while the
        // callback receives the size multiplied by the unit.
        host_.MinBufferSize = 4 * kVTBufferSizeUnit;
        host_.MaxBufferSize = 64 * kVTBufferSizeUnit;
        host_.BufferSize = 32 * kVTBufferSizeUnit;
        host_.SetShowToolTips = [this](bool on) { tips_.push_back(on); };
        host_.SetBufferSize = [this](int64_t size) { sizes_.push_back(size); };
    }
    // The handler is shared by the whole process, so it is taken out again before the next test.
    void TearDown() override { zarn::ui::setPromptHandler(nullptr); }

    // Creates the dialog without a modal loop, so control comes back to the test while the dialog
    // is open. The caller owns it.
    std::unique_ptr<VTWinOptionsDlg> open() {
        auto dialog = std::make_unique<VTWinOptionsDlg>(host_);
        EXPECT_TRUE(dialog->Create(IDD_WIN_OPTIONS, nullptr));
        return dialog;
    }
    static CControl* control(CWnd* dialog, UINT id) {
        auto* c = dynamic_cast<CControl*>(dialog->GetDlgItem(int(id)));
        EXPECT_NE(c, nullptr) << id;
        return c;
    }
    // Setting text by itself does not move the focus, so the loss of focus that makes the dialog
    // check a value is sent by hand. With leave false the edit keeps the raw text, as when the
    // user has not left it yet.
    static void type(CWnd* dialog, UINT id, const char* text, bool leave = true) {
        ASSERT_TRUE(control(dialog, id)->userSetText(text));
        if (leave)
            dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), 0);
    }
    // Sends the command of the OK button, which is what writes the controls to the options and the
    // host.
    static void apply(CWnd* dialog) {
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }

    fs::path root_;
    std::shared_ptr<FolderPrompts> prompts_;
    VTAppOptions options_;
    bool autoRestore_ = false;
    VTWinOptionsHost host_;
    std::vector<bool> tips_;
    std::vector<int64_t> sizes_;
};

TEST_F(WinOptionsTest, AFolderIsTakenOnlyWhenItCanBeMade) {
    // A plain file in the place of a parent folder: no directory can be created below it, whatever
    // rights the test runs with.
    std::ofstream(root_ / "plain-file") << "x";
    const std::string nested = (root_ / "a" / "b" / "c").string();
    const std::string impossible = (root_ / "plain-file" / "sub").string();
    const std::string oldSave = options_.DefaultSavePath;
    auto dialog = open();
    type(dialog.get(), IDC_SAVE_PATH, impossible.c_str());
    type(dialog.get(), IDC_LOAD_PATH, nested.c_str());
    // The chooser's folder replaces the edit's text.
    prompts_->folder = QString::fromStdString((root_ / "chosen").string());
    ASSERT_TRUE(control(dialog.get(), IDC_BROWSE_AUTOSAVE)->userClick());
    EXPECT_EQ(dialog->GetDlgItemText(int(IDC_AUTOSAVE_PATH)), (root_ / "chosen").string());
    ASSERT_EQ(prompts_->log.size(), 1u);
    EXPECT_EQ(prompts_->log[0], "folder: AutoSave configuration files directory");
    // The three folders are judged separately, so the impossible save path does not keep the other
    // two from being created and stored.
    apply(dialog.get());

    EXPECT_EQ(options_.DefaultSavePath, oldSave) << "an impossible folder keeps the old one";
    EXPECT_TRUE(fs::is_directory(nested)) << "a new nested folder is created";
    // Stored folders end in a slash even when the typed text had none.
    EXPECT_EQ(options_.DefaultLoadPath, nested + "/");
    EXPECT_TRUE(fs::is_directory(root_ / "chosen"));
    EXPECT_EQ(options_.AutoSavePath, (root_ / "chosen").string() + "/");
}

TEST_F(WinOptionsTest, TheBufferSizeIsEditedInUnitsAndClampedOnFocusLoss) {
    auto dialog = open();
    EXPECT_EQ(dialog->GetDlgItemText(int(IDC_BUFFER_EDIT)), "32");
    struct Case {
        const char* typed;
        const char* shown;
    };
    // 100 is above the range and becomes 64, 1 is below it and becomes 4, and 12 lies inside and
    // stays.
    for (const Case& c : {Case{"100", "64"}, Case{"1", "4"}, Case{"12", "12"}}) {
        type(dialog.get(), IDC_BUFFER_EDIT, c.typed);
        EXPECT_EQ(dialog->GetDlgItemText(int(IDC_BUFFER_EDIT)), c.shown) << c.typed;
    }
    // A value typed just before Apply counts too.
    type(dialog.get(), IDC_BUFFER_EDIT, "40", false);
    apply(dialog.get());
    ASSERT_EQ(sizes_.size(), 1u);
    EXPECT_EQ(sizes_[0], 40 * kVTBufferSizeUnit);
}

TEST_F(WinOptionsTest, ABufferRangeThatIsEmptyLeavesTheSizeAlone) {
    // A minimum above the maximum leaves no valid size. The dialog shows the minimum, disables the
    // edit and its spin, and Apply does not call SetBufferSize.
    host_.MinBufferSize = 64 * kVTBufferSizeUnit;
    host_.MaxBufferSize = 16 * kVTBufferSizeUnit;
    auto dialog = open();
    EXPECT_EQ(dialog->GetDlgItemText(int(IDC_BUFFER_EDIT)), "64") << "the minimum";
    EXPECT_FALSE(dialog->GetDlgItem(int(IDC_BUFFER_EDIT))->IsWindowEnabled());
    EXPECT_FALSE(dialog->GetDlgItem(int(IDC_BUFFER_SPIN))->IsWindowEnabled());
    apply(dialog.get());
    EXPECT_TRUE(sizes_.empty());
}

TEST_F(WinOptionsTest, TheStopActionFollowsAlwaysWaitEvenWhenDisabled) {
    options_.NoDialog = true;
    options_.AlwaysAbort = true;
    auto dialog = open();
    EXPECT_TRUE(dialog->GetDlgItem(int(IDC_ALWAYS_WAIT))->IsWindowEnabled());
    EXPECT_TRUE(dialog->IsDlgButtonChecked(int(IDC_ALWAYS_ABORT)));
    // Choosing "wait" clears the "abort" choice. The next click switches NoDialog off and disables
    // both buttons, yet Apply still stores the choice made before that, so AlwaysAbort ends up
    // false.
    ASSERT_TRUE(control(dialog.get(), IDC_ALWAYS_WAIT)->userClick());
    ASSERT_TRUE(control(dialog.get(), IDC_NO_ABORT_DIALOG)->userClick());
    EXPECT_FALSE(dialog->GetDlgItem(int(IDC_ALWAYS_WAIT))->IsWindowEnabled());
    EXPECT_FALSE(dialog->GetDlgItem(int(IDC_ALWAYS_ABORT))->IsWindowEnabled());
    apply(dialog.get());
    EXPECT_FALSE(options_.NoDialog);
    EXPECT_FALSE(options_.AlwaysAbort);
}

TEST_F(WinOptionsTest, ChecksRadiosSpeedDecimationAndPrecisionsReachTheOptions) {
    // The delay of 100 is shown as 200, the lowest position of the track.
    options_.PlayBackDelay = 100; // below the track's range: shown at its start
    auto dialog = open();
    auto* speed = dynamic_cast<CScrollBar*>(dialog->GetDlgItem(int(IDC_PLAYER_SPEED)));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->GetScrollPos(), 200);
    EXPECT_TRUE(dialog->IsDlgButtonChecked(int(IDC_ALIGN_SMART)));
    EXPECT_EQ(control(dialog.get(), IDC_DECIM_METHOD)->items(),
              QStringList({"Min/Max", "Skip Samples"}));

    ASSERT_TRUE(control(dialog.get(), IDC_SHOW_TOOLTIPS)->userClick());
    ASSERT_TRUE(control(dialog.get(), IDC_AUTO_RESTORE)->userClick());
    ASSERT_TRUE(control(dialog.get(), IDC_SMART_TAB)->userClick());
    ASSERT_TRUE(control(dialog.get(), IDC_ALIGN_START)->userClick());
    ASSERT_TRUE(control(dialog.get(), IDC_DECIM_METHOD)->userSelect(1));
    ASSERT_TRUE(control(dialog.get(), IDC_PLAYER_SPEED)->userSetText("1500"));
    type(dialog.get(), IDC_MARKER_H_EDIT, "12"); // decimals go to 9 at most
    EXPECT_EQ(dialog->GetDlgItemText(int(IDC_MARKER_H_EDIT)), "9");
    type(dialog.get(), IDC_PARAMETER_EDIT, "5");
    apply(dialog.get());

    // Tool tips were on when the dialog opened, so one click turns them off and the callback gets
    // a single false.
    EXPECT_EQ(tips_, std::vector<bool>{false});
    EXPECT_TRUE(autoRestore_);
    EXPECT_FALSE(options_.SmartTab);
    EXPECT_EQ(options_.DefaultTraceAlignment, 1);
    EXPECT_EQ(options_.DefaultDecimMethod, 1);
    EXPECT_EQ(options_.PlayBackDelay, 1500u);
    EXPECT_EQ(options_.CursorHPrecision, 9);
    // This edit was not touched, so Apply writes back the precision it was opened with.
    EXPECT_EQ(options_.CursorVPrecision, 2);
    EXPECT_EQ(options_.ParameterPrecision, 5);
}

TEST_F(WinOptionsTest, TheDialogLaysOutEveryGroup) {
    auto dialog = open();
    QWidget* w = dialog->widget();
    // Gives the dialog the size its layout asks for before the picture is taken. The bounds below
    // are loose on purpose: they catch a layout that has collapsed without depending on fonts or
    // style.
    w->adjustSize();
    w->show();
    const QPixmap shot = w->grab();
    EXPECT_GT(shot.width(), 200);
    EXPECT_GT(shot.height(), 300);
    // A developer looks at the picture: VT_PAGES_SCREENSHOT names where it goes.
    if (const QByteArray path = qgetenv("VT_PAGES_SCREENSHOT"); !path.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(path)));
    }
}

TEST_F(WinOptionsTest, CancelChangesNothing) {
    // A copy, since the dialog works on options_ itself and a reference would change along with
    // it.
    const VTAppOptions before = options_;
    auto dialog = open();
    // The edit also loses the focus here, which shows that leaving it creates no folder: that
    // waits for Apply.
    type(dialog.get(), IDC_SAVE_PATH, (root_ / "new").string().c_str());
    ASSERT_TRUE(control(dialog.get(), IDC_SMART_TAB)->userClick());
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(options_.DefaultSavePath, before.DefaultSavePath);
    EXPECT_EQ(options_.SmartTab, before.SmartTab);
    EXPECT_FALSE(fs::exists(root_ / "new"));
    EXPECT_TRUE(tips_.empty());
    EXPECT_TRUE(sizes_.empty());
}

} // namespace
