// Channel transfers: one segment of every active channel, synchronous or asynchronous, the
// loop over a segment range, the post-processing for display and the OCT decoding.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxtest/engine/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace zarn::qxtest {

using namespace ::qxdrv;

namespace {

// Copies captured data from the card into the channel buffers and prepares them for display.
// QxTestTransferAfterCapture picks the kind of transfer; the ordinary paths end in
// QxTestTransferSegment, which fetches the channels one by one, sets each slot's visible window,
// decodes OCT words and then post-processes. Post-processing rewrites the buffers in place, so it
// must run once per transfer and after the OCT decoding. Errors are reported where they occur and
// returned as negative statuses, which stop a segment range.
constexpr uint32_t kAsyncWaitMs = 5000;
constexpr int32_t kStatusTimedOut = -804;
constexpr uint32_t kFftWords = 8193;

int64_t nowTicks() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Moves bit 11 into the sign bit and shifts back, which also drops higher bits: 0x7FF gives 2047,
// 0x800 gives -2048 and 0xFFF gives -1. The result relies on an arithmetic right shift.
int32_t signed12(uint32_t bits) {
    return static_cast<int32_t>(bits << 20) >> 20;
}

} // namespace

bool QxTestEngine::averaged() const {
    if (acquisition.Mode & 0x1000)
        return true;
    // Each image's option counts only together with its own mode bit: Mode 0x40000000 with 0x400
    // set only in extendedOptions[1] is not averaged.
    const bool image1Averages = (extendedOptions[0] & 0x400) != 0;
    const bool image2Averages = (extendedOptions[1] & 0x400) != 0;
    return ((acquisition.Mode & 0x40000000) && image1Averages) ||
           ((acquisition.Mode & 0x80000000) && image2Averages);
}

int32_t QxTestEngine::QxTestTransferSegment(uint32_t segment, bool postProcess) {
    QXTRANSFERREQUEST request{};
    request.Segment = segment;
    // A positive holdoff moves the start before the trigger and makes the delay irrelevant. With
    // offset 0, holdoff 64 and depth 8192 the request starts at -64 and asks for 8192 + 64 + 64 =
    // 8320 samples.
    request.StartAddress =
        transferStartOffset +
        (acquisition.TriggerHoldoff > 0 ? -acquisition.TriggerHoldoff : acquisition.TriggerDelay);
    request.Length = acquisition.Depth + acquisition.TriggerHoldoff + 64;
    request.Mode = fftEnabled ? 48 : (acquisition.SampleSize == 4 ? 16 : 0);
    if (histogramMode) {
        // Changes nothing when the FFT mode is set, since 48 already contains 16.
        request.Mode |= 16;
        request.Length = 4096;
    }

    int32_t last = kSuccess;
    int64_t before = 0, after = 0;
    const uint32_t active = activeChannels();
    const uint32_t step = channelStep();
    for (uint32_t k = 0; k < active; ++k) {
        // Slots are filled without gaps while channel numbers may skip: with a step of 2, slots 0,
        // 1 and 2 hold channels 1, 3 and 5.
        const uint32_t channelNumber = 1 + k * step;
        if (channelNumber > systemInfo.ChannelCount)
            break;
        ChannelSlot& slot = channelSlots[k];
        request.Channel = static_cast<uint16_t>(channelNumber);
        request.Buffer = slot.data;
        QXTRANSFERRESULT result{};
        if (k == 0)
            before = nowTicks();
        if (transferType & 1) {
            // Works on a copy so that the mode flag and the event do not carry over to the next
            // channel's request.
            QXTRANSFERREQUEST r = request;
            if (transferType & 0x8000)
                r.Mode |= 0x80000000u;
            r.Event = nullptr;
            last = access_.transfer(&r, &result);
            lastFormat = result.Reserved20;
        } else {
            QXTRANSFERREQUEST r = request;
            // A signal left from an earlier transfer would otherwise end the wait before this copy
            // is done.
            if (transferEvent_)
                transferEvent_->reset();
            r.Event = transferEvent_.get();
            last = access_.transferAsync(&r, &result);
            // A copy that does not end in time is an error, and its data are not shown.
            if (last >= 0 && transferEvent_ &&
                zarn::sync::waitOne(*transferEvent_, kAsyncWaitMs).status !=
                    zarn::sync::WaitStatus::Signaled) {
                // Turns the timeout into an ordinary failure, so the branch below reports it and
                // skips the remaining channels.
                last = kStatusTimedOut;
                slot.displayLength = 0;
            }
        }
        if (last < 0) {
            char caption[64];
            std::snprintf(caption, sizeof caption, "Error transfer (Channel %u)", channelNumber);
            QxTestReportStatus(last, caption);
            continuous = false;
            // Without an end time here, a failure on the first channel would give a negative
            // duration. The post-processing and timing after the loop run even when a channel
            // failed.
            if (k == 0)
                after = nowTicks();
            break;
        }
        if (k == 0)
            after = nowTicks();
        if (histogramMode) {
            // The card may start earlier than asked, and the surplus is hidden. A request from -64
            // answered from -80 with 8336 samples gives offset 16 and length 8320.
            slot.displayLength = 4096;
        } else if (request.StartAddress >= result.ActualStart) {
            slot.displayOffset = static_cast<int32_t>(request.StartAddress - result.ActualStart);
            slot.displayLength = result.ActualLength - slot.displayOffset;
        } else {
            slot.displayOffset = 0;
            slot.displayLength = result.ActualLength;
        }
        // Needs the words as transferred, so it comes before the post-processing that may
        // overwrite them.
        if (octMode && k == 0)
            QxTestDecodeOct(channelSlots[0].data, result.ActualLength);
    }
    if (postProcess || fftEnabled)
        QxTestPostProcess(request.Length);

    // Covers the first channel only, matching the single channel's length in the rate below.
    // `counterFrequency` must be the ticks per second of nowTicks, which counts nanoseconds: at
    // 1e9, 2500000 ticks become 2500 microseconds and 2.5 ms.
    const double micros = std::floor(static_cast<double>(after - before) * 1e6 / counterFrequency);
    lastTransferMs = micros / 1000.0;
    lastRateMBs = lastTransferMs > 0 ? static_cast<double>(acquisition.SampleSize) *
                                           static_cast<double>(request.Length) * 1000.0 /
                                           lastTransferMs / 1048576.0
                                     : 0;
    ++counter;
    return last;
}

int32_t QxTestEngine::QxTestTransferSegmentRange(bool postProcess) {
    refreshDisplayCopies();
    uint32_t first = segmentFirst, last = segmentLast;
    // Mode bit 0x1000 takes precedence over the single-segment choice and reduces the range to
    // segment 1.
    if (acquisition.Mode & 0x1000) {
        first = last = 1;
    } else if (oneSegmentAtATime) {
        first = last = segmentCurrent;
    }
    int32_t answer = kSuccess;
    // The test against 0 ends the loop when the counter wraps after the largest 32-bit value; a
    // range starting at 0 transfers nothing. An empty range or an early stop by the user returns
    // the last answer, initially kSuccess.
    for (uint32_t segment = first; segment <= last && segment != 0; ++segment) {
        if (!pumpStep())
            break;
        if (abortRequest)
            break;
        answer = QxTestTransferSegment(segment, postProcess);
        if (answer < 0)
            break;
        QxTestRepaintStatus(kRepaintWhole);
    }
    return answer;
}

void QxTestEngine::QxTestPostProcess(int64_t count) {
    if (count <= 0)
        return;
    if (fftEnabled) {
        uint8_t* base = channelSlots[0].data;
        if (base == nullptr)
            return;
        // The smallest of the request, the FFT size and the buffer's capacity in words, so the
        // loop stays inside the buffer.
        const int64_t words =
            std::min<int64_t>({count, kFftWords, dataBufferBytes / int64_t(sizeof(uint32_t))});
        for (int64_t i = 0; i < words; ++i) {
            uint32_t w = 0;
            std::memcpy(&w, base + 4 * i, 4);
            // The real part sits in bits 4 to 15 and the imaginary part in bits 20 to 31. The word
            // 0x00400030 holds 3 and 4 and is replaced by the magnitude 5; fractions are cut off.
            const double re = signed12((w >> 4) & 0xFFF);
            const double im = signed12((w >> 20) & 0xFFF);
            const uint32_t magnitude = static_cast<uint32_t>(std::sqrt(re * re + im * im));
            std::memcpy(base + 4 * i, &magnitude, 4);
        }
        return;
    }
    const uint32_t active = activeChannels();
    // Turns accumulated sums into means: a sum of 1000 over 8 becomes 125, and -7 over 4 becomes
    // -1, as integer division cuts toward zero.
    const int32_t divisor = static_cast<int32_t>(
        (acquisition.Mode & 0x1000) ? acquisition.SegmentCount : averagingCount);
    for (uint32_t k = 0; k < active; ++k) {
        uint8_t* data = channelSlots[k].data;
        if (data == nullptr)
            continue;
        if (acquisition.SampleSize == 1) {
            const int64_t n = std::min<int64_t>(count, dataBufferBytes);
            // Shifts signed bytes to unsigned ones modulo 256: -128 becomes 0, 0 becomes 128 and
            // 127 becomes 255. A second pass would undo it.
            for (int64_t i = 0; i < n; ++i)
                data[i] = static_cast<uint8_t>(data[i] + 128);
            acquisition.SampleOffset = 127;
            continue;
        }
        // No divisor leaves the data as transferred; the words stay inside the buffer.
        if (divisor == 0 || divisor == 1)
            continue;
        const int64_t n = std::min<int64_t>(count, dataBufferBytes / int64_t(sizeof(int32_t)));
        for (int64_t i = 0; i < n; ++i) {
            int32_t v = 0;
            std::memcpy(&v, data + 4 * i, 4);
            // Dividing INT32_MIN by -1 overflows, which is undefined in C++, so that value is
            // kept.
            v = (v == INT32_MIN && divisor == -1) ? v : v / divisor;
            std::memcpy(data + 4 * i, &v, 4);
        }
    }
}

void QxTestEngine::QxTestDecodeOct(const uint8_t* buffer, int64_t count) {
    if (!octSamples || !octDeltas || buffer == nullptr)
        return;
    // Bounds the words read from the source as well as the 16-bit entries written to both outputs.
    // A count of 8000 with a record length of 1000 decodes at most 1000 words, if the buffers are
    // large enough.
    const int64_t limit = std::min<int64_t>({count / 2, static_cast<int64_t>(octRecordLength),
                                             dataBufferBytes / 4, dataBufferBytes / 2});
    auto* samples = reinterpret_cast<int16_t*>(octSamplePointer);
    auto* deltas = reinterpret_cast<uint16_t*>(octDeltaPointer);
    uint32_t previousTime = 0;
    uint16_t delta = 0;
    int64_t i = 0;
    for (; i < limit; ++i) {
        uint32_t w = 0;
        std::memcpy(&w, buffer + 4 * i, 4);
        // A zero word marks the end of the decoded data.
        if (w == 0)
            break;
        samples[i] = static_cast<int16_t>(signed12(w & 0xFFF));
        const uint32_t time = w >> 12;
        // The time is the upper 20 bits, and the difference is kept modulo 0x4000, so it survives
        // a wrap of the time: from 0xFFFF0 to 0x00010 gives 32. A previous time of 0 counts as
        // none, which makes the first delta 0.
        if (previousTime != 0)
            delta = static_cast<uint16_t>((time - previousTime) & 0x3FFF);
        deltas[i] = delta;
        previousTime = time;
    }
    // Only this many entries are fresh; those behind them keep earlier contents.
    octDecoded = static_cast<uint32_t>(i);
}

int32_t QxTestEngine::QxTestTransferFirstSegment() {
    // Asks for no post-processing, though FFT data are converted regardless. The repaint follows
    // even after a failure.
    const int32_t status = QxTestTransferSegment(1, false);
    QxTestRepaintStatus(kRepaintWhole);
    return status;
}

void QxTestEngine::QxTestTransferAfterCapture(bool show) {
    // The single-segment path does not refresh the copies itself, so it is done here for every
    // path.
    refreshDisplayCopies();
    const bool isAveraged = averaged();
    stopDisplay = false;
    if (show) {
        QxTestSetStatusText(static_cast<uint16_t>(StatusState::Transferring));
        QxTestRepaintStatus(kRepaintStatus);
    }
    // The order sets the precedence: histogram mode wins over the two special buffers, and these
    // win over the segment count.
    if (histogramMode) {
        if (softwareHistogram)
            QxTestSoftwareHistogram();
        else
            QxTestTransferHistogram();
    } else if (transferExBuffer) {
        QxTestTransferEx(show);
    } else if (interleaveBuffer) {
        QxTestTransferInterleaved(show, (acquisition.Mode & 0x40000000) != 0);
    } else if (acquisition.SegmentCount < 2) {
        QxTestTransferSegment(1, isAveraged);
    } else {
        QxTestTransferSegmentRange(isAveraged);
    }
    if (show) {
        QxTestSetStatusText(static_cast<uint16_t>(StatusState::Ready));
        QxTestRepaintStatus(kRepaintWhole);
    }
}

} // namespace zarn::qxtest
