/*
 * Runs one firmware update for either the Expert or the Firmware page behind a progress dialog
 * that logs each step. OnInitDialog binds the API and posts the run command; RunAndFinish carries
 * out the update for the variant, and everything is logged through AddLine. The slot work is done
 * by CBaseBoard, whose worker's messages come back to the handlers here while the run waits, so
 * clicks can also arrive in mid-run and are held off by running_. Afterwards the dialog closes or
 * stays open according to the outcome, a pending cancel and the check box.
 */
#include "manager/firmware/fpga_progress_dlg.h"

#include "manager/firmware/firmware_board.h"
#include "manager/firmware/page_systems.h"
#include "manager/host/qxoptions_page_contract.h"
#include "platform/eventlog/eventlog.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"

#include <QBoxLayout>
#include <QListWidget>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace zarn::firmware {
namespace {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Longer text is cut to 511 characters. The attribute on the declaration lets the compiler check
// the arguments against the pattern.
std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof(text), pattern, args);
    va_end(args);
    return text;
}

const std::string kSeparator(20, '-');
const std::string kRule(18, '-');

constexpr const char* kCancelQuestion =
    "Cancelling this operation can have undesirable effects.\nDo you still want to cancel?";
constexpr const char* kShutdownQuestion =
    "Firmware changes will not take effect until the computer is powered down and started "
    "again (note: simply rebooting is not sufficient). Would you like to shut down the computer "
    "now?";
constexpr const char* kShutdownRefused = "Could not shut down computer automatically.  Please "
                                         "shut down manually and restart for changes to take "
                                         "effect.";

// Closes a file descriptor on every way out.
struct FileGuard {
    // -1 means there is nothing to close. Copying a guard would close the descriptor twice; code
    // that closes it early has to set -1 afterwards, as RunExpertUpdate does.
    int fd = -1;
    ~FileGuard() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A serial number that fills its field has no terminating zero, so the length is limited to the
// field size.
std::string boardSerial(const QXBOARDINFO& board) {
    return std::string(board.SerialNumber, strnlen(board.SerialNumber, sizeof(board.SerialNumber)));
}

// The answer of the boards-information query for `count` boards.
struct BoardsRecord {
    // Holds a header and a variable number of entries, zeroed on construction. The count and each
    // entry's size and 1-based index are filled in before the record goes to the query.
    std::vector<uint8_t> bytes;
    explicit BoardsRecord(uint32_t count) : bytes(qxBoardsInfoSize(count)) {
        auto* info = reinterpret_cast<QXBOARDSINFO*>(bytes.data());
        info->BoardCount = count;
        for (uint32_t i = 0; i < count; ++i) {
            QXBOARDINFO* board = qxBoardsInfoEntry(info, i);
            board->Size = sizeof(QXBOARDINFO);
            board->BoardIndex = i + 1;
        }
    }
    QXBOARDSINFO* info() { return reinterpret_cast<QXBOARDSINFO*>(bytes.data()); }
    QXBOARDINFO* board(uint32_t i) { return qxBoardsInfoEntry(info(), i); }
};

} // namespace

bool registerFirmwareEventSource() {
    return zarn::evlog::registerSource(
        kEventLog, kEventSource,
        {{kBootFirmwareChanged, "Boot firmware changed.\r( %1 )\r\n"},
         {kExpertFirmwareChanged, "Expert firmware changed.\r( %1 )\r\n"}});
}

void registerFpgaProgressResources(HINSTANCE module) {
    auto& r = zarn::ui::ResourceTable::of(module);
    // Both variants get the same controls under their own ids. OK and Save As start disabled and
    // are enabled once a run has ended or the API could not be bound.
    for (const ProgressDialogIds& ids : {kExpertProgressIds, kFirmwareProgressIds}) {
        ControlTemplate ok = ControlTemplate::pushButton(IDOK, "OK", true);
        ok.style |= WS_DISABLED;
        ControlTemplate save = ControlTemplate::pushButton(kSaveAsCommand, "Save As ...");
        save.style |= WS_DISABLED;
        r.addDialog(
            ids.dialog,
            DialogTemplate{"",
                           WS_POPUP | WS_SYSMENU | DS_MODALFRAME,
                           {ControlTemplate::listBox(ids.list, LBS_NOTIFY), ok, save,
                            ControlTemplate::checkBox(ids.closeOnSuccess, "Close On Success")},
                           520,
                           360});
    }
}

namespace {
// Runs during static initialisation, so the templates exist before ordinary code opens a dialog.
const bool kResourcesRegistered = [] {
    registerFpgaProgressResources(ZARN_THIS_MODULE());
    return true;
}();
} // namespace

// Only the address of the source is kept, so it must outlive the dialog. expert_ is set here and
// firmware_ by the other constructor; variant_ tells the rest of the class which one may be used.
CFpgaProgressDlg::CFpgaProgressDlg(CWnd* page, ExpertUpdateSource& source, std::string api)
    : CDialog(kExpertProgressIds.dialog, page), variant_(ProgressVariant::Expert), page_(page),
      expert_(&source), apiName_(std::move(api)) {
    onMessage(UWM_ZARN_STATUS_REPORT, &CFpgaProgressDlg::onStatusReport);
    onMessage(UWM_ZARN_FW_SECTOR_PROCESSED, &CFpgaProgressDlg::onSectorProcessed);
    onMessage(UWM_ZARN_FW_SECTOR_SHOW_PROGRESS, &CFpgaProgressDlg::onShowProgress);
    onCommand(kSaveAsCommand, &CFpgaProgressDlg::onSaveAs);
    onCommand(kRunCommand, &CFpgaProgressDlg::onRun);
}

CFpgaProgressDlg::CFpgaProgressDlg(CWnd* page, FirmwareUpdateSource& source, std::string api)
    : CDialog(kFirmwareProgressIds.dialog, page), variant_(ProgressVariant::Firmware), page_(page),
      firmware_(&source), apiName_(std::move(api)) {
    onMessage(UWM_ZARN_STATUS_REPORT, &CFpgaProgressDlg::onStatusReport);
    onMessage(UWM_ZARN_FW_SECTOR_PROCESSED, &CFpgaProgressDlg::onSectorProcessed);
    onMessage(UWM_ZARN_FW_SECTOR_SHOW_PROGRESS, &CFpgaProgressDlg::onShowProgress);
    onCommand(kSaveAsCommand, &CFpgaProgressDlg::onSaveAs);
    onCommand(kRunCommand, &CFpgaProgressDlg::onRun);
}

CFpgaProgressDlg::~CFpgaProgressDlg() = default;

const ProgressDialogIds& CFpgaProgressDlg::ids() const {
    return variant_ == ProgressVariant::Expert ? kExpertProgressIds : kFirmwareProgressIds;
}

// The string belongs to the sender and is valid only during the send, so AddLine must copy it
// before this returns.
LRESULT CFpgaProgressDlg::onStatusReport(WPARAM, LPARAM l) {
    if (l != 0)
        AddLine(*reinterpret_cast<const std::string*>(l));
    return 0;
}

LRESULT CFpgaProgressDlg::onSectorProcessed(WPARAM, LPARAM l) {
    bar_.setPercent(int(l));
    bar_.Invalidate(FALSE);
    return 0;
}

LRESULT CFpgaProgressDlg::onShowProgress(WPARAM, LPARAM l) {
    bar_.setShowPercent(l != 0);
    bar_.Invalidate(FALSE);
    return 0;
}

// The line is kept in lines_ even when the list control is missing, so a saved log stays complete.
void CFpgaProgressDlg::AddLine(const std::string& text) {
    lines_.push_back(text);
    auto* list = static_cast<CListBox*>(GetDlgItem(int(ids().list)));
    if (list == nullptr)
        return;
    list->AddString(text.c_str());
    QListWidget* view = list->list();
    const int count = view->count();
    // Scrolling starts once the rows no longer fit, taking the first row's height for all. It puts
    // the fifth row from the end on top: with 12 rows that is index 7.
    if (count > 0 && view->sizeHintForRow(0) * count > view->viewport()->height())
        view->scrollToItem(view->item(std::max(0, count - 5)), QAbstractItemView::PositionAtTop);
    // Painted at once because the run occupies this thread and would otherwise delay the new line
    // until messages are handled again.
    view->viewport()->repaint();
}

void CFpgaProgressDlg::addApiError(int32_t status) {
    char text[260] = {};
    if (getErrorString_ != nullptr)
        getErrorString_(status, text, int32_t(sizeof(text)));
    AddLine(text);
}

void CFpgaProgressDlg::addSystemError(int code) {
    AddLine(FormatSystemError(code));
}

// Stops at the first entry that is missing. The run calls most of these pointers without testing
// them, so it must not start after a false result.
bool CFpgaProgressDlg::bindApi() {
    AddLine("Loading QxSsm.dll");
    api_ = zarn::sys::Module::load(apiName_);
    if (!api_.valid()) {
        AddLine("Cannot load QxSsm.dll");
        AddLine(api_.error());
        return false;
    }
    struct Binding {
        const char* entry;
        const char* shownAs;
        void** target;
    };
    const Binding bindings[] = {
        {"QxGetSystem", "QxGetSystem", reinterpret_cast<void**>(&getSystem_)},
        {"QxFreeSystem", "QxFreeSystem", reinterpret_cast<void**>(&freeSystem_)},
        {"QxGetErrorString", "QxGetErrorString", reinterpret_cast<void**>(&getErrorString_)},
        {"QxGetSystemInfo", "QxGetSystemInfo", reinterpret_cast<void**>(&getSystemInfo_)},
        {"QxGet", "QxGetParams", reinterpret_cast<void**>(&get_)},
        {"QxReInitialize", "QxReInitialize", reinterpret_cast<void**>(&reInitialize_)},
    };
    for (const Binding& b : bindings) {
        *b.target = api_.symbol(b.entry);
        if (*b.target == nullptr) {
            AddLine(format("Cannot get function pointer for %s", b.shownAs));
            addSystemError(ENOENT);
            return false;
        }
    }
    return true;
}

// The choice defaults to on when the value is missing or is not a number; any stored number but 0
// also means on.
void CFpgaProgressDlg::readCloseOnSuccess() {
    closeOnSuccess_ = true;
    auto value = zarn::reg::Registry::instance().getValue(
        zarn::reg::Hive::CurrentUser, kManagerSettingsKey, kCloseOnSuccessValue);
    if (value) {
        if (auto number = value->asDword())
            closeOnSuccess_ = *number != 0;
    }
}

// RunAndFinish calls this after a successful run that was not cancelled, so the check box is read
// as it stands at that moment. A missing box stores 0.
void CFpgaProgressDlg::storeCloseOnSuccess() {
    auto* box = static_cast<CButton*>(GetDlgItem(int(ids().closeOnSuccess)));
    closeOnSuccess_ = box != nullptr && box->GetCheck() == BST_CHECKED;
    zarn::reg::Registry::instance().setValue(
        zarn::reg::Hive::CurrentUser, kManagerSettingsKey,
        zarn::reg::Value::dword(kCloseOnSuccessValue, closeOnSuccess_ ? 1 : 0));
}

BOOL CFpgaProgressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (page_ != nullptr && page_->m_hWnd != nullptr) {
        RECT r;
        page_->GetWindowRect(&r);
        MoveWindow(r);
    }
    // The busy bar stands above the list, hidden until a run can start.
    bar_.Create(0, CRect(0, 0, 480, 22), this, ids().busyBar);
    if (auto* layout = qobject_cast<QBoxLayout*>(widget()->layout())) {
        bar_.widget()->setFixedHeight(22);
        layout->insertWidget(0, bar_.widget());
    }
    // No run is posted without the API. The dialog stays open with both buttons enabled so that
    // the reason can be read and saved.
    if (!bindApi()) {
        bindFailed_ = true;
        GetDlgItem(IDOK)->EnableWindow(TRUE);
        GetDlgItem(int(kSaveAsCommand))->EnableWindow(TRUE);
        return TRUE;
    }
    readCloseOnSuccess();
    static_cast<CButton*>(GetDlgItem(int(ids().closeOnSuccess)))
        ->SetCheck(closeOnSuccess_ ? BST_CHECKED : BST_UNCHECKED);
    bar_.ShowWindow(SW_SHOW);
    bar_.SendMessage(BPM_SETBUSYFILL, BPC_BUSYFILL_SMOOTH);
    bar_.SendMessage(BPM_SETNUMSEGMENTS, 1);
    bar_.SendMessage(BPM_SETPOS, 0);
    bar_.SendMessage(BPM_SETINTERVAL, 100);
    bar_.SendMessage(BPM_SETGRANULARITY, 50);
    // Posted, not called, so that initialisation finishes before the long run starts.
    PostMessage(WM_COMMAND, kRunCommand, 0);
    return TRUE;
}

// The run's message loop still delivers commands, so OK has to be ignored until the run has
// returned; otherwise the dialog would end underneath it.
void CFpgaProgressDlg::OnOK() {
    if (running_)
        return;
    CDialog::OnOK();
}

void CFpgaProgressDlg::OnCancel() {
    ConfirmCancel();
}

// Answers whether the user confirmed. Confirming in mid-run does not interrupt the writing: the
// flag is only looked at after the update has returned.
bool CFpgaProgressDlg::ConfirmCancel() {
    if (zarn::ui::messageBox(nullptr, kCancelQuestion, "Warning", MB_YESNO | MB_ICONEXCLAMATION) !=
        IDYES)
        return false;
    bar_.SendMessage(BPM_STOP);
    bar_.SendMessage(BPM_RESET);
    if (running_)
        cancelAfterRun_ = true; // the dialog ends once the run has returned
    else
        EndDialog(IDCANCEL);
    return true;
}

void CFpgaProgressDlg::RunAndFinish() {
    // A second request is ignored, whether it arrives through the message loop of a running update
    // or after one has ended.
    if (running_ || finished_)
        return;
    running_ = true;
    bar_.SendMessage(BPM_START);
    const bool ok = variant_ == ProgressVariant::Expert ? RunExpertUpdate() : RunFirmwareUpdate();
    AddLine(ok ? "All firmware images written successfully"
               : "One or more firmware images were not written successfully");
    bar_.SendMessage(BPM_STOP);
    bar_.SendMessage(BPM_RESET);
    if (CWnd* host = AfxGetMainWnd())
        host->SendMessage(UWM_ZARN_UPDATE_FPGA_LIST, 0, 0);
    GetDlgItem(IDOK)->EnableWindow(TRUE);
    GetDlgItem(int(kSaveAsCommand))->EnableWindow(TRUE);
    // Cleared before the dialog is closed below, because OnOK does nothing while running_ is set.
    running_ = false;
    finished_ = true;
    succeeded_ = ok;
    // A confirmed cancel wins over the outcome: the dialog ends with IDCANCEL even if all images
    // were written, the check box is not stored and no shutdown is offered.
    if (cancelAfterRun_) {
        EndDialog(IDCANCEL);
        return;
    }
    if (!ok)
        return;
    storeCloseOnSuccess();
    if (closeOnSuccess_)
        PostMessage(WM_COMMAND, IDOK, 0);
    if (variant_ == ProgressVariant::Firmware)
        offerShutdown();
}

void CFpgaProgressDlg::offerShutdown() {
    if (zarn::ui::messageBox(nullptr, kShutdownQuestion, "Warning",
                             MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;
    if (!zarn::ui::requestShutdown(nullptr))
        zarn::ui::messageBox(nullptr, kShutdownRefused, "Warning", MB_OK | MB_ICONEXCLAMATION);
}

// Fills the block that goes in front of the progress lines in a saved log. It is not shown in the
// list and stays empty if the run fails before the system is acquired.
void CFpgaProgressDlg::buildHeader(uint32_t handle, const QXSYSTEMINFO& info) {
    char date[128] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof(date), "%B %d, %Y  %I:%M %p", &local);
    const std::string name(info.BoardName, strnlen(info.BoardName, sizeof(info.BoardName)));
    header_ = "Header Information\r\n" + kRule + "\r\n\r\n";
    header_ += format("Date: %s\r\n", date);
    header_ += format("System: %s\r\n", name.c_str());
    header_ += format("Handle: %d\r\n", int(handle));
    header_ += format("Boards: %d\r\n", int(info.BoardCount));
    header_ += format("Channels: %d\r\n", int(info.ChannelCount));
    header_ += format("Baseboard Options: %08x\r\n", info.BaseBoardOptions);
    header_ += format("Addon Options: %08x\r\n", info.AddonOptions);
    header_ += "\r\n\r\n";
}

std::string CFpgaProgressDlg::logText() const {
    std::string text = header_;
    text += "Progress Information\r\n" + kRule + "\r\n\r\n";
    for (const std::string& line : lines_)
        text += line + "\r\n";
    return text;
}

void CFpgaProgressDlg::SaveLog() {
    zarn::ui::FileDialogOptions options;
    options.filter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";
    options.defaultExt = "txt";
    options.initialName = "*.txt";
    options.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    std::optional<QString> chosen = zarn::ui::chooseSaveFile(widget(), options);
    if (!chosen)
        return;
    const std::string path = chosen->toStdString();
    zarn::paths::UniqueFd file;
    if (zarn::paths::openFile(path, zarn::paths::Disposition::CreateAlways, true, file) !=
        zarn::paths::Error::Success) {
        // Taken before AddLine and the calls it makes can overwrite errno.
        const int error = errno;
        AddLine(format("Could not open %s", path.c_str()));
        addSystemError(error);
        return;
    }
    // Built before the first write, so error lines added during saving do not end up in this file.
    std::string progress = "Progress Information\r\n" + kRule + "\r\n\r\n";
    for (const std::string& line : lines_)
        progress += line + "\r\n";
    for (const std::string* block : {&header_, &progress}) {
        if (block->empty())
            continue;
        size_t done = 0;
        // write may accept only part of a block: if 4096 of 5000 bytes are taken, the next call
        // starts at 4096 with 904 left. A result of 0 counts as failure, which keeps the loop from
        // spinning.
        while (done < block->size()) {
            const ssize_t n = ::write(file.get(), block->data() + done, block->size() - done);
            if (n <= 0) {
                const int error = errno;
                AddLine(format("Could not write to %s", path.c_str()));
                addSystemError(error);
                return;
            }
            done += size_t(n);
        }
    }
}

// The event id follows the variant, and the line fills the %1 of its registered text.
void CFpgaProgressDlg::reportEvent(const std::string& line) {
    const uint32_t id =
        variant_ == ProgressVariant::Expert ? kExpertFirmwareChanged : kBootFirmwareChanged;
    registerFirmwareEventSource();
    zarn::evlog::EventSource source(kEventLog, kEventSource);
    source.report(zarn::evlog::EventType::Information, 0, id, {line});
}

// A true result leaves the system locked, and the caller has to pass the same handle to
// freeSystem_. A refusal is logged on its own; the answer depends only on whether the handle was
// found.
bool CFpgaProgressDlg::AcquireSystem(uint32_t handle) {
    AddLine(format("Getting system handle %d", int(handle)));
    // The system found stays locked for the run.
    const LentSystem lent = lendSystem(getSystem_, freeSystem_, handle, SystemWalk::toLastSystem());
    if (lent.refusal < 0) {
        AddLine("Error: ");
        addApiError(lent.refusal);
    }
    return lent.found;
}

bool CFpgaProgressDlg::readFirstBoard(uint32_t handle, std::string& serial) {
    BoardsRecord record(1);
    if (get_(handle, QX_GET_BOARDS_INFO, 2, record.info()) < 0)
        return false;
    serial = boardSerial(*record.board(0));
    return true;
}

// Breaks a system into single boards and finds each board's new handle by serial number. On
// success boards has one handle per original board, in the original order, and 0 where no system
// matched; every system visited has been freed again.
bool CFpgaProgressDlg::SplitSystem(uint32_t handle, uint32_t boardCount,
                                   std::vector<uint32_t>& boards) {
    if (boardCount == 0) {
        AddLine("Error: 0 boards found");
        return false;
    }
    AddLine(boardCount == 1
                ? std::string("System is a single board system")
                : format("System is a %d board master / slave system.", int(boardCount)));
    BoardsRecord all(boardCount);
    int32_t status = get_(handle, QX_GET_BOARDS_INFO, 2, all.info());
    if (status < 0) {
        AddLine("Error: ");
        addApiError(status);
        return false;
    }
    // Serial numbers are collected before the system is released, because they are what links the
    // old boards to the new handles.
    std::vector<std::string> serials;
    for (uint32_t i = 0; i < boardCount; ++i)
        serials.push_back(boardSerial(*all.board(i)));
    freeSystem_(handle);
    if (boardCount > 1)
        AddLine("Reorganizing master/slave system into individual boards ...");
    // The answer is the number of systems found, which bounds the 1-based loop below; 0 or less is
    // a failure.
    const int32_t systems = reInitialize_(1);
    if (systems <= 0) {
        AddLine("Error: ");
        addApiError(systems);
        return false;
    }
    boards.assign(boardCount, 0);
    for (int32_t index = 1; index <= systems; ++index) {
        uint32_t h = 0;
        status = getSystem_(&h, 0, 0, 0, int16_t(index));
        if (status < 0) {
            AddLine("Error: ");
            addApiError(status);
            return false;
        }
        BoardsRecord first(1);
        status = get_(h, QX_GET_BOARDS_INFO, 2, first.info());
        if (status < 0) {
            freeSystem_(h);
            AddLine("Error: ");
            addApiError(status);
            return false;
        }
        const std::string serial = boardSerial(*first.board(0));
        // For serials A and B, if the first system is B the array becomes {0, handle of B}, and
        // the next system A fills index 0.
        for (uint32_t k = 0; k < boardCount; ++k)
            if (boards[k] == 0 && serial == serials[k])
                boards[k] = h;
        freeSystem_(h);
    }
    return true;
}

// bytes must have room for size bytes. Succeeds only if exactly that many are read, in as many
// reads as it takes; a size of 0 succeeds after the seek.
bool CFpgaProgressDlg::ReadImageBytes(int fd, uint32_t offset, uint32_t size, uint8_t* bytes) {
    AddLine(format("Reading %d bytes from file", int(size)));
    if (::lseek(fd, off_t(offset), SEEK_SET) < 0) {
        const int error = errno;
        AddLine("Error reading file");
        addSystemError(error);
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0) {
            const int error = errno;
            AddLine("Error reading file");
            addSystemError(error);
            return false;
        }
        if (n == 0)
            break; // end of file
        done += size_t(n);
    }
    if (done != size) {
        AddLine(format("Error: read %d bytes, expecting %d bytes", int(done), int(size)));
        return false;
    }
    return true;
}

// Returns 1 for a written image, 0 for one that failed and -1 when memory or reading the library
// file failed. The caller gives up the rest of this board on 0, but the whole run on -1.
int CFpgaProgressDlg::WriteExpertImage(uint32_t boardHandle, uint32_t boardType, int image,
                                       int fd) {
    AddLine(kSeparator);
    AddLine(format("..... Processing Image %d .....", image));
    AddLine(kSeparator);
    const std::string name = expert_->imageName(image);
    // Board types without sector writes always get the full image. For the others the page may
    // answer that no write is needed; then only the header and marker are rewritten.
    const bool needBytes =
        usesSectorWrites(boardType) ? expert_->ImageNeedsWriting(boardHandle, image) : true;
    bool ok = false;
    ImageLibraryEntry entry;
    if (expert_->FindChosenEntry(image, entry)) {
        std::unique_ptr<uint8_t[]> bytes;
        if (needBytes) {
            AddLine(format("Reading image %d - %s", image, name.c_str()));
            bytes.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(entry.size(), 1)]);
            if (bytes == nullptr) {
                AddLine("Could not allocate memory");
                addSystemError(ENOMEM);
                return -1;
            }
            // The image is read in full before the marker is cleared, so a bad file leaves the
            // slot untouched.
            if (!ReadImageBytes(fd, entry.offset(), entry.size(), bytes.get()))
                return -1;
        }
        const uint32_t options = OptionWordForImage(entry, name, expert_->imageOptionTexts());
        CBaseBoard board(boardHandle, uint32_t(image), FirmwarePlugin::Expert, std::nullopt,
                         apiName_);
        // The order matters: the marker is cleared first and set last, and && stops at the first
        // failure, so a slot that was only partly rewritten is not marked valid again.
        ok = board.Initialize() && board.WriteChecksum(true) &&
             (!needBytes || board.WriteImage(entry.size(), bytes.get())) &&
             board.WriteHeader(entry.version(), options) && board.WriteChecksum(false);
    }
    const std::string outcome =
        ok ? format("Success: image %d (%s) written to firmware", image, name.c_str())
           : format("Error: image %d (%s) not written to firmware", image, name.c_str());
    AddLine(outcome);
    reportEvent(outcome);
    return ok ? 1 : 0;
}

// Takes the system apart, writes the changed images board by board and puts it back together. True
// needs every board processed, no failed image and at least one written, so a run with nothing
// changed is false.
bool CFpgaProgressDlg::RunExpertUpdate() {
    const uint32_t handle = expert_->systemHandle();
    AddLine(format("Current system handle is %d", int(handle)));
    if (!AcquireSystem(handle))
        return false;
    QXSYSTEMINFO info{};
    info.Size = sizeof(info);
    getSystemInfo_(handle, &info);
    buildHeader(handle, info);

    const uint32_t boardCount = expert_->boardCount();
    std::vector<uint32_t> boards;
    if (!SplitSystem(handle, boardCount, boards)) {
        // Whatever the split reached, the system goes back together and is not kept.
        freeSystem_(handle);
        reInitialize_(-1);
        return false;
    }

    bool stopped = false;     // the run ended before every board was processed
    bool imageFailed = false; // an image was not written
    int written = 0;
    const std::string path = expert_->libraryPath();
    AddLine(format("Opening %s", path.c_str()));
    FileGuard library{openImageFile(path)};
    if (library.fd < 0) {
        const int error = errno;
        AddLine(format("Could not open %s", path.c_str()));
        addSystemError(error);
        stopped = true;
    }
    for (uint32_t k = 1; !stopped && k <= boardCount; ++k) {
        const uint32_t board = boards[k - 1];
        // Handle 0 means that SplitSystem found no system with this board's serial number.
        if (board == 0 || !AcquireSystem(board)) {
            stopped = true;
            break;
        }
        std::string serial;
        const bool known = readFirstBoard(board, serial);
        AddLine("");
        AddLine(kSeparator);
        AddLine(known ? format("..... Processing board %d - %s .....", int(k), serial.c_str())
                      : format("..... Processing board %d - system %d .....", int(k), int(board)));
        AddLine(kSeparator);
        AddLine("");
        // Slots 1 and 2 only; slot 0 holds the default image, which CBaseBoard refuses to the
        // Expert page.
        for (int image = 1; image <= 2; ++image) {
            if (!expert_->imageChanged(image))
                continue;
            const int result = WriteExpertImage(board, info.BoardType, image, library.fd);
            if (result < 0) {
                // The break leaves only the image loop: the board is still freed below, and
                // stopped then ends the board loop.
                stopped = true;
                break;
            }
            if (result == 0) {
                imageFailed = true;
                break; // no further images on this board; the other boards get theirs
            }
            ++written;
        }
        freeSystem_(board);
    }
    if (library.fd >= 0) {
        ::close(library.fd);
        // The guard's destructor would otherwise close the same number again, which by then could
        // belong to another file.
        library.fd = -1;
    }
    AddLine(boardCount == 1 ? "Reinitializing. Please wait ..."
                            : "Putting system back together. Please wait ...");
    if (!expert_->IsBootImageChanged()) {
        const int32_t answer = reInitialize_(-1);
        // An answer of 0 is a failure without an error code, so only negative answers are
        // translated. The result of the run is not affected.
        if (answer <= 0) {
            AddLine("Error trying to reinitialize system.");
            AddLine("Please consult Diagnostic Page for more information.");
            if (answer != 0)
                addApiError(answer);
        }
    }
    return !stopped && !imageFailed && written > 0;
}

// Unlike the Expert run this works on one selected row and does not split the system. Both updates
// are attempted if the row asks for them, even if the first fails, and a row that needs neither
// returns true.
bool CFpgaProgressDlg::RunFirmwareUpdate() {
    const FirmwareUpdateRow row = firmware_->selectedRow();
    const uint32_t handle = row.systemHandle;
    AddLine(format("Current system handle is %d", int(handle)));
    if (!AcquireSystem(handle))
        return false;
    QXSYSTEMINFO info{};
    info.Size = sizeof(info);
    getSystemInfo_(handle, &info);
    buildHeader(handle, info);
    std::string serial;
    const bool known = readFirstBoard(handle, serial);
    AddLine("");
    AddLine(kSeparator);
    AddLine(known ? format("..... Processing board %d - %s .....", 1, serial.c_str())
                  : format("..... Processing board %d - system %d .....", 1, int(handle)));
    AddLine(kSeparator);
    AddLine("");

    bool ok = true;
    if (row.needsUpdate) {
        AddLine(format("..... Updating Baseboard Image %d .....", int(row.bootSlot)));
        if (UpdateBootImage(row)) {
            std::string report =
                format("Image %d changed from version %s to version %s", int(row.bootSlot),
                       FormatFirmwareVersion(row.installedVersion).c_str(),
                       FormatFirmwareVersion(row.recommendedVersion).c_str());
            report.resize(std::min<size_t>(report.size(), 250));
            reportEvent(report);
        } else {
            reportEvent(format("Error: image %d not written to firmware", int(row.bootSlot)));
            ok = false;
        }
    }
    if (row.addonNeedsUpdate) {
        AddLine("..... Updating Addon Image .....");
        if (UpdateAddonImage(row)) {
            reportEvent(format("Addon Image changed from version %s to version %s",
                               FormatFirmwareVersion(row.installedAddonVersion).c_str(),
                               FormatFirmwareVersion(row.recommendedAddonVersion).c_str()));
        } else {
            reportEvent("Error: Addon image was not changed");
            ok = false;
        }
    }
    freeSystem_(handle);
    return ok;
}

// Loads the recommended image into memory first and only then touches the board, so a missing or
// short file leaves the flash as it was.
bool CFpgaProgressDlg::UpdateBootImage(const FirmwareUpdateRow& row) {
    const uint32_t slot = row.bootSlot;
    const std::string name = row.libraryBaseName + (slot == 0 ? ".qxi" : ".fwl");
    AddLine(format("..... Opening %s .....", name.c_str()));
    // Only a plain file name is joined to the driver path; any other name is not opened and leaves
    // -1.
    FileGuard file{isPlainFileName(row.libraryBaseName) ? openImageFile(driverFilePath(name)) : -1};
    if (file.fd < 0) {
        const int error = errno;
        AddLine(format("..... Could not open %s .....", name.c_str()));
        addSystemError(error);
        return false;
    }
    AddLine(format("..... Reading image %d - %s .....", int(slot), row.imageName.c_str()));
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow)
                                         uint8_t[std::max<uint32_t>(row.imageSize, 1)]);
    if (bytes == nullptr) {
        AddLine("..... Could not allocate memory .....");
        addSystemError(ENOMEM);
        return false;
    }
    bool ok = ReadImageBytes(file.fd, row.imageOffset, row.imageSize, bytes.get());
    if (ok) {
        CBaseBoard board(row.systemHandle, slot, FirmwarePlugin::Firmware, row.boardType, apiName_);
        auto* set = api_.entry<QxSetFn*>("QxSet");
        // The boot choice is part of the step: a refused choice fails it.
        auto chooseBoot = [&](int32_t image) {
            // Without QxSet the boot choice is skipped and counts as done, so the rewriting goes
            // on.
            if (set == nullptr)
                return true;
            const int32_t status = set(row.systemHandle, kParamNextBootImage, &image);
            if (status < 0) {
                AddLine(format("Error: Could not select boot image %d", int(image)));
                addApiError(status);
                return false;
            }
            return true;
        };
        // While the slot is being rewritten no next boot image is selected (-1); the slot is
        // chosen only once image and header are verified, and the marker comes last. A failure on
        // the way skips the later steps. Slot 0 gets option word 0 whatever the row says.
        ok = board.Initialize() && board.WriteChecksum(true) && chooseBoot(-1) &&
             board.WriteImage(row.imageSize, bytes.get()) &&
             board.WriteHeader(row.recommendedVersion, slot == 0 ? 0 : row.optionWord) &&
             chooseBoot(int32_t(slot)) && board.WriteChecksum(false);
    }
    AddLine(ok ? format("Success: image %d (%s) written to firmware", int(slot), name.c_str())
               : format("Error: image %d (%s) not written to firmware", int(slot), name.c_str()));
    return ok;
}

bool CFpgaProgressDlg::UpdateAddonImage(const FirmwareUpdateRow&) {
    // The row records no add-on image of its own (only the boot image's entry), and writing
    // that into slot 0 would replace the default image: nothing is written.
    AddLine("Error: Addon image was not changed");
    return false;
}

} // namespace zarn::firmware
