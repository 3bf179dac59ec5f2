#pragma once
// The capture the road test runs on the 16-bit emulated system of the default configuration,
// shared by the capture process and the test that checks it.

#include <cstdint>
#include <string>

namespace stdzarn::road {

inline constexpr uint32_t kChannelCount = 4;
inline constexpr uint32_t kSampleBits = 16;
inline constexpr int64_t kSampleRate = 100000000;
inline constexpr uint32_t kRecords = 3;
inline constexpr int64_t kDepth = 4000;
inline constexpr int64_t kPreTrigger = 96;
// The fixed clock of the boards' time-stamp counters, in Hz.
inline constexpr int64_t kFixedTickFrequency = 133000000;
// A 50-ohm input shows the signals at the amplitude the systems file gives them.
inline constexpr uint32_t kInputRangeMv = 2000;

// What the systems file configures on the two channels: both 1 MHz, 1600 mV peak to peak.
inline constexpr uint32_t kSineChannel = 1;
inline constexpr uint32_t kSquareChannel = 3;
inline constexpr double kFrequency = 1e6;
inline constexpr double kAmplitude = 1.6;

// The measurements a user checks on the channel's display.
inline constexpr const char* kCheckedMeasurements[] = {"Frequency", "Amplitude", "Mean", "RMS",
                                                       "TimeStamp"};

inline std::string channelName(uint32_t channel) {
    return "Ch 0" + std::to_string(channel);
}
inline std::string fileName(uint32_t channel) {
    return "channel" + std::to_string(channel) + ".sig";
}

} // namespace stdzarn::road
