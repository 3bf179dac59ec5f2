#pragma once
// The data formats ZarnViewer offers for raw streaming files and the rules that turn the
// user's choice into the scope control's settings; kept apart from the windows so tests
// call them directly.

#include "platform/com/com_types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zarn::zarnviewer {

struct SampleFormat {
    const char* name;
    int16_t kind; // 0: 8-bit samples; 4: 12-bit packed; any other: 16-bit containers
    uint8_t isUnsigned;
    uint8_t packed;
};

// The rows of the "Sample size:" list, in list order.
extern const std::array<SampleFormat, 4> kSampleFormats;

// The VARIANT type of one sample for a format.
VARTYPE sampleTypeOf(bool isUnsigned, int16_t kind);

// How the control reads and scales a file of one sample type.
struct LoadSettings {
    uint16_t bits = 16;
    bool packed = false;
    bool littleEndian = false;
    int32_t minValue = -32768;
    int32_t maxValue = 32767;
};
LoadSettings loadSettingsOf(VARTYPE type, int16_t kind, bool packedFlag);

// The number in an edit's text: cut at the first ':', every ',' removed, blanks trimmed,
// the rest decimal digits that fit 64 bits; anything else gives no number.
std::optional<uint64_t> parseNumberText(const std::string& text);

// The first sample of the page after a jump to `target` with the page at `start` holding
// `width` samples; the page stays when the target lies strictly inside it.
uint64_t startAfterJump(uint64_t target, uint64_t start, uint32_t width);

// The channel count after one step of the spin: halved down (not below 1), doubled up (not
// above 8).
int channelCountAfterStep(int current, int delta);

} // namespace zarn::zarnviewer
