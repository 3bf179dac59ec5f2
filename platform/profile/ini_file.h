#pragma once
// Where a profile file lives, reading it (parsed files are cached in the process, keyed by
// the file's identity, size and modification time) and replacing it whole.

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

// Writes the document to a temporary file beside the target and renames it over the target
// (through a link to the file it points at). The mode of an existing file is kept.
bool replaceProfile(const std::filesystem::path& file, const IniDocument& doc);

} // namespace zarn::profile::detail
