// The transfer of an emulated system: the samples of one record, synthesised at the record's
// trigger instant and scaled to sample codes, or the time stamps of a range of records.
#include "boards/userspace/qxdemo/demo_system.h"
#include "boards/userspace/qxdemo/record_check.h"
#include "boards/userspace/qxdemo/sample_synthesis.h"
#include "middle/qxdrv/qxdrv_status.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zarn::qxdemo {
namespace {

constexpr uint32_t kModeSamples = 0;
// Treated exactly like kModeSamples.
constexpr uint32_t kModeSamplesAlt = 0x80000000;
constexpr uint32_t kModeTimeStamps = 2;
// Ticks per second for time stamps when bit 0 of TimeStampConfig is set; otherwise the sample rate
// is the clock.
constexpr double kFixedTimeStampClock = 133000000.0;

struct Clipped {
    int64_t start;
    int64_t length;
};

// Fits a requested range into the record, with positions counted from the trigger. The window ends
// at T + D and reaches back at most Z samples, and not before -H. With D 6000, Z 8000, H 2000 and
// T 0, a request for 9000 samples from -3000 becomes start -2000 and length 8000.
Clipped ClipToRecord(const QXACQUISITIONCONFIG& acq, int64_t start, int64_t length) {
    using Wide = __int128;
    // 128-bit arithmetic, because sums of caller-supplied 64-bit values could overflow; the
    // results are clamped back to 64 bits at the end.
    const Wide D = acq.Depth, Z = acq.SegmentSize, H = acq.TriggerHoldoff, T = acq.TriggerDelay;
    Wide S = start, N = length;
    if (S < -H)
        S = -H;
    if (S < T - Z + D)
        S = T - Z + D;
    // A start beyond the end is pulled to the end, which leaves a length of 0 or less for
    // TransferData to raise to 1.
    if (S > T + D)
        S = T + D;
    if (S + N > T + D)
        N = T + D - S;
    if (N > Z)
        N = Z;
    if (Z < D + H && S <= -H)
        S = D - Z;
    auto narrow = [](Wide v) {
        return static_cast<int64_t>(std::clamp<Wide>(v, INT64_MIN, INT64_MAX));
    };
    return {narrow(S), narrow(N)};
}

} // namespace

// Checks the request, then writes samples or time stamps straight into the caller's buffer, all
// under data_, because the instants, configuration and generators are shared with the acquisition
// thread. Before InitConfiguration the instant list is empty, so every segment is refused.
int32_t CDemoSystem::TransferData(const QXTRANSFERREQUEST& request, QXTRANSFERRESULT* result) {
    if (result == nullptr)
        return qxdrv::kErrMissingPointer;
    std::scoped_lock lock(data_);
    // Sets the request's event before the error is answered. A null result and a size query return
    // without passing through here.
    auto refuse = [&request](int32_t code) {
        SetClientEvent(request.Event);
        return code;
    };
    const bool timeStamps = request.Mode == kModeTimeStamps;
    const size_t recorded = triggerTimes_.size();
    if (request.Segment == 0 || request.Segment > recorded)
        return refuse(qxdrv::kErrInvalidSegment);
    // Time stamp j sums the instants of the first j records: none may lie past the list.
    if (timeStamps && request.Length > static_cast<int64_t>(recorded) + 1)
        return refuse(qxdrv::kErrInvalidSegment);
    if (request.Channel == 0 || request.Channel > generators_.size())
        return refuse(qxdrv::kErrInvalidChannel);

    int64_t start = request.StartAddress;
    int64_t length = request.Length;
    // In time stamp mode Length counts stamps, not samples, so the record's window does not apply.
    if (!timeStamps) {
        const Clipped clipped = ClipToRecord(acquisition_, start, length);
        start = clipped.start;
        length = clipped.length;
    }
    if (length < 1)
        length = 1;
    // A null buffer asks what a transfer would deliver: the clipped start and length are answered
    // before the mode and sample rate are checked.
    if (request.Buffer == nullptr) {
        result->ActualStart = start;
        result->ActualLength = length;
        return qxdrv::kSuccess;
    }
    const uint64_t bytesPerElement = timeStamps ? 8 : tables_.info.SampleSize;
    // Has to precede the access check, whose byte count would otherwise wrap to a small number and
    // pass. The test for 0 avoids a division by zero.
    if (bytesPerElement != 0 && static_cast<uint64_t>(length) > SIZE_MAX / bytesPerElement)
        return refuse(qxdrv::kErrBufferTooSmall);
    if (!Accessible(request.Buffer, static_cast<size_t>(length) * bytesPerElement, Access::Write))
        return refuse(qxdrv::kErrBufferTooSmall);
    if (timeStamps) {
        TransferTimeStamps(request, result);
        return qxdrv::kSuccess;
    }
    if (request.Mode != kModeSamples && request.Mode != kModeSamplesAlt)
        return refuse(qxdrv::kErrInvalidTransferMode);
    // The sample period is the reciprocal of the rate, so a rate of 0 would make it infinite.
    if (acquisition_.SampleRate == 0)
        return refuse(qxdrv::kErrInvalidSampleRate);
    if (const int32_t status = TransferSamples(request, start, length); status < 0)
        return refuse(status);
    result->ActualStart = start;
    result->ActualLength = length;
    return qxdrv::kSuccess;
}

// Turns the channel's settings into scaling factors and has SynthesizeCodes fill the buffer.
// TransferData must have checked segment, channel, rate and buffer, since nothing is tested again
// here.
int32_t CDemoSystem::TransferSamples(const QXTRANSFERREQUEST& request, int64_t start,
                                     int64_t length) {
    CBaseSignal& generator = *generators_[request.Channel - 1u];
    const QXCHANNELCONFIG& channel = channels_[request.Channel - 1u];
    const QXACQUISITIONCONFIG& acq = acquisition_;

    // Each record starts 43 noise entries after the previous one, so record 3 starts at 86.
    // Reading a record again starts at the same entry.
    const uint32_t noiseIndex = (request.Segment - 1u) * 43u;
    // The generators step their time axis at the rate's magnitude (see the commit), so the
    // samples of a record run forwards from its trigger instant whatever the rate's sign.
    const double dt = 1.0 / std::abs(static_cast<double>(acq.SampleRate));
    // Time of the first sample; a negative start lies before the trigger instant.
    double t = triggerTimes_[request.Segment - 1u] + static_cast<double>(start) * dt;

    const double r = channel.Impedance;
    // A voltage divider against 50 ohms, normalised to a matched input: 50 ohms give a gain of 1,
    // 1 megohm almost 2.
    const double gain = 2 * r / (r + 50);
    // Range and offset are given in thousandths: InputRange 2000 and DcOffset 500 give half 1.0,
    // low -0.5 and high 1.5.
    const double half = channel.InputRange / 2000.0;
    const double offset = channel.DcOffset / 1000.0;
    const double low = offset - half;
    const double high = offset + half;
    const int32_t resolution = acq.SampleResolution;
    // Full scale is one code short of the resolution, towards zero: with half 1.0, -32768 gives a
    // scale of -32767 and 128 gives 127. The sign of the resolution carries over to the codes.
    const double scale = (resolution - (resolution > 0 ? 1 : -1)) / half;

    CodeFormat format{};
    format.gain = gain;
    format.low = low;
    format.high = high;
    format.offset = offset;
    format.scale = scale;
    format.eightBit = tables_.info.SampleBits == 8;
    // Takes the low byte or word as a signed code, so an offset of -16 stays -16.
    format.zero = format.eightBit ? static_cast<int8_t>(acq.SampleOffset & 0xFF)
                                  : static_cast<int16_t>(acq.SampleOffset & 0xFFFF);
    format.mask = 0xFFFF;
    // Narrower samples are left-aligned in 16 bits: 12-bit codes leave the low four bits clear,
    // 14-bit codes the low two.
    if (tables_.info.SampleBits == 12)
        format.mask = 0xFFF0;
    else if (tables_.info.SampleBits == 14)
        format.mask = 0xFFFC;
    SynthesizeCodes(generator, format, t, dt, noiseIndex, length,
                    static_cast<uint8_t*>(request.Buffer));
    // Every sample took one noise entry.
    generator.SetNoiseIndex(noiseIndex + static_cast<uint32_t>(length));
    return qxdrv::kSuccess;
}

void CDemoSystem::TransferTimeStamps(const QXTRANSFERREQUEST& request, QXTRANSFERRESULT* result) {
    // The sample clock ticks at the rate's magnitude, as the generators step: a negative rate
    // must not count the stamps of successive records downwards.
    const double frequency = (acquisition_.TimeStampConfig & 1) != 0
                                 ? kFixedTimeStampClock
                                 : std::abs(static_cast<double>(acquisition_.SampleRate));
    double sum = 0.0; // instants of the records before j
    for (uint32_t j = 0; j < request.Segment; ++j)
        sum += triggerTimes_[j];
    auto* out = static_cast<uint8_t*>(request.Buffer);
    for (int64_t j = request.Segment; j < request.Length; ++j) {
        const int64_t stamp = TruncateSafe(frequency * sum);
        // Stored byte by byte, lowest first, so neither the buffer's alignment nor the host's byte
        // order matters.
        for (int b = 0; b < 8; ++b)
            out[8 * j + b] = static_cast<uint8_t>(static_cast<uint64_t>(stamp) >> (8 * b));
        // The last permitted stamp already includes every instant, so there is none left to add
        // after it.
        if (static_cast<size_t>(j) < triggerTimes_.size())
            sum += triggerTimes_[static_cast<size_t>(j)];
    }
    result->TickFrequencyLow =
        static_cast<uint32_t>(static_cast<uint64_t>(TruncateSafe(frequency)));
    resetTimeStamps_ = false;
}

// Transfers finish inside TransferData, so no pending result exists to report. The words at bytes
// 0, 8 and 12 are cleared, and bytes 4 to 7 keep what the caller had there.
int32_t CDemoSystem::GetAsyncTransferResult(QXTRANSFERRESULT* result) {
    if (result == nullptr)
        return qxdrv::kErrMissingPointer;
    auto* words = reinterpret_cast<uint8_t*>(result);
    std::memset(words + 0, 0, 4);
    std::memset(words + 8, 0, 4);
    std::memset(words + 12, 0, 4);
    return qxdrv::kSuccess;
}

} // namespace zarn::qxdemo
