#pragma once
// The engine of the test utility: one acquisition system at a time, its information and
// configuration copies, the data buffers channels are transferred into, the capture cycle
// driven by the status poll, and the channel transfers with their post-processing.
//
// Everything runs on the thread that owns the engine (the window's thread in the program).
// What the engine needs of a window (message boxes, repaints, the title, menus, one message
// step) it asks of its EngineHost, so tests drive it without a window.

#include "middle/qxtest/engine/access.h"
#include "middle/qxtest/engine/options.h"
#include "middle/qxtest/engine/page_buffer.h"
#include "platform/sync/waitable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarn::qxtest {

// Message box types as the prompts take them.
inline constexpr uint32_t kBoxPlain = 0x0;
inline constexpr uint32_t kBoxExclamation = 0x30;
inline constexpr uint32_t kBoxInformation = 0x40;

// Repaint modes of the status strip and client area.
inline constexpr int kRepaintWhole = 0;
inline constexpr int kRepaintCommit = 1;
inline constexpr int kRepaintStatus = 2;

inline constexpr uint32_t kMenuExtTrigCalib = 168;

// What a save-file chooser is asked for.
struct SaveFileRequest {
    std::string title;
    std::string filter; // "Text (*.txt)|*.txt||"
    std::string defaultExt;
    std::string initialName;
    uint32_t flags = 0; // OFN_ flags
};

class EngineHost {
public:
    virtual ~EngineHost() = default;
    // A message box owned by the main window.
    virtual void message(const std::string& text, const std::string& caption, uint32_t type) = 0;
    virtual void repaint(int /*mode*/) {}
    virtual void setTitle(const std::string& /*title*/) {}
    virtual void adjustMenus() {}
    virtual void checkMenuItem(uint32_t /*id*/, bool /*checked*/) {}
    // Handles one waiting message; false when the program is quitting.
    virtual bool pumpOne() { return true; }
    // The path chosen in a save-file chooser owned by the main window; nothing on Cancel.
    virtual std::optional<std::string> chooseSaveFile(const SaveFileRequest& /*request*/) {
        return std::nullopt;
    }
};

inline constexpr size_t kChannelSlots = 64;
inline constexpr int64_t kInitialDisplayLength = 8192;

struct ChannelSlot {
    PageBuffer allocation;
    uint8_t* data = nullptr;    // where transfers write
    uint8_t* display = nullptr; // where the plot reads
    int64_t displayOffset = 0;
    int64_t displayLength = kInitialDisplayLength;
};

// Status-text states.
enum class StatusState : uint16_t { Ready = 1, Waiting = 2, Triggered = 3, Transferring = 4 };

// Transfer types of the "Data Transfer" menu.
inline constexpr uint16_t kTransferSynchronous = 1;
inline constexpr uint16_t kTransferAsynchronous = 2;
inline constexpr uint16_t kTransferSlave = 0x8001;

class QxTestEngine {
public:
    QxTestEngine(const QxTestOptions& options, const ApiEntries& api, const DriverEntries& driver,
                 EngineHost& host);
    ~QxTestEngine();
    QxTestEngine(const QxTestEngine&) = delete;
    QxTestEngine& operator=(const QxTestEngine&) = delete;

    const QxTestOptions& options() const { return options_; }
    SystemAccess& access() { return access_; }
    EngineHost& host() { return host_; }

    // "%s (%d)" in a message box with `caption`; nothing for a status of 0 or more.
    void QxTestReportStatus(int32_t status, const std::string& caption);

    // ---- State, initialisation and configuration
    int32_t QxTestInitSystem();
    int32_t QxTestCommitConfig();
    int32_t QxTestPushConfig();
    void QxTestReadBackConfig();
    int32_t QxTestAllocBuffers();
    void QxTestFreeBuffers();
    uint32_t QxTestBoardFeatures(uint32_t boardType, uint32_t addonOptions);
    void QxTestFreeTables();
    // Start-up's first step: no buffers, every display length at its initial value.
    void clearSlots();
    static bool isEarlyBoardType(uint32_t boardType);
    // The "Board found" text of one board.
    std::string boardReport(const QXBOARDINFO& board) const;

    // ---- Capture cycle
    void QxTestStartCapture();
    void QxTestPollStatus();
    void QxTestTransferAfterCapture(bool show);
    void QxTestAbort(uint32_t resetKind);
    void QxTestReset(uint32_t kind);
    int32_t QxTestResetAndCommit();
    void QxTestSetExtTrigCalib(bool on);
    void QxTestSetStatusText(uint16_t state);
    void QxTestRepaintStatus(int mode);
    void QxTestNormaliseSegmentRange();
    // The status as the path reads it in the poll (events where there are, else asked).
    int32_t pollStatusValue();
    // The performance test's start and wait: 0 ready, 1 the run flag was cleared, a negative
    // status when the start or the status failed.
    int32_t QxTestPerfCapture(const std::atomic<int32_t>& run);
    // Set while a worker thread drives the engine: no message is taken and no window touched,
    // and segment loops stop once the flag is clear.
    const std::atomic<int32_t>* workerRun = nullptr;

    // ---- Transfers
    int32_t QxTestTransferSegment(uint32_t segment, bool postProcess);
    int32_t QxTestTransferSegmentRange(bool postProcess);
    void QxTestPostProcess(int64_t count);
    void QxTestDecodeOct(const uint8_t* buffer, int64_t count);
    int32_t QxTestTransferFirstSegment();

    // ---- Records and tables
    QXSYSTEMINFO systemInfo{};
    QXACQUISITIONCONFIG acquisition{};
    QXSYSTEMCONFIG systemConfig{};
    QX_FFT_FIRMWARE_INFO firmwareInfo{};
    uint32_t extendedOptions[2] = {0, 0};
    uint32_t modeCaps = 0;
    uint32_t features = 0;
    bool preTriggerWithMulrec = false; // once set, stays for the run
    std::vector<uint8_t> sampleRates;  // raw answer of the sample-rate capability
    bool allTriggersDisabled = true;
    uint32_t averagingCount = 1;
    uint32_t lastCommittedSegmentCount = 0;
    int32_t displaySampleOffset = 0;
    int32_t displaySampleResolution = 0;
    double commitTimeMs = 0;
    double counterFrequency = 1e9;
    std::string title;
    std::vector<std::string> boardReports; // the "Board found" texts of the last initialisation

    QXBOARDSINFO* boardTable();
    QXBOARDINFO* board(size_t index); // from 0
    QXCHANNELTABLE* channelTable();
    QXCHANNELCONFIG* channel(size_t index); // from 0; the second copy follows the first
    QXTRIGGERTABLE* triggerTable();
    QXTRIGGERCONFIG* trigger(size_t index);
    uint32_t activeChannels() const;
    uint32_t channelStep() const;

    std::array<ChannelSlot, kChannelSlots> channelSlots;
    PageBuffer octSamples, octDeltas;
    uint8_t* octSamplePointer = nullptr;
    uint8_t* octDeltaPointer = nullptr;
    std::vector<uint32_t> histogramBins;
    uint32_t binsPerChannel = 0;
    int64_t dataBufferBytes = 0;

    // ---- Events
    bool apiPollsStatus = false; // the API gave no events
    bool driverEvents = false;   // direct path with registered events
    bool hasEventHandles() const;

    // ---- Capture flags
    bool capturing = false;
    bool continuous = false;
    bool abortRequest = false;
    uint32_t pendingReset = 0;
    bool stopDisplay = false;
    bool burstTransfer = false;
    bool resetThenAcquire = false;
    uint32_t resetThenAcquireCount = 0;
    bool extTrigCalib = false;
    bool histogramMode = false;
    bool softwareHistogram = false;
    int32_t lastStatus = 0;
    uint16_t statusState = 0;
    std::string statusText;
    uint32_t segmentFirst = 1, segmentLast = 1, segmentCurrent = 1;
    bool allSegments = true;
    bool oneSegmentAtATime = false;
    int repaintMode = kRepaintWhole;
    uint32_t counter = 0;

    // ---- Transfer state
    uint16_t transferType = kTransferSynchronous;
    int32_t transferStartOffset = 0;
    uint32_t lastFormat = 0;
    double lastTransferMs = 0;
    double lastRateMBs = 0;
    bool fftEnabled = false;
    bool octMode = false;
    // The envelope detector: while enabled the plot draws its output, N samples per envelope.
    bool envelopeEnabled = false;
    uint16_t envelopeCount = 2;
    uint32_t octRecordLength = 0;
    uint32_t octDecoded = 0;

    // ---- Special transfers, streaming and files
    int32_t QxTestTransferHistogram();
    void QxTestSoftwareHistogram();
    void QxTestTransferInterleaved(bool show, bool expert);
    void QxTestTransferEx(bool show);
    // Reads the stamps of the last capture into `stamps` and tickFrequency; the count, 0 on
    // failure (reported).
    uint32_t QxTestGetTimeStamps(std::vector<int64_t>& stamps);
    int32_t QxTestStreamLoop(bool show);
    void QxTestSaveChannels();
    void QxTestWriteSigHeader(uint8_t* header, uint32_t channelIndex, uint32_t recordLength,
                              uint32_t recordCount, int16_t multiplier);
    uint32_t QxTestSavedRecordLength(uint32_t recordCount);
    void QxTestSaveTimeStamps();
    // Menu commands: the buffers whose presence selects a transfer, and the histogram views.
    void QxTestToggleTransferExBuffer();
    void QxTestToggleInterleaveBuffer();
    void QxTestToggleHistogramView();
    void QxTestToggleSoftwareHistogram();
    bool averagedData() const { return averaged(); }

    std::vector<uint32_t> histogramMax; // per slot, for the plot
    std::vector<uint64_t> histogramSum;
    PageBuffer interleaveBuffer;
    PageBuffer transferExBuffer;
    std::array<uint8_t*, kChannelSlots> transferExPointers{};
    std::vector<int64_t> timeStamps; // held until written or the next capture start
    int64_t tickFrequency = 0;
    std::array<void*, 3> streamBuffers{};
    bool streamingExpertMode = false; // an expert streaming image is selected
    uint16_t magnification = 1;
    uint32_t decimation = 1;

private:
    // One message step between segments; on a worker, whether its run goes on.
    bool pumpStep();
    void readChannelsAndTriggers(bool wholeTables);
    void refreshDisplayCopies();
    int32_t setupEvents();
    void closeEvents();
    int32_t plainCommit();
    bool averaged() const;
    void recomputeTriggersDisabled();

    QxTestOptions options_;
    SystemAccess access_;
    EngineHost& host_;
    std::vector<uint8_t> boardTable_, channelTable_, triggerTable_;
    // The API's events belong to the library; the direct path's to the engine.
    QXHANDLE apiEndEvent_ = nullptr, apiTriggerEvent_ = nullptr;
    std::unique_ptr<zarn::sync::Event> driverEndEvent_, driverTriggerEvent_;
    std::unique_ptr<zarn::sync::Event> transferEvent_;
    PageBuffer saveScratch_; // the signal-file save's transfer buffer
    bool menusAdjusted_ = false;
};

} // namespace zarn::qxtest
