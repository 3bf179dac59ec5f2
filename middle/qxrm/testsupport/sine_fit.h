#pragma once

#include <string>
#include <vector>

namespace zarn::test {

struct SineFit {
    double amplitude = 0; // in sample codes
    double residualRms = 0;
};

// Least-squares fit of a + b cos(wt) + c sin(wt) at a known frequency.
SineFit fitSine(const std::vector<double>& x, double frequency, double sampleRate);

// Channel 1 of each emulated system of the default configuration: a sine of 1600 mV, at this
// frequency.
double channelOneFrequency(const std::string& boardName);

} // namespace zarn::test
