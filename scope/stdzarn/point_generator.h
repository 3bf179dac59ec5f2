#pragma once
// The point generator behind every screen form of a buffer: the samples of one record turned
// into pixel points for a window of values, either one point (or stroke) per sample when the
// samples are wider than the pixel columns, or one point or min/max segment per column.

#include "platform/ui/win_types.h"

#include <cstdint>

namespace stdzarn {

// The samples of one record with the scaling that maps them to values.
struct SampleSource {
    const void* data = nullptr; // null: no sample memory
    int32_t type = 0;
    int64_t size = 0;
    double start = 0, finish = 0, min = 0, max = 0;
    double resolution = 0; // rounded to the nearest integer before use
    bool polarity = true;
};

// Values left..right over `width` pixel columns from x0; top..bottom over `height` rows from
// y0 (top at y0).
struct PointWindow {
    int x0 = 0, y0 = 0, width = 0, height = 0;
    double left = 0, right = 0, top = 0, bottom = 0;
};

enum GenerationMode { generateMinMax = 2, generateMean = 3 };

struct GeneratedPoints {
    int64_t count = 0;  // points appended (per sample), or columns done (per column)
    int64_t points = 0; // entries of the list written
    bool perSample = false;
};

// Fills at most `capacity` entries of `list`; a list too short for the window ends early.
GeneratedPoints generatePoints(const SampleSource& source, const PointWindow& window, int mode,
                               POINT* list, int64_t capacity);

// Minimum and maximum of samples first..last of a record, by data type (the stored codes,
// dtInt8 as byte - 128); false for an empty span or a type without samples.
struct SpanRange {
    double lo = 0, hi = 0;
};
bool spanRange(const void* data, int32_t type, int64_t first, int64_t last, SpanRange& out);

} // namespace stdzarn
