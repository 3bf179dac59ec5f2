#pragma once
// The texts of the application's string table that saving, loading and restoring use.

#include <string>

inline constexpr unsigned IDS_SIG_VERSION_TAG = 33170;
inline constexpr unsigned IDS_SIG_DEFAULT_COMMENT = 33171;
inline constexpr unsigned IDS_SIG_2GB_QUESTION = 1028;
inline constexpr unsigned IDS_SIG_4GB_LIMIT = 1029;
inline constexpr unsigned IDS_NOT_ENOUGH_FILE_SLOTS = 33151;
inline constexpr unsigned IDS_NO_WFP_TO_SAVE = 33169;
inline constexpr unsigned IDS_WAIT_SPLIT_FILES = 59402;
inline constexpr unsigned IDS_WAIT_SPLIT_FILES_CANCEL = 59403;
inline constexpr unsigned IDS_WAIT_UNDECIMATED = 59404;
inline constexpr unsigned IDS_WAIT_SPLIT_RECORDS = 59405;
inline constexpr unsigned IDS_RESTORE_LOG_NAME = 33172;
inline constexpr unsigned IDS_PREVIEW_TOO_LARGE = 33173;

// The text of `id`; empty for an id not listed.
std::string VTFileString(unsigned id);
