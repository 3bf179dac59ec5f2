/*
 * Holds the settings and progress of a channel's autosave run: where files go, what they are
 * called, how many are written and when the run ends. VTChannel::SetAutoSaveInfo copies the
 * settings into the channel's own record and then starts it. GetSubFolder and MakeFileName derive
 * the next file's place from counter_, and OnFileSaved advances that counter, so both must be
 * asked before the file is reported. Settings and progress are guarded by the recursive lock_,
 * while window messages, folder creation and the pause between files happen outside it.
 */
#include "platform/paths/paths.h"
#include "platform/ui/core/message_loop.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/autosave_info.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/setting_values.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr UINT kAutoSaveProgress = 0x8001; // WM_APP + 1

// A lookup that throws CZarnException and a value that is not loaded both end as null, so Load
// keeps its default for that key.
VTBaseSettingValue* loadedChild(VTCompositeSettingValue* group, const char* key) {
    try {
        VTBaseSettingValue* v = group->GetItem(key);
        return v->IsLoaded() ? v : nullptr;
    } catch (const CZarnException&) {
        return nullptr;
    }
}

// A folder as this system names it: a Windows form from a setup is converted, and a folder
// ends with "/".
std::string posixFolder(const std::string& path) {
    std::string out = path;
    if (zarn::paths::isWindowsForm(path)) {
        std::string converted;
        // If the conversion fails, the path is kept and just its backslashes are turned.
        if (zarn::paths::toPosix(path, converted) == zarn::paths::Error::Success)
            out = converted;
        else
            for (char& c : out)
                c = c == '\\' ? '/' : c;
    }
    // An empty path stays empty, since adding the slash would turn it into the root folder.
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out;
}

// `value` in decimal, zero-padded to `width` digits.
std::string padded(int64_t value, int width) {
    std::string text = std::to_string(value);
    // A longer number is kept whole: 7 at width 3 gives 007, 1234 stays 1234.
    if (int(text.size()) < width)
        text.insert(0, size_t(width) - text.size(), '0');
    return text;
}

int digitsOf(int64_t value) {
    int n = 1;
    for (value = value < 0 ? -value : value; value >= 10; value /= 10)
        ++n;
    return n;
}

} // namespace

ChannelAutoSaveInfo::ChannelAutoSaveInfo(VTChannel* owner)
    : FolderLimit(VTGetAppSettings().MaxFilesPerFolder), Owner(owner) {}

void ChannelAutoSaveInfo::Load(VTCompositeSettingValue* group) {
    const std::lock_guard<std::recursive_mutex> guard(lock_);
    // Defaults come first, so a null group or an absent key leaves a usable record. FolderLimit,
    // NameForm and NumberedFiles are not read from the group and return to these values on every
    // load.
    Path = VTGetAppSettings().AutoSavePath;
    Prefix = "AS";
    InterSampleDelay = 0;
    Records = 4;
    FolderLimit = 10000;
    NameForm = "DATE_TIME";
    NumberedFiles = false;
    Channels.clear();
    if (group == nullptr)
        return;
    if (VTBaseSettingValue* v = loadedChild(group, "Path"))
        v->GetString(Path);
    if (VTBaseSettingValue* v = loadedChild(group, "Prefix"))
        v->GetString(Prefix);
    if (VTBaseSettingValue* v = loadedChild(group, "InterSampleDelay"))
        v->GetInt(InterSampleDelay);
    if (VTBaseSettingValue* v = loadedChild(group, "Records")) {
        uint32_t records = 0;
        v->GetUInt(records);
        Records = static_cast<int32_t>(records);
    }
    if (VTBaseSettingValue* v = loadedChild(group, "Channels"))
        v->GetString(Channels);
}

std::string ChannelAutoSaveInfo::ownerNumber() const {
    const std::string name = Owner != nullptr ? Owner->GetName() : std::string();
    // The last two characters of the channel's name serve as its number; a shorter name is used
    // whole.
    return name.size() >= 2 ? name.substr(name.size() - 2) : name;
}

std::string ChannelAutoSaveInfo::GetRunFolderName() const {
    const std::lock_guard<std::recursive_mutex> guard(lock_);
    return Owner != nullptr ? NameForm + "_CH" + ownerNumber() : NameForm;
}

void ChannelAutoSaveInfo::CopyFrom(const ChannelAutoSaveInfo& source) {
    // Copying a record onto itself would append the run folder to Path a second time.
    if (&source == this)
        return;
    // Both mutexes are taken together, so two records copying from each other at once cannot
    // deadlock.
    std::scoped_lock guard(lock_, source.lock_);
    NotifyWindow = source.NotifyWindow;
    Path = source.Path;
    Prefix = source.Prefix;
    InterSampleDelay = source.InterSampleDelay;
    Records = source.Records;
    running_ = source.running_;
    SecondOption = source.SecondOption;
    NameForm = source.NameForm;
    FolderLimit = source.FolderLimit;
    NumberedFiles = source.NumberedFiles;
    counter_ = 0;
    if (!Path.empty())
        Path = posixFolder(Path);
    // Owner is not copied, so the folder carries this channel's number: "/data" with a name ending
    // in 03 becomes "/data/DATE_TIME_CH03/". GetRunFolderName locks again, which the recursive
    // mutex permits.
    Path = Path + GetRunFolderName() + "/";
}

void ChannelAutoSaveInfo::Start() {
    const std::lock_guard<std::recursive_mutex> guard(lock_);
    // An event still set by the previous run's end would cut short every pause of the new one.
    stop_.reset();
    running_ = true;
}

std::string ChannelAutoSaveInfo::GetSubFolder() {
    std::string sub;
    std::string base;
    {
        const std::lock_guard<std::recursive_mutex> guard(lock_);
        base = Path;
        if (NumberedFiles) {
            // A limit below 1 would divide by zero. With a limit of 100, counters 0 to 99 give
            // .00001 and counter 100 gives .00002.
            const int32_t limit = FolderLimit < 1 ? 1 : FolderLimit;
            char number[16];
            std::snprintf(number, sizeof number, ".%05d", counter_ / limit + 1);
            sub = VTGetAppSettings().AutoSaveFolderStem + number + "/";
        }
    }
    std::error_code error;
    // The error code overload keeps a failure from throwing. The returned folder is relative to
    // Path, and empty unless NumberedFiles is set.
    std::filesystem::create_directories(posixFolder(base) + sub, error);
    return sub;
}

std::string ChannelAutoSaveInfo::MakeFileName() const {
    const std::lock_guard<std::recursive_mutex> guard(lock_);
    std::string name = Prefix;
    if (NumberedFiles) {
        if (Owner != nullptr)
            name += "_CH" + ownerNumber();
        // Numbers start at 1 and are as wide as Records: prefix AS, channel 03, 100 records and
        // counter 0 give "AS_CH03-001.sig".
        return name + "-" + padded(counter_ + 1, digitsOf(Records)) + ".sig";
    }
    // Here the count starts at 0 and the width fits the highest index in a folder: with 10000
    // files per folder, counter 7 and channel 03 give "AS000703.sig".
    name += padded(counter_, digitsOf(int64_t(VTGetAppSettings().MaxFilesPerFolder) - 1));
    if (Owner != nullptr)
        name += ownerNumber();
    return name + ".sig";
}

void ChannelAutoSaveInfo::post(int32_t state) {
    HWND window = nullptr;
    int32_t counter = 0;
    {
        const std::lock_guard<std::recursive_mutex> guard(lock_);
        lastState_ = state;
        window = NotifyWindow;
        counter = counter_;
    }
    // Null and -1 both mean that no window is to be told.
    if (window == nullptr || window == reinterpret_cast<HWND>(intptr_t(-1)))
        return;
    // The counter's low 16 bits go in the high word and the state in the low word: counter 3 with
    // state 1 gives 0x00030001.
    const WPARAM w = (WPARAM(uint32_t(counter) & 0xFFFF) << 16) | (uint32_t(state) & 0xFFFF);
    PostMessage(window, kAutoSaveProgress, w, reinterpret_cast<LPARAM>(Owner));
}

zarn::sync::WaitStatus ChannelAutoSaveInfo::OnFileSaved() {
    int32_t state = 1;
    int32_t delay = 0;
    HWND window = nullptr;
    int32_t counter = 0;
    {
        const std::lock_guard<std::recursive_mutex> guard(lock_);
        if (!running_)
            return zarn::sync::WaitStatus::Failed;
        ++counter_;
        // Taken before the reset below, so the last message still carries the full count: with 4
        // records the fourth file posts counter 4 and state 4.
        counter = counter_;
        if (counter_ >= Records) {
            running_ = false;
            stop_.set();
            counter_ = 0;
            state = 4;
        }
        lastState_ = state;
        window = NotifyWindow;
        delay = InterSampleDelay;
    }
    if (window != nullptr && window != reinterpret_cast<HWND>(intptr_t(-1))) {
        const WPARAM w = (WPARAM(uint32_t(counter) & 0xFFFF) << 16) | uint32_t(state);
        PostMessage(window, kAutoSaveProgress, w, reinterpret_cast<LPARAM>(Owner));
    }
    // A finished run has no pause to wait for and reports Signaled, as a stopped one does.
    if (state != 1)
        return zarn::sync::WaitStatus::Signaled;
    // The pause after a file, outside the lock so that a stop ends it at once.
    return zarn::sync::waitOne(stop_, delay < 0 ? 0u : uint32_t(delay)).status;
}

void ChannelAutoSaveInfo::Stop(int32_t state) {
    {
        const std::lock_guard<std::recursive_mutex> guard(lock_);
        running_ = false;
        // Setting the event wakes a saver that is pausing in OnFileSaved.
        stop_.set();
        // Cleared before post reads it, so the message of a stop carries counter 0.
        counter_ = 0;
    }
    post(state);
}

ChannelAutoSaveInfo& ChannelAutoSaveInfo::SetNumberedFiles(bool numbered) {
    const std::lock_guard<std::recursive_mutex> guard(lock_);
    NumberedFiles = numbered;
    return *this;
}

bool ChannelAutoSaveInfo::IsRunning() const {
    const std::lock_guard<std::recursive_mutex> guard(lock_);
    return running_;
}

int32_t ChannelAutoSaveInfo::GetCounter() const {
    const std::lock_guard<std::recursive_mutex> guard(lock_);
    return counter_;
}

int32_t ChannelAutoSaveInfo::GetLastState() const {
    const std::lock_guard<std::recursive_mutex> guard(lock_);
    return lastState_;
}

std::string ChannelAutoSaveInfo::GetPath() const {
    const std::lock_guard<std::recursive_mutex> guard(lock_);
    return Path;
}

// ---- The channel's record

void VTChannel::SetAutoSaveInfo(const ChannelAutoSaveInfo& settings) {
    // CopyFrom also takes the source's running flag, so Start has to come second to leave the run
    // active whatever the source held.
    autoSave_->CopyFrom(settings);
    autoSave_->Start();
}

void VTChannel::StopAutoSave() {
    // State 4 is also what OnFileSaved posts when the last record is written, so the window sees
    // the same end state either way.
    autoSave_->Stop(4);
}
