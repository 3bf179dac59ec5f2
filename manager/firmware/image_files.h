#pragma once
// The firmware files in the drivers folder, as the firmware pages read them: firmware
// libraries (".fwl", the alternative images of slots 1 and 2 of a board family) and image
// files (".qxi", default and add-on images). Layouts, the choice of a board's library, the
// lookups and the two ways a version word is shown. The pages never write these files; the
// generator of the simulated families' files builds them from the same layouts.

#include "standins/qxssm/qxssm.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::firmware {

// Four bytes "ZARN" in file (memory) order, read as a little-endian u32.
inline constexpr uint32_t kZarnMagic = 0x4E52415Au;

#pragma pack(push, 1)

struct FwlHeader {
    uint32_t HeaderSize; // 152
    char Description[128];
    uint32_t Reserved132;
    uint32_t Format; // 0x10201 packed versions; >= 0x20000 116-byte entries
    uint32_t Magic;  // kZarnMagic
    uint32_t EntryCount;
    uint32_t Reserved148;
};

struct FwlEntry80 {
    uint32_t Offset; // of the image bytes in the file
    uint32_t Size;
    uint32_t Version;
    uint32_t OptionMask;
    uint32_t Reserved16;
    char Name[60];
};

struct FwlEntry116 {
    uint32_t Offset;
    uint32_t Size;
    uint32_t Version;
    uint32_t OptionMask;
    uint32_t Compatibility; // the base-board option word the image is built for
    uint32_t Reserved20;
    char Name[92];
};

struct QxiHeader {
    uint32_t HeaderSize; // 144
    char Description[128];
    uint32_t Format;
    uint32_t Reserved136;
    uint32_t RecordCount;
};

struct QxiRecord {
    uint8_t Reserved0[32];
    uint32_t Key; // image or add-on key of the family; bit 31: no separate add-on image
    uint32_t Version;
    uint32_t Reserved40;
    uint32_t OptionWord; // the option word the image is built for
    uint32_t Offset;
    uint32_t Size;
};

#pragma pack(pop)

static_assert(sizeof(FwlHeader) == 152);
static_assert(offsetof(FwlHeader, Format) == 136);
static_assert(offsetof(FwlHeader, Magic) == 140);
static_assert(offsetof(FwlHeader, EntryCount) == 144);
static_assert(sizeof(FwlEntry80) == 80);
static_assert(offsetof(FwlEntry80, Name) == 20);
static_assert(sizeof(FwlEntry116) == 116);
static_assert(offsetof(FwlEntry116, Compatibility) == 16);
static_assert(offsetof(FwlEntry116, Name) == 24);
static_assert(sizeof(QxiHeader) == 144);
static_assert(offsetof(QxiHeader, Format) == 132);
static_assert(offsetof(QxiHeader, RecordCount) == 140);
static_assert(sizeof(QxiRecord) == 56);
static_assert(offsetof(QxiRecord, Key) == 32);
static_assert(offsetof(QxiRecord, OptionWord) == 44);

inline constexpr uint32_t kFwlHeaderSize = 152;
inline constexpr uint32_t kQxiHeaderSize = 144;
inline constexpr uint32_t kPackedVersionFormat = 0x10201;
inline constexpr uint32_t kWideEntryFormat = 0x20000;
inline constexpr uint32_t kQxiNoAddonImage = 0x80000000u;

inline bool usesWideEntries(uint32_t format) {
    return format >= kWideEntryFormat;
}
inline uint32_t entrySize(uint32_t format) {
    return usesWideEntries(format) ? 116 : 80;
}

// One library entry in memory: the library's format word and the entry in its file form.
struct ImageLibraryEntry {
    uint32_t Format = 0;
    std::array<uint8_t, sizeof(FwlEntry116)> Bytes{};

    bool wide() const { return usesWideEntries(Format); }
    uint32_t offset() const;
    uint32_t size() const;
    uint32_t version() const;
    uint32_t optionMask() const;
    uint32_t compatibility() const; // 0 for the 80-byte form
    std::string name() const;

    static ImageLibraryEntry from(const FwlEntry80& entry, uint32_t format);
    static ImageLibraryEntry from(const FwlEntry116& entry, uint32_t format);
};

// --- Files -------------------------------------------------------------------------------

enum class FileResult : int32_t { Ok = 0, CannotOpen = -1, CannotRead = -2, BadHeader = -3 };

// Opens a file read-only (a path in either form, resolved as Windows would); -1 on failure.
int openImageFile(const std::string& path);

// The library's header: CannotOpen, CannotRead, or BadHeader for a wrong size or magic.
FileResult ReadLibraryHeader(const std::string& path, FwlHeader& header);
// The header and every entry the header announces; a file that ends early ends the list
// (CannotRead when not one entry could be read of a nonzero count).
FileResult ReadLibraryEntries(const std::string& path, FwlHeader& header,
                              std::vector<ImageLibraryEntry>& entries);

struct QxiLookup {
    int32_t Result = 0; // 1 found, 0 no match, -1 cannot open, -2 cannot read the header
    uint32_t Version = 0;
    uint32_t Size = 0;
    uint32_t Offset = 0;
    bool NoAddonImage = false; // bit 31 of the matching record, else of the last record read
};
// The first record whose key and option word equal the given ones. Stops at end of file.
QxiLookup FindQxiRecord(const std::string& path, uint32_t key, uint32_t optionWord);

// The drivers folder and a file in it.
std::filesystem::path driversFolderPath();
std::string driverFilePath(const std::string& fileName);

// --- Choosing the library -----------------------------------------------------------------

struct LibraryName {
    std::string BaseName; // without extension
    uint32_t ImageKey = 0;
    uint32_t AddonKey = 0;
};

// A name that may stand in the drivers folder: no path separator, no "..", not empty.
bool isPlainFileName(std::string_view name);

// The board-family row for a library id (the low 16 bits of word 38 of the firmware
// record), through the acquisition API's QxGetFwlQxiInfo. Nothing when the API does not
// know the id or the row's base name is not a plain file name.
std::optional<LibraryName> FindLibraryName(QxGetFwlQxiInfoFn* getFwlQxiInfo, uint16_t libraryId);

// The fixed family libraries for board types the API does not name.
inline constexpr const char* kFirstFamilyLibrary = "QxFwlAstra";
inline constexpr const char* kFirstFamilySecondLibrary = "QxFwlAstra2";
inline constexpr const char* kSecondFamilyLibrary = "QxFwlBrava";
inline constexpr const char* kThirdFamilyLibrary = "QxFwlCelta";

// The ".fwl" file name of a system: by library id, else by the fixed families, else from the
// board name (up to the first blank or hyphen for several boards). Nothing when no plain
// file name results.
std::optional<std::string> ChooseLibraryFile(QxGetFwlQxiInfoFn* getFwlQxiInfo, uint16_t libraryId,
                                             uint32_t boardType, std::string_view boardName,
                                             uint32_t boardCount);

// --- Lookups -----------------------------------------------------------------------------

struct RecommendedImage {
    uint32_t Version = 0; // 0: none matches
    uint32_t Size = 0;
    uint32_t Offset = 0;
    int Index = -1; // of the entry in the list
};
// The alternative image the Firmware page recommends for an image's option word and the
// board's base-board option word.
RecommendedImage FindRecommendedImage(const std::vector<ImageLibraryEntry>& entries,
                                      uint32_t optionMask, uint32_t compatibility);

// The option texts of a board type's image options (kind 1) through QxGetOptionText.
struct OptionTexts {
    uint32_t Mask = 0;                 // the bits the board type names
    std::array<std::string, 32> Texts; // "??" or empty where a bit has no option
};

// One choice of the oMniva page's image lists.
struct LibraryListItem {
    std::string Text;
    size_t Stored = 0; // index into LibraryListing::Stored
};
struct LibraryListing {
    std::vector<ImageLibraryEntry> Stored;
    std::vector<LibraryListItem> Items;
};
// The items of a library for a board. 80-byte entries: one item per entry. 116-byte
// entries: only entries built for the board's option word (both masked with
// `hardwareOptionMask`); none of the option bits: skipped; one bit: an item with the entry's
// name after the earlier one-bit items (an entry for a bit already listed takes that item
// over); several bits: one item per named option, appended.
LibraryListing ListLibraryEntries(const std::vector<ImageLibraryEntry>& entries,
                                  uint32_t baseBoardOptions, uint32_t hardwareOptionMask,
                                  const OptionTexts& imageOptions);

// The option word a chosen entry is written with: its mask, except for a 116-byte entry of
// several named options, where it is the bit whose text is the image name (ignoring case),
// or 0.
uint32_t OptionWordForImage(const ImageLibraryEntry& entry, std::string_view imageName,
                            const OptionTexts& imageOptions);

int optionBitCount(uint32_t mask);

// --- Version words -----------------------------------------------------------------------

// "%d.%d.%d.%d" of bits 27-30, 18-25, 10-17 and 0-7; words of the packed format are
// rearranged first; `prefix` puts "Version: " before.
std::string FormatImageVersion(uint32_t version, bool packed, bool prefix);
// "%2d.%02d.%02d.%03d" of bits 27-31, 18-26, 10-17 and 0-9; a zero word is "00.00.00.00"
// for installed images and "UNKNOWN" for recommended ones.
std::string FormatFirmwareVersion(uint32_t version, bool recommended = false);
// The word of the packed format in the ordinary bit order.
uint32_t unpackVersion(uint32_t packed);
// The inverse, for writers of packed libraries.
uint32_t packVersion(uint32_t version);

} // namespace zarn::firmware
