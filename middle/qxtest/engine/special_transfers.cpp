// The debug transfers chosen from the menus: the board's histogram, the software histogram,
// all channels of a board in one interleaved request, every segment of a channel in one
// extended request, and the read of the segments' time stamps.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxtest/engine/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zarn::qxtest {

using namespace ::qxdrv;

namespace {

constexpr uint32_t kModeHistogram = 256;
constexpr uint32_t kModeInterleaved = 64;
constexpr uint32_t kModeTimeStamps = 2;
constexpr uint32_t kSlaveTransfer = 0x80000000u;
constexpr uint32_t kAsyncWaitMs = 5000;
// Set when the wait for an asynchronous transfer runs out, so that a timeout takes the same error
// path as a failed call.
constexpr int32_t kStatusTimedOut = -804;
constexpr int32_t kParamTickFrequency = 10;

// The steady clock does not jump when the system time is set, so differences between two readings
// stay usable.
int64_t nowTicks() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string channelCaption(const char* format, uint32_t channel) {
    char caption[64];
    std::snprintf(caption, sizeof caption, format, channel);
    return caption;
}

// A holdoff wins over a delay: a holdoff of 256 starts at -256, and with no holdoff a delay of 100
// starts at 100.
int64_t startOf(const QXACQUISITIONCONFIG& a) {
    return a.TriggerHoldoff > 0 ? -a.TriggerHoldoff : a.TriggerDelay;
}

} // namespace

// Reads the histogram of the active channels straight into histogramBins and points the display
// slots at it. A channel that fails is reported and passed over, and the others are still asked.
int32_t QxTestEngine::QxTestTransferHistogram() {
    const uint32_t bins = binsPerChannel;
    const uint32_t active = activeChannels();
    // The vector must hold one run of bins for each active channel, or the transfers would write
    // past its end.
    if (bins == 0 || histogramBins.size() < size_t(bins) * active)
        return lastStatus;
    histogramMax.resize(kChannelSlots, 0);
    histogramSum.resize(kChannelSlots, 0);
    int32_t status = kSuccess;
    int64_t before = 0, after = 0;
    for (uint32_t k = 0; k < active; ++k) {
        const uint32_t channelNumber = 1 + k * channelStep();
        if (channelNumber > systemInfo.ChannelCount)
            break;
        // Bins are packed by slot, not by channel number: with a step of 2 and 256 bins, channel 3
        // is slot 1 and starts at bin 256.
        uint32_t* slotBins = histogramBins.data() + size_t(k) * bins;
        QXTRANSFERREQUEST request{};
        request.Channel = static_cast<uint16_t>(channelNumber);
        request.Mode = kModeHistogram;
        request.Segment = 1;
        request.Length = bins;
        request.Buffer = slotBins;
        QXTRANSFERRESULT result{};
        before = nowTicks();
        status = access_.transfer(&request, &result);
        after = nowTicks();
        if (status < 0) {
            QxTestReportStatus(status,
                               channelCaption("Error transfer (Channel %u)", channelNumber));
            // A failure ends continuous running, so the same error is not reported again and
            // again.
            continuous = false;
            continue;
        }
        ChannelSlot& slot = channelSlots[k];
        slot.displayOffset = 0;
        slot.displayLength = bins;
        slot.display = reinterpret_cast<uint8_t*>(slotBins);
        uint32_t most = 0;
        uint64_t sum = 0;
        for (uint32_t b = 0; b < bins; ++b) {
            most = std::max(most, slotBins[b]);
            sum += slotBins[b];
        }
        // Keeps the stored maximum at 1 or more after a transfer that succeeded, even when no bin
        // was hit.
        if (most == 0) {
            QxTestReportStatus(kErrRefused, "All zeros histogram !!");
            most = 1;
        }
        histogramMax[k] = most;
        histogramSum[k] = sum;
    }
    // The two times are those of the last channel asked, which fits the rate below, counted for
    // one channel's bins. With 1,000,000,000 ticks a second, 2,500,000 ticks make 2500
    // microseconds, or 2.5 ms.
    const double micros = std::floor(static_cast<double>(after - before) * 1e6 / counterFrequency);
    lastTransferMs = micros / 1000.0;
    lastRateMBs = lastTransferMs > 0 ? static_cast<double>(acquisition.SampleSize) * bins * 1000.0 /
                                           lastTransferMs / 1048576.0
                                     : 0;
    ++counter;
    return status;
}

// Transfers the first segment of the channels again and counts its bytes here instead of asking
// the board for bins. It fills the same histogramBins, maximum and sum as the board's histogram,
// but leaves the display slots, the rate and the counter alone.
void QxTestEngine::QxTestSoftwareHistogram() {
    const uint32_t bins = binsPerChannel;
    const uint32_t active = activeChannels();
    // The data bytes serve as bin indexes below, so fewer than 256 bins would let a large value
    // write outside the channel's run.
    if (bins < 256 || histogramBins.size() < size_t(bins) * active)
        return;
    histogramMax.resize(kChannelSlots, 0);
    histogramSum.resize(kChannelSlots, 0);
    const int64_t sampleSize = std::max<int64_t>(acquisition.SampleSize, 1);
    for (uint32_t k = 0; k < active; ++k) {
        const uint32_t channelNumber = 1 + k * channelStep();
        if (channelNumber > systemInfo.ChannelCount)
            break;
        ChannelSlot& slot = channelSlots[k];
        if (slot.data == nullptr)
            continue;
        QXTRANSFERREQUEST request{};
        request.Channel = static_cast<uint16_t>(channelNumber);
        request.Mode = acquisition.SampleSize == 4 ? 16 : 0;
        request.Segment = 1;
        request.StartAddress = startOf(acquisition);
        // The 64 samples on top leave room for a result that begins before the requested start.
        request.Length = acquisition.Depth + acquisition.TriggerHoldoff + 64;
        request.Buffer = slot.data;
        QXTRANSFERRESULT result{};
        if (access_.transfer(&request, &result) < 0)
            continue; // this channel keeps its bins
        uint32_t* slotBins = histogramBins.data() + size_t(k) * bins;
        std::fill_n(slotBins, bins, 0u);
        // From the requested start's position inside the data to the end of what came.
        const int64_t firstSample = request.StartAddress > result.ActualStart
                                        ? request.StartAddress - result.ActualStart
                                        : 0;
        // With a start of -24, an actual start of -32 and 2-byte samples, counting begins at byte
        // 16.
        const int64_t first = firstSample * sampleSize;
        // The reported length is limited to the slot's buffer, so the loop does not read past it.
        const int64_t end = std::min<int64_t>(result.ActualLength * sampleSize, dataBufferBytes);
        // Single bytes are counted, not samples: a 2-byte sample adds to two bins.
        for (int64_t i = std::max<int64_t>(first, 0); i < end; ++i)
            ++slotBins[slot.data[i]];
        uint32_t most = 0;
        uint64_t sum = 0;
        for (uint32_t b = 0; b < bins; ++b) {
            most = std::max(most, slotBins[b]);
            sum += slotBins[b];
        }
        histogramMax[k] = most;
        histogramSum[k] = sum;
    }
}

// Fetches each segment for the board's channels in one request, then separates the samples into
// the channels' own buffers. Each segment overwrites the one before, so the last one that arrived
// is what the slots show when the screen is painted after the loop.
void QxTestEngine::QxTestTransferInterleaved(bool show, bool expert) {
    if (!interleaveBuffer)
        return;
    const int64_t sampleSize = std::max<int64_t>(acquisition.SampleSize, 1);
    // Mode's low four bits are used as the number of channels that share the request.
    const uint32_t perBoard = acquisition.Mode & 0xF;
    const int64_t bufferSamples = static_cast<int64_t>(interleaveBuffer.size()) / sampleSize;
    const int64_t slotSamples = dataBufferBytes / sampleSize;
    int64_t before = 0, after = 0;
    // Declared outside the loop because the rate below still needs the last segment's Length.
    QXTRANSFERREQUEST request{};
    for (uint32_t segment = 1; segment <= acquisition.SegmentCount; ++segment) {
        request = {};
        request.Channel = 1;
        request.Mode = kModeInterleaved;
        request.Segment = segment;
        request.StartAddress = expert ? 0 : startOf(acquisition);
        // For 2 channels, a holdoff of 24 and a depth of 1000 this is 2 * 1024 + 64 = 2112
        // samples.
        request.Length = int64_t(perBoard) * (acquisition.TriggerHoldoff + acquisition.Depth) + 64;
        if (histogramMode) {
            request.Mode |= 16;
            request.Length = 4096;
        }
        request.Buffer = interleaveBuffer.data();
        // Clears what the previous segment left, so that a short transfer does not show old
        // samples. The clamp keeps the fill inside the buffer.
        std::memset(interleaveBuffer.data(), 0,
                    static_cast<size_t>(std::clamp<int64_t>(
                        request.Length, 0, static_cast<int64_t>(interleaveBuffer.size()))));

        QXTRANSFERRESULT result{};
        int32_t status = kSuccess;
        before = nowTicks();
        // Bit 0 of transferType selects the blocking call; without it the transfer runs
        // asynchronously and is waited for here, for up to 5 seconds.
        if (transferType & 1) {
            if (transferType & 0x8000)
                request.Mode |= kSlaveTransfer;
            status = access_.transfer(&request, &result);
        } else {
            // Reset before the transfer starts, or a signal from the previous segment would end
            // this wait too early.
            if (transferEvent_)
                transferEvent_->reset();
            request.Event = transferEvent_.get();
            status = access_.transferAsync(&request, &result);
            if (status >= 0 && transferEvent_ &&
                zarn::sync::waitOne(*transferEvent_, kAsyncWaitMs).status !=
                    zarn::sync::WaitStatus::Signaled)
                status = kStatusTimedOut;
            // The direct path's result is the driver's record of the asynchronous copy; the
            // API path has filled its own result record already.
            if (status >= 0 && !access_.useApi()) {
                // The entry may be missing from the driver's table, so it is checked before it is
                // called.
                const auto fetch = access_.driver().asyncResult;
                status = fetch == nullptr ? kErrNotSupported
                                          : fetch(access_.directHandle, 1, &result, 1);
            }
        }
        after = nowTicks();
        if (status < 0) {
            QxTestReportStatus(status, channelCaption("Error transfer (Channel %u)", 1));
            continuous = false;
            continue; // a failed transfer has nothing to separate
        }

        int64_t n = result.ActualLength;
        int64_t srcOffset = 0;
        // In expert mode the length counts the samples of all channels together, so 2048 for two
        // channels leaves 1024 for each. Otherwise the length is used as it stands and Reserved20
        // tells where in the buffer the samples begin.
        if (expert) {
            if (perBoard != 0)
                n /= perBoard;
        } else {
            srcOffset = static_cast<int32_t>(result.Reserved20);
        }
        // Source samples that may be read: inside the buffer and inside what was delivered.
        const int64_t srcLimit = std::min<int64_t>(bufferSamples - srcOffset, result.ActualLength);
        if (srcOffset < 0 || srcLimit <= 0 || n <= 0)
            continue;
        const uint8_t* src = interleaveBuffer.data() + srcOffset * sampleSize;
        // Skips a sample that would fall outside the channel's buffer or the readable source, so
        // the loops below can run without checks of their own. Positions are in samples and become
        // bytes only in the copy.
        const auto copy = [&](uint8_t* dst, int64_t to, int64_t from) {
            if (to < slotSamples && from >= 0 && from < srcLimit)
                std::memcpy(dst + to * sampleSize, src + from * sampleSize,
                            static_cast<size_t>(sampleSize));
        };
        const uint32_t active = activeChannels();
        for (uint32_t k = 0; k < active; ++k) {
            const uint32_t channelNumber = 1 + k * channelStep();
            if (channelNumber > systemInfo.ChannelCount)
                break;
            ChannelSlot& slot = channelSlots[k];
            if (slot.data == nullptr)
                continue;
            const int64_t c = channelNumber - 1;
            const int64_t count = std::min(n, slotSamples);
            // The bits are tested from high to low, and the first one set decides the layout. With
            // 8, a channel owns one sample in each group of eight: channel 3 (c = 2) takes 2, 10,
            // 18.
            if (acquisition.Mode & 8) {
                for (int64_t j = 0; j < count; ++j)
                    copy(slot.data, j, c + 8 * j);
            } else if (acquisition.Mode & 4) {
                // Here a channel owns two neighbours in each group of eight: c = 2 takes 2, 3, 10,
                // 11.
                for (int64_t j = 0; 2 * j < count; ++j)
                    for (int64_t i = 0; i < 2; ++i)
                        copy(slot.data, 2 * j + i, c + 8 * j + i);
            } else if (acquisition.Mode & 2) {
                // Here a channel owns four in a row in each group of eight: c = 4 takes 4 to 7,
                // then 12 to 15.
                for (int64_t j = 0; 4 * j < count; ++j)
                    for (int64_t i = 0; i < 4; ++i)
                        copy(slot.data, 4 * j + i, c + 8 * j + i);
            } else {
                for (int64_t j = 0; j < count; ++j)
                    copy(slot.data, j, c + j);
            }
            slot.display = slot.data;
            // The display skips the samples before the requested start: a start of -24 and an
            // actual start of -32 give an offset of 8, and the length below shrinks by the same 8.
            slot.displayOffset =
                expert ? 0 : static_cast<int32_t>(request.StartAddress - result.ActualStart);
            slot.displayLength = n - slot.displayOffset;
        }
    }
    // Time and rate cover the last segment's transfer, not the whole loop.
    const double micros = std::floor(static_cast<double>(after - before) * 1e6 / counterFrequency);
    lastTransferMs = micros / 1000.0;
    lastRateMBs = lastTransferMs > 0
                      ? static_cast<double>(sampleSize) * static_cast<double>(request.Length) *
                            1000.0 / lastTransferMs / 1048576.0
                      : 0;
    if (show) {
        host_.pumpOne();
        ++counter;
        QxTestSetStatusText(static_cast<uint16_t>(StatusState::Ready));
        QxTestRepaintStatus(kRepaintWhole);
    }
}

// Runs in two passes: first one request per channel brings the whole segment range into that
// channel's part of the buffer, then the display slots are moved through the segments, with a
// repaint after each if show is set. Nothing is copied; the slots point into transferExBuffer,
// which must stay allocated while they are in use.
void QxTestEngine::QxTestTransferEx(bool show) {
    if (!transferExBuffer)
        return;
    if (show) {
        QxTestSetStatusText(static_cast<uint16_t>(StatusState::Transferring));
        QxTestRepaintStatus(kRepaintStatus);
    }
    uint32_t first = segmentFirst, last = segmentLast;
    if (oneSegmentAtATime)
        first = last = segmentCurrent;
    // Segments are numbered from 1. A last segment before the first would wrap the unsigned count
    // below.
    if (first == 0 || last < first)
        return;
    const uint32_t segments = last - first + 1;
    const int64_t sampleSize = std::max<int64_t>(acquisition.SampleSize, 1);
    const int64_t segmentBytes = sampleSize * acquisition.SegmentSize;
    const int64_t bufferBytes = segmentBytes * segments;
    // The channel's part of the buffer holds SegmentCount segments; a range beyond it is
    // not asked for.
    const int64_t channelBytes = segmentBytes * acquisition.SegmentCount;
    if (bufferBytes > channelBytes)
        return;

    int64_t before = 0, after = 0;
    const uint32_t active = activeChannels();
    uint32_t transferred = 0;
    for (uint32_t k = 0; k < active; ++k) {
        const uint32_t channelNumber = 1 + k * channelStep();
        if (channelNumber > systemInfo.ChannelCount)
            break;
        QXTRANSFERREQUESTEX request{};
        request.Channel = static_cast<uint16_t>(channelNumber);
        request.Mode = (transferType & 0x8000) ? kSlaveTransfer : 0;
        request.StartSegment = first;
        request.SegmentCount = segments;
        request.Start = startOf(acquisition);
        request.Length = acquisition.SegmentSize;
        // The buffer parts go by channel number, the display slots by position: with a step of 2,
        // channel 3 uses pointer 2 but slot 1.
        request.Buffer = transferExPointers[channelNumber - 1];
        request.BufferBytes = bufferBytes;
        QXTRANSFERRESULTEX result{};
        before = nowTicks();
        // Both tables may lack this entry; a missing one becomes an ordinary error status instead
        // of a call through null.
        const int32_t status =
            access_.useApi()
                ? (access_.api().transferEx == nullptr
                       ? kErrNotSupported
                       : access_.api().transferEx(access_.apiHandle, &request, &result))
                : (access_.driver().transferEx == nullptr
                       ? kErrNotSupported
                       : access_.driver().transferEx(access_.directHandle, &request, &result));
        after = nowTicks();
        // Counts the channels that were asked, failed ones included, so the display loop below
        // visits them too.
        transferred = k + 1;
        if (status < 0) {
            QxTestReportStatus(status,
                               channelCaption("Error transferEx (Channel %u)", channelNumber));
            continuous = false;
        }
    }
    const double micros = std::floor(static_cast<double>(after - before) * 1e6 / counterFrequency);
    lastTransferMs = micros / 1000.0;
    // bufferBytes is one channel's share, which matches the times, as they are those of the last
    // channel. 1,048,576 bytes in 2 ms give a rate of 500.
    lastRateMBs = lastTransferMs > 0
                      ? static_cast<double>(bufferBytes) * 1000.0 / lastTransferMs / 1048576.0
                      : 0;

    // Each transferred segment in turn, from the channel's part of the buffer.
    for (uint32_t s = 0; s < segments; ++s) {
        for (uint32_t k = 0; k < transferred; ++k) {
            // Once display is stopped the slots keep the segment they had, while the outer loop
            // runs on to its end.
            if (stopDisplay)
                break;
            const uint32_t channelNumber = 1 + k * channelStep();
            ChannelSlot& slot = channelSlots[k];
            // The first requested segment lies at the start of the channel's part whatever its
            // number: with 2000 bytes a segment, s = 2 is at byte 4000.
            slot.display = transferExPointers[channelNumber - 1] + int64_t(s) * segmentBytes;
            slot.displayOffset = 0;
            slot.displayLength = acquisition.SegmentSize;
        }
        if (show) {
            // Gives the host a turn between two segments, before the repaint.
            host_.pumpOne();
            ++counter;
            QxTestRepaintStatus(kRepaintWhole);
        }
    }
    if (show) {
        QxTestSetStatusText(static_cast<uint16_t>(StatusState::Ready));
        QxTestRepaintStatus(kRepaintWhole);
    }
}

// Returns the number of stamps, one per segment, or 0 with an empty list when something failed or
// there are no segments.
uint32_t QxTestEngine::QxTestGetTimeStamps(std::vector<int64_t>& stamps) {
    stamps.clear();
    int64_t frequency = 0;
    const int32_t read = access_.get(QX_GET_DRIVER_PARAM, kParamTickFrequency, &frequency);
    if (read < 0) {
        QxTestReportStatus(read, "Error GetTimeStamps");
        return 0;
    }
    // Stored before the stamps are read, because QxTestSaveTimeStamps needs the frequency to turn
    // tick differences into microseconds and samples.
    tickFrequency = frequency;
    const uint32_t count = acquisition.SegmentCount;
    if (count == 0)
        return 0;
    std::vector<int64_t> buffer;
    try {
        buffer.assign(count, 0);
    } catch (const std::bad_alloc&) {
        // Too little memory is treated like having no stamps, and no message is shown.
        return 0;
    }
    QXTRANSFERREQUEST request{};
    request.Channel = 1;
    request.Mode = kModeTimeStamps;
    request.Segment = 1;
    request.StartAddress = 1;
    // In this mode the length counts stamps, and the buffer holds one 64-bit value for each.
    request.Length = count;
    request.Buffer = buffer.data();
    QXTRANSFERRESULT result{};
    const int32_t status = access_.transfer(&request, &result);
    if (status < 0) {
        QxTestReportStatus(status, "Error GetTimeStamps");
        return 0;
    }
    // The caller's list is filled only after the transfer succeeded, so it does not hold zeros
    // from a failed read.
    stamps = std::move(buffer);
    return count;
}

} // namespace zarn::qxtest
