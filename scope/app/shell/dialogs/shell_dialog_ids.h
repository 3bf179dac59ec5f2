#pragma once
// Resource ids of the shell's dialogs and their controls, and the string table they use.

#include "platform/ui/core/messages.h"

namespace velotrace::shell {

// About box
inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDC_ABOUT_LINK = 1258;
inline constexpr UINT IDC_ABOUT_VERSION = 1162;
inline constexpr UINT IDC_ABOUT_MEMORY = 1021;
inline constexpr UINT IDC_ABOUT_DISK = 1023;
inline constexpr UINT IDC_DRIVER_INFORMATION = 1321;
inline constexpr UINT IDC_SYSTEM_INFORMATION = 1012;
inline constexpr UINT IDS_MEMORY_KB = 103;
inline constexpr UINT IDS_UNAVAILABLE = 105;
inline constexpr UINT IDS_UNKNOWN = 33105;

// Closing notice
inline constexpr UINT IDD_CLOSING = 474;
inline constexpr UINT IDC_CLOSING_WAIT = 1509;
inline constexpr UINT IDC_CLOSING_MOMENTS = 1510;

// System requirements
inline constexpr UINT IDD_SYSTEM_REQUIREMENTS = 446;
inline constexpr UINT IDC_REQUIREMENTS_TEXT = 1369;
inline constexpr UINT IDC_REQUIREMENTS_LINK = 1368;
inline constexpr UINT IDC_REQUIREMENTS_DETAILS = 1370;

// Wait and restore-progress dialogs
inline constexpr UINT IDD_WAIT = 5043;
inline constexpr UINT IDC_WAIT_MESSAGE = 1382;
inline constexpr UINT IDC_WAIT_PROGRESS = 1381;
inline constexpr UINT IDC_WAIT_PERCENT = 1453;
inline constexpr UINT IDD_RESTORE_PROGRESS = 452;
inline constexpr UINT IDC_RESTORE_TEXT = 1443;
inline constexpr UINT IDS_SAVING_SPLIT_FILES = 59402;
inline constexpr UINT IDS_SAVING_SPLIT_FILES_HINT = 59403;
inline constexpr UINT IDS_SAVING_UNDECIMATED = 59404;
inline constexpr UINT IDS_SAVING_SPLIT_RECORD = 59405;

// The web page the About box links to.
inline constexpr const char* kProductPage = "https://www.quadralynx.example/velotrace";

} // namespace velotrace::shell
