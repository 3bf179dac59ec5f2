/*
 * Compares the firmware a board reports with what the installed files offer for it.
 * BuildFirmwareRow settles the slot first, because the version word, the option word, the file and
 * the signature flag all depend on it. It then finds the library family and searches one of two
 * file kinds; both searches answer with the same Lookup, so the code after them need not know
 * which file was read. Failed searches become status texts beside the row, while a missing family
 * ends the build without a row. updateRowOf finally hands the row's update data to the progress
 * dialog.
 */
#include "manager/qxoptionsfirmware/firmware_rows.h"

#include "manager/firmware/image_files.h"
#include "manager/firmware/page_systems.h"
#include "manager/qxoptionsfirmware/firmware_resources.h"

#include <cstring>

namespace zarn::fwpage {
namespace {

using namespace zarn::firmware;

// Words of the firmware-information block (acquisition-API parameter 48).
constexpr size_t kAddonOptionsWord = 1;
constexpr size_t kBaseOptionsWord = 2;
// The slot is added to the index: for slot 2 the options are in word 3 + 2 = 5 and the version in
// word 19 + 2 = 21.
constexpr size_t kSlotOptionWord = 3;    // + slot
constexpr size_t kSlotVersionWord = 19;  // + slot
constexpr size_t kAddonVersionWord = 27; // of add-on image 0
constexpr size_t kDeviceIdentifierWord = 38;
// Signed like the slot it is compared with, which can be -1.
constexpr int32_t kSlotCount = 3;

constexpr uint8_t kBasePart = 1;
constexpr uint8_t kAddonPart = 0;

// The lookup outcomes shared by both file kinds.
constexpr int kFound = 1;
// These two values share one int with the FileResult failure codes, so none of those codes may be
// 0 or 1, or a failed read would be confused with a search answer.
constexpr int kNotFound = 0;

// Words are addressed by byte offset, so word 38 starts at byte 152. memcpy avoids any alignment
// demand on the block. The index is not checked here; callers must keep it inside the block.
uint32_t firmwareWord(const QXSYSTEMSTATE& state, size_t word) {
    uint32_t value = 0;
    std::memcpy(&value, state.FirmwareInfo + 4 * word, sizeof value);
    return value;
}

// The status text of a lookup that found nothing usable.
std::string lookupFailureText(int result, const std::string& file, bool defaultImageFile) {
    switch (result) {
    case int(FileResult::CannotOpen):
        return pageText(IDS_FILE_MISSING, file);
    case int(FileResult::CannotRead):
        return pageText(IDS_FILE_UNREADABLE, file);
    case int(FileResult::BadHeader):
        return pageText(IDS_BAD_FILE);
    default:
        // Covers kNotFound and any code not named above. The hint is added for the default-image
        // file alone.
        return pageText(IDS_IMAGE_NOT_FOUND) + (defaultImageFile ? kUpdateDriverHint : "");
    }
}

struct Lookup {
    int result = kNotFound; // kFound, kNotFound, or a FileResult code
    uint32_t version = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    bool noAddonImage = false;
};

// Writes into the row as it goes: the library format is set as soon as the file reads well, even
// if no entry then matches, but the image name only on a match.
Lookup lookupInLibrary(FirmwareRow& row, const std::string& file, uint32_t optionWord,
                       uint32_t compatibility) {
    FwlHeader header{};
    std::vector<ImageLibraryEntry> entries;
    const FileResult read = ReadLibraryEntries(driverFilePath(file), header, entries);
    if (read != FileResult::Ok)
        return {int(read)};
    row.libraryFormat = header.Format;
    const RecommendedImage image = FindRecommendedImage(entries, optionWord, compatibility);
    // Version 0 means no usable entry, so this must be tested before Index is used as a subscript.
    if (image.Version == 0)
        return {};
    row.imageName = entries[size_t(image.Index)].name();
    return {kFound, image.Version, image.Size, image.Offset};
}

// Other results pass through unchanged, so lookupFailureText can still tell an unreadable file
// from a missing record.
Lookup lookupInImageFile(const std::string& file, uint32_t key, uint32_t optionWord) {
    const QxiLookup found = FindQxiRecord(driverFilePath(file), key, optionWord);
    // A record without a version recommends nothing, as a library entry without one does.
    const int result = found.Result == 1 && found.Version == 0 ? kNotFound : found.Result;
    return {result, found.Version, found.Size, found.Offset, found.NoAddonImage};
}

} // namespace

// Both ends of each range belong to it: 0x7C4 is accepted, 0x700 and 0x7C5 are not.
bool isFirmwareBoardType(uint32_t t) {
    return (t >= 0x600 && t <= 0x601) || (t >= 0x701 && t <= 0x7C4) || (t >= 0x901 && t <= 0x903) ||
           (t >= 0xA01 && t <= 0xA02);
}

// Has three outcomes: an empty build for other board types, a status with endsBuild set when the
// family is unknown, and otherwise a row, possibly with statuses about failed searches.
RowBuild BuildFirmwareRow(const QXSYSTEMSTATE& state, const FirmwareQueries& queries) {
    RowBuild build;
    if (!isFirmwareBoardType(state.BoardType))
        return build;
    FirmwareRow row;
    row.lookupHandle = state.LookupHandle;
    row.boardType = state.BoardType;
    // strnlen stops at the array's end, so a name that fills the array without a terminator is
    // still read correctly.
    row.boardName = std::string(state.BoardName, strnlen(state.BoardName, sizeof state.BoardName));

    // The slot the board runs now. A board without a usable image reports none (-1); any
    // other answer outside the slots is treated alike rather than read past the slot words.
    int32_t slot = (state.CapsSupported & 0xFF) != 0 ? int32_t(state.Param81) : 0;
    if (slot < 0 || slot >= kSlotCount) {
        row.unknownSlot = true;
        slot = 0;
    }
    // From here on the slot is 0 to 2. An unknown slot has become 0, which leads to the default
    // image as the repair.
    row.bootSlot = uint32_t(slot);
    row.installedVersion = firmwareWord(state, kSlotVersionWord + size_t(slot));
    row.installedAddonVersion = firmwareWord(state, kAddonVersionWord);
    row.currentText = FormatFirmwareVersion(row.installedVersion);
    if (row.installedAddonVersion != 0)
        row.currentText += " /" + FormatFirmwareVersion(row.installedAddonVersion);

    // Only the low 16 bits identify the family: 0x12340136 gives 0x0136.
    const uint16_t libraryId = uint16_t(firmwareWord(state, kDeviceIdentifierWord) & 0xFFFF);
    const auto library = FindLibraryName(queries.fwlQxiInfo, libraryId);
    if (!library) {
        build.statuses.push_back(pageText(IDS_NO_LIBRARY_INFO));
        build.endsBuild = true;
        return build;
    }
    row.libraryBaseName = library->BaseName;
    row.imageKey = library->ImageKey;
    row.addonImageKey = library->AddonKey;

    const uint32_t baseOptions = firmwareWord(state, kBaseOptionsWord);
    const uint32_t mask1 = readHardwareOptionMask(queries.optionText, state.BoardType, kBasePart);
    const bool defaultImage = slot == 0;
    const std::string file = library->BaseName + (defaultImage ? ".qxi" : ".fwl");
    Lookup lookup;
    if (defaultImage) {
        // The mask drops option bits that do not count for the search: options 0x1B with mask 0x0F
        // give 0x0B.
        row.optionWord = baseOptions & mask1;
        lookup = lookupInImageFile(file, library->ImageKey, row.optionWord);
    } else {
        // A library slot has its own option word, used unmasked; the base options serve as the
        // compatibility value instead.
        row.optionWord = firmwareWord(state, kSlotOptionWord + size_t(slot));
        lookup = lookupInLibrary(row, file, row.optionWord, baseOptions);
    }
    if (lookup.result == kFound) {
        row.recommendedVersion = lookup.version;
        row.imageSize = lookup.size;
        row.imageOffset = lookup.offset;
        // Any difference counts, so an older recommended version also asks for an update.
        row.needsUpdate = lookup.version != row.installedVersion;
    } else {
        build.statuses.push_back(lookupFailureText(lookup.result, file, defaultImage));
    }

    // With nothing to recommend, an invalid installed signature still sets needsUpdate, so that
    // flag alone does not prove that an image was found.
    if (row.recommendedVersion == 0) {
        row.recommendedText = FormatFirmwareVersion(0, true);
        if (state.ImageSignatureValid[slot] == 0) {
            row.installedImageValid = false;
            row.needsUpdate = true;
        }
    } else {
        row.recommendedText = FormatFirmwareVersion(row.recommendedVersion);
    }

    if (defaultImage && row.recommendedVersion != 0 && !lookup.noAddonImage) {
        const uint32_t mask0 =
            readHardwareOptionMask(queries.optionText, state.BoardType, kAddonPart);
        row.addonOptionWord = firmwareWord(state, kAddonOptionsWord) & mask0;
        const Lookup addon = lookupInImageFile(file, library->AddonKey, row.addonOptionWord);
        if (addon.result == kFound) {
            row.recommendedAddonVersion = addon.version;
            row.addonNeedsUpdate =
                !(addon.version == row.installedAddonVersion && row.installedAddonVersion != 0);
        } else {
            // A failed add-on search only adds a status; the base recommendation found above stays
            // in the row.
            build.statuses.push_back(lookupFailureText(addon.result, file, true));
        }
        row.recommendedText += " /" + FormatFirmwareVersion(row.recommendedAddonVersion, true);
    }
    build.row = std::move(row);
    return build;
}

// A field added to FirmwareRow reaches the progress dialog only if it is copied here. Display
// texts, unknownSlot and installedImageValid stay behind.
zarn::firmware::FirmwareUpdateRow updateRowOf(const FirmwareRow& row) {
    zarn::firmware::FirmwareUpdateRow update;
    update.systemHandle = row.lookupHandle;
    update.boardType = row.boardType;
    update.bootSlot = row.bootSlot;
    update.recommendedVersion = row.recommendedVersion;
    update.optionWord = row.optionWord;
    update.needsUpdate = row.needsUpdate;
    update.recommendedAddonVersion = row.recommendedAddonVersion;
    update.addonOptionWord = row.addonOptionWord;
    update.addonNeedsUpdate = row.addonNeedsUpdate;
    update.imageSize = row.imageSize;
    update.imageOffset = row.imageOffset;
    update.libraryBaseName = row.libraryBaseName;
    update.imageKey = row.imageKey;
    update.addonKey = row.addonImageKey;
    update.libraryFormat = row.libraryFormat;
    update.imageName = row.imageName;
    update.installedVersion = row.installedVersion;
    update.installedAddonVersion = row.installedAddonVersion;
    return update;
}

} // namespace zarn::fwpage
