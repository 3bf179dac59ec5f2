#pragma once
// The "FW Status" of a listed system: whether the image its board runs matches what the
// installed firmware files (".fwl" libraries and ".qxi" image files in the drivers folder)
// describe for it.

#include "manager/qxoptionsrm/rm_rows.h"

#include <cstdint>
#include <filesystem>
#include <functional>

struct QXOPTIONTEXT;
struct QXFWLQXIINFOSIZE;

namespace zarn::rmpage {

enum FirmwareResult : int32_t {
    kFirmwareOk = 1,
    kFirmwareOutdated = -1,
    kFirmwareUnknown = -2,
    kFirmwareSafeBoot = -3,
    kFirmwareInvalid = -4,
};

// "OK", "OUTDATED", "UNKNOWN", "SAFE BOOT", "INVALID".
const char* firmwareResultText(int32_t result);

// The two API queries the check makes; either may be missing.
struct FirmwareQueries {
    std::function<int32_t(void* entries, QXFWLQXIINFOSIZE* size)> fwlQxiInfo;
    std::function<int32_t(uint32_t boardType, int32_t kind, QXOPTIONTEXT* option)> optionText;
};

// The result for one row (emulated and remote systems are not asked: they show "N/A").
int32_t checkFirmware(const RmSystemRow& row, const FirmwareQueries& queries,
                      const std::filesystem::path& driversFolder);

// Version of the library entry for a slot option word and a compatibility word: 0 none,
// -2 the file cannot be opened or its header read, -3 a header of the wrong size or magic.
int64_t libraryLookup(const std::filesystem::path& file, uint32_t slotOptionWord,
                      uint32_t compatibility);

// Version of the first image record of `key` and `optionWord` (0: none or no file). With
// `addonFlag`, bit 31 of the key of the matching record (or of the last record read).
uint32_t imageLookup(const std::filesystem::path& file, uint32_t key, uint32_t optionWord,
                     uint32_t boardType, uint32_t* addonFlag);

// Whether a file's version word and a board's describe the same version for the board type.
bool sameVersion(uint32_t boardType, uint32_t fileWord, uint32_t boardWord);

} // namespace zarn::rmpage
