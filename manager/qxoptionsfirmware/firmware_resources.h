#pragma once
// The resources of the "Firmware" page library: the page's dialog, the image-choice dialog
// and the page's strings.

#include "platform/ui/core/messages.h"

#include <string>

inline constexpr UINT IDD_FIRMWARE_PAGE = 4000;
inline constexpr UINT IDC_UPDATE_FIRMWARE = 4010;
inline constexpr UINT IDC_FIRMWARE_STATUS = 4011;
inline constexpr UINT IDC_FIRMWARE_LIST = 4023;

inline constexpr UINT IDD_SELECT_IMAGE = 22003;
inline constexpr UINT IDC_SELECT_IMAGE_PROMPT = 22022;
inline constexpr UINT IDC_SELECT_IMAGE_LIST = 4022;

inline constexpr UINT IDS_FILE_MISSING = 4001;
inline constexpr UINT IDS_SYSTEMS_ACTIVE = 4002;
inline constexpr UINT IDS_CANCEL_QUESTION = 4004;
inline constexpr UINT IDS_NO_LIBRARY_INFO = 4010;
inline constexpr UINT IDS_ASK_SHUTDOWN = 4011;
inline constexpr UINT IDS_NO_LIBRARY = 4012;
inline constexpr UINT IDS_NO_ENTRY = 4013;
inline constexpr UINT IDS_FILE_UNREADABLE = 4014;
inline constexpr UINT IDS_SAME_VERSION = 4015;
inline constexpr UINT IDS_SHUTDOWN_FAILED = 4016;
inline constexpr UINT IDS_CANNOT_OPEN = 4017;
inline constexpr UINT IDS_NO_SYSTEMS = 4022;
inline constexpr UINT IDS_NO_SYSTEM_COUNT = 4024;
inline constexpr UINT IDS_NO_SYSTEM_STATE = 4025;
inline constexpr UINT IDS_BAD_FILE = 4027;
inline constexpr UINT IDS_INSTALLED_INVALID = 4030;
inline constexpr UINT IDS_IMAGE_NOT_FOUND = 4031;
inline constexpr UINT IDS_TAKES_TIME = 4033;
inline constexpr UINT IDS_REPAIR_BOOT_IMAGE = 4034;

// Said after "image not found" when the default-image file has no image for the board.
inline constexpr const char* kUpdateDriverHint =
    " To fix this either update the driver or change the chosen expert option";
// The choice dialog's texts for a library it cannot list.
inline constexpr const char* kCheckFileHint = "\nCheck to see if the file exists and try again";
inline constexpr const char* kBadLibraryText =
    "Could not read size or checksum from %s.\nPlease replace the file and try again.";
inline constexpr const char* kChooseImageText =
    "Please choose an image to use or click the Cancel button";

// Registers the dialogs and strings with `module`.
void registerFirmwarePageResources(HINSTANCE module);

// A string of the page library, with one "%s" or "%d" filled in where it has one.
std::string pageText(UINT id);
std::string pageText(UINT id, const std::string& argument);
std::string pageText(UINT id, int argument);
