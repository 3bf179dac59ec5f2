/*
 * Builds the 512-byte signal file header in a buffer the caller provides. FillSigFileHeader clears
 * it, then reads the locked capture configuration and the stage's buffer header and stores fields
 * at fixed byte offsets through the PutSig helpers. The two encoders turn an input range and a DC
 * offset into 16-bit codes on the way.
 */
#include "scope/app/model/sig_header_writer.h"

#include "scope/app/model/capture_configuration.h"
#include "scope/app/model/file_strings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kFiftyOhmFlag = 0x20000;

// Saturates, so a depth of 3000000000 is stored as 2147483647 and not as a negative 32-bit number.
int32_t depthField(int64_t depth) {
    if ((depth >> 32) > 0 || depth >= 2147483647)
        return 2147483647;
    return static_cast<int32_t>(
        static_cast<uint32_t>(depth)); // a negative depth keeps its low half
}

} // namespace

void PutSigI16(uint8_t* header, size_t offset, int32_t value) {
    // Storing byte by byte works at odd offsets such as 285 and with either host byte order. Only
    // the low 16 bits of the value are kept.
    const auto v = static_cast<uint16_t>(value);
    header[offset] = uint8_t(v);
    header[offset + 1] = uint8_t(v >> 8);
}

void PutSigI32(uint8_t* header, size_t offset, int64_t value) {
    // Keeps the low 32 bits without saturating, which is why the depth goes through depthField
    // first.
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        header[offset + size_t(i)] = uint8_t(v >> (8 * i));
}

void PutSigF32(uint8_t* header, size_t offset, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutSigI32(header, offset, bits);
}

void PutSigText(uint8_t* header, size_t offset, size_t capacity, const std::string& text) {
    // The capacity must be at least 1, as 0 would wrap around in the subtraction. Zeros fill the
    // rest of the field, and nothing beyond it is touched.
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(header + offset, text.data(), n);
    std::memset(header + offset + n, 0, capacity - n);
}

int32_t EncodeSigRangeCode(double fullScaleMv, int16_t& code) {
    int64_t b = static_cast<int64_t>(std::floor(fullScaleMv * 0.5 + 0.5));
    static constexpr int64_t kTable[] = {10000, 5000, 2000, 1000, 500, 200, 100};
    for (int16_t row = 0; row < 7; ++row) {
        // A full scale of 4000 mV halves to 2000, which is row 2, so the code is 2.
        if (b == kTable[row]) {
            code = row;
            return 1;
        }
    }
    if (b < 1)
        b = 2;
    int16_t factor = 1;
    while (b > 998000) {
        b /= 10;
        factor = static_cast<int16_t>(factor * 10);
    }
    // The cap of 998000 above keeps count at 3 or less, so it fits bits 11 and 12. A full scale of
    // 8000 mV gives 4000, then 400 with count 1: 0x8000 | 0x800 | 0x200 = 0x8A00.
    int count = 0;
    while (b > 998) {
        b /= 10;
        ++count;
    }
    // The units digit is stored halved, so an odd one loses 1: 125 is kept as 124.
    const int hundreds = int(b / 100), tens = int(b / 10 % 10), units = int(b % 10);
    code = static_cast<int16_t>(0x8000 | (count << 11) | (hundreds << 7) | (tens << 3) |
                                ((units >> 1) & 7));
    return factor;
}

int16_t EncodeSigDcOffset(int32_t dcOffsetMv, uint32_t inputRangeMv) {
    if (inputRangeMv == 0)
        return 0;
    // 500 mV on a 4000 mV range gives 250, a quarter of the 2000 mV half range.
    const int64_t code = int64_t(dcOffsetMv) * 2000 / int64_t(inputRangeMv);
    return static_cast<int16_t>(std::clamp<int64_t>(code, -32768, 32767));
}

bool FillSigFileHeader(const VTCaptureConfig& config, uint8_t* header,
                       const VTBufferHeader& bufferHeader, const std::string& channelName,
                       uint32_t channelIndex) {
    std::memset(header, 0, 512);
    const double periodNs = double(bufferHeader.SamplePeriodPs) * 0.001;
    const double halfRangeV = double(bufferHeader.InputRangeMv) / 2000.0;

    // The references and pointers taken below are used until Unlock at the end, so a return added
    // in between must unlock first.
    config.Lock();
    const QXSYSTEMINFO& info = config.Info();
    const QXACQUISITIONCONFIG& acq = config.Acquisition();
    const QXCHANNELCONFIG* channel = config.Channel(channelIndex);
    const QXTRIGGERCONFIG* trigger = config.Trigger(1);

    PutSigText(header, 0, 14, VTFileString(IDS_SIG_VERSION_TAG));
    header[14] = 0x0D;
    header[15] = 0x0A;
    PutSigText(header, 16, 9, channelName);
    header[25] = 0x0D;
    header[26] = 0x0A;
    PutSigText(header, 27, 256, VTFileString(IDS_SIG_DEFAULT_COMMENT));
    PutSigI16(header, 285, 26);
    PutSigI16(header, 287, 47);
    header[283] = 0x0D;
    header[284] = 0x0A;
    PutSigI16(header, 289, 2);
    PutSigI32(header, 291, depthField(acq.Depth));
    // Without a trigger row its three fields stay zero from the clear; the channel fields below
    // behave the same way.
    if (trigger) {
        PutSigI16(header, 295, int32_t(trigger->Condition));
        PutSigI16(header, 297, trigger->Source);
        PutSigI16(header, 299, trigger->Level);
    }
    int16_t rangeCode = 0;
    EncodeSigRangeCode((halfRangeV - (-halfRangeV)) * 1000.0, rangeCode);
    PutSigI16(header, 305, rangeCode);
    if (channel)
        PutSigI16(header, 307, int32_t(channel->Coupling & 3));
    PutSigI16(header, 325, int32_t(bufferHeader.TriggerDateTime & 0xFFFF));
    PutSigI16(header, 327, int32_t(bufferHeader.TriggerDateTime >> 16));
    PutSigI16(header, 329, 1);
    PutSigI16(header, 331, 3);
    PutSigI16(header, 337, int32_t(info.BoardType));
    PutSigI16(header, 339, int32_t(acq.SampleSize) - 1);
    PutSigI16(header, 341, acq.SegmentCount > 1 ? 2 : 0);
    PutSigI16(header, 347, 1);
    PutSigI16(header, 349, int32_t(acq.SampleBits));
    PutSigI16(header, 355, (bufferHeader.InputFlags & kFiftyOhmFlag) ? 16 : 0);
    PutSigI16(header, 357, 16);
    PutSigF32(header, 359, float(periodNs));
    PutSigF32(header, 363, float(1e9 / periodNs));
    PutSigI16(header, 371, 0x110);
    PutSigI32(header, 373, info.AddonOptions);
    PutSigI32(header, 385, acq.SampleOffset);
    PutSigI32(header, 389, acq.SampleResolution);
    PutSigI32(header, 393, acq.SegmentCount);
    // The offset is scaled by the channel's configured range, whereas the range code above comes
    // from the buffer header.
    if (channel)
        PutSigI16(header, 397, EncodeSigDcOffset(channel->DcOffset, channel->InputRange));
    config.Unlock();
    return true;
}
