#pragma once
// One event record as it lies in a log file:
//   header  magic "ZEVR", total length, record number, time, type, category, event id,
//           source length (u16), insert count (u16), data length (u32)        32 bytes
//   body    source, each insert as u32 length + bytes, data
//   trailer CRC-32 of header and body, total length again                      8 bytes
// All little-endian. The trailing length lets a writer find the last record from the end
// of the file; the CRC tells a complete record from one torn by a crash.

#include "platform/eventlog/eventlog.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zarn::evlog::detail {

inline constexpr uint32_t kRecordMagic = 0x5256455A; // "ZEVR"
inline constexpr size_t kRecordHeaderSize = 32;
inline constexpr size_t kRecordTrailerSize = 8;
inline constexpr size_t kMinRecordSize = kRecordHeaderSize + kRecordTrailerSize;
static_assert(kRecordHeaderSize == 4 * 4 + 2 * 2 + 4 + 2 * 2 + 4, "header fields");
static_assert(kRecordTrailerSize == 2 * 4, "CRC and length");

// nullopt when a field does not fit its length field.
std::optional<std::vector<uint8_t>> encodeRecord(const EventRecord& record);

// Decodes the record at the start of `bytes`; `size` receives its length. nullopt for anything
// that is not one complete, intact record.
std::optional<EventRecord> decodeRecord(std::span<const uint8_t> bytes, size_t* size);

// The intact records of a log file, skipping damaged bytes between them, and where the last
// intact one ends.
struct ParsedLog {
    std::vector<EventRecord> records;
    size_t validEnd = 0;
};
ParsedLog parseLog(std::span<const uint8_t> bytes);

} // namespace zarn::evlog::detail
