/*
 * Runs the settings page for channel autosave: it reads its controls into a ChannelAutoSaveInfo
 * record, gives that record to the checked channels and follows them through progress reports.
 * Start and StartRun fill runList_ with the channels of a run, and OnProgress takes a channel out
 * when it is done; the run ends when the list is empty. OnEvaluate times a save cycle in two
 * phases, both started by StartRun: benchmark_ marks the first, and a nonzero benchmarkStart_ with
 * benchmark_ off marks the second. continuousStarted_ and savedTimeout_ remember what the page
 * changed on the card, so that the end of a run can put it back.
 */
#include "scope/app/shell/autosave/autosave_page.h"

#include "platform/system/clock.h"
#include "platform/ui/core/date_time_ctrl.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/system_document.h"
#include "scope/app/shell/autosave/autosave_tree.h"
#include "scope/app/shell/autosave/autosave_values.h"
#include "scope/app/util/absolute_path.h"
#include "scope/app/util/app_paths.h"

#include <QDir>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace velotrace::shell {

namespace {

// Letters in single quotes are shown as they are and the others are fields, so a pause of 1 hour,
// 5 minutes and 7 seconds reads "01 h 05 m 7 s".
constexpr const char* kPauseFormat = "HH 'h' mm 'm' s 's'";

// The initialiser runs once when the module's static objects are set up and registers the page's
// template, so the resource table can find it by IDD_CHANNEL_AUTOSAVE. The labels with an id of
// their own are the ones the page writes to later.
const bool resources = [] {
    DialogTemplate t{"Autosave", WS_CHILD, {}, 0, 0};
    auto label = ControlTemplate::label;
    t.controls = {
        label(0xFFFF, "Output folder"),
        ControlTemplate::edit(IDC_AS_FOLDER),
        ControlTemplate::pushButton(IDC_AS_BROWSE, "..."),
        label(0xFFFF, "File prefix"),
        ControlTemplate::edit(IDC_AS_PREFIX),
        ControlTemplate::checkBox(IDC_AS_DELAY, "&Inter acquisition Delay"),
        ControlTemplate::dateTimePicker(IDC_AS_PAUSE, kPauseFormat),
        label(0xFFFF, "Acquisitions"),
        ControlTemplate::edit(IDC_AS_ACQUISITIONS),
        ControlTemplate::upDown(IDC_AS_ACQUISITIONS_SPIN),
        ControlTemplate::checkBox(IDC_AS_LONG_NAMES, "Use Long File Names"),
        label(0xFFFF, "Files per folder"),
        ControlTemplate::edit(IDC_AS_FILES_PER_FOLDER),
        ControlTemplate::upDown(IDC_AS_FILES_SPIN),
        label(0xFFFF, "Directory Prefix"),
        ControlTemplate::edit(IDC_AS_RUN_FOLDER),
        label(0xFFFF, "First file"),
        label(IDC_AS_FIRST_FILE, ""),
        label(0xFFFF, "Required space"),
        label(IDC_AS_REQUIRED, "0K"),
        label(0xFFFF, "Free space"),
        label(IDC_AS_FREE, ""),
        ControlTemplate::pushButton(IDC_AS_EVALUATE, "&Evaluate"),
        label(0xFFFF, "Cycle time"),
        label(IDC_AS_CYCLE, ""),
        label(IDC_AS_STATUS, ""),
    };
    zarn::ui::ResourceTable::of(ZARN_THIS_MODULE()).addDialog(IDD_CHANNEL_AUTOSAVE, t);
    return true;
}();

// Each field is padded with zeros to a fixed width, so hour 9 prints as 09 and the stamps sort as
// text in order of time. A stamp with a four-digit year takes 19 characters plus the final zero,
// which fits the buffer.
std::string localStamp() {
    const zarn::sys::LocalTime t = zarn::sys::Clock::localNow();
    char text[32];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d_%.2d-%.2d-%.2d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

int message(CWnd* page, const char* text) {
    return zarn::ui::messageBox(page ? page->widget() : nullptr, text, "Velotrace",
                                MB_OK | MB_ICONERROR);
}

// The folder exists as a directory, or one level of it is made now.
bool folderReady(const std::string& folder) {
    // stat follows symbolic links, so a link to a directory passes. Something else of that name
    // gives false without a try at mkdir. An empty name fails both calls, and so does a path whose
    // parent does not exist.
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    return ::mkdir(folder.c_str(), 0777) == 0;
}

} // namespace

VTDlgChannelAutosave::VTDlgChannelAutosave(VTAutoSaveHost* host)
    : CDialog(IDD_CHANNEL_AUTOSAVE), host_(host) {
    (void)resources;
    setResourceModule(ZARN_THIS_MODULE());
}

// Stopping the capture asks the host for its system, so the host must still be alive here when the
// page has started continuous mode.
VTDlgChannelAutosave::~VTDlgChannelAutosave() {
    stopContinuousIfStarted();
    releaseBenchmarkName();
}

BOOL VTDlgChannelAutosave::OnInitDialog() {
    CDialog::OnInitDialog();
    CheckDlgButton(IDC_AS_DELAY, BST_CHECKED);
    if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_AS_ACQUISITIONS_SPIN)))
        spin->SetRange32(1, kAutoSaveRecordLimit);
    if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_AS_FILES_SPIN)))
        spin->SetRange32(1, 65000);
    renewRunFolder();
    GetDlgItem(IDC_AS_EVALUATE)->EnableWindow(FALSE);
    // Leaving an edit runs its rule (the edits tell only of changes).
    auto onLeave = [this](UINT id, auto rule) {
        if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(int(id))))
            QObject::connect(e->edit(), &QLineEdit::editingFinished, e->edit(),
                             [this, rule] { (this->*rule)(); });
    };
    onLeave(IDC_AS_ACQUISITIONS, &VTDlgChannelAutosave::leaveAcquisitionsRule);
    onLeave(IDC_AS_FOLDER, &VTDlgChannelAutosave::leaveFolderRule);
    // Each up-down steps the number of the edit before it, and follows what is typed there.
    auto buddy = [this](UINT editId, UINT spinId) {
        // Connects both ways. The arrows write their value into the edit, which would set the
        // arrows again through textChanged; blocking the arrows' signals there ends the loop.
        auto* e = dynamic_cast<CEdit*>(GetDlgItem(int(editId)));
        auto* s = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(int(spinId)));
        if (e == nullptr || s == nullptr)
            return;
        QSpinBox* arrows = s->spin();
        QObject::connect(arrows, &QSpinBox::valueChanged, e->edit(), [this, editId](int value) {
            SetDlgItemInt(int(editId), UINT(value), TRUE);
        });
        QObject::connect(e->edit(), &QLineEdit::textChanged, arrows, [arrows](const QString& t) {
            bool ok = false;
            const int value = t.toInt(&ok);
            if (ok) {
                // QSpinBox holds its value inside its range. Without the block, a number out of
                // range would be written back into the edit while the user is still typing. For
                // files per folder, a typed 70000 moves the arrows to 65000 and stays 70000 in the
                // edit.
                QSignalBlocker quiet(arrows);
                arrows->setValue(value);
            }
        });
    };
    buddy(IDC_AS_ACQUISITIONS, IDC_AS_ACQUISITIONS_SPIN);
    buddy(IDC_AS_FILES_PER_FOLDER, IDC_AS_FILES_SPIN);
    LoadFromSetup(nullptr);
    // The box is ticked by code, so its rule is called by hand: it enables the folder controls and
    // raises the acquisitions limit set earlier in this method.
    CheckDlgButton(IDC_AS_LONG_NAMES, BST_CHECKED);
    longNamesRule();
    if (CWnd* evaluate = GetDlgItem(IDC_AS_EVALUATE))
        evaluate->widget()->setToolTip(
            "When benchmarking an AutoSave cycle, Velotrace For Windows performs a number of "
            "acquisitions and save cycles using the selected channels and their settings such "
            "that the computer's timer resolution is garanteed to account for less than a 5% "
            "error in the total cycles times. That total cycles time is then averaged and "
            "reported as a single cycle time.");
    return TRUE;
}

void VTDlgChannelAutosave::setPause(const PauseTime& p) {
    if (auto* picker = dynamic_cast<CDateTimeCtrl*>(GetDlgItem(IDC_AS_PAUSE))) {
        SYSTEMTIME t;
        t.wHour = WORD(p.hours);
        t.wMinute = WORD(p.minutes);
        t.wSecond = WORD(p.seconds);
        picker->SetTime(t);
    }
}

// Shows the values of `group` on the page and checks the channels its record lists. The answer is
// what the tree gives back for that list, or 0 without a host. The numbers are capped from above
// before they reach the edits. The names and sizes are worked out last, because they depend on the
// edits and the checked channels.
int VTDlgChannelAutosave::LoadFromSetup(VTCompositeSettingValue* group) {
    SetDlgItemText(IDC_AS_FREE, "");
    SetDlgItemText(IDC_AS_CYCLE, "");
    SetDlgItemText(IDC_AS_REQUIRED, "");
    ChannelAutoSaveInfo record(nullptr);
    record.Load(group);
    SetDlgItemText(IDC_AS_FOLDER, record.Path.c_str());
    SetDlgItemInt(IDC_AS_ACQUISITIONS, UINT(std::min(record.Records, kAutoSaveRecordLimit)));
    SetDlgItemInt(IDC_AS_FILES_PER_FOLDER, UINT(std::min(record.FolderLimit, 65000)));
    setPause(PauseFromMilliseconds(record.InterSampleDelay));
    SetDlgItemText(IDC_AS_PREFIX, record.Prefix.c_str());
    SetDlgItemText(IDC_AS_STATUS, "");
    const int checked = host_ ? host_->Tree().CheckChannelsByList(record.Channels) : 0;
    RefreshPage();
    firstFileNameRule();
    requiredSpaceRule();
    renewFreeSpace();
    return checked;
}

// Leaves `value` alone when the edit holds no integer. Callers that ignore the answer set it to 0
// first and so count with 0 acquisitions.
bool VTDlgChannelAutosave::readAcquisitions(int32_t& value) {
    BOOL ok = FALSE;
    const int n = int(GetDlgItemInt(IDC_AS_ACQUISITIONS, &ok, TRUE));
    if (!ok)
        return false;
    value = n;
    return true;
}

// Fills `record` from the controls, then checks the folder and the disk space, with a message for
// each refusal. Fields may already be written when it answers false, so the callers give up the
// record in that case. Owner is left to the caller, since one set of values serves all channels of
// a run.
bool VTDlgChannelAutosave::GetSettings(ChannelAutoSaveInfo& record) {
    int32_t acquisitions = 0;
    BOOL okFiles = FALSE;
    const int files = int(GetDlgItemInt(IDC_AS_FILES_PER_FOLDER, &okFiles, TRUE));
    if (!readAcquisitions(acquisitions) || !okFiles) {
        message(this, "Please enter an integer.");
        return false;
    }
    record.Records = acquisitions;
    record.Path = GetDlgItemText(IDC_AS_FOLDER);
    // Progress reports come back to this window as kMsgAutoSaveProgress, which WindowProc hands to
    // OnProgress.
    record.NotifyWindow = m_hWnd;
    SYSTEMTIME t;
    if (auto* picker = dynamic_cast<CDateTimeCtrl*>(GetDlgItem(IDC_AS_PAUSE)))
        picker->GetTime(t);
    record.InterSampleDelay = PauseToMilliseconds({t.wHour, t.wMinute, t.wSecond});
    record.SecondOption = true;
    record.Prefix = GetDlgItemText(IDC_AS_PREFIX);
    record.NameForm = GetDlgItemText(IDC_AS_RUN_FOLDER);
    record.FolderLimit = files;
    record.SetNumberedFiles(IsDlgButtonChecked(IDC_AS_LONG_NAMES) == BST_CHECKED);
    // This may create the folder, so it has to come before the free space is asked for. Free space
    // equal to the required space is still accepted.
    if (!folderReady(record.Path)) {
        message(this, "A non-existing directory was specified");
        return false;
    }
    const int64_t required = RequiredBytes();
    std::string full = MakeAbsolutePath(record.Path);
    const int64_t free = GetDiskFreeBytes(full);
    if (free < required) {
        message(this, "The required disk space exceeds the available one on the selected drive.");
        return false;
    }
    return true;
}

// Counts the channels checked in the tree at this moment, not those in runList_, so the answer
// follows the check boxes even before a run.
int64_t VTDlgChannelAutosave::RequiredBytes() {
    int32_t acquisitions = 0;
    readAcquisitions(acquisitions);
    std::vector<AutoSaveChannelSize> sizes;
    if (host_)
        for (VTChannel* c : host_->Tree().GetCheckedChannels(host_->ActiveSystem()))
            sizes.push_back(SizeOf(c));
    return AutoSaveRequiredBytes(sizes, acquisitions);
}

// Asking for the free space makes the last level of the folder when it is missing. A folder that
// cannot be used gives -1, which shows as an empty text and not as a size.
void VTDlgChannelAutosave::renewFreeSpace() {
    std::string folder = GetDlgItemText(IDC_AS_FOLDER);
    const int64_t free = folderReady(folder) ? GetDiskFreeBytes(MakeAbsolutePath(folder)) : -1;
    SetDlgItemText(IDC_AS_FREE, free < 0 ? "" : FormatByteCount(free).c_str());
}

void VTDlgChannelAutosave::renewRunFolder() {
    SetDlgItemText(IDC_AS_RUN_FOLDER, localStamp().c_str());
}

void VTDlgChannelAutosave::requiredSpaceRule() {
    SetDlgItemText(IDC_AS_REQUIRED, FormatByteCount(RequiredBytes()).c_str());
}

// Builds a throwaway record for the first checked channel and lets it make the name, so the
// preview comes from the record's own naming code. With no checked channel or no prefix the text
// is emptied.
void VTDlgChannelAutosave::firstFileNameRule() {
    const std::string prefix = GetDlgItemText(IDC_AS_PREFIX);
    std::vector<VTChannel*> checked;
    if (host_)
        checked = host_->Tree().GetCheckedChannels(host_->ActiveSystem());
    if (checked.empty() || prefix.empty()) {
        SetDlgItemText(IDC_AS_FIRST_FILE, "");
        return;
    }
    ChannelAutoSaveInfo record(checked.front());
    record.Prefix = prefix;
    record.NameForm = GetDlgItemText(IDC_AS_RUN_FOLDER);
    int32_t acquisitions = 0;
    readAcquisitions(acquisitions);
    record.Records = acquisitions;
    record.SetNumberedFiles(IsDlgButtonChecked(IDC_AS_LONG_NAMES) == BST_CHECKED);
    SetDlgItemText(IDC_AS_FIRST_FILE, record.MakeFileName().c_str());
}

// Runs when the edit is left and when the long names box changes, since the limit depends on that
// box. Text that is not an integer stays as typed; GetSettings refuses it later.
void VTDlgChannelAutosave::leaveAcquisitionsRule() {
    BOOL ok = FALSE;
    const int typed = int(GetDlgItemInt(IDC_AS_ACQUISITIONS, &ok, TRUE));
    if (ok) {
        const bool longNames = IsDlgButtonChecked(IDC_AS_LONG_NAMES) == BST_CHECKED;
        const int32_t kept = ClampAcquisitions(typed, longNames);
        if (kept != typed)
            SetDlgItemInt(IDC_AS_ACQUISITIONS, UINT(kept), TRUE);
    }
    firstFileNameRule();
}

void VTDlgChannelAutosave::leaveFolderRule() {
    renewFreeSpace();
    if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(IDC_AS_FOLDER)))
        e->edit()->setCursorPosition(0);
}

void VTDlgChannelAutosave::longNamesRule() {
    const bool on = IsDlgButtonChecked(IDC_AS_LONG_NAMES) == BST_CHECKED;
    for (UINT id : {IDC_AS_FILES_PER_FOLDER, IDC_AS_FILES_SPIN, IDC_AS_RUN_FOLDER})
        if (CWnd* c = GetDlgItem(int(id)))
            c->EnableWindow(on);
    if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_AS_ACQUISITIONS_SPIN)))
        spin->SetRange32(1, on ? INT32_MAX : kAutoSaveRecordLimit);
    leaveAcquisitionsRule();
    firstFileNameRule();
}

// Unticking stores the pause and sets the picker to zero, so GetSettings reads no delay without
// looking at the box. A pause of 1 minute 30 seconds is kept as 90000 ms and comes back when the
// box is ticked again.
void VTDlgChannelAutosave::delayRule() {
    auto* picker = dynamic_cast<CDateTimeCtrl*>(GetDlgItem(IDC_AS_PAUSE));
    if (picker == nullptr)
        return;
    if (IsDlgButtonChecked(IDC_AS_DELAY) != BST_CHECKED) {
        SYSTEMTIME t;
        picker->GetTime(t);
        savedPauseMs_ = PauseToMilliseconds({t.wHour, t.wMinute, t.wSecond});
        setPause({});
        picker->EnableWindow(FALSE);
    } else {
        setPause(PauseFromMilliseconds(savedPauseMs_));
        picker->EnableWindow(TRUE);
    }
}

// Brings the page in line with the check boxes. Evaluate needs a checked channel and no run under
// way, and the old cycle time is cleared because it was measured with another choice of channels.
void VTDlgChannelAutosave::RefreshPage() {
    const bool any = host_ && host_->Tree().CheckedCount() > 0;
    if (CWnd* e = GetDlgItem(IDC_AS_EVALUATE))
        e->EnableWindow(any && runList_.empty());
    requiredSpaceRule();
    firstFileNameRule();
    SetDlgItemText(IDC_AS_STATUS, "");
    SetDlgItemText(IDC_AS_CYCLE, "");
}

void VTDlgChannelAutosave::enableControls(bool on) {
    for (UINT id : {IDC_AS_FOLDER, IDC_AS_BROWSE, IDC_AS_PREFIX, IDC_AS_DELAY, IDC_AS_ACQUISITIONS,
                    IDC_AS_ACQUISITIONS_SPIN, IDC_AS_EVALUATE})
        if (CWnd* c = GetDlgItem(int(id)))
            c->EnableWindow(on);
    // The pause stays disabled while its box is unticked, even when the other controls come back.
    if (CWnd* picker = GetDlgItem(IDC_AS_PAUSE))
        picker->EnableWindow(on && IsDlgButtonChecked(IDC_AS_DELAY) == BST_CHECKED);
    // The loop above has just enabled Evaluate, so it is taken back when no channel is checked.
    if (on && host_ && host_->Tree().CheckedCount() == 0)
        GetDlgItem(IDC_AS_EVALUATE)->EnableWindow(FALSE);
}

bool VTDlgChannelAutosave::Start() {
    SetDlgItemText(IDC_AS_STATUS, "");
    ChannelAutoSaveInfo record(nullptr);
    bool started = false;
    VTSystem* system = host_ ? host_->ActiveSystem() : nullptr;
    if (GetSettings(record)) {
        runList_ = host_->Tree().GetCheckedChannels(system);
        if (!runList_.empty() && system != nullptr) {
            VTCard* card = system->Card();
            // Continuous mode is started only if it is not on yet, and the flag records that. A
            // capture that was already continuous is thus left running when autosave ends.
            if (card != nullptr && !card->Control().Direct().IsContinuous()) {
                continuousStarted_ = true;
                system->StartContinuous();
            }
            for (VTChannel* c : runList_) {
                record.Owner = c;
                c->SetAutoSaveInfo(record);
            }
            enableControls(false);
            // Calls the handler as if a channel had reported state 2 for its first record, so the
            // status shows "Waiting for trigger # 1" at once.
            OnProgress(MAKEWPARAM(2, 0), LPARAM(runList_.front()));
            started = true;
        } else {
            runList_.clear();
        }
    }
    // The record has taken its run folder name by now, so the page gets a fresh stamp for the next
    // start.
    renewRunFolder();
    renewFreeSpace();
    return started;
}

void VTDlgChannelAutosave::Stop() {
    // Works on a copy, because a progress report that arrives during StopAutoSave can erase
    // channels from runList_ and would spoil the loop.
    for (VTChannel* c : std::vector<VTChannel*>(runList_))
        c->StopAutoSave();
    renewFreeSpace();
    enableControls(true);
    renewRunFolder();
}

void VTDlgChannelAutosave::stopContinuousIfStarted() {
    if (!continuousStarted_)
        return;
    // Cleared before StopCapture, so a second call, also one made during the stop, does nothing.
    continuousStarted_ = false;
    if (VTSystem* system = host_ ? host_->ActiveSystem() : nullptr)
        system->StopCapture();
}

void VTDlgChannelAutosave::restoreTriggerTimeout() {
    VTSystem* system = host_ ? host_->ActiveSystem() : nullptr;
    // -2 means that no time-out is saved. The value is kept here, so a repeated call writes the
    // same time-out again; endBenchmark resets it.
    if (savedTimeout_ != -2 && system != nullptr && system->Card() != nullptr)
        system->Card()->SetTriggerTimeout(uint32_t(savedTimeout_));
}

// Only the files of the benchmark's own records go: their names carry its unique prefix.
void VTDlgChannelAutosave::deleteBenchmarkFiles() {
    // Without a unique prefix nothing here could tell the benchmark's files from others, so
    // nothing is removed.
    if (benchmarkPrefix_.empty())
        return;
    for (const std::string& folder : benchmarkFolders_) {
        std::error_code error;
        // The walk lists a folder before the folders inside it, so going through the list
        // backwards removes the inner ones first. Removing a folder that still holds something
        // fails and leaves it there.
        std::vector<std::filesystem::path> folders{folder};
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_directory())
                folders.push_back(entry.path());
            else if (entry.is_regular_file() && name.rfind(benchmarkPrefix_, 0) == 0)
                std::filesystem::remove(entry.path(), error);
        }
        // The numbered sub-folders, then the run folder, each when it is empty.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            std::filesystem::remove(*it, error);
    }
    benchmarkFolders_.clear();
    // The benchmark gave the channels records with its own count, folder and prefix. Loading them
    // from the setup puts the user's values back.
    VTCompositeSettingValue* group = nullptr;
    if (host_)
        group = AutoSaveSetupOf(host_->ActiveSystem());
    if (host_)
        for (VTChannel* c : host_->Tree().GetCheckedChannels(host_->ActiveSystem()))
            if (c->AutoSave() != nullptr)
                c->AutoSave()->Load(group);
}

void VTDlgChannelAutosave::releaseBenchmarkName() {
    if (!benchmarkMarker_.empty())
        std::remove(benchmarkMarker_.c_str());
    benchmarkMarker_.clear();
    benchmarkPrefix_.clear();
}

// The benchmark is over: its files and name go, the card gets its time-out back.
void VTDlgChannelAutosave::endBenchmark() {
    // The order matters: deleting needs the prefix that releaseBenchmarkName clears, and restoring
    // needs the time-out that is reset after it.
    deleteBenchmarkFiles();
    releaseBenchmarkName();
    restoreTriggerTimeout();
    savedTimeout_ = -2;
    benchmark_ = false;
    benchmarkStart_ = 0;
}

void VTDlgChannelAutosave::OnEvaluate() {
    // The page's settings go to the setup first, because deleteBenchmarkFiles later reloads the
    // channels' records from there.
    if (host_)
        host_->ApplyToActiveSetup();
    SetDlgItemText(IDC_AS_STATUS, "");
    if (host_)
        host_->EnableStartStop(false);
    int32_t acquisitions = 0;
    if (!readAcquisitions(acquisitions))
        return;
    // Set before StartRun, which prepares the card and the file prefix only while this flag is on.
    // The first phase saves one record per channel.
    benchmark_ = true;
    if (StartRun(1))
        enableControls(false);
    else
        benchmark_ = false;
}

// Starts one benchmark phase with `acquisitions` records per channel. It answers false when there
// is no card, no checked channel or the page refuses its settings.
bool VTDlgChannelAutosave::StartRun(int32_t acquisitions) {
    VTSystem* system = host_ ? host_->ActiveSystem() : nullptr;
    if (system == nullptr || system->Card() == nullptr)
        return false;
    std::vector<VTChannel*> checked = host_->Tree().GetCheckedChannels(system);
    if (checked.empty())
        return false;
    runList_ = checked;
    VTCard* card = system->Card();
    // Done in the first phase alone; the second goes on with the same card state and prefix. Going
    // through here twice would save the 0 set below as the time-out and lose the original one.
    if (benchmark_) {
        savedTimeout_ = int64_t(card->GetTriggerTimeout());
        card->SetTriggerTimeout(0);
        if (!card->Control().Direct().IsContinuous()) {
            continuousStarted_ = true;
            system->StartContinuous();
        }
        // A name no other file in the temporary folder has: made by an exclusive create.
        if (benchmarkPrefix_.empty()) {
            std::string pattern =
                QDir::tempPath().toStdString() + "/" + GetDlgItemText(IDC_AS_PREFIX) + "XXXXXX";
            // mkstemp writes the chosen name over the X characters, so it needs a buffer it may
            // change, with a zero at the end. The empty file stays until releaseBenchmarkName and
            // keeps the name taken.
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back(0);
            const int fd = ::mkstemp(name.data());
            if (fd >= 0) {
                ::close(fd);
                benchmarkMarker_ = name.data();
                benchmarkPrefix_ = std::filesystem::path(benchmarkMarker_).filename().string();
            }
        }
    }
    for (VTChannel* c : runList_) {
        ChannelAutoSaveInfo record(c);
        if (!GetSettings(record)) {
            runList_.clear();
            return false;
        }
        // Count, folder and prefix from the page are replaced, so the benchmark writes to the
        // temporary folder and not to the user's. The run folder is noted for
        // deleteBenchmarkFiles.
        record.Records = acquisitions;
        record.Path = QDir::tempPath().toStdString();
        if (!benchmarkPrefix_.empty())
            record.Prefix = benchmarkPrefix_;
        benchmarkFolders_.push_back(record.Path + "/" + record.GetRunFolderName());
        record.Owner = c;
        c->SetAutoSaveInfo(record);
    }
    BeginRun(checked);
    return true;
}

// The clock starts after the channels have their records, so the time for setting them up is not
// counted.
void VTDlgChannelAutosave::BeginRun(const std::vector<VTChannel*>& channels) {
    runList_ = channels;
    benchmarkStart_ = zarn::sys::tickCount();
    if (benchmarkStart_ == 0)
        benchmarkStart_ = 1; // 0 means no phase is timed
    if (!runList_.empty())
        OnProgress(MAKEWPARAM(2, 0), LPARAM(runList_.front()));
}

// The low word of wParam is the state, the high word the record counted from 0, and lParam the
// channel. The pointer is looked up in runList_ before it is used, so a late report from a channel
// that is no longer in the run does not touch that channel.
void VTDlgChannelAutosave::OnProgress(WPARAM wParam, LPARAM lParam) {
    const int state = LOWORD(wParam);
    const int n = HIWORD(wParam) + 1;
    auto* channel = reinterpret_cast<VTChannel*>(lParam);
    auto it = std::find(runList_.begin(), runList_.end(), channel);
    if (it == runList_.end()) {
        stopContinuousIfStarted();
        restoreTriggerTimeout();
        SetDlgItemText(IDC_AS_STATUS, "");
        return;
    }
    std::string status;
    const std::string name = channel->GetName();
    switch (state) {
    case 1:
        status = name + " Pausing before record " + std::to_string(n);
        break;
    case 2:
        status = name + " Waiting for trigger # " + std::to_string(n);
        break;
    case 3:
        status = name + " Saving record " + std::to_string(n);
        break;
    case 4: {
        // Read before the benchmark's cleanup, which loads other values into the record.
        const int32_t records = channel->AutoSave() ? channel->AutoSave()->Records : 1;
        runList_.erase(it);
        if (benchmark_ && runList_.empty()) {
            // The first phase timed one cycle: the second runs enough to time it well.
            const uint32_t elapsed =
                std::max<uint32_t>(zarn::sys::tickCount() - benchmarkStart_, 1);
            // Cleans up before StartRun adds the folders of the second phase. benchmark_ must be
            // off by then, so that StartRun skips its preparation and the next end counts as the
            // final one.
            deleteBenchmarkFiles();
            benchmark_ = false;
            benchmarkStart_ = 0;
            // Aims at about 1120 ms in all. One cycle of 100 ms gives 11.2, rounded up to 12
            // records; a cycle of 2000 ms gives 1. The lower limit of 1 on `elapsed` prevents a
            // division by zero.
            const int32_t again = int32_t(std::ceil(1120.0 / elapsed));
            benchmarkStart_ = 0;
            if (StartRun(again))
                return;
            endBenchmark(); // the second phase could not start
        }
        // Other channels are still saving, so the run goes on and the status stays as it is.
        if (!runList_.empty())
            return;
        // An ordinary run never sets benchmarkStart_, so a nonzero value here means the second
        // phase has ended. The time is divided by the records per channel: 12 records in 1200 ms
        // show "100 ms". It must be worked out before endBenchmark clears the start.
        if (benchmarkStart_ != 0) {
            char cycle[32];
            std::snprintf(
                cycle, sizeof cycle, "%ld ms",
                long((zarn::sys::tickCount() - benchmarkStart_) / uint32_t(std::max(records, 1))));
            SetDlgItemText(IDC_AS_CYCLE, cycle);
            endBenchmark();
            stopContinuousIfStarted();
            if (host_)
                host_->EnableStartStop(true);
        } else {
            if (host_)
                host_->SetButtonsIdle();
            stopContinuousIfStarted();
        }
        enableControls(true);
        status = "Done ";
        break;
    }
    case 5:
        if (host_)
            host_->SetButtonsIdle();
        stopContinuousIfStarted();
        // A benchmark that failed leaves the card as it was; an ordinary run has no
        // benchmark files, and the records of its other channels stay as they run.
        if (benchmark_ || benchmarkStart_ != 0)
            endBenchmark();
        // An error on one channel ends the run for the page. Later reports from the others no
        // longer find their channel in the list and take the early way out above.
        runList_.clear();
        enableControls(true);
        status = " An error has occurred ";
        break;
    default:
        return;
    }
    SetDlgItemText(IDC_AS_STATUS, (status + "...").c_str());
}

BOOL VTDlgChannelAutosave::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    switch (id) {
    case IDC_AS_EVALUATE:
        OnEvaluate();
        return TRUE;
    case IDC_AS_BROWSE:
        if (auto folder =
                zarn::ui::chooseFolder(widget(), "Select Directory",
                                       QString::fromStdString(GetDlgItemText(IDC_AS_FOLDER)))) {
            SetDlgItemText(IDC_AS_FOLDER, folder->toLocal8Bit().constData());
            // Setting the text by code does not count as leaving the edit, so the free space is
            // renewed here.
            renewFreeSpace();
        }
        return TRUE;
    case IDC_AS_LONG_NAMES:
        longNamesRule();
        return TRUE;
    case IDC_AS_DELAY:
        delayRule();
        return TRUE;
    case IDC_AS_PREFIX:
        if (code == EN_CHANGE)
            firstFileNameRule();
        return TRUE;
    // The required space follows each change, while the limit waits until the edit is left, so a
    // half-typed number is not altered.
    case IDC_AS_ACQUISITIONS:
        if (code == EN_CHANGE)
            requiredSpaceRule();
        return TRUE;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
}

BOOL VTDlgChannelAutosave::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return CDialog::OnNotify(wParam, lParam, result);
}

LRESULT VTDlgChannelAutosave::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kMsgAutoSaveProgress) {
        OnProgress(wParam, lParam);
        return 0;
    }
    return CDialog::WindowProc(msg, wParam, lParam);
}

} // namespace velotrace::shell
