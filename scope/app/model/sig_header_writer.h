#pragma once
// The 512-byte header of a signal file saved from a channel: filled from the capture
// configuration in force for the capture and the stage's buffer header, every field written
// here (byte offsets of the file format, little-endian). The card saves complete the record
// geometry afterwards.

#include "scope/app/model/buffer_header.h"

#include <cstdint>
#include <string>

class VTCaptureConfig;

// The header's range code of a full-scale range in mV: the row of the half range in the table
// of the seven classic ranges, else the packed-digit form (bit 15 set). Answers the power of
// ten the first reduction removed (1 when none), which the header does not keep.
int32_t EncodeSigRangeCode(double fullScaleMv, int16_t& code);

// DC offset in thousandths of the half range: offset × 2000 ÷ range, computed in 64 bits,
// truncated toward zero and held within 16 bits; 0 for a range of 0.
int16_t EncodeSigDcOffset(int32_t dcOffsetMv, uint32_t inputRangeMv);

// Fills the 512 bytes of `header` (cleared first). `channelIndex` is 1-based and selects the
// channel row of `config`. Always true; callers still test it.
bool FillSigFileHeader(const VTCaptureConfig& config, uint8_t* header,
                       const VTBufferHeader& bufferHeader, const std::string& channelName,
                       uint32_t channelIndex);

// Little-endian stores at a byte offset of a header.
void PutSigI16(uint8_t* header, size_t offset, int32_t value);
void PutSigI32(uint8_t* header, size_t offset, int64_t value);
void PutSigF32(uint8_t* header, size_t offset, float value);
// `text` cut to `capacity` - 1 characters, zero-terminated, at `offset`.
void PutSigText(uint8_t* header, size_t offset, size_t capacity, const std::string& text);
