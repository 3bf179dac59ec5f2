/*
 * Plays a numbered set of files back as one channel by keeping one file in the stage buffer and
 * swapping it when a record of another file is wanted. MakeFileName turns a file index into a
 * name, LoadSetFile joins it to folder_ and loads it, and the base class then reads by the record
 * number inside that file. Both kinds of set share folder_, fileCount_ and currentRecord_ and
 * differ in how they count and name files. Saving writes the keys that describe the set; restoring
 * checks them before it builds a channel and adds it to the system.
 */
#include "scope/app/model/multi_file_channel.h"

#include "platform/paths/paths.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel_setup.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/zarn_exception.h"
#include "scope/app/util/absolute_path.h"
#include "scope/app/util/int_scale.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t kAllRecords = 0x7FFFFFFF;
constexpr int32_t kPresenceEntries = 65000;
// The fourth of the application's capacity limits: the file numbers have its digits less one.
constexpr int32_t kFileLimit = 10000;

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

// A stored name in either path form, as this system opens it.
std::string posixForm(const std::string& stored) {
    if (!zarn::paths::isWindowsForm(stored))
        return stored;
    std::string out;
    // A name that cannot be converted is passed on as it was stored, so a bad path shows up later
    // as a file that does not open.
    return zarn::paths::toPosix(stored, out) == zarn::paths::Error::Success ? out : stored;
}

bool isFolder(const std::string& path) {
    // The error_code form makes a missing or unreadable path answer false instead of throwing.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The names in `folder` that match the wildcard `pattern`, in name order.
std::vector<std::string> matching(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    std::error_code ec;
    // An empty folder means the current directory. An error ends the walk without throwing, so a
    // folder that cannot be opened gives an empty list.
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (zarn::paths::matchWildcard(pattern, name))
            names.push_back(name);
    }
    // Directory order is unspecified; sorting makes the file from which the tree set learns its
    // name pattern the same on every scan.
    std::sort(names.begin(), names.end());
    return names;
}

// Counts decimal digits by repeated division: 9999 gives 4, and 0 gives 1.
int digitsOf(int32_t v) {
    int digits = 1;
    while (v >= 10) {
        v /= 10;
        ++digits;
    }
    return digits;
}

std::string channelGroupName(int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "Channel %02d", index);
    return name;
}

// The loaded text of a key; false when the key is missing or was not loaded.
bool loadedText(VTCompositeSettingValue* group, const char* key, std::string& out) {
    VTBaseSettingValue* v = group->GetItem(key); // a missing key raises
    if (!v->IsLoaded())
        return false;
    v->GetString(out);
    return true;
}

// The "Name" key holds the channel number as a short. It is optional: a missing or unloaded key
// leaves the channel's number as it was and does not fail the restore.
void applyName(VTCompositeSettingValue* group, VTChannel& channel) {
    try {
        VTBaseSettingValue* v = group->GetItem("Name");
        if (v->IsLoaded()) {
            int16_t number = 0;
            v->GetShort(number);
            channel.SetNumber(number);
        }
    } catch (const CZarnException&) {
    }
}

// Until AddChannel succeeds the unique_ptr owns the channel, so a refused or empty one is deleted
// here. release() comes after that success, and `built` is written only then.
int32_t addRestored(std::unique_ptr<VTChannel> channel, VTSetupSystem& system, VTChannel** built) {
    if (channel->GetRecordCount() > 0 && system.AddChannel(channel.get(), false)) {
        *built = channel.release();
        return kRestoreDone;
    }
    return kRestoreFailed;
}

} // namespace

// ---- The common part

VtChannelMultiFileAb::VtChannelMultiFileAb() = default;

VtChannelMultiFileAb::VtChannelMultiFileAb(VTSystemLink* system, const std::string& fileName)
    : VTChannel(system, fileName, &wholeFile()) {}

// The base constructor takes a pointer to the limits, so they live in a static that outlasts the
// call and is ready whenever a first channel is built.
const VTPartialLoad& VtChannelMultiFileAb::wholeFile() {
    static const VTPartialLoad whole; // first record 0, everything else 0x7FFFFFFF
    return whole;
}

// Takes the loaded file's record count for the whole set: 10 records in it and 3 files give 30.
int32_t VtChannelMultiFileAb::GetRecordCountVirtual() {
    return RecordsPerFile() * fileCount_;
}

// Takes the bare name and adds folder_ itself, so MakeFileName has to run first: in the tree set
// it also points folder_ at the sub-folder that holds the file. loadLock_ is not recursive, so a
// caller must not hold it already.
bool VtChannelMultiFileAb::LoadSetFile(const std::string& name) {
    std::lock_guard guard(loadLock_);
    IDirectVelotraceBuffer* stage = GetBuffer();
    const std::string path = join(folder_, name);
    if (stage == nullptr || !stage->LoadFromFile(path, 0, kAllRecords, kAllRecords, kAllRecords))
        return false;
    SetFileName(path);
    // A successful refresh returns with the shared lock held, which is why it is given back only
    // in that case.
    if (RefreshFromBuffer(kLockShared))
        Unlock(kLockShared);
    return true;
}

// Loads a file only when the record lies in another one. With 10 records a file, going from record
// 12 to 17 stays in file 1 and moves just currentRecord_, while 25 loads file 2. Records outside
// the set are ignored.
void VtChannelMultiFileAb::SelectRecord(int32_t k, int32_t) {
    const int32_t perFile = RecordsPerFile();
    if (k < 0 || perFile <= 0 || k >= perFile * fileCount_ || k == currentRecord_)
        return;
    if (k / perFile != currentRecord_ / perFile) {
        const std::string name = MakeFileName(k / perFile, false);
        if (!name.empty())
            LoadSetFile(name); // a file that cannot be loaded leaves the previous one
    }
    currentRecord_ = k;
}

// Brings in the file that holds record k, refreshes under the shared lock and calls `read` with
// the record number inside the file. `position` is a reference because the sequence form shortens
// it, and the callers' lambdas must see the shortened value.
template <typename Read>
HRESULT VtChannelMultiFileAb::ReadRecord(int32_t k, int64_t& position, Read read) {
    IDirectVelotraceBuffer* stage = GetBuffer();
    if (stage == nullptr)
        return E_FAIL;
    // Splits a running position into record and offset. With a RecordLength of 1000, position
    // 12500 becomes record 12 at position 500; with 10 records a file that is record 2 of file 1.
    // If the header cannot be read, k stays -1 and goes to `read` unchanged.
    if (k == -1) { // every record in sequence
        VTBufferHeader h{};
        if (stage->LockAndReadHeader(&h, kLockShared, zarn::sync::kInfinite)) {
            stage->Unlock(kLockShared);
            if (h.RecordLength > 0) {
                k = static_cast<int32_t>(position / h.RecordLength);
                position %= h.RecordLength;
            }
        }
    }
    const int32_t perFile = RecordsPerFile();
    // currentRecord_ moves only after another file was loaded, so it keeps naming the file in the
    // stage; reads within that file leave it alone.
    if (perFile > 0 && k >= 0 && k < perFile * fileCount_ && k != currentRecord_ &&
        k / perFile != currentRecord_ / perFile) {
        const std::string name = MakeFileName(k / perFile, false);
        if (!name.empty() && LoadSetFile(name))
            currentRecord_ = k;
    }
    if (!RefreshFromBuffer(kLockShared))
        return E_FAIL;
    const HRESULT hr = read(perFile > 0 && k >= 0 ? k % perFile : k);
    Unlock(kLockShared);
    return hr;
}

HRESULT VtChannelMultiFileAb::GetSample(int32_t k, int64_t position, int32_t* value) {
    return ReadRecord(k, position,
                      [&](int32_t r) { return VTChannel::GetSample(r, position, value); });
}

HRESULT VtChannelMultiFileAb::GetMean(int32_t k, int64_t first, int64_t end, int32_t* mean) {
    // Taken before the read because ReadRecord may reduce `first` to an offset within one record;
    // the end is rebuilt from the span so the length of the range is kept.
    const int64_t span = end - first;
    return ReadRecord(k, first,
                      [&](int32_t r) { return VTChannel::GetMean(r, first, first + span, mean); });
}

HRESULT VtChannelMultiFileAb::GetMinMax(int32_t k, int64_t first, int64_t last, int32_t* minimum,
                                        int32_t* maximum) {
    // Kept for the same reason as in GetMean: `first` may change before the lambda runs.
    const int64_t span = last - first;
    return ReadRecord(k, first, [&](int32_t r) {
        return VTChannel::GetMinMax(r, first, first + span, minimum, maximum);
    });
}

VTCompositeSettingValue* VtChannelMultiFileAb::ChannelGroup(VTCompositeSettingValue* parent,
                                                            int32_t index) {
    return dynamic_cast<VTCompositeSettingValue*>(parent->GetItem(channelGroupName(index)));
}

// ---- The flat set

VTChannel83DosFlat::VTChannel83DosFlat(VTSystemLink* system, const std::string& initialName,
                                       const std::string& mask, const std::string& folder)
    : VtChannelMultiFileAb(system, initialName), mask_(mask) {
    // folder_ must be set before the count, which searches in it. The call in the next line
    // reaches this class's own CountFiles, as virtual calls in a constructor do not go further
    // down.
    folder_ = folder;
    fileCount_ = CountFiles(join(folder_, mask_));
    currentRecord_ = 0;
    Type = kChannelAutoSavePlayback;
}

// Splits the pattern into folder and mask, then reads the number from the four characters at the
// star's place. For "rec*.sig" the name "rec0012.sig" marks entry 12. With numbers 0, 1, 2 and 4
// present the count is 3.
int32_t VTChannel83DosFlat::CountFiles(const std::string& pattern) {
    const size_t slash = pattern.find_last_of("/\\");
    const std::string folder =
        slash == std::string::npos ? std::string() : pattern.substr(0, slash);
    const std::string filePattern =
        slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    const std::vector<std::string> names = matching(folder, filePattern);
    if (names.empty())
        return 0;
    const size_t star = filePattern.find('*');
    if (star == std::string::npos)
        return 1; // no numbered set: the one file alone
    std::vector<char> present(kPresenceEntries, 0);
    for (const std::string& name : names) {
        if (name.size() <= star)
            continue;
        // The clamp keeps a negative or too large number inside the table.
        const int32_t number =
            std::clamp(StringToLong(name.substr(star, 4)), 0, kPresenceEntries - 1);
        present[static_cast<size_t>(number)] = 1;
    }
    int32_t count = 0;
    while (count < kPresenceEntries && present[static_cast<size_t>(count)])
        ++count;
    return count; // numbered from 0 without gaps; files past the first gap do not count
}

std::string VTChannel83DosFlat::MakeFileName(int32_t index, bool withFolder) {
    const size_t star = mask_.find('*');
    if (star == std::string::npos)
        return {};
    // Pads to four digits, the width CountFiles reads: index 12 gives "0012". The name is built
    // without checking that the file exists.
    char number[32];
    std::snprintf(number, sizeof number, "%0*d", digitsOf(kFileLimit - 1), index);
    const std::string name = mask_.substr(0, star) + number + mask_.substr(star + 1);
    return withFolder ? join(folder_, name) : name;
}

void VTChannel83DosFlat::SaveSetup(VTCompositeSettingValue* parent, int32_t index) {
    // The base class has to save first, because ChannelGroup looks up the group which that save
    // fills.
    VTChannel::SaveSetup(parent, index);
    VTCompositeSettingValue* g = ChannelGroup(parent, index);
    const int32_t previous = currentRecord_;
    SelectRecord(1, 0); // the name of the file that holds record 1
    (new VTStringSettingValue(g, "InitialName", ""))->SetString(GetFileName());
    (new VTStringSettingValue(g, "AsPath", ""))->SetString(folder_);
    (new VTStringSettingValue(g, "Mask", ""))->SetString(mask_);
    SelectRecord(previous, 0);
}

int32_t VTChannel83DosFlat::RestoreSetup(VTCompositeSettingValue* group, VTSetupSystem& system,
                                         VTChannel** built) {
    // A key that is absent or not loaded gives kRestoreKeyMissing, while one that is loaded but
    // empty gives kRestoreFailed, so a caller can tell the two apart.
    std::string initial, mask, folder;
    try {
        if (!loadedText(group, "InitialName", initial) || !loadedText(group, "Mask", mask) ||
            !loadedText(group, "AsPath", folder))
            return kRestoreKeyMissing;
    } catch (const CZarnException&) {
        return kRestoreKeyMissing;
    }
    if (initial.empty() || mask.empty() || folder.empty())
        return kRestoreFailed; // nothing to play back is a failed restore, not a done one
    auto channel = std::make_unique<VTChannel83DosFlat>(system.Link(), posixForm(initial), mask,
                                                        posixForm(folder));
    applyName(group, *channel);
    return addRestored(std::move(channel), system, built);
}

// ---- The tree set

VTChannelLongNameTree::VTChannelLongNameTree(const std::string& basePath) {
    // This form opens no file. It only scans the folders, which is enough to name files, and
    // RestoreSetup uses it for that.
    folder_ = basePath;
    Rescan();
}

VTChannelLongNameTree::VTChannelLongNameTree(VTSystemLink* system, const std::string& basePath,
                                             const std::string& firstFileName)
    : VtChannelMultiFileAb(system, firstFileName) {
    folder_ = basePath;
    Rescan();
}

// Number 3 after the split path "/data/run" gives "/data/run.00003".
std::string VTChannelLongNameTree::SubFolder(int32_t number) const {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%05d", number);
    return splitPath_ + suffix;
}

void VTChannelLongNameTree::Rescan() {
    // CountFiles also sets the split path, the folder count and the name pattern, so a scan has to
    // come before MakeFileName. folder_ moves to the inner folder only if files were found there.
    fileCount_ = CountFiles(folder_);
    if (fileCount_ == 0) {
        // A run folder that holds the numbered folders itself.
        const std::string inner = join(folder_, "Folder") + ".00001";
        const int32_t count = CountFiles(inner);
        if (count > 0) {
            fileCount_ = count;
            folder_ = inner;
        }
    }
    currentRecord_ = 0;
    Type = kChannelMultiFile;
}

// Returns the highest file number, not the number of files. Numbers run on across the folders, so
// reading the last folder is enough: files 1 to 100 in ".00001" and 101 to 140 in ".00002" give
// 140.
int32_t VTChannelLongNameTree::CountFiles(const std::string& path) {
    // The extension of the last part goes (a dot in a parent folder's name stays).
    const size_t slash = path.find_last_of("/\\");
    // "/data/run.00002" is cut to "/data/run", so the set can be opened by its base path or by one
    // of its numbered folders.
    const size_t dot = path.rfind('.');
    const std::string cut = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                ? path.substr(0, dot)
                                : path;
    splitPath_ = MakeAbsolutePath(cut);
    folderCount_ = 1;
    int32_t b = 1;
    // Stops at the first missing number, so folders after a gap are not part of the set. If
    // ".00001" is missing, folderCount_ becomes 0 and MakeFileName gives empty names.
    while (isFolder(SubFolder(b)))
        ++b;
    folderCount_ = b - 1;
    int32_t largest = 0;
    bool first = true;
    for (const std::string& file : matching(SubFolder(b - 1), "*.sig")) {
        const std::string stem = file.substr(0, file.size() - 4);
        const size_t dash = stem.rfind('-');
        if (dash == std::string::npos)
            continue;
        const int32_t number = StringToLong(stem.substr(dash + 1));
        // The first usable file sets the pattern for the whole set. "scope_1-00101" gives name
        // "scope", separator "_1" and format "-%.05d.sig", which pads to five digits. Without an
        // underscore the separator is empty and the name runs up to the dash.
        if (first) {
            first = false;
            numberFormat_ = "-%.0" + std::to_string(stem.size() - dash - 1) + "d.sig";
            const size_t underscore = stem.rfind('_', dash);
            const size_t at = underscore == std::string::npos ? dash : underscore;
            separator_ = stem.substr(at, dash - at);
            name_ = stem.substr(0, at);
        }
        largest = std::max(largest, number);
    }
    return largest;
}

std::string VTChannelLongNameTree::MakeFileName(int32_t index, bool withFolder) {
    char number[32];
    // Indexes start at 0 but file numbers at 1, so index 0 names file 1.
    std::snprintf(number, sizeof number, numberFormat_.empty() ? "-%d.sig" : numberFormat_.c_str(),
                  index + 1);
    const std::string file = name_ + separator_ + number;
    if (folderCount_ < 1)
        return {};
    // Starts at the folder of the last hit and wraps round, so reading files in order mostly needs
    // one check. With 3 folders and the last hit in 2 the order is 2, 3, 1.
    for (int32_t j = 0; j < folderCount_; ++j) {
        const int32_t c = ((j + lastFolder_ - 1) % folderCount_) + 1;
        ++probes_;
        if (isFile(join(SubFolder(c), file))) {
            // folder_ has to follow the hit, because LoadSetFile joins the bare name to it. When
            // no folder holds the file, both fields keep their values.
            lastFolder_ = c;
            folder_ = SubFolder(c);
            return withFolder ? join(folder_, file) : file;
        }
    }
    return {};
}

void VTChannelLongNameTree::SaveSetup(VTCompositeSettingValue* parent, int32_t index) {
    VTChannel::SaveSetup(parent, index);
    VTCompositeSettingValue* g = ChannelGroup(parent, index);
    // folder_ may name a numbered sub-folder by now; that is fine to store as the split path, as
    // CountFiles cuts the number off again on restore. The key "Seperator" must keep this
    // spelling, which RestoreSetup looks up.
    const int32_t previous = currentRecord_;
    SelectRecord(1, 0);
    (new VTStringSettingValue(g, "SplitPath", ""))->SetString(folder_);
    (new VTStringSettingValue(g, "Seperator", ""))->SetString(".");
    SelectRecord(previous, 0);
}

int32_t VTChannelLongNameTree::RestoreSetup(VTCompositeSettingValue* group, VTSetupSystem& system,
                                            VTChannel** built) {
    std::string split, separator;
    try {
        if (!loadedText(group, "SplitPath", split) || !loadedText(group, "Seperator", separator))
            return kRestoreKeyMissing;
    } catch (const CZarnException&) {
        return kRestoreKeyMissing;
    }
    if (split.empty())
        return kRestoreFailed;
    split = posixForm(split);
    std::string first;
    {
        // The channel's constructor needs a first file to load, and finding its name takes a scan,
        // so a temporary set does that before the real one is built.
        VTChannelLongNameTree probe(split); // names the set's first file with its folder
        first = probe.MakeFileName(0, true);
    }
    if (first.empty())
        return kRestoreFailed;
    auto channel = std::make_unique<VTChannelLongNameTree>(system.Link(), split, first);
    applyName(group, *channel);
    return addRestored(std::move(channel), system, built);
}

// Chooses the restore by channel type; a type other than the two multi-file kinds is reported as
// failed.
int32_t VTRestoreMultiFileGroup(VTCompositeSettingValue* group, VTSetupSystem& system, int32_t type,
                                VTChannel** built) {
    if (type == kChannelAutoSavePlayback)
        return VTChannel83DosFlat::RestoreSetup(group, system, built);
    if (type == kChannelMultiFile)
        return VTChannelLongNameTree::RestoreSetup(group, system, built);
    return kRestoreFailed;
}

void VTInstallMultiFileRestore() {
    VTSetMultiFileRestore(&VTRestoreMultiFileGroup);
}
