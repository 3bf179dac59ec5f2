#pragma once
// One row of the "Firmware" page: a system of the updatable board types, the firmware its
// board runs in its current slot and what the installed firmware files recommend for that
// slot, built from the resource manager's state record, the acquisition API's family table
// and option masks, and the ".fwl" / ".qxi" files in the drivers folder.
//
// The recommendation and the update use one slot, the one the board runs now: its image is
// looked up in that slot's file (the library for slots 1 and 2, the default-image file for
// slot 0), and the update writes that image into that same slot and then boots from it.

#include "manager/firmware/fpga_progress_dlg.h"
#include "middle/qxrmproto/system_state.h"
#include "standins/qxssm/qxssm.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn::fwpage {

struct FirmwareRow {
    uint32_t lookupHandle = 0;
    uint32_t boardType = 0;
    std::string boardName;
    uint32_t bootSlot = 0; // the slot the board runs now (0 when unknown), written by an update
    uint32_t recommendedVersion = 0; // 0: none found
    uint32_t optionWord = 0;
    bool needsUpdate = false;
    uint32_t recommendedAddonVersion = 0; // 0: none found or not looked up
    uint32_t addonOptionWord = 0;
    bool addonNeedsUpdate = false;
    uint32_t imageSize = 0; // of the recommended image in its file
    uint32_t imageOffset = 0;
    std::string libraryBaseName;
    uint32_t imageKey = 0;
    uint32_t addonImageKey = 0;
    bool installedImageValid = true;
    bool unknownSlot = false; // the board reported no current slot
    uint32_t libraryFormat = 0;
    std::string imageName;
    uint32_t installedVersion = 0; // of the boot slot
    uint32_t installedAddonVersion = 0;
    std::string currentText;     // "Current FW Version"
    std::string recommendedText; // "Recommended FW Version"
};

// The board types whose firmware the page updates.
bool isFirmwareBoardType(uint32_t boardType);

// The acquisition-API queries a row needs; either may be missing.
struct FirmwareQueries {
    QxGetOptionTextFn* optionText = nullptr;
    QxGetFwlQxiInfoFn* fwlQxiInfo = nullptr;
};

struct RowBuild {
    std::optional<FirmwareRow> row;    // none for another board type or when the build ends
    std::vector<std::string> statuses; // status texts in the order they are shown
    bool endsBuild = false;            // no family entry: the list build stops here
};

// The row of one system's state.
RowBuild BuildFirmwareRow(const QXSYSTEMSTATE& state, const FirmwareQueries& queries);

// What the progress dialog takes of a row.
zarn::firmware::FirmwareUpdateRow updateRowOf(const FirmwareRow& row);

} // namespace zarn::fwpage
