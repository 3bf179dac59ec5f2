#pragma once
// The model's texts of the application's string table, by their ids.

#include <string>

inline constexpr unsigned IDS_CHANNEL_NAME = 1099; // "Ch %02d"
inline constexpr unsigned IDS_OUT_OF_MEMORY = 450;
inline constexpr unsigned IDS_UNITS_UNKNOWN = 33108; // "Un"
inline constexpr unsigned IDS_SUBSET_OF = 32990;
inline constexpr unsigned IDS_DERIVATIVE = 32988;
inline constexpr unsigned IDS_INTEGRAL = 32986;
inline constexpr unsigned IDS_AUTOCORRELATION = 32989;
inline constexpr unsigned IDS_AVERAGE = 32994;
inline constexpr unsigned IDS_INFINITE = 102;              // "Infinite"
inline constexpr unsigned IDS_CARD_NAME = 390;             // "Card%d"
inline constexpr unsigned IDS_NO_DATA_TO_SAVE = 125;       // "Sorry, there is no data to save."
inline constexpr unsigned IDS_NOT_A_SIGNAL_FILE = 33044;   // "<%s> is not a Velotrace signal file."
inline constexpr unsigned IDS_CANNOT_LOAD_CHANNEL = 33056; // "Cannot load channel."
inline constexpr unsigned IDS_SIGNAL_SAVE_FAILED = 33077;  // "Fail to save signal file"
inline constexpr unsigned IDS_CHANNEL_GROUP = 33121;       // "Channel %02d"
inline constexpr unsigned IDS_TRACE_GROUP = 33123;         // "Trace %02d"

// The text of `id`; empty for an id the model does not know.
std::string VTLoadString(unsigned id);
