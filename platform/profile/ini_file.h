#pragma once
// Where a profile file lives, reading it (parsed files are cached in the process, keyed by
// the file's identity, size and modification time) and replacing it whole.

#include "platform/paths/paths.h"
#include "platform/profile/ini_document.h"

#include <filesystem>
#include <memory>

namespace zarn::profile::detail {

// The file a profile name stands for: a bare name in the Windows folder, any other name a path
// in either form, found ignoring case. False when a folder on the way is missing. For writing,
// a missing Windows folder is created.
bool locateProfile(const char* fileName, bool forWriting, std::filesystem::path& out);

// The parsed file; an empty document when it is missing or unreadable.
std::shared_ptr<const IniDocument> readProfile(const std::filesystem::path& file);

// The file a change replaces: the file a link points at, else the file itself.
bool writeTarget(const std::filesystem::path& file, std::filesystem::path& out);

// An exclusive lock on the folder of a profile file, held while a change reads, edits and
// replaces the file, so that writers in this and other processes keep each other's changes.
// Readers need none: they see the old or the new file whole.
class ProfileWriteLock {
public:
    explicit ProfileWriteLock(const std::filesystem::path& file);
    bool locked() const { return locked_; }

private:
    paths::UniqueFd folder_;
    bool locked_ = false;
};

// Writes the document to a temporary file beside `target` and renames it over `target`. The
// mode of an existing file is kept.
bool replaceProfile(const std::filesystem::path& target, const IniDocument& doc);

} // namespace zarn::profile::detail
