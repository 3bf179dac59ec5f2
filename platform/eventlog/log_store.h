#pragma once
// Where the logs live and how records get in and out of their files.

#include "platform/eventlog/eventlog.h"
#include "platform/system/fd_io.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::evlog::detail {

// "System" or "Application" for any spelling of them; nullopt for any other log.
std::optional<std::string> canonicalLogName(std::string_view log);
// A source name becomes a file name: refused when empty, too long, starting with a dot or
// holding a path separator or a control character.
bool validSourceName(std::string_view source);

// $ZARN_EVENTLOG, else /var/log/zarn/eventlog.
std::filesystem::path logFolder();
// Creates the folder and its missing parents with mode 0770; false when it cannot.
bool ensureFolder(const std::filesystem::path& folder);
// Opens a file without following a link at its name; a file it creates gets mode 0660.
// -1 on failure.
int openNoFollow(const std::filesystem::path& path, int flags);
using zarn::sys::writeAll;

// Appends under the log's exclusive lock; fills in the record number.
bool appendRecord(const std::string& log, EventRecord& record);
std::vector<EventRecord> readRecords(const std::string& log);
bool truncateLog(const std::string& log);

// Folder of the message tables of a log's sources.
std::filesystem::path sourcesFolder(const std::string& log);

} // namespace zarn::evlog::detail
