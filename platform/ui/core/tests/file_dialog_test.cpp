// The file dialog's template form: its standard parts by the common dialog's ids, the
// program's controls beside them, the type, selection and folder notifications, several names,
// the overwrite question, and the same dialog answered by scripted prompts.
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/automation.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/file_dialog.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/tests/ui_test_support.h"
#include "platform/ui/prompts/prompts.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using zarn::ui::test::app;

namespace {

constexpr UINT kTemplate = 4700;
constexpr UINT kExtraCheck = 4701;
constexpr UINT kExtraLabel = 4702;
// Pairs of description and pattern, ended by a double bar. A semicolon joins several patterns of
// one type. Filter indexes count the pairs from 1, so 2 is the data type.
const char* const kFilter = "Text file(*.txt)|*.txt|Data file(*.dat;*.bin)|*.dat;*.bin||";

void registerTemplate() {
    // The static local makes registration happen once, although each dialog constructed calls this
    // function.
    static const bool done = [] {
        using T = ControlTemplate;
        zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
            .addDialog(kTemplate, DialogTemplate{"",
                                                 WS_CHILD | WS_VISIBLE,
                                                 {T::checkBox(kExtraCheck, "Extra"),
                                                  T::label(kExtraLabel, "")},
                                                 0,
                                                 0});
        return true;
    }();
    (void)done;
}

// Records what the dialog tells the program, and may refuse the first chosen name.
class RecordingFileDialog : public CFileDialog {
public:
    // The module and template name must match what registerTemplate stored, and OFN_ENABLETEMPLATE
    // makes the dialog look at them. The title matters as well: the tests wait for the window by
    // "Pick" or "Keep".
    RecordingFileDialog(BOOL open, DWORD flags, const std::string& folder)
        : CFileDialog(open, "txt", "", flags | OFN_ENABLETEMPLATE, kFilter) {
        registerTemplate();
        title = open ? "Pick" : "Keep";
        initialDir = folder;
        m_ofn.hInstance = ZARN_THIS_MODULE();
        m_ofn.lpTemplateName = MAKEINTRESOURCE(kTemplate);
        // Starts on the second type, so a test that switches to the first one causes a real type
        // change.
        m_ofn.nFilterIndex = 2;
        onControl(BN_CLICKED, kExtraCheck, &RecordingFileDialog::onExtra);
    }
    std::vector<std::string> events;
    // How many accepted names to turn down before letting the dialog close.
    int refusals = 0;
    bool initialised = false;

protected:
    BOOL OnInitDialog() override {
        CFileDialog::OnInitDialog();
        // Finds one control of the program's template and one standard part through the same
        // dialog. The flag stays false when no window is built, which the scripted test relies on.
        initialised = GetDlgItem(kExtraLabel) != nullptr && GetDlgItem(kFileNameEdit) != nullptr;
        return TRUE;
    }
    void OnTypeChange() override { events.push_back("type " + std::to_string(m_ofn.nFilterIndex)); }
    void OnFileNameChange() override { events.push_back("select " + GetPathName()); }
    void OnFolderChange() override { events.push_back("folder " + GetFolderPath()); }
    // A nonzero result keeps the dialog open. With refusals at 1, the first call returns TRUE and
    // the second FALSE. The event is recorded before the decision, so a refused attempt also
    // leaves an "ok" entry.
    BOOL OnFileNameOK() override {
        events.push_back("ok " + std::to_string(GetPathNames().size()));
        return refusals-- > 0;
    }

private:
    void onExtra() { SetDlgItemText(kExtraLabel, IsDlgButtonChecked(kExtraCheck) ? "on" : "off"); }
};

// Answers message boxes from a list and records them.
class Answers : public zarn::ui::PromptHandler {
public:
    std::deque<QString> next;
    std::vector<QString> asked;
    // Answers are used up from the front. An empty list yields "Cancel", so an unplanned question
    // cannot stall a test, and its text is still recorded for the checks.
    QString ask(zarn::ui::PromptRequest& r) override {
        asked.push_back(r.text);
        if (next.empty())
            return "Cancel";
        QString a = next.front();
        next.pop_front();
        return a;
    }
};

// Plays the person at the keyboard from another thread: it reaches the dialog through JSON
// requests on the automation socket, not by touching the widgets.
class User {
public:
    explicit User(const std::string& path) : path_(path) {}
    // A reply that is not valid JSON becomes an empty object, so a failed request shows up as
    // missing values in the later expectations.
    QJsonObject ask(QJsonObject request) {
        const std::string answer = zarn::test::askAutomation(
            path_, QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString());
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    }
    // The idle request goes first so that the effects of earlier set calls are worked off before
    // the control's state is read.
    QJsonObject control(double w, UINT id) {
        ask({{"op", "idle"}});
        return ask({{"op", "control"}, {"window", w}, {"control", int(id)}});
    }
    // The key selects what is changed: "select" for lists and combos, "text" for edits, "check"
    // for check boxes.
    void set(double w, UINT id, const char* key, QJsonValue v) {
        ask({{"op", "set"}, {"window", w}, {"control", int(id)}, {key, v}});
    }
    void click(double w, UINT id) {
        ask({{"op", "click"}, {"window", w}, {"control", int(id)}});
        ask({{"op", "idle"}});
    }

private:
    std::string path_;
};

class FileDialogTest : public ::testing::Test {
protected:
    // The files cover the listing rules: an upper-case extension, two extensions of one type, a
    // hidden file and a file in a subfolder. The folders come first because ofstream does not
    // create them.
    void SetUp() override {
        app();
        dir_ = zarn::test::testRoot() / "files";
        fs::create_directories(dir_ / "sub");
        for (const char* name : {"a.txt", "B.TXT", "c.dat", "d.bin", ".hidden.txt", "sub/e.txt"})
            std::ofstream(dir_ / name) << "x";
        socket_ = (zarn::test::testRoot() / "fd.sock").string();
        ASSERT_TRUE(server_.listen(QString::fromStdString(socket_)));
        // Shared with the prompt system, so a test can queue answers beforehand and read the
        // questions afterwards.
        handler_ = std::make_shared<Answers>();
        zarn::ui::setPromptHandler(handler_);
    }
    void TearDown() override { zarn::ui::setPromptHandler(nullptr); }

    // DoModal blocks the calling thread until the dialog closes, so the user's steps run on a
    // second thread. The work must end by closing the dialog, or this call does not return.
    template <class Work> intptr_t run(CFileDialog& dialog, const QString& title, Work work) {
        std::thread t([&] {
            User u(socket_);
            // Waits up to 20 seconds for a window of this title; without an id in the reply, w is
            // 0.
            const double w =
                u.ask({{"op", "wait"}, {"title", title}, {"ms", 20000}}).value("id").toDouble();
            work(u, w);
        });
        const intptr_t result = dialog.DoModal();
        // Joining before returning guarantees that the locals the work filled in by reference are
        // complete when the test reads them.
        t.join();
        return result;
    }

    fs::path dir_;
    std::string socket_;
    zarn::ui::AutomationServer server_;
    std::shared_ptr<Answers> handler_;
};

QJsonArray texts(std::initializer_list<const char*> items) {
    QJsonArray a;
    for (const char* i : items)
        a.append(i);
    return a;
}

} // namespace

TEST_F(FileDialogTest, TheWindowListsByTypeAndTellsTheProgramWhatChanges) {
    RecordingFileDialog dialog(TRUE, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, dir_.string());
    dialog.refusals = 1;
    QJsonObject types, first, byText, inSub, byWildcard, extra, name;
    QImage shot;
    const intptr_t result = run(dialog, "Pick", [&](User& u, double w) {
        // The combo counts from 0, so filter index 2 appears as selected 1.
        types = u.control(w, kFileTypeCombo);
        first = u.control(w, kFileList);
        u.set(w, kFileTypeCombo, "select", "Text file(*.txt)");
        byText = u.control(w, kFileList);
        u.set(w, kFileList, "select", "a.txt");
        name = u.control(w, kFileNameEdit);
        // A folder's name confirmed with OK opens that folder instead of closing the dialog, and
        // ".." leads back up; both produce folder events.
        u.set(w, kFileNameEdit, "text", "sub");
        u.click(w, IDOK);
        inSub = u.control(w, kFileList);
        u.set(w, kFileNameEdit, "text", "..");
        u.click(w, IDOK);
        // A typed wildcard narrows the list in place: d.bin remains and c.dat goes, while the
        // chosen type stays and no type event is recorded.
        u.set(w, kFileNameEdit, "text", "*.bin");
        u.click(w, IDOK);
        byWildcard = u.control(w, kFileList);
        u.set(w, kExtraCheck, "check", true);
        extra = u.control(w, kExtraLabel);
        const std::string grab = (zarn::test::testRoot() / "file-dialog.png").string();
        u.ask({{"op", "grab"}, {"window", w}, {"path", QString::fromStdString(grab)}});
        shot = QImage(QString::fromStdString(grab));
        // Quotes separate several names, and a name without extension is completed, so "a" stands
        // for a.txt. One missing file is enough to hold back the whole set.
        u.set(w, kFileNameEdit, "text", "\"a\" \"missing\"");
        u.click(w, IDOK); // "missing.txt" is not there: the dialog stays
        u.set(w, kFileNameEdit, "text", "\"a\" \"B.TXT\"");
        u.click(w, IDOK); // refused once by the program
        // The edit still holds both names after the refusal, so pressing OK again submits the same
        // set.
        u.click(w, IDOK);
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_TRUE(dialog.initialised);
    EXPECT_EQ(types.value("items").toArray(),
              texts({"Text file(*.txt)", "Data file(*.dat;*.bin)"}));
    EXPECT_EQ(types.value("selected").toInt(), 1);
    // Folders are listed first with a trailing slash, and the hidden file does not appear in the
    // lists.
    EXPECT_EQ(first.value("items").toArray(), texts({"sub/", "c.dat", "d.bin"}));
    EXPECT_EQ(byText.value("items").toArray(), texts({"sub/", "a.txt", "B.TXT"}));
    EXPECT_EQ(name.value("text").toString(), "a.txt");
    EXPECT_EQ(inSub.value("items").toArray(), texts({"e.txt"}));
    EXPECT_EQ(byWildcard.value("items").toArray(), texts({"sub/", "d.bin"}));
    EXPECT_EQ(extra.value("text").toString(), "on");
    EXPECT_FALSE(shot.isNull());
    const std::string d = dir_.string();
    // The attempt with the missing file has no "ok" entry, because existence is checked before the
    // program is asked. The two entries are the refused and the accepted try.
    EXPECT_EQ(dialog.events,
              (std::vector<std::string>{"type 1", "select " + d + "/a.txt", "folder " + d + "/sub",
                                        "folder " + d, "ok 2", "ok 2"}));
    EXPECT_EQ(dialog.GetPathNames(), (std::vector<std::string>{d + "/a.txt", d + "/B.TXT"}));
    EXPECT_EQ(dialog.GetPathName(), d + "/a.txt");
    ASSERT_EQ(handler_->asked.size(), 1u);
    EXPECT_TRUE(handler_->asked[0].startsWith("missing.txt\nFile not found."))
        << handler_->asked[0].toStdString();
}

TEST_F(FileDialogTest, ASaveTakesTheTypesExtensionAndAsksBeforeReplacing) {
    // SetUp creates neither "gone" nor "deeper", so the dialog has to climb two levels to reach
    // dir_.
    RecordingFileDialog dialog(FALSE, OFN_OVERWRITEPROMPT, (dir_ / "gone" / "deeper").string());
    // One answer per OK: "No" returns to the dialog with the name kept, "Yes" lets the second
    // click finish.
    handler_->next = {"No", "Yes"};
    QJsonObject folder;
    const intptr_t result = run(dialog, "Keep", [&](User& u, double w) {
        folder = u.control(w, kFolderField);
        u.set(w, kFileTypeCombo, "select", "Text file(*.txt)");
        u.set(w, kFileNameEdit, "text", "a");
        u.click(w, IDOK); // "No": stays
        u.click(w, IDOK); // "Yes"
    });
    ASSERT_EQ(result, IDOK);
    // A folder that is gone opens its nearest existing parent.
    EXPECT_EQ(folder.value("text").toString().toStdString(), dir_.string());
    EXPECT_EQ(dialog.GetPathName(), (dir_ / "a.txt").string());
    ASSERT_EQ(handler_->asked.size(), 2u);
    EXPECT_EQ(handler_->asked[0], "a.txt already exists.\nDo you want to replace it?");
}

TEST_F(FileDialogTest, ScriptedPromptsAnswerTheTemplateFormWithoutAWindow) {
    // Takes away the fixture's handler so that the environment variables below decide the answers.
    zarn::ui::setPromptHandler(nullptr);
    const fs::path log = zarn::test::testRoot() / "prompts.log";
    const fs::path answers = zarn::test::testRoot() / "answers";
    // One JSON answer per line, used in order by the three dialogs below.
    std::ofstream(answers) << "{\"kind\":\"open\",\"answer\":\"c.dat\"}\n"
                              "{\"kind\":\"open\",\"answer\":\"a\"}\n"
                              "{\"kind\":\"open\",\"answer\":\"nothing.txt\"}\n";
    setenv("ZARN_UI_PROMPT_LOG", log.c_str(), 1);
    setenv("ZARN_UI_PROMPT_ANSWERS", answers.c_str(), 1);
    EXPECT_TRUE(CFileDialog::AnsweredByPrompts());
    RecordingFileDialog data(TRUE, OFN_FILEMUSTEXIST, dir_.string());
    EXPECT_EQ(data.DoModal(), IDOK);
    EXPECT_EQ(data.GetPathName(), (dir_ / "c.dat").string());
    EXPECT_EQ(data.m_ofn.nFilterIndex, 2u);
    RecordingFileDialog text(TRUE, OFN_FILEMUSTEXIST, dir_.string());
    EXPECT_EQ(text.DoModal(), IDOK);
    EXPECT_EQ(text.GetPathName(), (dir_ / "a.txt").string());
    // The dialog starts on the data type, but "a" becomes a.txt, so the type moves to 1 before the
    // name is offered to the program.
    EXPECT_EQ(text.events, (std::vector<std::string>{"type 1", "ok 1"}));
    // The third answer names a file SetUp did not create; OFN_FILEMUSTEXIST turns it into a
    // cancel.
    RecordingFileDialog missing(TRUE, OFN_FILEMUSTEXIST, dir_.string());
    EXPECT_EQ(missing.DoModal(), IDCANCEL);
    EXPECT_FALSE(missing.initialised) << "no window opens";
    // Automation takes precedence: the log and answer variables are still set, yet prompts no
    // longer answer the dialog.
    setenv("ZARN_UI_AUTOMATION", socket_.c_str(), 1);
    EXPECT_FALSE(CFileDialog::AnsweredByPrompts());
    unsetenv("ZARN_UI_AUTOMATION");
    unsetenv("ZARN_UI_PROMPT_LOG");
    unsetenv("ZARN_UI_PROMPT_ANSWERS");
}

TEST_F(FileDialogTest, SeveralFilesSelectedInTheListAreNamedInTheEdit) {
    RecordingFileDialog dialog(TRUE, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, dir_.string());
    // Selects rows of the file list as a user's Ctrl+click does, on the window's thread.
    zarn::ui::registerAutomationOperation("pick-rows", [&](const QJsonObject& request) {
        auto* list = dynamic_cast<CListBox*>(dialog.GetDlgItem(kFileList));
        if (list == nullptr)
            return QJsonObject{{"ok", false}};
        // Clears any earlier selection so that the count covers just the requested rows.
        list->list()->clearSelection();
        for (const QJsonValue row : request.value("rows").toArray())
            list->list()->item(row.toInt())->setSelected(true);
        return QJsonObject{{"ok", true}, {"count", list->GetSelCount()}};
    });
    QJsonObject picked, name;
    const intptr_t result = run(dialog, "Pick", [&](User& u, double w) {
        // With the data type active, rows 0, 1 and 2 are sub/, c.dat and d.bin, so three rows are
        // selected but two names reach the edit.
        picked = u.ask({{"op", "pick-rows"}, {"rows", QJsonArray{0, 1, 2}}});
        name = u.control(w, kFileNameEdit);
        u.click(w, IDOK);
    });
    zarn::ui::registerAutomationOperation("pick-rows",
                                          [](const QJsonObject&) { return QJsonObject{}; });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(picked.value("count").toInt(), 3);
    // The folder among them is not chosen.
    EXPECT_EQ(name.value("text").toString(), "\"c.dat\" \"d.bin\"");
    const std::string d = dir_.string();
    EXPECT_EQ(dialog.GetPathNames(), (std::vector<std::string>{d + "/c.dat", d + "/d.bin"}));
    // Each row added is a selection change; with several names there is no one path.
    ASSERT_GE(dialog.events.size(), 2u);
    // The entry just before the final "ok 2" comes from the last row added; by then two files are
    // selected and GetPathName gives an empty string.
    EXPECT_EQ(dialog.events[dialog.events.size() - 2], "select ");
    EXPECT_EQ(dialog.events.back(), "ok 2");
}
