/*
 * Rates the firmware a board runs by finding the version that the installed files hold for it and
 * comparing that with the version the board reports. checkFirmware drives the steps: findFamily
 * maps the library id to a file base name and keys, optionMask limits the option words, and the
 * active slot picks the file, the ".qxi" images for slot 0 and the ".fwl" library for the others.
 * sameVersion then compares the two version words. Missing queries and unreadable files give empty
 * or zero values, which mostly end as "UNKNOWN".
 */
#include "manager/qxoptionsrm/firmware_status.h"

#include "middle/qxdrv/qxdrv_records.h"
#include "platform/paths/paths.h"
#include "standins/qxssm/qxssm.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace zarn::rmpage {

namespace {

constexpr uint32_t kLibraryHeaderSize = 152;
constexpr uint32_t kImageHeaderSize = 144;
constexpr uint32_t kImageRecordSize = 56;
constexpr uint32_t kOldEntrySize = 80;
constexpr uint32_t kNewEntrySize = 116;
constexpr uint32_t kNewFormat = 0x20000;
constexpr uint32_t kFamilyEntrySize = 112;

// Copies the bytes because an offset need not be aligned for a 32-bit read. The word is taken in
// the host's byte order, and the caller must ensure four bytes exist at the offset.
uint32_t wordAt(const uint8_t* bytes, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

// A short read returns false, so the lookup loops stop at the end of a truncated file even if its
// header announces more entries.
bool readBlock(std::ifstream& in, std::vector<uint8_t>& block, size_t size) {
    block.resize(size);
    return bool(in.read(reinterpret_cast<char*>(block.data()), std::streamsize(size)));
}

// Firmware files are found by name in the drivers folder, ignoring case as the installation's
// own file system did.
std::filesystem::path firmwareFile(const std::filesystem::path& folder, const std::string& name) {
    zarn::paths::Resolved found;
    if (zarn::paths::resolve((folder / name).string(), found) == zarn::paths::Error::Success &&
        found.exists)
        return found.path;
    // An unresolved name is still returned as a path; opening it then fails, and the lookups
    // report that in their own way.
    return folder / name;
}

struct FamilyEntry {
    std::string baseName;
    uint32_t imageKey = 0;
    uint32_t addonKey = 0;
    uint32_t familyType = 0;
};

// Asks twice: first without a buffer for the byte size, then for the entries. A missing query, a
// failure or an unknown id gives an empty name and zero keys.
FamilyEntry findFamily(const FirmwareQueries& q, uint16_t libraryId) {
    FamilyEntry found;
    if (!q.fwlQxiInfo)
        return found;
    QXFWLQXIINFOSIZE size{};
    if (q.fwlQxiInfo(nullptr, &size) < 0 || size.Size == 0)
        return found;
    // Only whole entries count: 250 bytes hold two of 112, so the buffer is 224 bytes.
    const size_t count = size.Size / kFamilyEntrySize;
    if (count == 0)
        return found;
    std::vector<uint8_t> entries(count * kFamilyEntrySize);
    size.Size = uint32_t(entries.size());
    if (q.fwlQxiInfo(entries.data(), &size) < 0)
        return found;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = entries.data() + i * kFamilyEntrySize;
        if (wordAt(e, 0) != libraryId)
            continue;
        const char* name = reinterpret_cast<const char*>(e + 88);
        // The name field runs from byte 88 to the entry's end, 24 bytes, and may fill it without a
        // terminator; strnlen keeps the read inside.
        std::string base(name, strnlen(name, kFamilyEntrySize - 88));
        // The name is a plain file name inside the drivers folder, never a path.
        if (base.find_first_of("/\\") != std::string::npos)
            base.clear();
        found = {base, wordAt(e, 4), wordAt(e, 8), wordAt(e, 12)};
        break;
    }
    return found;
}

// A missing or failed query gives mask 0, so the caller's option word becomes 0 and only matches
// entries by that value.
uint32_t optionMask(const FirmwareQueries& q, uint32_t boardType, uint8_t boardPart) {
    if (!q.optionText)
        return 0;
    QXOPTIONTEXT option{};
    option.Size = sizeof option;
    option.Kind = boardPart;
    if (q.optionText(boardType, QX_OPTION_HARDWARE, &option) < 0)
        return 0;
    return wordAt(reinterpret_cast<const uint8_t*>(&option), 8);
}

// Board types whose version word is compared whole; sameVersion matches the other types field by
// field.
bool equalityType(uint32_t t) {
    return (t & 0x2000) != 0 || (t >= 0x600 && t <= 0x601) || (t >= 0x701 && t <= 0x7C4) ||
           (t >= 0x901 && t <= 0x903) || (t >= 0xA01 && t <= 0xA02);
}

} // namespace

const char* firmwareResultText(int32_t result) {
    switch (result) {
    case kFirmwareOk:
        return "OK";
    case kFirmwareOutdated:
        return "OUTDATED";
    case kFirmwareSafeBoot:
        return "SAFE BOOT";
    case kFirmwareInvalid:
        return "INVALID";
    default:
        return "UNKNOWN";
    }
}

bool sameVersion(uint32_t boardType, uint32_t f, uint32_t b) {
    if (equalityType(boardType))
        return f == b;
    const auto bits = [](uint32_t v, int low, int high) {
        return (v >> low) & ((1u << (high - low + 1)) - 1);
    };
    // The same fields sit at different places in the two words: file 0x00410203 matches board
    // 0x080C0401, with fields 3, 1, 1 and 1 in the order tested. The third field has 6 bits in the
    // file but 10 on the board, so a board value above 63 cannot match. Bit 30 of the file word
    // must be clear; bits 14, 15 and 31 are ignored.
    return bits(f, 0, 8) == bits(b, 18, 26) && bits(f, 9, 13) == bits(b, 27, 31) &&
           bits(f, 16, 21) == bits(b, 0, 9) && bits(f, 22, 29) == bits(b, 10, 17) &&
           bits(f, 30, 30) == 0;
}

// The result is 64 bits wide so that a version word with its top bit set, such as 0xFFFFFFFE,
// stays positive and cannot be taken for -2.
int64_t libraryLookup(const std::filesystem::path& file, uint32_t slotOption, uint32_t compat) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> header;
    if (!in || !readBlock(in, header, kLibraryHeaderSize))
        return -2;
    if (wordAt(header.data(), 0) != kLibraryHeaderSize ||
        std::memcmp(header.data() + 140, "ZARN", 4) != 0)
        return -3;
    const uint32_t format = wordAt(header.data(), 136);
    const uint32_t count = wordAt(header.data(), 144);
    std::vector<uint8_t> entry;
    if (format < kNewFormat) {
        // Entries of the older format are matched by slot option alone, so a request with a
        // compatibility word finds nothing here.
        if (compat != 0)
            return 0;
        for (uint32_t i = 0; i < count && readBlock(in, entry, kOldEntrySize); ++i) {
            if (wordAt(entry.data(), 12) == slotOption)
                return wordAt(entry.data(), 8);
        }
        return 0;
    }
    // One shared bit is enough: 6 accepts an entry with 2. A request of 0 accepts only an entry
    // with 0.
    const auto qualifies = [compat](const std::vector<uint8_t>& e) {
        const uint32_t c = wordAt(e.data(), 16);
        return (c & compat) != 0 || c == compat;
    };
    for (uint32_t i = 0; i < count && readBlock(in, entry, kNewEntrySize); ++i) {
        if (qualifies(entry) && wordAt(entry.data(), 12) == slotOption) {
            const uint32_t version = wordAt(entry.data(), 8);
            // An exact match with version 0 does not settle the search; it ends this pass and
            // leaves the answer to the looser one below.
            if (version != 0)
                return version;
            break;
        }
    }
    // The first pass may have run into the end of the file. Without clearing that state the seek
    // back to the first entry could fail.
    in.clear();
    if (!in.seekg(kLibraryHeaderSize))
        return 0;
    // The second pass accepts an entry sharing any slot option bit, so 3 accepts an entry with 2.
    // A slot option of 0 can never match here.
    for (uint32_t i = 0; i < count && readBlock(in, entry, kNewEntrySize); ++i) {
        if (qualifies(entry) && (wordAt(entry.data(), 12) & slotOption) != 0)
            return wordAt(entry.data(), 8);
    }
    return 0;
}

uint32_t imageLookup(const std::filesystem::path& file, uint32_t key, uint32_t optionWord,
                     uint32_t boardType, uint32_t* addonFlag) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> header;
    if (!in || !readBlock(in, header, kImageHeaderSize))
        return 0;
    const uint32_t count = wordAt(header.data(), 140);
    std::vector<uint8_t> record;
    uint32_t version = 0;
    for (uint32_t i = 0; i < count && readBlock(in, record, kImageRecordSize); ++i) {
        const uint32_t recordKey = wordAt(record.data(), 32);
        // Set before the filters, so skipped and unmatched records overwrite it too. With no
        // record read, the caller's value stays.
        if (addonFlag != nullptr)
            *addonFlag = recordKey >> 31;
        if (boardType == 0x1001 && (wordAt(record.data(), 40) & 1) != 0)
            continue;
        if (recordKey != key || wordAt(record.data(), 44) != optionWord)
            continue;
        version = wordAt(record.data(), 36);
        break;
    }
    return version;
}

int32_t checkFirmware(const RmSystemRow& row, const FirmwareQueries& q,
                      const std::filesystem::path& folder) {
    if (row.activeSlot == -1)
        return kFirmwareSafeBoot;
    if (row.slotValid == 0)
        return kFirmwareInvalid;
    const FamilyEntry family = findFamily(q, row.libraryId);
    // The option texts are asked with the system's own board type, so that the same image
    // record is picked as on the firmware page; the version rule goes by the family's type.
    const uint32_t mask1 = optionMask(q, row.boardType, 1);
    const std::filesystem::path library = firmwareFile(folder, family.baseName + ".fwl");
    const std::filesystem::path images = firmwareFile(folder, family.baseName + ".qxi");
    uint32_t addonFlag = 0;
    int64_t m = 0;
    if (row.activeSlot != 0)
        m = libraryLookup(library, row.slotOptionWord, row.baseOptionWord & mask1);
    else
        m = imageLookup(images, family.imageKey, row.baseOptionWord & mask1, family.familyType,
                        &addonFlag);
    // Nothing to compare with is "unknown", not "outdated". This must precede sameVersion, which
    // would take 0 or the low bits of a negative code for a version.
    if (m == 0 || m == -1 || m == -2)
        return kFirmwareUnknown;
    if (m == -3)
        return kFirmwareInvalid;
    if (!sameVersion(family.familyType, uint32_t(m), row.slotVersion))
        return kFirmwareOutdated;
    // The second image is checked only for slot 0 and while the flag is clear. Finding no such
    // image (0) leaves the result OK; only a differing version makes it outdated.
    if (row.activeSlot == 0 && addonFlag == 0) {
        const uint32_t mask0 = optionMask(q, row.boardType, 0);
        const uint32_t t = imageLookup(images, family.addonKey, row.addonOptionWord & mask0,
                                       family.familyType, nullptr);
        if (t != 0 && !sameVersion(family.familyType, t, row.addonVersion))
            return kFirmwareOutdated;
    }
    return kFirmwareOk;
}

} // namespace zarn::rmpage
