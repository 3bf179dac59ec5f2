// One streaming run: segment after segment into three rotating host buffers, each shown
// while the next one is being transferred, until the user aborts, the stream ends or fails.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxtest/engine/engine.h"

#include <chrono>
#include <cstdio>

namespace zarn::qxtest {

using namespace ::qxdrv;

namespace {

// Streams segments from the card into host memory and measures the transfer rate. Once the segment
// is known to fit, each pass starts a transfer into one buffer, points the first channel slot at
// the buffer filled before it, and then waits for the new transfer's status. The shared flag
// `abortRequest` is tested only at the head of a pass, so a request made meanwhile takes effect
// after the current transfer has been answered. Both the break and the flag lead to the same
// closing steps, which abort the card and reset the run's state.
constexpr uint16_t kCard = 1;
constexpr uint32_t kStatusWaitMs = 10000;
constexpr int32_t kParamSegmentTail = 201;
constexpr int32_t kDoAbort = 4;
constexpr int64_t kStreamBufferBytes = 0x200000;

// The first three, when the status wait returns them, end the run with their own message and leave
// `continuous` as it was. kStreamCompleted goes through the general negative branch, which clears
// `continuous`.
constexpr int32_t kStreamTimeout = -804;
constexpr int32_t kStreamAborted = -800;
constexpr int32_t kStreamFifoFull = -801;
constexpr int32_t kStreamCompleted = -803;

// Buffer 0 takes the first transfer of a run; 2 and 1 alternate after it.
size_t bufferOf(uint64_t iteration) {
    if (iteration == 0)
        return 0;
    // Passes 0, 1, 2, 3, 4 use buffers 0, 2, 1, 2, 1. Neighbouring passes never share a buffer, so
    // the one on display is not the one being overwritten.
    return (iteration % 2 == 1) ? 2 : 1;
}

} // namespace

int32_t QxTestEngine::QxTestStreamLoop(bool show) {
    // Read once, so the whole run stays on one access path and its handle. An entry point that is
    // null gives kErrNotSupported as the status instead of being called.
    const bool api = access_.useApi();
    const auto transferToBuffer = [&](void* buffer, uint32_t samples) -> int32_t {
        if (api)
            return access_.api().stmTransferToBuffer == nullptr
                       ? kErrNotSupported
                       : access_.api().stmTransferToBuffer(access_.apiHandle, kCard, buffer,
                                                           samples);
        return access_.driver().stmTransferToBuffer == nullptr
                   ? kErrNotSupported
                   : access_.driver().stmTransferToBuffer(access_.directHandle, kCard, buffer,
                                                          samples);
    };
    const auto transferStatus = [&]() -> int32_t {
        uint32_t errorFlag = 0;
        if (api)
            return access_.api().stmGetTransferStatus == nullptr
                       ? kErrNotSupported
                       : access_.api().stmGetTransferStatus(access_.apiHandle, kCard, kStatusWaitMs,
                                                            &errorFlag, nullptr, nullptr);
        return access_.driver().stmGetTransferStatus == nullptr
                   ? kErrNotSupported
                   : access_.driver().stmGetTransferStatus(
                         access_.directHandle, kCard, kStatusWaitMs, &errorFlag, nullptr, nullptr);
    };

    counter = 0;
    // Starts at zero so that a read which leaves it untouched adds no tail.
    uint32_t tail = 0;
    access_.get(QX_GET_SYSTEM_PARAM, kParamSegmentTail, &tail);
    const int64_t sampleSize = std::max<int64_t>(acquisition.SampleSize, 1);
    // Counts samples over all channels, with the tail converted from bytes. Two channels, depth
    // 4096, no holdoff, 2-byte samples and a 64-byte tail give 2 * 4096 + 32 = 8224 samples, or
    // 16448 bytes.
    const int64_t segmentSamples =
        int64_t(acquisition.Mode & 0xF) * (acquisition.Depth + acquisition.TriggerHoldoff) +
        tail / sampleSize;
    QxTestSetStatusText(static_cast<uint16_t>(StatusState::Waiting));
    QxTestRepaintStatus(kRepaintStatus);

    // A segment the buffers cannot hold, or a buffer the allocator did not give, refuses the
    // run before anything is transferred.
    const bool buffersMissing =
        streamBuffers[0] == nullptr || streamBuffers[1] == nullptr || streamBuffers[2] == nullptr;
    const int64_t segmentBytes = segmentSamples * sampleSize;
    // A segment of exactly 2097152 bytes still passes. This bound also keeps the later cast of the
    // sample count to 32 bits lossless.
    if (buffersMissing || segmentSamples <= 0 || segmentBytes > kStreamBufferBytes) {
        char text[160];
        if (buffersMissing)
            std::snprintf(
                text, sizeof text, "No streaming buffer of %lld bytes for segments of %lld bytes.",
                static_cast<long long>(kStreamBufferBytes), static_cast<long long>(segmentBytes));
        else
            std::snprintf(text, sizeof text,
                          "A streamed segment of %lld bytes does not fit a streaming buffer of "
                          "%lld bytes.",
                          static_cast<long long>(segmentBytes),
                          static_cast<long long>(kStreamBufferBytes));
        host_.message(text, "Error", kBoxPlain);
        // Keeps the loop from being entered, while the closing steps below still run and clear the
        // flag again.
        abortRequest = true;
        continuous = false;
    }

    uint8_t* previous = nullptr;
    for (uint64_t i = 0; !abortRequest; ++i) {
        uint8_t* buffer = static_cast<uint8_t*>(streamBuffers[bufferOf(i)]);
        // Taken before the transfer starts, so the measured time also covers showing the previous
        // segment.
        const auto started = std::chrono::steady_clock::now();
        int32_t status = transferToBuffer(buffer, static_cast<uint32_t>(segmentSamples));
        bool ended = false;
        if (status >= 0) {
            // Null on the first pass, when no segment has arrived yet. Later it points to the last
            // segment whose status was good, which is shown one pass late; the final segment of a
            // run is therefore not shown.
            if (previous != nullptr) {
                QxTestSetStatusText(static_cast<uint16_t>(StatusState::Triggered));
                ChannelSlot& slot = channelSlots[0];
                slot.displayOffset = 0;
                slot.displayLength = segmentSamples;
                slot.display = previous;
                if (show) {
                    host_.pumpOne();
                    ++counter;
                    QxTestRepaintStatus(kRepaintWhole);
                }
            }
            // Must come before the next pass, since the buffer may be displayed only after its
            // transfer has been answered.
            status = transferStatus();
            const char* text = status == kStreamTimeout    ? "Stream transfer timeout."
                               : status == kStreamAborted  ? "Stream transfer Aborted."
                               : status == kStreamFifoFull ? "Stream FIFO Full. Data Error"
                                                           : nullptr;
            if (text != nullptr) {
                host_.message(text, "Error", kBoxPlain);
                ended = true;
            } else if (status >= 0) {
                const double micros = std::chrono::duration<double, std::micro>(
                                          std::chrono::steady_clock::now() - started)
                                          .count();
                lastTransferMs = micros / 1000.0;
                // Bytes per millisecond scaled to units of 1048576 bytes per second: 2097152 bytes
                // in 10 ms give 200. A zero time gives 0 instead of a division by zero.
                lastRateMBs = lastTransferMs > 0 ? static_cast<double>(segmentBytes) * 1000.0 /
                                                       lastTransferMs / 1048576.0
                                                 : 0;
                previous = buffer;
            }
        }
        if (ended)
            break;
        lastFormat = 1;
        if (status < 0) {
            if (status == kStreamCompleted)
                host_.message("Data Streaming is completed", "", kBoxPlain);
            else
                QxTestReportStatus(status, "Error transfer (Channel 1)");
            // Ends the loop at its next test, for a completed stream as well as for an error.
            abortRequest = true;
            continuous = false;
        }
    }

    QxTestSetStatusText(static_cast<uint16_t>(StatusState::Ready));
    QxTestRepaintStatus(kRepaintStatus);
    // The caller receives the result of this abort action; how the stream itself ended is told
    // only by the message boxes.
    const int32_t answer = access_.doAction(kDoAbort);
    ++counter;
    capturing = false;
    // Cleared last, because a flag left set would make the next run end before its first transfer.
    abortRequest = false;
    return answer;
}

} // namespace zarn::qxtest
