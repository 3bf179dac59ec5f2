#pragma once
// A source's message table as a file beside its log:
//   magic "ZEVM", entry count, then per entry: event id, text length, text;
//   then the CRC-32 of everything before it. Little-endian.

#include "platform/eventlog/eventlog.h"

#include <optional>
#include <string>

namespace zarn::evlog::detail {

inline constexpr uint32_t kTableMagic = 0x4D56455A; // "ZEVM"

// Both take a canonical log name and a valid source name.
bool storeMessageTable(const std::string& log, const std::string& source,
                       const MessageTable& table);
std::optional<MessageTable> loadMessageTable(const std::string& log, const std::string& source);

} // namespace zarn::evlog::detail
