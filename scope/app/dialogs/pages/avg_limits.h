#pragma once
// The limits of an averaged channel's settings (count, depth, start, record), shared by the
// averaging page and the page that creates an averaged channel, and the clamp of the four
// values into them.

#include <cstdint>

namespace velotrace::pages {

struct VTAvgLimitInputs {
    int64_t AppLimit = 32768; // the application's averaging limit
    bool MulRec = false;      // averaging over the records of one acquisition
    bool Average = true;      // the average method (false: co-adding)
    bool Running = false;
    int64_t RecordCount = 1;
    int32_t SampleBits = 16; // of the source; files may give 31 or 32
    int64_t StartAddress = 0;
    int64_t DataLength = 0;
};

struct VTAvgLimits {
    int64_t Count = 1;
    int64_t Depth = 1;
    int64_t StartMin = 0;
    int64_t StartMax = 0;
    int64_t Record = 1;
    bool RecordControlsVisible = false;
};

struct VTAvgValues {
    int64_t Count = 1;
    int64_t Depth = 1;
    int64_t Start = 0;
    int64_t Record = 1; // one-based
};

// 2^(31 - sample bits) without an out-of-range shift, at least 1.
int64_t VTAvgSampleBitsLimit(int32_t sampleBits);
VTAvgLimits VTComputeAvgLimits(const VTAvgLimitInputs& in);
// Depth first (the start range depends on it), then start, record and count; where a range
// is empty its lower end wins.
void VTClampAvgValues(const VTAvgLimitInputs& in, VTAvgValues& values);

} // namespace velotrace::pages
