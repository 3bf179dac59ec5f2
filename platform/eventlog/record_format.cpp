/*
 * Turns event records into checksummed byte blocks and back, and splits the image of a whole log
 * into its records. It works on memory only; opening, locking and cutting files is left to the
 * caller. parseLog steps through the image with decodeRecord, whose reported size leads to the
 * next record.
 */
#include "platform/eventlog/record_format.h"

#include "platform/eventlog/byte_io.h"

#include <limits>

namespace zarn::evlog::detail {

std::optional<std::vector<uint8_t>> encodeRecord(const EventRecord& record) {
    constexpr size_t kMax16 = std::numeric_limits<uint16_t>::max();
    constexpr size_t kMax32 = std::numeric_limits<uint32_t>::max();
    if (record.source.size() > kMax16 || record.inserts.size() > kMax16 ||
        record.data.size() > kMax32 / 2)
        return std::nullopt;
    // For source "QxDemo", one insert "a" and no data this is 40 + 6 + (4 + 1) = 51 bytes.
    size_t total = kMinRecordSize + record.source.size() + record.data.size();
    for (const std::string& insert : record.inserts)
        total += 4 + insert.size();
    if (total > kMax32)
        return std::nullopt;

    ByteWriter w;
    w.u32(kRecordMagic);
    w.u32(static_cast<uint32_t>(total));
    w.u32(record.recordNumber);
    w.u32(record.timeGenerated);
    w.u16(static_cast<uint16_t>(record.type));
    w.u16(record.category);
    w.u32(record.eventId);
    w.u16(static_cast<uint16_t>(record.source.size()));
    w.u16(static_cast<uint16_t>(record.inserts.size()));
    w.u32(static_cast<uint32_t>(record.data.size()));
    w.raw(record.source);
    for (const std::string& insert : record.inserts) {
        w.u32(static_cast<uint32_t>(insert.size()));
        w.raw(insert);
    }
    w.raw(record.data);
    // The checksum is taken before it is appended itself, so it covers header and body only, the
    // same range that decodeRecord checks.
    w.u32(crc32(w.bytes()));
    w.u32(static_cast<uint32_t>(total));
    return std::move(w.bytes());
}

std::optional<EventRecord> decodeRecord(std::span<const uint8_t> bytes, size_t* size) {
    ByteReader head(bytes);
    const uint32_t magic = head.u32();
    const uint32_t total = head.u32();
    // These bounds must hold before the spans below are cut: a total under 40 could leave no room
    // for the trailer, and one beyond the buffer marks a record cut short.
    if (!head.ok() || magic != kRecordMagic || total < kMinRecordSize || total > bytes.size())
        return std::nullopt;
    const auto whole = bytes.first(total);
    ByteReader trailer(whole.last(kRecordTrailerSize));
    const uint32_t crc = trailer.u32();
    if (trailer.u32() != total || crc != crc32(whole.first(total - kRecordTrailerSize)))
        return std::nullopt;

    // Reads from the start again, this time without the trailer; the first two values, magic and
    // length, are already checked and skipped.
    ByteReader r(whole.first(total - kRecordTrailerSize));
    EventRecord record;
    r.u32();
    r.u32();
    record.recordNumber = r.u32();
    record.timeGenerated = r.u32();
    record.type = static_cast<EventType>(r.u16());
    record.category = r.u16();
    record.eventId = r.u32();
    const uint16_t sourceLength = r.u16();
    const uint16_t insertCount = r.u16();
    const uint32_t dataLength = r.u32();
    record.source = r.text(sourceLength);
    for (uint16_t i = 0; i < insertCount && r.ok(); ++i)
        record.inserts.push_back(r.text(r.u32()));
    record.data = r.data(dataLength);
    // The lengths inside must use up the body exactly, so leftover bytes refuse the record even
    // when its CRC matches.
    if (!r.ok() || r.remaining() != 0)
        return std::nullopt;
    if (size != nullptr)
        *size = total;
    return record;
}

ParsedLog parseLog(std::span<const uint8_t> bytes) {
    ParsedLog parsed;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t size = 0;
        if (auto record = decodeRecord(bytes.subspan(pos), &size)) {
            parsed.records.push_back(std::move(*record));
            pos += size;
            parsed.validEnd = pos;
            continue;
        }
        // Damaged bytes: go on at the next record start behind them, so one bad record does
        // not hide the intact ones that follow. The CRC tells real starts from chance ones.
        size_t next = pos + 1;
        while (next + 4 <= bytes.size() && ByteReader(bytes.subspan(next, 4)).u32() != kRecordMagic)
            ++next;
        // Fewer than four bytes cannot hold a magic. With a 60-byte record followed by 20 torn
        // bytes the scan ends here and validEnd stays 60.
        if (next + 4 > bytes.size())
            break;
        pos = next;
    }
    return parsed;
}

} // namespace zarn::evlog::detail
