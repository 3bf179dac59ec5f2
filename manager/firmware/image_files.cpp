/*
 * Reads firmware image files in two layouts, the ".fwl" library with its entry table and the
 * ".qxi" with its keyed records, and works out which image suits a board. The usual path is to
 * choose a library file name, read its entries into memory, then either pick one recommended entry
 * or turn the entries into a list for the user. Entries keep the raw bytes of the file, and fields
 * are decoded from them on access. The last functions convert versions between two bit layouts and
 * format them as text. Nothing here keeps state between calls, and files are opened read-only and
 * closed again before each lookup returns.
 */
#include "manager/firmware/image_files.h"

#include "platform/paths/paths.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace zarn::firmware {
namespace {

// Copies the value out instead of casting the pointer, because a field inside a byte buffer has no
// guaranteed alignment. Bytes are taken in the machine's own order, and the caller must keep
// offset plus size inside the buffer.
template <typename T> T load(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

// A name may fill its field completely and then has no terminating zero, so the scan is bounded by
// the width.
std::string fieldText(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}

// Reads exactly `bytes` unless the file ends: answers what was read, -1 on an error.
ssize_t readFully(int fd, void* data, size_t bytes) {
    // read() may deliver fewer bytes than asked, so the loop goes on until the count is full or
    // the file ends. Callers compare the answer with the full size, which catches both a short
    // file and an error.
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = ::read(fd, static_cast<uint8_t*>(data) + done, bytes - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// Owns a descriptor for one scope, so that every early return closes the file. A negative value
// means the open failed and is left alone.
class FileCloser {
public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

bool inRange(uint32_t type, uint32_t low, uint32_t high) {
    return type >= low && type <= high;
}

} // namespace

uint32_t ImageLibraryEntry::offset() const {
    return load<uint32_t>(Bytes.data(), 0);
}
uint32_t ImageLibraryEntry::size() const {
    return load<uint32_t>(Bytes.data(), 4);
}
uint32_t ImageLibraryEntry::version() const {
    return load<uint32_t>(Bytes.data(), 8);
}
uint32_t ImageLibraryEntry::optionMask() const {
    return load<uint32_t>(Bytes.data(), 12);
}
// The narrow entry has no such field and answers 0; FindRecommendedImage relies on this when it
// finds nothing for a nonzero request in a narrow library.
uint32_t ImageLibraryEntry::compatibility() const {
    return wide() ? load<uint32_t>(Bytes.data(), 16) : 0;
}
// The name is the last field of both layouts: 24 + 92 = 116 bytes in the wide one, 20 + 60 = 80 in
// the narrow one.
std::string ImageLibraryEntry::name() const {
    if (wide())
        return fieldText(reinterpret_cast<const char*>(Bytes.data()) + 24, 92);
    return fieldText(reinterpret_cast<const char*>(Bytes.data()) + 20, 60);
}

// The format is stored as given, not derived from the struct, so the caller must pass one that
// belongs to the narrow layout.
ImageLibraryEntry ImageLibraryEntry::from(const FwlEntry80& entry, uint32_t format) {
    ImageLibraryEntry e;
    e.Format = format;
    std::memcpy(e.Bytes.data(), &entry, sizeof(entry));
    return e;
}

ImageLibraryEntry ImageLibraryEntry::from(const FwlEntry116& entry, uint32_t format) {
    ImageLibraryEntry e;
    e.Format = format;
    std::memcpy(e.Bytes.data(), &entry, sizeof(entry));
    return e;
}

// Answers -1 when the path cannot be resolved, does not exist or cannot be opened. Otherwise the
// caller owns the descriptor and must close it.
int openImageFile(const std::string& path) {
    zarn::paths::Resolved resolved;
    if (zarn::paths::resolve(path, resolved) != zarn::paths::Error::Success || !resolved.exists)
        return -1;
    return ::open(resolved.path.c_str(), O_RDONLY | O_CLOEXEC);
}

// On BadHeader the header argument has already been overwritten with what the file held.
FileResult ReadLibraryHeader(const std::string& path, FwlHeader& header) {
    FileCloser file(openImageFile(path));
    if (file.get() < 0)
        return FileResult::CannotOpen;
    if (readFully(file.get(), &header, sizeof(header)) != ssize_t(sizeof(header)))
        return FileResult::CannotRead;
    if (header.HeaderSize != kFwlHeaderSize || header.Magic != kZarnMagic)
        return FileResult::BadHeader;
    return FileResult::Ok;
}

FileResult ReadLibraryEntries(const std::string& path, FwlHeader& header,
                              std::vector<ImageLibraryEntry>& entries) {
    entries.clear();
    FileCloser file(openImageFile(path));
    if (file.get() < 0)
        return FileResult::CannotOpen;
    if (readFully(file.get(), &header, sizeof(header)) != ssize_t(sizeof(header)))
        return FileResult::CannotRead;
    if (header.HeaderSize != kFwlHeaderSize || header.Magic != kZarnMagic)
        return FileResult::BadHeader;
    // One format in the header sets the width of every entry, which is why later code may judge a
    // whole list by its first entry.
    const uint32_t width = entrySize(header.Format);
    for (uint32_t i = 0; i < header.EntryCount; ++i) {
        ImageLibraryEntry entry;
        entry.Format = header.Format;
        if (readFully(file.get(), entry.Bytes.data(), width) != ssize_t(width))
            break; // the file ends before the count it announced
        entries.push_back(entry);
    }
    // A truncated file still counts as Ok if at least one whole entry was read; a partial last
    // entry is dropped. An announced count of 0 is Ok with an empty list.
    if (entries.empty() && header.EntryCount != 0)
        return FileResult::CannotRead;
    return FileResult::Ok;
}

// Result is -1 if the file cannot be opened, -2 if the header cannot be read or skipped, and 1 on
// a match. Both key and option word must be equal, and the first such record wins.
QxiLookup FindQxiRecord(const std::string& path, uint32_t key, uint32_t optionWord) {
    QxiLookup lookup;
    FileCloser file(openImageFile(path));
    if (file.get() < 0) {
        lookup.Result = -1;
        return lookup;
    }
    QxiHeader header{};
    if (readFully(file.get(), &header, sizeof(header)) != ssize_t(sizeof(header))) {
        lookup.Result = -2;
        return lookup;
    }
    // A header longer than the known struct is skipped by its own stated size, so the records are
    // read from the right place. Otherwise the read position already stands behind the header.
    if (header.HeaderSize > sizeof(header) &&
        ::lseek(file.get(), off_t(header.HeaderSize), SEEK_SET) < 0) {
        lookup.Result = -2;
        return lookup;
    }
    for (uint32_t i = 0; i < header.RecordCount; ++i) {
        QxiRecord record{};
        if (readFully(file.get(), &record, sizeof(record)) != ssize_t(sizeof(record)))
            break; // end of file
        // Set before the comparison, so after a match it describes the matching record, and after
        // a miss the last record read.
        lookup.NoAddonImage = (record.Key & kQxiNoAddonImage) != 0;
        if (record.Key == key && record.OptionWord == optionWord) {
            lookup.Result = 1;
            lookup.Version = record.Version;
            lookup.Size = record.Size;
            lookup.Offset = record.Offset;
            return lookup;
        }
    }
    return lookup;
}

std::filesystem::path driversFolderPath() {
    return zarn::paths::driversFolder();
}

std::string driverFilePath(const std::string& fileName) {
    return (driversFolderPath() / fileName).string();
}

// Joining a folder with an absolute path drops the folder, and ".." would climb out of it, so
// separators, colons and any ".." are refused, even inside a name such as "a..b".
bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos)
        return false;
    return name.find_first_of("/\\:") == std::string_view::npos;
}

std::optional<LibraryName> FindLibraryName(QxGetFwlQxiInfoFn* getFwlQxiInfo, uint16_t libraryId) {
    if (getFwlQxiInfo == nullptr)
        return std::nullopt;
    QXFWLQXIINFOSIZE request{};
    request.Size = 0;
    request.LibraryId = libraryId;
    // The first call passes no buffer and only asks for the size in bytes; the second fetches the
    // rows. An answer smaller than one row counts as no table.
    if (getFwlQxiInfo(nullptr, &request) < 0 || request.Size < sizeof(QXBOARDFAMILYENTRY))
        return std::nullopt;
    const size_t count = request.Size / sizeof(QXBOARDFAMILYENTRY);
    std::vector<QXBOARDFAMILYENTRY> rows(count);
    request.Size = uint32_t(count * sizeof(QXBOARDFAMILYENTRY));
    if (getFwlQxiInfo(rows.data(), &request) < 0)
        return std::nullopt;
    for (const QXBOARDFAMILYENTRY& row : rows) {
        if (row.BoardType != libraryId)
            continue;
        LibraryName name;
        name.BaseName = fieldText(row.FirmwareLibrary, sizeof(row.FirmwareLibrary));
        name.ImageKey = row.FirstImageId;
        name.AddonKey = row.SecondImageId;
        // An unusable name in the matching row ends the search, and ChooseLibraryFile then goes on
        // to its fixed type ranges.
        if (!isPlainFileName(name.BaseName))
            return std::nullopt;
        return name;
    }
    return std::nullopt;
}

// The order matters: the library table comes first, then the fixed type ranges, and the board name
// only when neither decides.
std::optional<std::string> ChooseLibraryFile(QxGetFwlQxiInfoFn* getFwlQxiInfo, uint16_t libraryId,
                                             uint32_t boardType, std::string_view boardName,
                                             uint32_t boardCount) {
    if (auto known = FindLibraryName(getFwlQxiInfo, libraryId))
        return known->BaseName + ".fwl";
    if (inRange(boardType, 64, 222) || inRange(boardType, 8256, 8414))
        return std::string(libraryId == 1026 ? kFirstFamilySecondLibrary : kFirstFamilyLibrary) +
               ".fwl";
    if (inRange(boardType, 256, 258) || inRange(boardType, 8448, 8451) || boardType == 9350 ||
        boardType == 9352)
        return std::string(kSecondFamilyLibrary) + ".fwl";
    if (boardType == 1024 || inRange(boardType, 1153, 1158))
        return std::string(kThirdFamilyLibrary) + ".fwl";
    std::string base(boardName);
    // With several boards the name is cut at the first space or hyphen, so "AB12-4 x" gives
    // "AB12.fwl". A name that starts with one of these becomes empty and is refused below.
    if (boardCount > 1)
        base = base.substr(0, base.find_first_of(" -"));
    if (!isPlainFileName(base))
        return std::nullopt;
    return base + ".fwl";
}

RecommendedImage FindRecommendedImage(const std::vector<ImageLibraryEntry>& entries,
                                      uint32_t optionMask, uint32_t compatibility) {
    auto answer = [&](size_t i) {
        RecommendedImage r;
        r.Version = entries[i].version();
        r.Size = entries[i].size();
        r.Offset = entries[i].offset();
        r.Index = int(i);
        return r;
    };
    if (entries.empty())
        return {};
    if (entries.front().wide()) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const ImageLibraryEntry& e = entries[i];
            if (e.compatibility() == compatibility && e.optionMask() == optionMask) {
                // An exact match with version 0 is not taken here; the search falls through to the
                // looser pass. For mask 2, an entry with mask 6 that stands earlier in the list
                // then wins. That pass does not test the version, so it can also return the
                // version 0 entry itself.
                if (e.version() != 0)
                    return answer(i);
                break;
            }
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            const ImageLibraryEntry& e = entries[i];
            if (e.compatibility() == compatibility && (e.optionMask() & optionMask) != 0)
                return answer(i);
        }
        return {};
    }
    if (compatibility != 0)
        return {};
    // Narrow entries must match the whole option mask; there is no second pass on overlapping
    // bits.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].optionMask() == optionMask)
            return answer(i);
    return {};
}

int optionBitCount(uint32_t mask) {
    return std::popcount(mask);
}

namespace {
bool namedOption(const OptionTexts& options, int bit) {
    const std::string& text = options.Texts[size_t(bit)];
    return (options.Mask & (1u << bit)) != 0 && !text.empty() && text != "??";
}
} // namespace

// Items refer to Stored by index, not by pointer, so they stay valid while Stored grows.
LibraryListing ListLibraryEntries(const std::vector<ImageLibraryEntry>& entries,
                                  uint32_t baseBoardOptions, uint32_t hardwareOptionMask,
                                  const OptionTexts& imageOptions) {
    LibraryListing listing;
    size_t singleItems = 0; // the one-option items stand before the others
    for (const ImageLibraryEntry& entry : entries) {
        if (!entry.wide()) {
            listing.Stored.push_back(entry);
            listing.Items.push_back({entry.name(), listing.Stored.size() - 1});
            continue;
        }
        // Only the bits in hardwareOptionMask are compared. With mask 0x0C and board options 0x05,
        // an entry of 0x06 stays (both give 0x04) and one of 0x08 is dropped.
        if ((entry.compatibility() & hardwareOptionMask) != (baseBoardOptions & hardwareOptionMask))
            continue;
        const uint32_t mask = entry.optionMask();
        const int bits = optionBitCount(mask);
        if (bits == 0)
            continue;
        listing.Stored.push_back(entry);
        const size_t stored = listing.Stored.size() - 1;
        if (bits == 1) {
            // A newer image for an option already stored takes over the item of its name.
            const bool shared = std::any_of(
                listing.Stored.begin(), listing.Stored.end() - 1,
                [mask](const ImageLibraryEntry& e) { return (e.optionMask() & mask) != 0; });
            if (shared) {
                auto sameName = std::find_if(
                    listing.Items.begin(), listing.Items.end(),
                    [&](const LibraryListItem& item) { return item.Text == entry.name(); });
                if (sameName != listing.Items.end()) {
                    // Being later in the list is what counts; versions are not compared. The
                    // replaced entry stays in Stored, because removing it would shift the indexes
                    // of other items.
                    sameName->Stored = stored;
                    continue;
                }
            }
            listing.Items.insert(listing.Items.begin() + ptrdiff_t(singleItems),
                                 {entry.name(), stored});
            ++singleItems;
            continue;
        }
        // Each named option becomes its own item, all pointing to the same stored entry. Mask 6
        // gives up to two items, for bits 1 and 2.
        for (int bit = 0; bit < 32; ++bit)
            if ((mask & (1u << bit)) != 0 && namedOption(imageOptions, bit))
                listing.Items.push_back({imageOptions.Texts[size_t(bit)], stored});
    }
    return listing;
}

// Turns a list item's text back into the single option bit it stood for: with mask 6 and the text
// of bit 2, the answer is 4. Case is ignored, the lowest matching bit wins, and 0 means no option
// has that text.
uint32_t OptionWordForImage(const ImageLibraryEntry& entry, std::string_view imageName,
                            const OptionTexts& imageOptions) {
    const uint32_t mask = entry.optionMask();
    if (!entry.wide() || optionBitCount(mask) <= 1)
        return mask;
    const std::string name(imageName);
    for (int bit = 0; bit < 32; ++bit)
        if ((mask & (1u << bit)) != 0 && namedOption(imageOptions, bit) &&
            strcasecmp(imageOptions.Texts[size_t(bit)].c_str(), name.c_str()) == 0)
            return 1u << bit;
    return 0;
}

// Moves bits 16-21 to 0-5, bits 22-29 to 10-17 and bits 0-13 to 18-31. For example, 0x01050403
// unpacks to the number that FormatImageVersion shows as 2.3.4.5.
uint32_t unpackVersion(uint32_t packed) {
    return ((packed >> 16) & 0x3Fu) | (((packed >> 22) & 0xFFu) << 10) | ((packed & 0x3FFFu) << 18);
}

// The packed form has only six bits for the last field, so bits 6-9 of the version are lost: a
// last field of 64 comes back as 0 after unpackVersion.
uint32_t packVersion(uint32_t version) {
    return ((version & 0x3Fu) << 16) | (((version >> 10) & 0xFFu) << 22) |
           ((version >> 18) & 0x3FFFu);
}

std::string FormatImageVersion(uint32_t version, bool packed, bool prefix) {
    const uint32_t v = packed ? unpackVersion(version) : version;
    char text[64];
    std::snprintf(text, sizeof(text), "%s%u.%u.%u.%u", prefix ? "Version: " : "", (v >> 27) & 0xFu,
                  (v >> 18) & 0xFFu, (v >> 10) & 0xFFu, v & 0xFFu);
    return text;
}

std::string FormatFirmwareVersion(uint32_t version, bool recommended) {
    if (version == 0)
        return recommended ? "UNKNOWN" : "00.00.00.00";
    char text[48];
    std::snprintf(text, sizeof(text), "%2u.%02u.%02u.%03u", (version >> 27) & 0x1Fu,
                  (version >> 18) & 0x1FFu, (version >> 10) & 0xFFu, version & 0x3FFu);
    return text;
}

} // namespace zarn::firmware
