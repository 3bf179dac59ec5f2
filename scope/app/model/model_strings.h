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

// The text of `id`; empty for an id the model does not know.
std::string VTLoadString(unsigned id);
