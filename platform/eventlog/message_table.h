#pragma once
// A source's message table as a file beside its log:
//   magic "ZEVM", entry count, then per entry: event id, text length, text;
//   then the CRC-32 of everything before it. Little-endian.

#include "platform/eventlog/eventlog.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zarn::evlog::detail {

inline constexpr uint32_t kTableMagic = 0x4D56455A; // "ZEVM"

// Both take a canonical log name and a valid source name.
bool storeMessageTable(const std::string& log, const std::string& source,
                       const MessageTable& table);
std::optional<MessageTable> loadMessageTable(const std::string& log, const std::string& source);

// Where a source's table is kept, and the reading of such a file wherever it lies (a source's
// "EventMessageFile" list names them); nullopt for a missing, damaged or foreign file.
std::filesystem::path messageTableFile(const std::string& log, const std::string& source);
std::optional<MessageTable> loadMessageTableFile(const std::filesystem::path& file);

} // namespace zarn::evlog::detail
