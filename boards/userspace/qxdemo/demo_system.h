#pragma once
// One emulated acquisition system: its configuration, its capability answers, its
// acquisition thread with the software trigger, and the transfer that synthesises the
// samples of a record from the channel's signal generator.
//
// Entry points call in under the driver's entry lock. The acquisition thread runs without
// it; what the thread and the entry points share (configuration, generators, trigger state,
// trigger-time list, registered events) is guarded by the system's own data lock, which the
// thread holds only for short moments, never during a trigger search or a pause. The thread
// sets a client's event under that lock, so once a registration that replaces or withdraws
// an event has returned, the old event is no longer touched and its owner may free it.

#include "boards/userspace/qxdemo/demo_trigger.h"
#include "boards/userspace/qxdemo/descriptor.h"
#include "boards/userspace/qxdemo/signals.h"
#include "boards/userspace/qxdemo/system_tables.h"
#include "middle/qxdrv/qxdrv_records.h"
#include "platform/sync/waitable.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zarn::qxdemo {

class CDemoSystem {
public:
    // Reads the system's channel types afresh from the file (the reset action); answers the
    // number of channels or a negative status.
    using ChannelTypeReloader = std::function<int32_t(std::vector<uint32_t>& types)>;

    // `parameterFile` is the file the generators read their parameters from.
    CDemoSystem(const QXDEMOSYSTEMDESCRIPTOR& descriptor, std::string parameterFile,
                ChannelTypeReloader reloader);
    ~CDemoSystem(); // stops and joins the acquisition thread first
    CDemoSystem(const CDemoSystem&) = delete;
    CDemoSystem& operator=(const CDemoSystem&) = delete;

    // Allocates and fills the default configuration; 1, or -9 when memory is short.
    int32_t InitConfiguration();

    int32_t GetParams(uint32_t paramId, void* record);
    int32_t SetParams(uint32_t paramId, void* record);
    int32_t ValidateParams(uint32_t paramId, int32_t coerce, void* record);
    int32_t GetCaps(uint32_t capsId, QXSYSTEMCONFIG* config, void* buffer, uint32_t* byteCount);

    // Every action; abort waits until the thread is idle (callers drop the entry lock first).
    int32_t Do(uint32_t action, void* argument);
    int32_t Abort();
    int32_t GetStatus(uint32_t* status);
    int32_t RegisterEvent(uint32_t eventType, QXHANDLE* event);

    int32_t TransferData(const QXTRANSFERREQUEST& request, QXTRANSFERRESULT* result);
    int32_t GetAsyncTransferResult(QXTRANSFERRESULT* result);

    // For inspection.
    std::vector<double> TriggerTimes() const;
    bool Idle() const { return idle_.isSet(); }
    const SystemTables& Tables() const { return tables_; }
    uint32_t Handle() const { return handle_; }

private:
    void BuildGenerators(const std::vector<uint32_t>& types);
    void ApplyDefaults();
    void SetUpTrigger();
    int32_t Commit(void* argument);
    int32_t Reset();
    int32_t Start();

    int32_t GetAcquisition(void* record) const;
    int32_t GetChannel(QXCHANNELCONFIG* record) const;
    int32_t GetTrigger(QXTRIGGERCONFIG* record) const;
    int32_t SetAcquisition(const void* record);
    int32_t SetChannel(const void* record);
    int32_t SetTrigger(const void* record);

    int32_t TransferSamples(const QXTRANSFERREQUEST& request, int64_t start, int64_t length);
    void TransferTimeStamps(const QXTRANSFERREQUEST& request, QXTRANSFERRESULT* result);

    void AcquisitionThread();
    void RunAcquisition();
    static void SetClientEvent(QXHANDLE event);

    const uint32_t handle_;
    SystemTables tables_;
    QXBOARDINFO boardInfo_;
    QX_FFT_FIRMWARE_INFO firmwareInfo_;
    QXVERSIONINFO versionInfo_;
    const uint32_t sensitivity_;
    const std::string boardElementName_;
    const std::string parameterFile_;
    ChannelTypeReloader reloader_;

    mutable std::mutex data_;
    QXACQUISITIONCONFIG acquisition_{};
    std::vector<QXCHANNELCONFIG> channels_;
    std::vector<QXTRIGGERCONFIG> triggers_;
    std::vector<std::unique_ptr<CBaseSignal>> generators_;
    std::unique_ptr<CDemoTrigger> trigger_;
    std::vector<double> triggerTimes_;
    QXHANDLE triggerEvent_ = nullptr;
    QXHANDLE endEvent_ = nullptr;
    bool resetTimeStamps_ = false;

    sync::Event abort_{true, false};
    sync::Event transferAbort_{true, false};
    sync::Event quit_{true, false};
    sync::Semaphore abortGate_{1, 1};
    sync::Event force_{false, false};
    sync::Event start_{false, false};
    sync::Event idle_{true, true};
    // Orders the idle/running changes of start, abort and the end of an acquisition. Starts
    // are counted, so an abort knows which acquisitions it must see ended, whatever starts
    // come after it.
    std::mutex runState_;
    std::condition_variable acquisitionEnded_;
    uint64_t startsAccepted_ = 0; // starts so far
    uint64_t startsFinished_ = 0; // starts played or discarded by an acquisition that ended
    std::thread thread_;
};

// The element path of a channel's generator in the emulated-systems file.
std::string ChannelNodePath(uint32_t sampleBits, const std::string& boardElementName,
                            uint32_t channel);

} // namespace zarn::qxdemo
