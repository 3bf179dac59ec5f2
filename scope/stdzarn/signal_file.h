#pragma once
// Signal files: the loader reads a header (and optionally samples of a window of records)
// into a buffer's description; the writer saves a buffer.

#include "scope/stdzarn/stdzarn.h"

#include <string>

namespace stdzarn {

// 2147483647 in records, pre or post means all.
struct LoadWindow {
    LONG startRecord = 0;
    LONG records = 2147483647;
    LONG pre = 2147483647;
    LONG post = 2147483647;
};

struct Units {
    std::u16string text = u"V";
    double factor = 1.0;
};

// Reads the header into `d` (its sample memory fields are left alone); with `samples` also
// the samples of the window as 32-bit codes, into at most `bytes` bytes. E_FAIL for a file
// that cannot be read or does not hold what its header claims.
HRESULT loadSignalFile(const std::string& path, BufferDescriptionFull& d, const LoadWindow& window,
                       void* samples, int64_t bytes, Units* units = nullptr);

// Writes every record of the description's sample memory; `polarity` 0 marks inverted codes.
HRESULT writeSignalFile(const std::string& path, const BufferDescriptionFull& d, LONG polarity,
                        const Units& units);

} // namespace stdzarn
