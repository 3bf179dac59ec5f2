// The menu commands that switch the special transfers: the extended-transfer and interleave
// buffers (their presence selects the transfer) and the two histogram views.

#include "middle/qxtest/engine/engine.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace zarn::qxtest {

namespace {

constexpr uint32_t kMenuTransferEx = 191;
constexpr uint32_t kMenuInterleaved = 185;
constexpr int32_t kParamHistogramConfig = 14;

// a × b × ... in 64 bits; 0 when the product does not fit.
uint64_t productOf(std::initializer_list<uint64_t> factors) {
    uint64_t p = 1;
    for (uint64_t f : factors) {
        // The test comes before the multiplication, where a wrap could no longer be seen. A zero
        // factor also gives 0, so callers can take 0 as "no buffer possible".
        if (f != 0 && p > UINT64_MAX / f)
            return 0;
        p *= f;
    }
    return p;
}

bool supportsInterleave(uint32_t boardType) {
    // The second range is the first one moved up by 8192.
    return (boardType >= 64 && boardType <= 222) || (boardType >= 8256 && boardType <= 8414);
}

} // namespace

void QxTestEngine::QxTestToggleTransferExBuffer() {
    if (transferExBuffer) {
        transferExBuffer.reset();
        // The pointers lead into the pages just released, so they have to go with them.
        transferExPointers.fill(nullptr);
        host_.checkMenuItem(kMenuTransferEx, false);
        return;
    }
    // A product that does not fit, or a negative segment size, makes this 0, which carries into
    // the total below and ends in the message.
    const uint64_t perChannel =
        productOf({acquisition.SegmentCount, acquisition.SampleSize,
                   static_cast<uint64_t>(std::max<int64_t>(acquisition.SegmentSize, 0))});
    const uint64_t bytes = productOf({acquisition.Mode & 15u, systemInfo.ChannelCount, perChannel});
    if (bytes != 0 && bytes <= SIZE_MAX)
        transferExBuffer = PageBuffer(static_cast<size_t>(bytes));
    if (!transferExBuffer) {
        host_.message("Not enough memory!!!\nReduce segment size or number of records", "QxTest+",
                      kBoxInformation);
        host_.checkMenuItem(kMenuTransferEx, false);
        return;
    }
    // With 4 segments of 1000 samples at 2 bytes, perChannel is 8000, and channel 3 (index 2)
    // starts at byte 16000.
    for (uint32_t i = 0; i < systemInfo.ChannelCount && i < kChannelSlots; ++i)
        transferExPointers[i] = transferExBuffer.data() + i * perChannel;
    host_.checkMenuItem(kMenuTransferEx, true);
}

void QxTestEngine::QxTestToggleInterleaveBuffer() {
    // A board without interleaving takes the switch-off path too, so the menu mark is cleared.
    if (interleaveBuffer || !supportsInterleave(systemInfo.BoardType)) {
        interleaveBuffer.reset();
        host_.checkMenuItem(kMenuInterleaved, false);
        return;
    }
    // Holds one segment of the channels in Mode's low four bits, with 64 more samples for each.
    const uint64_t bytes =
        productOf({static_cast<uint64_t>(std::max<int64_t>(acquisition.SegmentSize + 64, 0)),
                   acquisition.Mode & 15u, acquisition.SampleSize});
    if (bytes != 0 && bytes <= SIZE_MAX)
        interleaveBuffer = PageBuffer(static_cast<size_t>(bytes));
    host_.checkMenuItem(kMenuInterleaved, static_cast<bool>(interleaveBuffer));
}

void QxTestEngine::QxTestToggleHistogramView() {
    // The software histogram works just inside the histogram view, so a switch either way ends it.
    softwareHistogram = false;
    histogramMode = !histogramMode;
    if (histogramMode) {
        decimation = 1;
        magnification = 2;
    }
    // The mode is flipped first, so the new buffers are made with it in place.
    QxTestFreeBuffers();
    QxTestAllocBuffers();
    // The record carries its own size (12) in bytes 0 to 3 and the on/off word in bytes 4 to 7;
    // the bytes after index 8 stay zero.
    uint8_t record[12] = {};
    const uint32_t size = sizeof record;
    const uint32_t enable = histogramMode ? 1 : 0;
    std::memcpy(record, &size, 4);
    std::memcpy(record + 4, &enable, 4);
    record[8] = 1;
    access_.set(kParamHistogramConfig, record);
}

void QxTestEngine::QxTestToggleSoftwareHistogram() {
    if (histogramMode)
        softwareHistogram = !softwareHistogram;
}

} // namespace zarn::qxtest
