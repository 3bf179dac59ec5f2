// The progress dialog of both pages, driven as a user would, over the flash fake: its lines,
// the two-board split with a failing first board, event-log reports, the host's update
// message, close on success, a short read, the saved log and the prompts.
#include "manager/firmware/firmware_board.h"
#include "manager/firmware/fpga_progress_dlg.h"
#include "manager/firmware/tests/firmware_test_support.h"
#include "platform/eventlog/eventlog.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"
#include "standins/firmwarefiles/firmware_file_writer.h"

#include <QImage>
#include <QTimer>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace zarn::firmware;

namespace {

// With this layout the tests find slot n at n * 0x100000 and its header 0xF0000 further on: image
// 2 lies at 0x200000 and its header at 0x2F0000. The literal offsets in the FlashFakePeek calls
// depend on these numbers, so change both together.
constexpr uint32_t kPerSlot[9] = {0, 1, 3, 0x100000, 0, 0xF0000, 0, 0, 0xF0000};
// Used by the runs that go through FirmwareUpdateSource. Slot 1 again starts at 0x100000, but the
// tests treat just the offsets below 0x400000 as image area.
constexpr uint32_t kTable[9] = {0, 0, 4, 0x100000, 0, 0, 0, 0, 0x100000};

// Stands in for the user at every prompt. A test queues its answers in the order the prompts will
// appear and afterwards reads from `asked` what was put to the user.
class Prompts : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        // Recorded as "kind: text", so a test can check the kind of prompt as well as its wording,
        // as in "save: *.txt".
        asked.push_back(zarn::ui::promptKindName(request.kind).toStdString() + ": " +
                        request.text.toStdString());
        // With no scripted answer left, the prompt is declined: "No" to a message, "Cancel" to the
        // other kinds. An unexpected prompt therefore doesn't hang the run, but it still shows up
        // in `asked`.
        if (answers.empty())
            return request.kind == zarn::ui::PromptKind::Message ? "No" : "Cancel";
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<std::string> asked;
    std::deque<QString> answers;
};

// The host: counts the firmware-list updates it is sent.
struct Host : CWnd {
    int updates = 0;
    // Creates its window in the constructor, so the application object must exist before a Host
    // does; the fixture's member order sees to that.
    Host() {
        CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 700, 500), nullptr, 0);
        onMessage(UWM_ZARN_UPDATE_FPGA_LIST, &Host::onUpdate);
    }
    LRESULT onUpdate(WPARAM, LPARAM) {
        ++updates;
        return 0;
    }
};

// Plays the expert page. A test sets the handle, board count, names and changed flags, and the
// dialog reads them back through the interface. Names and flags are indexed by image number, so
// names[2] with changed[2] asks for image 2.
struct ExpertStub : ExpertUpdateSource {
    uint32_t handle = 0;
    uint32_t boards = 1;
    std::string path;
    std::string names[3];
    bool changed[3] = {};
    std::vector<ImageLibraryEntry> entries;
    int bootChecks = 0;
    uint32_t systemHandle() const override { return handle; }
    uint32_t boardCount() const override { return boards; }
    std::string libraryPath() const override { return path; }
    std::string imageName(int i) const override { return names[i]; }
    bool imageChanged(int i) const override { return changed[i]; }
    // Looks the slot's chosen name up in the entries read from the library file and copies out the
    // first match. When no entry has that name it returns false and leaves `out` untouched.
    bool FindChosenEntry(int i, ImageLibraryEntry& out) const override {
        for (const ImageLibraryEntry& e : entries)
            if (e.name() == names[i]) {
                out = e;
                return true;
            }
        return false;
    }
    // Says yes for any board and image, so this answer never holds an image back and the `changed`
    // flags are what the tests vary.
    bool ImageNeedsWriting(uint32_t, int) const override { return true; }
    bool IsBootImageChanged() override {
        ++bootChecks;
        return false;
    }
    OptionTexts imageOptionTexts() const override { return {}; }
};

struct FirmwareStub : FirmwareUpdateSource {
    FirmwareUpdateRow row;
    FirmwareUpdateRow selectedRow() const override { return row; }
};

// Builds the variable-length boards record and hands it to the fake for one handle. The buffer is
// sized from the number of serials and starts zeroed. Board indexes count from 1, so serials[0]
// belongs to board 1, the number the "Processing board" lines show.
void addBoardsRecord(uint32_t handle, const std::vector<std::string>& serials) {
    std::vector<uint8_t> bytes(qxBoardsInfoSize(uint32_t(serials.size())));
    auto* info = reinterpret_cast<QXBOARDSINFO*>(bytes.data());
    info->BoardCount = uint32_t(serials.size());
    for (size_t i = 0; i < serials.size(); ++i) {
        QXBOARDINFO* b = qxBoardsInfoEntry(info, uint32_t(i));
        b->Size = sizeof(QXBOARDINFO);
        b->BoardIndex = uint32_t(i + 1);
        // Bounded by the size of the field: a longer serial is cut and still ends in a null.
        std::snprintf(b->SerialNumber, sizeof(b->SerialNumber), "%s", serials[i].c_str());
    }
    QxSsmFakeSetRecord(handle, 1, 2, 0, bytes.data(), uint32_t(bytes.size()));
}

// One event reduced to its id and first insert, which is what the tests compare. The stream
// operator lets a failed comparison print readable values.
struct EventLine {
    uint32_t id;
    std::string line;
    bool operator==(const EventLine&) const = default;
    friend std::ostream& operator<<(std::ostream& o, const EventLine& e) {
        return o << std::hex << e.id << " " << e.line;
    }
};
// Returns this source's events oldest first. Inserting at the front reverses the order of readLog,
// and the two-board test relies on that: board 1's error must come before board 2's success. An
// event without inserts gives an empty line.
std::vector<EventLine> firmwareEvents() {
    std::vector<EventLine> out;
    for (const auto& r : zarn::evlog::readLog(kEventLog))
        if (r.source == kEventSource)
            out.insert(out.begin(), {r.eventId, r.inserts.empty() ? "" : r.inserts[0]});
    return out;
}

// Each test describes a system to the fakes with flashSystem, fills a source stub, and calls run,
// which takes the real dialog through a modal run. The Outcome then holds what the dialog showed,
// while the flash, event log, registry, host and prompts are checked directly. SetUp and TearDown
// reset the shared fakes so that one test's systems don't leak into the next.
class ProgressDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        fwtest::app();
        QxSsmFakeReset();
        FlashFakeReset();
        prompts = std::make_shared<Prompts>();
        zarn::ui::setPromptHandler(prompts);
        // The host is made the application's main window; the tests count the list updates that
        // reach it there.
        winApp.m_pMainWnd = &host;
        page.CreateEx(0, "Zarn", "page", WS_OVERLAPPEDWINDOW, CRect(40, 30, 640, 430), nullptr, 0);
        // The answer for a one-board system; the two-board test replaces the 1 with 2.
        QxSsmFakeSetAnswer("QxReInitialize", 0, 1);
        // The image contents come from a size and a seed, so a test can regenerate the expected
        // bytes with the same call. Beta's values 0x0800800B and 0x4 reappear in the header that
        // the first test reads from flash. Beta must stay last, because the short-read test cuts
        // the end of the file.
        const std::vector<LibraryImage> images = {
            {"Alpha", 0x0800400A, 0x1, 0, zarn::firmwarefiles::imageBytes(3000, 1)},
            {"Beta", 0x0800800B, 0x4, 0, zarn::firmwarefiles::imageBytes(5000, 2)},
        };
        library = zarn::firmwarefiles::buildLibrary("test library", 0x10000, images);
        expert.path = writeLibrary("Test.fwl", library);
        FwlHeader header{};
        // The entries are read back from the written file, so their offsets and sizes are those a
        // page would get from the library.
        ReadLibraryEntries(expert.path, header, expert.entries);
    }
    void TearDown() override {
        page.DestroyWindow();
        // Cleared here because the host, a member of the fixture, is destroyed after TearDown.
        winApp.m_pMainWnd = nullptr;
        zarn::ui::setPromptHandler(nullptr);
        FlashFakeReset();
        QxSsmFakeReset();
    }
    using LibraryImage = zarn::firmwarefiles::LibraryImage;
    static std::string writeLibrary(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = (zarn::test::testRoot() / name).string();
        zarn::firmwarefiles::writeFile(path, bytes);
        return path;
    }
    // Registers the flash and the boards record under one handle; the dialog needs both, the
    // second for the serial numbers in its lines. Pass as many serials as boards.
    void flashSystem(uint32_t handle, uint32_t boards, const std::vector<std::string>& serials,
                     const uint32_t* layout = kPerSlot, uint32_t type = 0x490) {
        fwtest::addFlashSystem(handle, layout, 5u << 20, 1024, 1, type, boards);
        addBoardsRecord(handle, serials);
    }

    // Runs the dialog modally as the page does; when the run has ended and the dialog is still
    // open a moment later, `whenOpen` acts on it (by default OK is pressed).
    struct Outcome {
        // `stayedOpen` tells a dialog that closed itself from one the poll had to close. `shot` is
        // taken only in the second case and is a null image otherwise.
        intptr_t result = 0;
        bool stayedOpen = false;
        std::vector<std::string> lines;
        std::string log;
        QImage shot;
    };
    // Works for either kind of source. DoModal blocks, so a timer running inside its message loop
    // watches the dialog. If the dialog closes by itself first, DoModal returns and `whenOpen` is
    // never called. A `whenOpen` passed in must end the dialog, or DoModal does not return.
    template <typename Source>
    Outcome run(Source& source, const char* api = fwtest::kFlashApi,
                std::function<void(CFpgaProgressDlg&)> whenOpen = {}) {
        CFpgaProgressDlg dialog(&page, source, api);
        Outcome outcome;
        int ticksAfterEnd = 0;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Covers the ticks before the window exists and those while the run is still working.
            if (dialog.m_hWnd == nullptr || !dialog.idle())
                return;
            // A close the run asked for is handled by then.
            if (++ticksAfterEnd < 4)
                return;
            // Stopped before `whenOpen` acts, since that may run a message loop of its own, and a
            // further tick there would enter this handler again.
            poll.stop();
            outcome.stayedOpen = true;
            outcome.shot = dialog.widget()->grab().toImage();
            if (whenOpen)
                whenOpen(dialog);
            else
                dialog.EndDialog(IDOK);
        });
        poll.start();
        outcome.result = dialog.DoModal();
        // Read after the window has closed; the dialog object is still in scope and keeps its
        // lines and log.
        outcome.lines = dialog.lines();
        outcome.log = dialog.logText();
        return outcome;
    }

    // Members are initialized in the order they are declared, so this must stay ahead of `winApp`,
    // `host` and `page`. The comma expression calls app() for its effect and stores true.
    bool appReady = (fwtest::app(), true); // before any window
    CWinApp winApp{"manager_firmware_tests"};
    Host host;
    CWnd page;
    std::shared_ptr<Prompts> prompts;
    ExpertStub expert;
    std::vector<uint8_t> library;
};

// The five lines that head a board's part of the log: a blank, a rule of 20 dashes, the title, a
// second rule and a blank.
std::vector<std::string> boardLines(int board, const std::string& serial) {
    return {"", std::string(20, '-'),
            "..... Processing board " + std::to_string(board) + " - " + serial + " .....",
            std::string(20, '-'), ""};
}

// The complete list of lines is compared, so any new, lost or reordered progress line fails here.
// The handle shows in decimal: 0x30001 is 3 * 65536 + 1 = 196609.
TEST_F(ProgressDialogTest, ExpertRunOnOneBoardGoldenLinesAndClosesOnSuccess) {
    flashSystem(0x30001, 1, {"SN-0001"});
    expert.handle = 0x30001;
    expert.names[2] = "Beta";
    expert.changed[2] = true;
    const Outcome out = run(expert);
    EXPECT_FALSE(out.stayedOpen); // closed by itself (no stored setting: close on success)
    EXPECT_EQ(out.result, IDOK);
    std::vector<std::string> expected = {
        "Loading QxSsm.dll",
        "Current system handle is 196609",
        "Getting system handle 196609",
        "System is a single board system",
        "Opening " + expert.path,
        "Getting system handle 196609",
    };
    for (const std::string& l : boardLines(1, "SN-0001"))
        expected.push_back(l);
    // The order matters as much as the wording. The checksum is cleared before the image is
    // written and written again only after image and header have been verified, so a run that
    // breaks off in between leaves no checksum that vouches for a partial image.
    const std::vector<std::string> image = {
        std::string(20, '-'),
        "..... Processing Image 2 .....",
        std::string(20, '-'),
        "Reading image 2 - Beta",
        "Reading 5000 bytes from file",
        "Clearing baseboard image 2 checksum",
        "Writing baseboard image 2: 5000 bytes",
        "Baseboard image 2: successfully written",
        "Reading back baseboard image 2",
        "Verifying baseboard image 2",
        "Baseboard image 2 successfully verified",
        "Reading baseboard header",
        "Writing baseboard header",
        "Reading baseboard header",
        "Verifying baseboard header",
        "Writing baseboard image 2 checksum",
        "Success: image 2 (Beta) written to firmware",
        "Reinitializing. Please wait ...",
        "All firmware images written successfully",
    };
    expected.insert(expected.end(), image.begin(), image.end());
    EXPECT_EQ(out.lines, expected);
    // The slot holds the image, its header and a valid marker.
    std::vector<uint8_t> flash(5000);
    // Image 2 starts at 2 * 0x100000, and its header is read from 0xF0000 beyond that. The three
    // header words are Beta's option mask, the valid marker and Beta's version.
    FlashFakePeek(0x30001, 0x200000, flash.data(), 5000);
    EXPECT_EQ(flash, zarn::firmwarefiles::imageBytes(5000, 2));
    uint32_t header[3] = {};
    FlashFakePeek(0x30001, 0x2F0000, header, 12);
    EXPECT_EQ(header[0], 0x4u);
    EXPECT_EQ(header[1], kValidMarker);
    EXPECT_EQ(header[2], 0x0800800Bu);
    EXPECT_EQ(firmwareEvents(),
              (std::vector<EventLine>{{kExpertFirmwareChanged, "Success: image 2 (Beta) written to "
                                                               "firmware"}}));
    EXPECT_EQ(host.updates, 1);
    // Nothing was stored before the run, so the 1 found here was written by the dialog itself.
    auto stored = zarn::reg::Registry::instance().getValue(
        zarn::reg::Hive::CurrentUser, kManagerSettingsKey, kCloseOnSuccessValue);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->asDword(), 1u);
    // The system went back together; every system this run held was freed.
    const auto ops = qxSsmFakeOperations();
    // Two calls are expected even for a single board.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "QxReInitialize"), 2);
    // Compares counts rather than order: a path that gets a system without freeing it makes them
    // differ.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "QxGetSystem"),
              std::count(ops.begin(), ops.end(), "QxFreeSystem"));
}

TEST_F(ProgressDialogTest, TwoBoardSplitWhoseFirstBoardFails) {
    // Three systems are registered: the pair under 0x30010, and the single boards it splits into
    // under 0x30011 and 0x30012. The serials tie them together, SN-A being the pair's board 1 and
    // SN-B its board 2.
    flashSystem(0x30011, 1, {"SN-A"});
    flashSystem(0x30012, 1, {"SN-B"});
    flashSystem(0x30010, 2, {"SN-A", "SN-B"});
    QxSsmFakeSetAnswer("QxReInitialize", 0, 2);
    // Breaks the layout query of the first board alone, so the test can show that board 2 is still
    // processed.
    FlashFakeFailLayout(0x30011, -5);
    expert.handle = 0x30010;
    expert.boards = 2;
    expert.names[1] = "Alpha";
    expert.changed[1] = true;
    const Outcome out = run(expert);
    EXPECT_TRUE(out.stayedOpen);
    auto has = [&](const std::string& l) {
        return std::find(out.lines.begin(), out.lines.end(), l) != out.lines.end();
    };
    EXPECT_TRUE(has("System is a 2 board master / slave system."));
    EXPECT_TRUE(has("Reorganizing master/slave system into individual boards ..."));
    EXPECT_TRUE(has("..... Processing board 1 - SN-A ....."));
    EXPECT_TRUE(has("Cannot retrieve system capabilities for flash layout"));
    EXPECT_TRUE(has("..... Processing board 2 - SN-B ....."));
    EXPECT_TRUE(has("Putting system back together. Please wait ..."));
    // One failed board decides the closing line and keeps the dialog open, although the other
    // board was written.
    EXPECT_EQ(out.lines.back(), "One or more firmware images were not written successfully");
    EXPECT_EQ(firmwareEvents(),
              (std::vector<EventLine>{
                  {kExpertFirmwareChanged, "Error: image 1 (Alpha) not written to firmware"},
                  {kExpertFirmwareChanged, "Success: image 1 (Alpha) written to firmware"}}));
    uint32_t marker = 0;
    // The marker is the second header word of image 1: 0x100000 + 0xF0000 + 4 = 0x1F0004.
    FlashFakePeek(0x30012, 0x1F0004, &marker, 4);
    EXPECT_EQ(marker, kValidMarker);
    EXPECT_EQ(host.updates, 1); // sent after a failed run too
    const auto ops = qxSsmFakeOperations();
    EXPECT_EQ(ops.back(), "QxReInitialize"); // put back together at the end
}

TEST_F(ProgressDialogTest, CloseOnSuccessUncheckedKeepsTheDialogOpenAndIsStored) {
    // Must be stored before run() creates the dialog. A successful run then leaves the dialog
    // open, and the value must still be 0 afterwards.
    zarn::reg::Registry::instance().setValue(zarn::reg::Hive::CurrentUser, kManagerSettingsKey,
                                             zarn::reg::Value::dword(kCloseOnSuccessValue, 0));
    flashSystem(0x30001, 1, {"SN-0001"});
    expert.handle = 0x30001;
    expert.names[1] = "Alpha";
    expert.changed[1] = true;
    const Outcome out = run(expert);
    EXPECT_TRUE(out.stayedOpen);
    EXPECT_EQ(out.lines.back(), "All firmware images written successfully");
    EXPECT_EQ(zarn::reg::Registry::instance()
                  .getValue(zarn::reg::Hive::CurrentUser, kManagerSettingsKey, kCloseOnSuccessValue)
                  ->asDword(),
              0u);
    // The dialog as it stands after the run.
    const std::string shot =
        (zarn::test::testRoot().parent_path() / "fw33_progress_dialog.png").string();
    ASSERT_FALSE(out.shot.isNull());
    out.shot.save(QString::fromStdString(shot));
}

TEST_F(ProgressDialogTest, AShortReadEndsTheRunWithBothCounts) {
    std::vector<uint8_t> cut = library;
    // expert.entries still comes from the uncut file, so Beta is announced with 5000 bytes while
    // the file has 4000 left for it.
    cut.resize(cut.size() - 1000); // Beta's bytes end 1000 early
    expert.path = writeLibrary("Cut.fwl", cut);
    flashSystem(0x30001, 1, {"SN-0001"});
    expert.handle = 0x30001;
    expert.names[2] = "Beta";
    expert.changed[2] = true;
    const Outcome out = run(expert);
    auto it = std::find(out.lines.begin(), out.lines.end(),
                        "Error: read 4000 bytes, expecting 5000 bytes");
    ASSERT_NE(it, out.lines.end());
    EXPECT_EQ(out.lines.back(), "One or more firmware images were not written successfully");
    // The file is read before the checksum is cleared, so a short read leaves the slot as it was.
    EXPECT_EQ(flashFakeAccesses().size(), 0u); // nothing was written
    // The run still ends clean: the system is put back.
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "Reinitializing. Please wait ..."),
              out.lines.end());
    EXPECT_EQ(qxSsmFakeOperations().back(), "QxReInitialize");
}

TEST_F(ProgressDialogTest, ALibraryWithoutQxGetStopsBeforeTheRun) {
    flashSystem(0x30001, 1, {"SN-0001"});
    expert.handle = 0x30001;
    // This library loads but lacks a needed function, so the dialog stops while binding: no system
    // call is made, and the host gets no update, unlike after a run that started and failed.
    const Outcome out = run(expert, "QxFlashApiNoGetFake.dll");
    ASSERT_EQ(out.lines.size(), 3u);
    EXPECT_EQ(out.lines[0], "Loading QxSsm.dll");
    EXPECT_EQ(out.lines[1], "Cannot get function pointer for QxGetParams");
    EXPECT_TRUE(out.stayedOpen);
    EXPECT_EQ(host.updates, 0);
    EXPECT_TRUE(qxSsmFakeCalls().empty());
}

TEST_F(ProgressDialogTest, SavedLogByteForByteAndTheCancelQuestion) {
    // Without this the dialog would close on success, and there would be nothing left to click.
    zarn::reg::Registry::instance().setValue(zarn::reg::Hive::CurrentUser, kManagerSettingsKey,
                                             zarn::reg::Value::dword(kCloseOnSuccessValue, 0));
    flashSystem(0x30001, 1, {"SN-0001"});
    expert.handle = 0x30001;
    expert.names[1] = "Alpha";
    expert.changed[1] = true;
    const std::string saved = (zarn::test::testRoot() / "progress.txt").string();
    // Taken in this order: the path for the save prompt, "No" for the first cancel question, "Yes"
    // for the second. An extra prompt in between would shift the later answers.
    prompts->answers = {QString::fromStdString(saved), "No", "Yes"};
    bool clicked = false;
    const Outcome out = run(expert, fwtest::kFlashApi, [&clicked](CFpgaProgressDlg& d) {
        // The button clicked as the automation channel does, as a mouse click does.
        auto* saveAs = dynamic_cast<CControl*>(d.GetDlgItem(int(kSaveAsCommand)));
        clicked = saveAs != nullptr && saveAs->userClick();
        d.SendMessage(WM_COMMAND, IDCANCEL, 0); // "No": stays
        d.SendMessage(WM_COMMAND, IDCANCEL, 0); // "Yes": cancelled
    });
    EXPECT_TRUE(clicked);
    EXPECT_EQ(out.result, IDCANCEL);
    // Opened as binary so that CR LF reaches the comparison unchanged.
    std::ifstream in(saved, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), out.log);
    // The header block, then the progress block, CR LF everywhere.
    const std::string& log = out.log;
    // rfind with position 0 tests for a prefix. The check stops after "Date: " because what
    // follows changes from run to run.
    EXPECT_EQ(log.rfind("Header Information\r\n------------------\r\n\r\nDate: ", 0), 0u);
    EXPECT_NE(log.find("\r\nSystem: QxBrenthWDF01\r\nHandle: 196609\r\nBoards: 1\r\nChannels: "
                       "1\r\nBaseboard Options: 00000000\r\nAddon Options: 00000000\r\n\r\n\r\n"
                       "Progress Information\r\n------------------\r\n\r\nLoading QxSsm.dll\r\n"),
              std::string::npos);
    const std::string last = "\r\nAll firmware images written successfully\r\n";
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
    // One save prompt and two cancel questions; the size is asserted first so that the indexing
    // below stays in range.
    ASSERT_GE(prompts->asked.size(), 3u);
    EXPECT_EQ(prompts->asked[0], "save: *.txt");
    EXPECT_EQ(prompts->asked[1], "message: Cancelling this operation can have undesirable "
                                 "effects.\nDo you still want to cancel?");
}

TEST_F(ProgressDialogTest, SaveAsAnswersAPointerClickOnAnXServer) {
    // This test sends a real pointer click, so it is skipped with the reason where there is no X
    // server to take it.
    if (QString why = zarn::ui::test::whyNoXServer(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    zarn::reg::Registry::instance().setValue(zarn::reg::Hive::CurrentUser, kManagerSettingsKey,
                                             zarn::reg::Value::dword(kCloseOnSuccessValue, 0));
    flashSystem(0x30001, 1, {"SN-0001"});
    expert.handle = 0x30001;
    expert.names[1] = "Alpha";
    expert.changed[1] = true;
    const std::string saved = (zarn::test::testRoot() / "clicked.txt").string();
    prompts->answers = {QString::fromStdString(saved)};
    bool clicked = false;
    const Outcome out = run(expert, fwtest::kFlashApi, [&](CFpgaProgressDlg& d) {
        QWidget* saveAs = d.GetDlgItem(int(kSaveAsCommand))->widget();
        // Each step runs only if the one before it succeeded. The window must be exposed before it
        // can be clicked, and the click arrives as an event, so a loop has to run until the save
        // prompt appears or five seconds pass.
        clicked = zarn::ui::test::waitUntilExposed(saveAs) &&
                  zarn::ui::test::pointerClick(saveAs) &&
                  zarn::ui::RunModalLoopUntil([&] { return !prompts->asked.empty(); },
                                              std::chrono::seconds(5));
        // Outside the condition, so that DoModal returns even when the click failed.
        d.EndDialog(IDOK);
    });
    EXPECT_TRUE(clicked);
    ASSERT_FALSE(prompts->asked.empty());
    EXPECT_EQ(prompts->asked[0], "save: *.txt");
    std::ifstream in(saved, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), out.log);
}

// The row takes its size, offset, version and name from the library's first entry, so the dialog
// reads that entry's bytes. Slot 1 starts at 0x100000, where the 128 KiB image is expected
// afterwards.
TEST_F(ProgressDialogTest, FirmwareRunWritesTheBootSlotAndOffersThePowerOff) {
    FirmwareStub firmware;
    FwlHeader header{};
    std::vector<ImageLibraryEntry> ulmo;
    ASSERT_EQ(ReadLibraryEntries(driverFilePath("QxFwlUlmo.fwl"), header, ulmo), FileResult::Ok);
    flashSystem(0x30030, 1, {"SN-U1"}, kTable, 0xA02);
    FirmwareUpdateRow& row = firmware.row;
    row.systemHandle = 0x30030;
    row.boardType = 0xA02;
    row.bootSlot = 1;
    row.recommendedVersion = ulmo[0].version();
    row.optionWord = ulmo[0].optionMask();
    row.needsUpdate = true;
    row.imageSize = ulmo[0].size();
    row.imageOffset = ulmo[0].offset();
    row.libraryBaseName = "QxFwlUlmo";
    row.imageName = ulmo[0].name();
    // Zero appears in the event as version 00.00.00.00.
    row.installedVersion = 0;
    prompts->answers = {"Yes", "OK"}; // power off now; the request is carried out
    const Outcome out = run(firmware);
    EXPECT_FALSE(out.stayedOpen);
    EXPECT_EQ(out.lines.back(), "All firmware images written successfully");
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(),
                        "Success: image 1 (QxFwlUlmo.fwl) written to firmware"),
              out.lines.end());
    // Boot from no slot while writing, then from slot 1.
    std::vector<uint32_t> boots;
    for (const FlashFakeAccess& a : flashFakeAccesses())
        if (a.Kind == 'B')
            boots.push_back(a.Length);
    // For a 'B' access the fake keeps the chosen slot in Length. 0xFFFFFFFF is -1 as an unsigned
    // number, the "no slot" choice made before writing.
    EXPECT_EQ(boots, (std::vector<uint32_t>{0xFFFFFFFFu, 1}));
    EXPECT_EQ(FlashFakeNextBoot(0x30030), 1);
    std::vector<uint8_t> flash(row.imageSize);
    FlashFakePeek(0x30030, 0x100000, flash.data(), row.imageSize);
    EXPECT_EQ(flash, zarn::firmwarefiles::imageBytes(128 * 1024, 0xA021));
    EXPECT_EQ(firmwareEvents(),
              (std::vector<EventLine>{{kBootFirmwareChanged,
                                       "Image 1 changed from version 00.00.00.00 to version "
                                       " 3.00.01.002"}}));
    ASSERT_EQ(prompts->asked.size(), 2u);
    EXPECT_EQ(prompts->asked[0].rfind("message: Firmware changes will not take effect", 0), 0u);
    EXPECT_EQ(prompts->asked[1].rfind("shutdown", 0), 0u);
}

// Each case alters one ordinary row or arms one fault, then must end alike: the dialog stays open,
// exactly one event is logged, no image bytes are written and no prompt appears.
TEST_F(ProgressDialogTest, FirmwareRunFailures) {
    struct Case {
        const char* name;
        std::function<void(FirmwareUpdateRow&)> setRow;
        std::function<void()> script;
        std::string line; // must appear
        EventLine event;
    };
    const Case cases[] = {
        {"a refused boot choice fails the step",
         [](FirmwareUpdateRow&) {},
         [] { FlashFakeFailCall('B', 0, -5); },
         "Error: Could not select boot image -1",
         {kBootFirmwareChanged, "Error: image 1 not written to firmware"}},
        {"the add-on step writes nothing",
         [](FirmwareUpdateRow& r) {
             r.needsUpdate = false;
             r.addonNeedsUpdate = true;
         },
         [] {},
         "Error: Addon image was not changed",
         {kBootFirmwareChanged, "Error: Addon image was not changed"}},
        {"a library name that leaves the drivers folder",
         [](FirmwareUpdateRow& r) { r.libraryBaseName = "../QxFwlUlmo"; },
         [] {},
         "..... Could not open ../QxFwlUlmo.fwl .....",
         {kBootFirmwareChanged, "Error: image 1 not written to firmware"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case clears the fakes and the event log
        // itself. The case's script comes after these resets, which would otherwise wipe the fault
        // it arms.
        QxSsmFakeReset();
        FlashFakeReset();
        zarn::evlog::clearLog(kEventLog);
        flashSystem(0x30030, 1, {"SN-U1"}, kTable, 0xA02);
        FirmwareStub firmware;
        firmware.row.systemHandle = 0x30030;
        firmware.row.boardType = 0xA02;
        firmware.row.bootSlot = 1;
        firmware.row.needsUpdate = true;
        firmware.row.recommendedVersion = 5;
        firmware.row.imageSize = 64;
        firmware.row.imageOffset = 152;
        firmware.row.libraryBaseName = "QxFwlUlmo";
        c.setRow(firmware.row);
        c.script();
        const Outcome out = run(firmware);
        EXPECT_TRUE(out.stayedOpen);
        EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), c.line), out.lines.end());
        EXPECT_EQ(out.lines.back(), "One or more firmware images were not written successfully");
        EXPECT_EQ(firmwareEvents(), std::vector<EventLine>{c.event});
        size_t writes = 0;
        for (const FlashFakeAccess& a : flashFakeAccesses())
            writes += a.Kind == 'W' && a.Offset < 0x400000; // image area
        EXPECT_EQ(writes, 0u);
        EXPECT_TRUE(prompts->asked.empty()); // no power-off offer after a failure
    }
}

} // namespace
