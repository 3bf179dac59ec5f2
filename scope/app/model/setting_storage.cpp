/*
 * Stores named text values either in the registry or in an INI setup file, behind one interface. A
 * save runs in a fixed order: DeleteAll opens it, Write collects sections in memory, and Commit
 * applies them in one step. Outside a save, Write goes straight to the store. A refused write sets
 * writeFailed_, which makes Commit give up before it touches the store. Reads do not see collected
 * writes: the registry is asked each time, while the setup file is answered from the document that
 * SetFile loaded.
 */
#include "scope/app/model/setting_storage.h"

#include "platform/paths/paths.h"
#include "platform/profile/app_profile.h"
#include "platform/profile/ini_document.h"
#include "platform/profile/ini_file.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zarn::profile::detail::IniDocument;

// Folds case for the index maps, so "View" and "VIEW" meet in one entry. The lambda takes unsigned
// char because tolower is undefined for most negative values.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// What an INI file can hold without changing its structure: the same rules as the profile
// writes apply.
bool storable(const std::string& section, const std::string& key, const std::string& text) {
    // A line break would split one entry or header over two lines.
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(text))
        return false;
    if (section.find(']') != std::string::npos)
        return false;
    // Checked after trimming because Write stores the trimmed key: "  ;x" would end up as ";x", a
    // comment line. A key of blanks only is refused as empty.
    const std::string_view k = trimmed(key);
    return !k.empty() && k.find('=') == std::string_view::npos && !k.starts_with(';') &&
           !k.starts_with('[');
}

// Puts a backslash before each backslash and quote, so C:\a becomes C:\\a inside a quoted string.
// Line breaks are not handled here; Write refuses them earlier.
void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
}

// Loops because write may take fewer bytes than asked. A call interrupted by a signal is repeated;
// any other error, or no progress, fails.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

// --- Registry ----------------------------------------------------------------------------

VTRegSettingStorage::VTRegSettingStorage(std::string company, std::string application)
    : company_(std::move(company)), application_(std::move(application)),
      baseKey_("Software\\" + company_ + "\\" + application_) {}

// Section "View\Colors" gives "Last configuration\View\Colors". Company and application are left
// out because AppProfile receives them separately.
std::string VTRegSettingStorage::SectionPath(const std::string& section) const {
    return std::string(kSubkey) + "\\" + section;
}

int32_t VTRegSettingStorage::DeleteAll() {
    // The old subtree goes with the commit, in the same change that stores the new one.
    saving_ = true;
    pending_.clear();
    pendingIndex_.clear();
    // NotFound only reports that there was nothing to replace. The save is already open, so the
    // writes and Commit still work for a first save.
    if (!zarn::reg::Registry::instance().keyExists(zarn::reg::Hive::CurrentUser, baseKey_))
        return static_cast<int32_t>(zarn::reg::Result::NotFound);
    return 0;
}

bool VTRegSettingStorage::Commit() {
    // Without a preceding DeleteAll there is nothing to apply, which counts as success.
    if (!saving_)
        return true;
    saving_ = false;
    // The collected state is taken and reset before any check, so a failed commit leaves nothing
    // behind for the next save.
    const auto sections = std::move(pending_);
    pending_.clear();
    pendingIndex_.clear();
    if (writeFailed_)
        return false;

    // The "[-...]" line removes the old subtree and the next header creates it again, so this
    // order matters. Values missing from the save thereby disappear.
    const std::string subtree = "HKEY_CURRENT_USER\\" + baseKey_ + "\\" + kSubkey;
    std::string text = "REGEDIT4\n\n[-" + subtree + "]\n\n[" + subtree + "]\n";
    for (const auto& [section, values] : sections) {
        text += "\n[" + subtree + "\\" + section + "]\n";
        for (const auto& [key, value] : values) {
            text += '"';
            appendEscaped(text, key);
            text += "\"=\"";
            appendEscaped(text, value);
            text += "\"\n";
        }
    }

    // One import is one change of the hive: a large tree costs one write of it.
    fs::path folder;
    if (zarn::paths::tempFolder(folder) != zarn::paths::Error::Success)
        return false;
    // mkstemp fills in the XXXXXX in place, so the name must be a writable string, and it holds
    // the real path afterwards.
    std::string name = (folder / "vtsetup-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    const zarn::paths::UniqueFd file(fd);
    const bool written = WriteAll(fd, text);
    std::string why;
    const bool imported = written && zarn::reg::Registry::instance().importFile(name, why) ==
                                         zarn::reg::Result::Success;
    std::error_code ec;
    // Removed whether or not the import worked; the error_code form keeps a failed removal from
    // throwing.
    fs::remove(name, ec);
    return imported;
}

std::string VTRegSettingStorage::Read(const std::string& section, const std::string& key) {
    const zarn::profile::AppProfile profile(company_, application_);
    return profile.getString(SectionPath(section), key, "");
}

bool VTRegSettingStorage::Write(const std::string& section, const std::string& key,
                                const std::string& text) {
    if (saving_) {
        // What a key of the store cannot hold refuses the save.
        if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(text) || key.empty() ||
            section.empty() || section.find("\\\\") != std::string::npos ||
            section.front() == '\\' || section.back() == '\\') {
            // One refused value is enough to make Commit drop the whole save.
            writeFailed_ = true;
            return false;
        }
        // Registry key names ignore case, so spellings that differ only in case share one section,
        // under the spelling that came first.
        const std::string sectionKey = lower(section);
        auto found = pendingIndex_.find(sectionKey);
        if (found == pendingIndex_.end()) {
            found = pendingIndex_.emplace(sectionKey, pending_.size()).first;
            pending_.emplace_back(section, std::vector<std::pair<std::string, std::string>>{});
        }
        // A repeated key is appended, not replaced, so both lines reach the import in the order
        // written.
        pending_[found->second].second.emplace_back(key, text);
        return true;
    }
    zarn::profile::AppProfile profile(company_, application_);
    const bool written = profile.writeString(SectionPath(section), key.c_str(), text.c_str());
    if (!written)
        writeFailed_ = true;
    return written;
}

bool VTRegSettingStorage::Exists(const std::string& section, const std::string& key) {
    const zarn::profile::AppProfile profile(company_, application_);
    constexpr const char* kMissing = "No such entry";
    return profile.getString(SectionPath(section), key, kMissing) != kMissing;
}

// --- Setup file --------------------------------------------------------------------------

VTFileSettingStorage::VTFileSettingStorage(const std::string& name) {
    VTFileSettingStorage::SetFile(name);
}

VTFileSettingStorage::~VTFileSettingStorage() = default;

void VTFileSettingStorage::SetFile(const std::string& name) {
    file_ = name;
    saving_ = false;
    pending_.clear();
    pendingIndex_.clear();
    fs::path path;
    // A name that cannot be located becomes an empty path. Read and Exists use document_ without a
    // null check, so they rely on readProfile returning a document here too.
    if (!zarn::profile::detail::locateProfile(file_.c_str(), false, path))
        path.clear();
    document_ = zarn::profile::detail::readProfile(path);
    // Every section, however many: a list cut short would hide the sections past the cut.
    sectionList_.clear();
    for (const std::string& section : document_->sectionNames())
        sectionList_ += section + " ";
}

// Looks at the disk on each call, unlike Read. A folder of that name does not count, and an error
// while checking gives false.
bool VTFileSettingStorage::FileExists() const {
    fs::path path;
    std::error_code ec;
    return zarn::profile::detail::locateProfile(file_.c_str(), false, path) &&
           fs::is_regular_file(path, ec);
}

int32_t VTFileSettingStorage::DeleteAll() {
    saving_ = true;
    pending_.clear();
    pendingIndex_.clear();
    // With the list empty, Read finds no named section, while Exists still asks the loaded
    // document. Commit does not refill the list; SetFile does.
    sectionList_.clear();
    return 0;
}

std::string VTFileSettingStorage::Read(const std::string& section, const std::string& key) {
    // A section counts as present when its name occurs anywhere in the list, so a group is
    // read when only its sub-groups were stored.
    if (sectionList_.find(section) == std::string::npos)
        return {};
    const auto value = document_->value(section, key);
    if (!value)
        return {};
    // A stored text of 300 characters comes back as its first 255.
    return std::string(value->substr(0, kReadLimit));
}

// An entry with empty text counts as missing, and the section list is not consulted.
bool VTFileSettingStorage::Exists(const std::string& section, const std::string& key) {
    const auto value = document_->value(section, key);
    return value && !value->empty();
}

bool VTFileSettingStorage::Write(const std::string& section, const std::string& key,
                                 const std::string& text) {
    // A direct write changes the file but not document_, so Read keeps giving the earlier text
    // until SetFile is called again.
    if (!saving_) {
        const bool written = WritePrivateProfileStringA(section.c_str(), key.c_str(), text.c_str(),
                                                        file_.c_str()) != 0;
        if (!written)
            writeFailed_ = true;
        return written;
    }
    if (!storable(section, key, text)) {
        writeFailed_ = true;
        return false;
    }
    const std::string sectionKey = lower(trimmed(section));
    auto found = pendingIndex_.find(sectionKey);
    if (found == pendingIndex_.end()) {
        found = pendingIndex_.emplace(sectionKey, pending_.size()).first;
        pending_.push_back(PendingSection{std::string(trimmed(section)), {}, {}});
    }
    PendingSection& target = pending_[found->second];
    const std::string name(trimmed(key));
    const std::string value(trimmed(text));
    // A repeated key keeps its place and first spelling and takes the new value: A=1, B=2, a=3
    // leaves A=3, B=2.
    const auto entry = target.keys.find(lower(name));
    if (entry != target.keys.end()) {
        target.entries[entry->second].second = value;
        return true;
    }
    // The index must be recorded before the entry is added, while size() is still the position it
    // will get.
    target.keys.emplace(lower(name), target.entries.size());
    target.entries.emplace_back(name, value);
    return true;
}

bool VTFileSettingStorage::Commit() {
    if (!saving_)
        return true;
    saving_ = false;
    std::vector<PendingSection> sections = std::move(pending_);
    pending_.clear();
    pendingIndex_.clear();
    if (writeFailed_)
        return false;

    // One pass over the collected sections, so a large tree costs one file write.
    std::string text;
    for (const PendingSection& section : sections) {
        text += "[" + section.name + "]\n";
        for (const auto& [key, value] : section.entries)
            text += key + "=" + value + "\n";
    }
    const IniDocument document = IniDocument::parse(text);

    fs::path file;
    fs::path target;
    if (!zarn::profile::detail::locateProfile(file_.c_str(), true, file) ||
        !zarn::profile::detail::writeTarget(file, target))
        return false;
    // The lock object lives until the function returns, so the replacement below runs while it is
    // held.
    const zarn::profile::detail::ProfileWriteLock lock(target);
    if (!lock.locked())
        return false;
    return zarn::profile::detail::replaceProfile(target, document);
}
