// The frame of the "New" dialog: which tabs and kinds a caller's mask and flags give, the
// one-dialog rule, the help topics and the way OK and Cancel travel through the pages.

#include "scope/app/dialogs/new/multi_file_page.h"
#include "scope/app/dialogs/new/new_dialog_commands.h"
#include "scope/app/dialogs/new/new_math_page.h"
#include "scope/app/dialogs/new/tests/new_dialog_fixture.h"

#include <QShortcut>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>

namespace {
using namespace vtnew::test;

// Checks the dialog's frame by opening it with different kind flags and masks and comparing tab
// texts, kind lists, the selected page and the help requests that the fixture records. The text
// helpers return what the controls show, in order, so each case is a plain comparison of lists. A
// dialog counts as an instance from construction to destruction and a second one is refused, which
// is why the loops reset it before the next pass. Other cases send OK through the pages, or run
// the callers' commands modally with a timer closing the dialog.
std::vector<std::string> tabTexts(VTDialogNew& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.Tabs()->GetItemCount(); ++i)
        out.push_back(d.Tabs()->GetItemText(i));
    return out;
}

std::vector<std::string> kindTexts(VTDialogNewChannel* host) {
    std::vector<std::string> out;
    // An absent tab has no host; returning an empty list lets the tables state that as {}.
    if (host == nullptr)
        return out;
    auto* list = VTDialogItem<CListCtrl>(*host, IDC_VT_NEW_KINDS);
    for (int i = 0; i < list->GetItemCount(); ++i)
        out.push_back(list->GetItemText(i, 0));
    return out;
}

TEST_F(NewDialogTest, TheMaskChoosesTheTabsAndTheFlagsTheKinds) {
    using S = std::vector<std::string>;
    // In the mask, 0x01 stands for the math group, 0x02 for autosave, 0x04 for the parameter tab,
    // 0x08 for FFT and 0x10 for extended math. The split file kind of 0x40 appears only when it is
    // alone: 0x41 lists just the math channel. The kind flags 0x01, 0x10 and 0x40 select math, sub
    // and average channels within the math group, so 0x51 lists all three.
    struct Case {
        uint32_t kinds, mask;
        S tabs, channelKinds, analysisKinds;
        uint32_t selected; // of the first host
    } cases[] = {
        {0x01, 0x03, {"Channel"}, {"Math channel", "AutoSave playback"}, {}, kNewMath},
        {0x01, 0x18, {"Analysis"}, {}, {"FFT", "Extended math"}, kNewFft},
        {0x01, 0x40, {"Channel"}, {"SplitFile playback"}, {}, kNewSplitFile},
        {0x01, 0x41, {"Channel"}, {"Math channel"}, {}, kNewMath},
        {0x01, 0x42, {"Channel"}, {"AutoSave playback"}, {}, kNewAutoSave},
        {0x51, 0x01, {"Channel"}, {"Math channel", "Sub Channel", "Average channel"}, {}, kNewMath},
        {0x10, 0x01, {"Channel"}, {"Sub Channel"}, {}, kNewSubChannel},
        {0x01,
         0x1F,
         {"Channel", "Parameter", "Analysis"},
         {"Math channel", "AutoSave playback"},
         {"FFT", "Extended math"},
         kNewMath},
        {0x01, 0x04, {"Parameter"}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kinds " << c.kinds << " mask " << c.mask);
        VTDialogNew& d = open(c.kinds, c.mask);
        EXPECT_EQ(tabTexts(d), c.tabs);
        EXPECT_EQ(kindTexts(d.ChannelHost()), c.channelKinds);
        EXPECT_EQ(kindTexts(d.AnalysisHost()), c.analysisKinds);
        EXPECT_EQ(d.Tabs()->GetCurSel(), 0);
        // The channel tab comes before the analysis tab, so its host is the one opened first. A
        // mask of 0x04 gives neither host, and the page checks are skipped.
        VTDialogNewChannel* first = d.ChannelHost() ? d.ChannelHost() : d.AnalysisHost();
        if (first != nullptr && first->Page(c.selected) != nullptr) {
            EXPECT_EQ(first->SelectedKind(), c.selected);
            // Only the selected kind's page is shown.
            for (uint32_t kind : first->ListedKinds()) {
                if (VTNewKindPage* page = first->Page(kind)) {
                    // isVisibleTo tells whether the page would show once its host does, so the
                    // check holds without the dialog being on screen.
                    EXPECT_EQ(page->widget()->isVisibleTo(first->widget()), kind == c.selected)
                        << kind;
                }
            }
        }
        dialog_.reset();
        EXPECT_EQ(VTDialogNew::InstanceCount(), 0);
    }
}

TEST_F(NewDialogTest, ASecondDialogIsRefusedWhileOneExists) {
    open(0x01, 0x01);
    EXPECT_EQ(VTDialogNew::InstanceCount(), 1);
    // The constructor itself refuses, by throwing an int.
    EXPECT_THROW(VTDialogNew(0x01, 0x02), int);
    EXPECT_FALSE(VTRunNewDialog(0x01, 0x02)) << "the caller's handler swallows the refusal";
    // The two refused attempts must leave the count as it was, or no dialog could be opened after
    // them.
    EXPECT_EQ(VTDialogNew::InstanceCount(), 1);
    dialog_.reset();
    EXPECT_EQ(VTDialogNew::InstanceCount(), 0);
}

TEST_F(NewDialogTest, HelpTopicsFollowTheMaskTheKindAndAGivenTopic) {
    // With the mask 0x01 the kind flag decides the topic, so the first three cases differ only in
    // that flag. Command 15 goes with a topic, while the full mask 0x1F gives command 11 and topic
    // 0.
    struct Case {
        uint32_t kinds, mask, command, topic;
    } cases[] = {{0x01, 0x01, 15, 0x2015A}, {0x10, 0x01, 15, 0x201AD}, {0x40, 0x01, 15, 0x201B3},
                 {0x01, 0x02, 15, 0x2006C}, {0x01, 0x04, 15, 0x20072}, {0x01, 0x08, 15, 0x20160},
                 {0x01, 0x10, 15, 0x20073}, {0x01, 0x40, 15, 0x20071}, {0x01, 0x1F, 11, 0}};
    for (const Case& c : cases) {
        help.clear();
        open(c.kinds, c.mask).OnCommandHelp(0);
        EXPECT_EQ(help, (std::vector<std::pair<uint32_t, uint32_t>>{{c.command, c.topic}}))
            << c.kinds << " " << c.mask;
        dialog_.reset();
    }
    // A topic the request carries is passed on; the channel host answers with its kind's.
    help.clear();
    VTDialogNew& d = open(0x51, 0x01);
    d.OnCommandHelp(0x20100);
    auto* list = VTDialogItem<CListCtrl>(*d.ChannelHost(), IDC_VT_NEW_KINDS);
    ASSERT_TRUE(list->userSelect(2)); // "Average channel"
    EXPECT_EQ(d.ChannelHost()->SelectedKind(), kNewAverage);
    EXPECT_EQ(d.ChannelHost()->HelpTopic(), 0x201B3u);
    // Only the forwarded request is in the log: reading HelpTopic() returns the kind's topic
    // without asking for help.
    EXPECT_EQ(help, (std::vector<std::pair<uint32_t, uint32_t>>{{15, 0x20100}}));
}

TEST_F(NewDialogTest, ClickingAKindShowsItsPageAndOkWithoutAKindRunsTheMathPage) {
    addFileChannel(1, 200, [](LONGLONG i) { return int32_t(i); });
    VTDialogNew& d = open(0x01, 0x03);
    VTDialogNewChannel* host = d.ChannelHost();
    auto* list = VTDialogItem<CListCtrl>(*host, IDC_VT_NEW_KINDS);
    // Row 1 is the autosave kind, as the mask 0x03 lists math first.
    ASSERT_TRUE(list->userSelect(1));
    EXPECT_EQ(host->SelectedKind(), kNewAutoSave);
    EXPECT_TRUE(host->Page(kNewAutoSave)->widget()->isVisibleTo(host->widget()));
    EXPECT_FALSE(host->Page(kNewMath)->widget()->isVisibleTo(host->widget()));

    // No selection reads as the math kind: its OK adds a math channel of the first channel.
    list->SetItemState(1, 0, LVIS_SELECTED);
    list->view()->clearSelection();
    // Makes sure that OK is really sent with no row selected; -1 is the list control's answer for
    // none.
    ASSERT_EQ(list->GetNextItem(-1, LVNI_SELECTED), -1);
    auto* math = dynamic_cast<VTDialogNewChannelMath*>(host->Page(kNewMath));
    ASSERT_TRUE(choose(*math, IDC_MATH_OPERAND1, "Ch 01"));
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_EQ(system_->GetChannelCount(), 2u);
    EXPECT_EQ(system_->GetChannelAt(1)->Type, kChannelMath);
    EXPECT_FALSE(d.widget()->isVisible()) << "the page closed the dialog";
}

} // namespace

namespace {
using namespace vtnew::test;

TEST_F(NewDialogTest, EveryCallersCommandOpensItsKindsAndTabs) {
    struct Case {
        UINT id;
        std::vector<std::string> tabs;
    } cases[] = {{32915, {"Channel", "Parameter", "Analysis"}},
                 {32970, {"Channel"}},
                 {32991, {"Channel"}},
                 {32971, {"Analysis"}},
                 {33019, {"Parameter"}},
                 {33138, {"Channel"}}};
    for (const Case& c : cases) {
        // Filled by the timer while the command below is still running, so it has to be declared
        // and the timer started before that call.
        std::vector<std::string> seen;
        // The dialog runs modally; a timer looks at it and cancels it.
        QTimer::singleShot(50, [&] {
            // The modal dialog is created inside the command, so there is no pointer to it here;
            // it is found as the visible top-level window titled "New".
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == "New")
                    if (auto* tabs = w->findChild<QTabBar*>()) {
                        for (int i = 0; i < tabs->count(); ++i)
                            seen.push_back(tabs->tabText(i).toStdString());
                        // The window is known here only as a QWidget, so reject is called by name.
                        // Without an end to the modal loop the command would not return.
                        QMetaObject::invokeMethod(w, "reject");
                        w->close();
                    }
        });
        // The result tells that the command was recognised and run, even though the dialog was
        // cancelled.
        EXPECT_TRUE(VTRunNewDialogCommand(c.id)) << c.id;
        EXPECT_EQ(seen, c.tabs) << c.id;
        EXPECT_EQ(VTDialogNew::InstanceCount(), 0);
    }
    EXPECT_FALSE(VTRunNewDialogCommand(1234));
    // From here on there is no active system: command 32970 becomes disabled, while 32992 does not
    // depend on one.
    VTSetNewDialogSystemSource([] { return nullptr; });
    EXPECT_FALSE(VTNewDialogCommandEnabled(32970)) << "needs an active system";
    EXPECT_TRUE(VTNewDialogCommandEnabled(32992));
}

} // namespace

TEST_F(NewDialogTest, HelpRequestsReachTheHostPagesAndTheDialog) {
    // The last message argument carries the topic. Zero asks the receiver for its own, and any
    // other value is passed on unchanged.
    constexpr UINT kCommandHelp = 0x0365;
    VTDialogNew& d = open(0x51, 0x1F);
    auto* list = VTDialogItem<CListCtrl>(*d.ChannelHost(), IDC_VT_NEW_KINDS);
    ASSERT_TRUE(list->userSelect(2)); // Math, AutoSave, then "Sub Channel"
    d.ChannelHost()->SendMessage(kCommandHelp, 0, 0);
    d.ChannelHost()->SendMessage(kCommandHelp, 0, 0x20999);
    d.AnalysisHost()->SendMessage(kCommandHelp, 0, 0);
    // The parameter host answers with a topic of its own, 0x2012F, which is not the 0x20072 that
    // the dialog gives for the parameter mask alone.
    d.ParameterHost()->SendMessage(kCommandHelp, 0, 0);
    d.ParameterHost()->SendMessage(kCommandHelp, 0, 0x20998);
    d.SendMessage(kCommandHelp, 0, 0); // all tabs: the contents
    d.SendMessage(kCommandHelp, 0, 0x20997);
    using Calls = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(help, (Calls{{15, 0x201AD},
                           {15, 0x20999},
                           {15, 0x20160},
                           {15, 0x2012F},
                           {15, 0x20998},
                           {11, 0},
                           {15, 0x20997}}));

    // F1 asks the page that holds the focus, else the dialog.
    help.clear();
    // Keyboard focus needs a shown window, and the pumping lets the show and focus events arrive
    // before F1 is triggered.
    d.widget()->show();
    pump();
    // Emits the shortcut's signal directly instead of sending a key event, so the test does not
    // depend on the platform's key delivery.
    const auto pressF1 = [&] {
        for (QShortcut* key : d.widget()->findChildren<QShortcut*>())
            if (key->key() == QKeySequence(Qt::Key_F1))
                emit key->activated();
    };
    list->widget()->setFocus();
    pump();
    pressF1();
    CWnd* ok = d.GetDlgItem(IDOK);
    ASSERT_NE(ok, nullptr);
    // The OK button lies outside the pages, so F1 is answered by the dialog itself, with the
    // contents.
    ok->widget()->setFocus();
    pump();
    pressF1();
    EXPECT_EQ(help, (Calls{{15, 0x201AD}, {11, 0}}));
}
