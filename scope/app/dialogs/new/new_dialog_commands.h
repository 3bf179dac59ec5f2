#pragma once
// The commands that open the "New" dialog, each with the kinds and tabs it asks for. The main
// frame, the system document and the info view bind their command ids to
// VTRunNewDialogCommand; a second command while the dialog is open does nothing.

#include "platform/ui/win_types.h"

#include <cstdint>

class VTSystem;

struct VTNewDialogCommand {
    UINT id;
    uint32_t kinds;
    uint32_t pages;
    bool needsActiveSystem;
    bool stopsCapture; // the info view's callers stop a running continuous capture
};

inline constexpr VTNewDialogCommand kNewDialogCommands[] = {
    {32915, 0x01, 0x1F, false, false}, // "New Channel, Display"
    {32970, 0x01, 0x01, true, false},  // "&Math ..."
    {32991, 0x51, 0x01, true, false},  // "Math, Averaging, SubChannel"
    {32992, 0x10, 0x01, false, false}, // "&SubChannel..."
    {32993, 0x40, 0x01, false, false}, // "&Averaged channel ..."
    {32971, 0x01, 0x08, false, false}, // "&FFT..."
    {32973, 0x01, 0x10, false, false}, // "&Extended Math..."
    {32972, 0x01, 0x02, false, false}, // "A&utoSave play back ..."
    {33138, 0x01, 0x40, false, false}, // "S&plitFile play back ..."
    {32923, 0x01, 0x01, false, false}, // "&New math channel..." (the system document)
    {33019, 0x01, 0x04, false, true},  // "&Waveform Parameters ..."
};

const VTNewDialogCommand* VTFindNewDialogCommand(UINT id);
// Runs the dialog for command `id`; false when the command is not one of the table's, needs
// an active system that is not there, or another dialog is open.
bool VTRunNewDialogCommand(UINT id);
// Whether command `id` is enabled (the ones that need an active system).
bool VTNewDialogCommandEnabled(UINT id);
