#pragma once
// Times and frequencies typed by the user: a number and a unit.

#include <string_view>

// "10 ns" -> 1e-8; "5ms" -> 0.005; units ns/nS, us/uS/<s/<S/µs, ms/mS; anything else (also
// "s") leaves the number as it is.
double ParseTimeText(std::string_view text);
// "2.5 MHz " -> 2.5e6; ghz, mhz, khz in any case; anything else leaves the number.
double ParseFrequencyText(std::string_view text);
// The name of an FFT window type, empty for an unknown one.
const char* GetFftWindowName(int type);
