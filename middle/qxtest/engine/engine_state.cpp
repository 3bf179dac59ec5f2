// Engine state: initialisation of a locked system, commit with its coercion re-commit,
// read-back, data buffers and teardown.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxtest/engine/engine.h"
#include "middle/qxtest/engine/tools.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>

namespace zarn::qxtest {

using namespace ::qxdrv;

namespace {

// Codes passed to caps, get and set, together with the sizes used while the system is being
// initialised.
constexpr uint32_t kParamAveragingCount = 17;
constexpr uint32_t kParamOneSampleResolution = 20;
constexpr uint32_t kParamExtendedBoardOptions = 9;
constexpr uint32_t kParamFirmwareInfo = 48;
constexpr uint32_t kCapsSampleRates = 0x10000;
constexpr uint32_t kCapsMode = 0x50000;
constexpr uint32_t kStreamBufferBytes = 0x200000;
constexpr int32_t kDefaultDepth = 8192;

// Takes the running executable's name from the Linux /proc/self/exe link, without directory or
// last extension. The error_code overload keeps a failed read from throwing, and the fixed name is
// returned instead.
std::string programBaseName() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("QxTest64") : exe.stem().string();
}

} // namespace

// Driver events apply only to direct driver access, so the option is dropped when the API is in
// use. The Size fields are filled in here because these structures are handed to get and
// systemInfo calls with their size set.
QxTestEngine::QxTestEngine(const QxTestOptions& options, const ApiEntries& api,
                           const DriverEntries& driver, EngineHost& host)
    : options_(options), access_(options.useApi, api, driver), host_(host) {
    driverEvents = !options.useApi && options.driverEvents;
    acquisition.Size = sizeof acquisition;
    systemInfo.Size = sizeof systemInfo;
}

// Buffers go first, then the tables. QxTestFreeTables also closes the events, so nothing else has
// to be released here.
QxTestEngine::~QxTestEngine() {
    QxTestFreeBuffers();
    QxTestFreeTables();
}

// Zero and positive codes count as success and stay silent, including the coerced one, so callers
// need no check of their own before passing a status.
void QxTestEngine::QxTestReportStatus(int32_t status, const std::string& caption) {
    if (status >= 0)
        return;
    host_.message(access_.statusReport(status), caption, kBoxPlain);
}

// Selects which decoding QxTestBoardFeatures uses: types 1 to 12 and the listed 0x8000 codes take
// their features from an option word, the others from capability queries.
bool QxTestEngine::isEarlyBoardType(uint32_t t) {
    if (t >= 1 && t <= 12)
        return true;
    switch (t) {
    case 0x8000:
    case 0x8002:
    case 0x8007:
    case 0x8009:
    case 0x800B:
    case 0x800C:
        return true;
    default:
        return false;
    }
}

// The tables are raw byte vectors laid out as a 4-byte count followed by the records. Null means
// that no table is allocated, which is the case before initialisation and after QxTestFreeTables.
QXBOARDSINFO* QxTestEngine::boardTable() {
    return boardTable_.empty() ? nullptr : reinterpret_cast<QXBOARDSINFO*>(boardTable_.data());
}
// Skips the 4-byte count to reach a record. Neither the index nor the table is checked, so the
// caller must stay below the allocated number of records. The channel and trigger accessors follow
// the same rule.
QXBOARDINFO* QxTestEngine::board(size_t index) {
    return reinterpret_cast<QXBOARDINFO*>(boardTable_.data() + 4 + index * sizeof(QXBOARDINFO));
}
QXCHANNELTABLE* QxTestEngine::channelTable() {
    return channelTable_.empty() ? nullptr
                                 : reinterpret_cast<QXCHANNELTABLE*>(channelTable_.data());
}
QXCHANNELCONFIG* QxTestEngine::channel(size_t index) {
    return reinterpret_cast<QXCHANNELCONFIG*>(channelTable_.data() + 4 +
                                              index * sizeof(QXCHANNELCONFIG));
}
QXTRIGGERTABLE* QxTestEngine::triggerTable() {
    return triggerTable_.empty() ? nullptr
                                 : reinterpret_cast<QXTRIGGERTABLE*>(triggerTable_.data());
}
QXTRIGGERCONFIG* QxTestEngine::trigger(size_t index) {
    return reinterpret_cast<QXTRIGGERCONFIG*>(triggerTable_.data() + 4 +
                                              index * sizeof(QXTRIGGERCONFIG));
}

// The low four bits of Mode give the channels per board, and higher flag bits are masked off. Mode
// 0x42 on two boards gives 2 * 2 = 4. The cap keeps loops over the result inside channelSlots.
uint32_t QxTestEngine::activeChannels() const {
    return std::min<uint32_t>((acquisition.Mode & 0xF) * systemInfo.BoardCount, kChannelSlots);
}

// Distance between the channel numbers in use. With 8 channels on 2 boards and one channel per
// board the step is 8 / 2 / 1 = 4. The early return avoids a division by zero, and the result is
// at least 1.
uint32_t QxTestEngine::channelStep() const {
    const uint32_t perMode = acquisition.Mode & 0xF;
    if (systemInfo.BoardCount == 0 || perMode == 0)
        return 1;
    return std::max<uint32_t>(1, systemInfo.ChannelCount / systemInfo.BoardCount / perMode);
}

// On the API side events exist unless setupEvents fell back to polling. On the driver side the
// flag itself is cleared when registration of the trigger event fails.
bool QxTestEngine::hasEventHandles() const {
    return access_.useApi() ? !apiPollsStatus : driverEvents;
}

void QxTestEngine::clearSlots() {
    QxTestFreeBuffers();
    for (ChannelSlot& s : channelSlots)
        s.displayLength = kInitialDisplayLength;
}

// Must run after each read-back of acquisition, otherwise the display keeps scaling with the
// values from before.
void QxTestEngine::refreshDisplayCopies() {
    displaySampleOffset = acquisition.SampleOffset;
    displaySampleResolution = acquisition.SampleResolution;
}

// Starts from true, so a missing or empty trigger table counts as disabled. One trigger with a
// non-zero Source is enough to clear the flag.
void QxTestEngine::recomputeTriggersDisabled() {
    allTriggersDisabled = true;
    if (triggerTable() == nullptr)
        return;
    for (uint32_t i = 0; i < triggerTable()->Count; ++i)
        if (trigger(i)->Source != 0)
            allTriggersDisabled = false;
}

// Builds a four-bit feature mask. Early boards have it in the option word w: bit 11 goes to bit 0,
// bit 0 to bit 1, bit 22 to bit 2 and bit 28 to bit 3. For example, w = 0x400800 gives 1 | 4 = 5.
// Other boards ignore w and are asked through caps.
uint32_t QxTestEngine::QxTestBoardFeatures(uint32_t boardType, uint32_t w) {
    if (isEarlyBoardType(boardType)) {
        return ((w >> 11) & 1) | ((w & 1) << 1) | (((w >> 22) & 1) << 2) | (((w >> 28) & 1) << 3);
    }
    uint32_t f = 0;
    // Only the status matters here, so no output buffers are passed. This one capability stands
    // for two feature bits at once.
    if (access_.caps(0x400000, nullptr, nullptr, nullptr) >= 0)
        f |= 2 | 4;
    if (access_.caps(0xD0000, nullptr, nullptr, nullptr) >= 0)
        f |= 1;
    if (access_.caps(0xC0000, nullptr, nullptr, nullptr) >= 0)
        f |= 8;
    return f;
}

// Refreshes both tables in place from the pending configuration. The per-record loops run up to
// each table's Count, so the counts must be set before the call; with a count of zero nothing
// would be read.
void QxTestEngine::readChannelsAndTriggers(bool wholeTablesOnApi) {
    if (channelTable() == nullptr || triggerTable() == nullptr)
        return;
    // The direct driver fills a whole table in one call, whichever way the argument is set.
    if (!access_.useApi()) {
        access_.get(0, 5, triggerTable());
        access_.get(0, 4, channelTable());
        return;
    }
    if (wholeTablesOnApi) {
        access_.get(QX_GET_CHANNEL_TABLE, QX_CONFIG_PENDING, channelTable());
        access_.get(QX_GET_TRIGGER_TABLE, QX_CONFIG_PENDING, triggerTable());
        return;
    }
    for (uint32_t i = 0; i < triggerTable()->Count; ++i)
        access_.get(QX_GET_TRIGGER, QX_CONFIG_PENDING, trigger(i));
    for (uint32_t i = 0; i < channelTable()->Count; ++i)
        access_.get(QX_GET_CHANNEL, QX_CONFIG_PENDING, channel(i));
}

// Overwrites the local settings with what the hardware side now holds, so edits that were not
// committed are lost. The display copies come last because they are taken from the refreshed
// acquisition.
void QxTestEngine::QxTestReadBackConfig() {
    acquisition.Size = sizeof acquisition;
    access_.get(QX_GET_ACQUISITION, QX_CONFIG_PENDING, &acquisition);
    readChannelsAndTriggers(false);
    systemInfo.Size = sizeof systemInfo;
    access_.systemInfo(&systemInfo);
    refreshDisplayCopies();
}

// Returns 0 both when events are ready and when status polling takes their place. Only an API
// error other than kErrEventsUnavailable gives -1, which makes QxTestInitSystem give up.
int32_t QxTestEngine::setupEvents() {
    if (access_.useApi()) {
        apiPollsStatus = false;
        apiEndEvent_ = apiTriggerEvent_ = nullptr;
        // A missing entry point is mapped to the same code the call uses for unavailable events,
        // so both cases end in the polling branch.
        const int32_t end = access_.api().getEventHandle == nullptr
                                ? kErrEventsUnavailable
                                : access_.api().getEventHandle(access_.apiHandle, 1, &apiEndEvent_);
        if (end == kErrEventsUnavailable) {
            apiPollsStatus = true;
            apiEndEvent_ = nullptr;
            return 0;
        }
        if (end < 0) {
            QxTestReportStatus(end, "Error GetEventHandle");
            return -1;
        }
        // getEventHandle cannot be null here, since a null entry has already returned through the
        // polling branch.
        const int32_t trig = access_.api().getEventHandle(access_.apiHandle, 0, &apiTriggerEvent_);
        if (trig < 0) {
            QxTestReportStatus(trig, "Error GetEventHandle");
            return -1;
        }
        return 0;
    }
    if (!driverEvents)
        return 0;
    driverEndEvent_ = std::make_unique<zarn::sync::Event>(true, false);
    QXHANDLE end = driverEndEvent_.get();
    access_.driver().registerEvent(access_.directHandle, 1, &end);
    driverTriggerEvent_ = std::make_unique<zarn::sync::Event>(true, false);
    QXHANDLE trig = driverTriggerEvent_.get();
    if (access_.driver().registerEvent == nullptr ||
        access_.driver().registerEvent(access_.directHandle, 0, &trig) < 0) {
        // Without a trigger event the status is polled for the rest of the run.
        driverEndEvent_.reset();
        driverTriggerEvent_.reset();
        driverEvents = false;
    }
    return 0;
}

// Driver events are owned here and destroyed. The API handles were only obtained from the API, so
// they are just forgotten.
void QxTestEngine::closeEvents() {
    driverEndEvent_.reset();
    driverTriggerEvent_.reset();
    transferEvent_.reset();
    apiEndEvent_ = apiTriggerEvent_ = nullptr;
}

// Order matters throughout: system information sizes the tables, the acquisition read-back sizes
// the buffers, and the table counts must be set before the records are read. Returns 0 on success
// and -1 after a status, channel-count or event failure, each of which has been reported.
int32_t QxTestEngine::QxTestInitSystem() {
    transferEvent_ = std::make_unique<zarn::sync::Event>(true, false);
    systemInfo = {};
    systemInfo.Size = sizeof systemInfo;

    int32_t status = kSuccess;
    if (!access_.useApi()) {
        status = access_.initialise(options_.sneak ? 0 : 1);
        if (status >= 0)
            status = access_.systemInfo(&systemInfo);
        if (status < 0) {
            QxTestReportStatus(status, "Error QxDrvAcquisitionSystemInit");
            return -1;
        }
    } else {
        access_.systemInfo(&systemInfo);
    }
    // channelSlots has a fixed number of entries, so a system with more channels than that is
    // refused before any table is built.
    if (systemInfo.ChannelCount > kChannelSlots) {
        QxTestReportStatus(kErrTooManyChannelRecords, "Error");
        return -1;
    }
    uint32_t modeSize = sizeof modeCaps;
    access_.caps(kCapsMode, &systemConfig, &modeCaps, &modeSize);

    // Fresh tables: a re-initialisation drops the previous system's.
    const uint32_t boards = systemInfo.BoardCount;
    const uint32_t channels = systemInfo.ChannelCount;
    const uint32_t triggers = systemInfo.TriggerMachineCount;
    boardTable_.assign(4 + sizeof(QXBOARDINFO) * boards, 0);
    // Room for 2 * channels + 1 records, more than the count set further down. Two channels give
    // space for five records after the 4-byte count.
    channelTable_.assign(4 + sizeof(QXCHANNELCONFIG) * (2 * channels + 1), 0);
    triggerTable_.assign(4 + sizeof(QXTRIGGERCONFIG) * (2 * triggers + 1), 0);
    systemConfig = {};
    systemConfig.Size = sizeof systemConfig;
    // systemConfig holds pointers into this object and into the vectors. The assign calls above
    // may have moved the storage, so the pointers have to be set after them.
    systemConfig.AcqConfig = &acquisition;
    systemConfig.Channels = channelTable();
    systemConfig.Triggers = triggerTable();
    boardTable()->BoardCount = boards;
    for (uint32_t i = 0; i < boards; ++i) {
        board(i)->Size = sizeof(QXBOARDINFO);
        // Board, channel and trigger records are numbered from 1, while the accessors take an
        // index from 0.
        board(i)->BoardIndex = i + 1;
    }

    char name[32] = {};
    // Copies at most 31 bytes into a zeroed array of 32, so the last byte terminates the name even
    // if the source fills its field.
    std::memcpy(name, systemInfo.BoardName, 31);
    title = name;

    boardReports.clear();
    if (!access_.useApi() && boards > 0) {
        access_.boardsInfo(boardTable());
        for (uint32_t i = 0; i < boards; ++i) {
            boardReports.push_back(boardReport(*board(i)));
            host_.message(boardReports.back(), "Board found", kBoxInformation);
        }
    }

    if (setupEvents() < 0)
        return -1;

    clearSlots();
    acquisition.Size = sizeof acquisition;

    firmwareInfo = {};
    firmwareInfo.Size = sizeof firmwareInfo;
    // If the firmware query fails, the two option words come from a second system information
    // call. AddonOptions is needed below to work out the features of early boards.
    if (access_.get(QX_GET_DRIVER_PARAM, kParamFirmwareInfo, &firmwareInfo) < 0) {
        QXSYSTEMINFO again{};
        again.Size = sizeof again;
        access_.systemInfo(&again);
        firmwareInfo = {};
        firmwareInfo.Size = sizeof firmwareInfo;
        firmwareInfo.AddonOptions = again.AddonOptions;
        firmwareInfo.BaseBoardOptions = again.BaseBoardOptions;
    }

    // Has to precede buffer allocation, which takes Depth, SampleSize, Mode and TriggerHoldoff
    // from this structure.
    access_.get(QX_GET_ACQUISITION, QX_CONFIG_PENDING, &acquisition);
    extendedOptions[0] = extendedOptions[1] = 0;
    access_.get(QX_GET_SYSTEM_PARAM, kParamExtendedBoardOptions, extendedOptions);

    features = QxTestBoardFeatures(systemInfo.BoardType, firmwareInfo.AddonOptions);
    if (features & 4)
        preTriggerWithMulrec = true;

    refreshDisplayCopies();
    if (QxTestAllocBuffers() == 0) {
        // A depth the memory cannot hold goes back to the default rather than leaving the
        // channels without buffers.
        host_.message("Not enough memory for data buffers. The trigger depth is set back to "
                      "default value",
                      "QxTest+", kBoxPlain);
        // Clearing the holdoff as well shrinks the request to 8192 + 64 samples, or 16512 bytes at
        // two bytes per sample.
        acquisition.Depth = kDefaultDepth;
        acquisition.TriggerHoldoff = 0;
        QxTestAllocBuffers();
    }

    // Count, Size and the index of each record are filled in before the read below, which loops
    // over Count and passes the records one by one on the API path.
    channelTable()->Count = channels;
    for (uint32_t i = 0; i < channels; ++i) {
        channel(i)->Size = sizeof(QXCHANNELCONFIG);
        channel(i)->ChannelIndex = i + 1;
    }
    triggerTable()->Count = triggers;
    for (uint32_t i = 0; i < triggers; ++i) {
        trigger(i)->Size = sizeof(QXTRIGGERCONFIG);
        trigger(i)->TriggerIndex = i + 1;
    }
    readChannelsAndTriggers(false);
    recomputeTriggersDisabled();

    sampleRates.clear();
    uint32_t rateBytes = 0;
    // Asks twice: the first call, without a buffer, returns the number of bytes, and the second
    // fills a vector of that size. The list stays empty when the query fails or reports nothing.
    if (access_.caps(kCapsSampleRates, &systemConfig, nullptr, &rateBytes) >= 0 && rateBytes > 0) {
        sampleRates.assign(rateBytes, 0);
        access_.caps(kCapsSampleRates, &systemConfig, sampleRates.data(), &rateBytes);
    }

    if (options_.oneSampleResolution) {
        uint32_t zero = 0;
        const int32_t s = access_.set(static_cast<int32_t>(kParamOneSampleResolution),
                                      access_.useApi() ? &zero : nullptr);
        if (s < 0)
            host_.message("One Sample resolution is not supported.", "Error", kBoxPlain);
    }

    host_.adjustMenus();
    menusAdjusted_ = true;
    counterFrequency = 1e9;

    title += " --- " + programBaseName();
    if (!access_.useApi())
        title += options_.sneak ? " (Sneak Mode)" : " (ByPass SSM Mode)";

    if (options_.streaming) {
        for (int i = 0; i < 3; ++i) {
            void*& buffer = streamBuffers[i];
            buffer = nullptr;
            // Each of the three buffers is requested separately. A missing entry point is treated
            // like a failed call, and a failure is shown to the user without stopping
            // initialisation.
            const int32_t s =
                access_.useApi()
                    ? (access_.api().stmAllocateBuffer == nullptr
                           ? kErrNotSupported
                           : access_.api().stmAllocateBuffer(access_.apiHandle, 1,
                                                             kStreamBufferBytes, &buffer))
                    : (access_.driver().stmAllocateBuffer == nullptr
                           ? kErrNotSupported
                           : access_.driver().stmAllocateBuffer(access_.directHandle, 1,
                                                                kStreamBufferBytes, &buffer));
            if (s < 0)
                host_.message(access_.useApi() ? "QxStmAllocateBuffer failed."
                                               : "QxDrvStmAllocateBuffer failed.",
                              "Error", kBoxPlain);
        }
    }

    QxTestNormaliseSegmentRange();
    host_.setTitle(title);
    return 0;
}

// Sends acquisition, channels and triggers one after another without stopping at an error. The
// result is the last negative status, or kSuccess if there was none.
int32_t QxTestEngine::QxTestPushConfig() {
    int32_t last = kSuccess;
    const auto keep = [&](int32_t s) {
        if (s < 0)
            last = s;
    };
    keep(access_.set(6, &acquisition));
    if (channelTable() != nullptr)
        for (uint32_t i = 0; i < channelTable()->Count; ++i)
            keep(access_.set(4, channel(i)));
    if (triggerTable() != nullptr)
        for (uint32_t i = 0; i < triggerTable()->Count; ++i)
            keep(access_.set(5, trigger(i)));
    return last;
}

// Commits without asking for coercion. The driver entry points are not checked for null here, so a
// caller must have done that, as QxTestCommitConfig does before it gets this far.
int32_t QxTestEngine::plainCommit() {
    if (access_.useApi()) {
        access_.set(6, &acquisition);
        return access_.doAction(1);
    }
    int32_t s = access_.driver().validateParams(access_.directHandle, 3, 0, &systemConfig);
    if (s >= 0)
        s = access_.driver().doAction(access_.directHandle, 1, &systemConfig);
    return s;
}

// Sends the local settings to the hardware side and then replaces them with what was accepted.
// Returns -1 without tables or on a failed commit, and 0 otherwise.
int32_t QxTestEngine::QxTestCommitConfig() {
    if (triggerTable() == nullptr || channelTable() == nullptr)
        return -1;
    triggerTable()->Count = systemInfo.TriggerMachineCount;
    // Keeps bit 0x40 in step with bit 0 of Mode: 0x01 becomes 0x41, while 0x42 goes back to 0x02.
    if (options_.single2) {
        if (acquisition.Mode & 1)
            acquisition.Mode |= 0x40;
        else
            acquisition.Mode &= ~0x40u;
    }
    acquisition.TimeStampConfig = options_.timeStampFixedClock ? 1 : 0;

    const bool coerce = options_.coerceOnCommit;
    int32_t status = kSuccess;
    const auto started = std::chrono::steady_clock::now();
    if (access_.useApi()) {
        // The API's action call takes no configuration argument, so the settings must be pushed
        // first. The direct driver gets them through systemConfig.
        QxTestPushConfig();
        status = access_.doAction(coerce ? 7 : 1);
    } else if (access_.driver().validateParams == nullptr || access_.driver().doAction == nullptr) {
        status = kErrNotSupported;
    } else {
        status =
            access_.driver().validateParams(access_.directHandle, 3, coerce ? 1 : 0, &systemConfig);
        if (status >= 0) {
            const int32_t committed =
                access_.driver().doAction(access_.directHandle, 1, &systemConfig);
            // Only a failure replaces the status. A coerced result from validation must survive a
            // successful action, because the code below tests for it.
            if (committed < 0)
                status = committed;
        }
    }
    commitTimeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    if (status < 0) {
        QxTestReportStatus(status, "Error in configuration");
        // Ends continuous acquisition too, so a rejected configuration is not run again and again.
        continuous = false;
        return -1;
    }
    const bool coerced = status == kSuccessCoerced;
    acquisition.Size = sizeof acquisition;
    // Must come before the holdoff calculation, which needs the coerced SegmentSize and Depth and
    // not the requested ones.
    QxTestReadBackConfig();

    if (coerce && coerced) {
        // The holdoff becomes the part of the segment not covered by Depth: a segment of 8192 with
        // a depth of 6144 gives 2048. A segment shorter than the depth gives 0 and not a negative
        // value.
        acquisition.TriggerHoldoff = acquisition.SegmentSize >= acquisition.Depth
                                         ? acquisition.SegmentSize - acquisition.Depth
                                         : 0;
        // The new holdoff exists only in the local structure until it is committed again, this
        // time without coercion so that it is not adjusted once more.
        plainCommit();
        access_.get(QX_GET_SYSTEM_PARAM, kParamAveragingCount, &averagingCount);
        lastCommittedSegmentCount = acquisition.SegmentCount;
    }
    recomputeTriggersDisabled();
    if (extTrigCalib)
        QxTestSetExtTrigCalib(true);
    QxTestReadTriggerCal(*this, 0, 0, true, false);
    QxTestRepaintStatus(kRepaintCommit);
    abortRequest = false;
    return 0;
}

// Returns 1 when every active channel has a buffer, and 0 after freeing everything, so a failure
// never leaves a partial set behind. Callers must look at the result before using the slot
// pointers.
int32_t QxTestEngine::QxTestAllocBuffers() {
    const int64_t sampleSize = acquisition.SampleSize;
    int64_t samples = acquisition.Depth + 64 + acquisition.TriggerHoldoff;
    // A histogram transfer asks for 4096 samples whatever the depth.
    if (histogramMode)
        samples = std::max<int64_t>(samples, 4096);
    // Dividing the limit avoids an overflow in the multiplication itself. The 8192 held back
    // leaves room for the 4096 alignment bytes added below.
    if (samples < 0 || sampleSize <= 0 || samples > (INT64_MAX - 8192) / sampleSize) {
        QxTestFreeBuffers();
        return 0;
    }
    dataBufferBytes = samples * sampleSize;
    const size_t alignment = options_.alignment;
    // Data starts alignment bytes into the allocation. The option parser keeps that offset below
    // 4096, so one extra block of 4096 leaves the full data size after it.
    const size_t allocBytes = static_cast<size_t>(dataBufferBytes) + (alignment != 0 ? 4096 : 0);

    if (octMode) {
        for (PageBuffer* b : {&octSamples, &octDeltas})
            if (!*b) {
                *b = PageBuffer(allocBytes);
                if (!*b) {
                    QxTestFreeBuffers();
                    return 0;
                }
            }
        octSamplePointer = octSamples.data() + alignment;
        octDeltaPointer = octDeltas.data() + alignment;
    }
    const uint32_t active = activeChannels();
    // One bin per possible sample code: 12 bits give 4096, 14 give 16384 and 16 give 65536. Other
    // widths use 256. The assign below also zeroes the counts left from an earlier run.
    if (histogramMode) {
        switch (acquisition.SampleBits) {
        case 12:
            binsPerChannel = 4096;
            break;
        case 14:
            binsPerChannel = 16384;
            break;
        case 16:
            binsPerChannel = 65536;
            break;
        default:
            binsPerChannel = 256;
        }
        histogramBins.assign(static_cast<size_t>(binsPerChannel) * active, 0);
    }
    for (uint32_t k = 0; k < active; ++k) {
        ChannelSlot& s = channelSlots[k];
        if (!s.allocation) {
            s.allocation = PageBuffer(allocBytes);
            if (!s.allocation) {
                QxTestFreeBuffers();
                return 0;
            }
        }
        // The display pointer starts out on the same memory as the raw data.
        s.data = s.display = s.allocation.data() + alignment;
    }
    return 1;
}

// Pointers are cleared together with the allocations they point into. Calling this again is
// harmless, which the failure paths and the destructor rely on.
void QxTestEngine::QxTestFreeBuffers() {
    for (ChannelSlot& s : channelSlots) {
        s.allocation.reset();
        s.data = s.display = nullptr;
    }
    octSamples.reset();
    octDeltas.reset();
    octSamplePointer = octDeltaPointer = nullptr;
    histogramBins.clear();
    histogramBins.shrink_to_fit();
}

// An emptied table makes its accessor return null, which commit and read-back use as their sign to
// do nothing. The pointers in systemConfig refer to the same vectors and must be cleared with
// them.
void QxTestEngine::QxTestFreeTables() {
    boardTable_.clear();
    channelTable_.clear();
    triggerTable_.clear();
    sampleRates.clear();
    systemConfig.Channels = nullptr;
    systemConfig.Triggers = nullptr;
    saveScratch_.reset();
    closeEvents();
}

} // namespace zarn::qxtest
