#pragma once
// What the acquisition API keeps for one system its process holds: the system information,
// the pending configuration (what QxSet stored; the driver holds only the committed one),
// the events handed out by QxGetEventHandle and the asynchronous transfers.

#include "middle/qxdrv/qxdrv_records.h"
#include "platform/sync/waitable.h"
#include "standins/qxssm/async_transfer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qxssm {

class SystemSession {
public:
    explicit SystemSession(uint32_t handle) : handle_(handle), async_(handle) {}
    // Withdraws the events from the driver before they go away.
    ~SystemSession();
    SystemSession(const SystemSession&) = delete;
    SystemSession& operator=(const SystemSession&) = delete;

    // Sets the system up in the driver and reads its information and configuration.
    int32_t open();

    uint32_t handle() const { return handle_; }

    int32_t get(int32_t selector, int32_t id, void* record);
    int32_t set(int32_t id, void* record);
    int32_t act(int32_t action);
    int32_t caps(uint32_t capsId, void* buffer, uint32_t* size);
    int32_t eventHandle(uint32_t eventType, QXHANDLE* event);
    int32_t transferAsync(const QXTRANSFERREQUEST& request, QXTRANSFERRESULT* result) {
        return async_.queue(request, result);
    }

private:
    // The whole configuration as one QXSYSTEMCONFIG over owned tables.
    struct Configuration {
        QXACQUISITIONCONFIG acquisition{};
        std::vector<uint8_t> channels; // QXCHANNELTABLE
        std::vector<uint8_t> triggers; // QXTRIGGERTABLE
        QXSYSTEMCONFIG record{};

        void shape(uint32_t channelCount, uint32_t triggerCount);
        // Points the record at this object's own records again, after a copy or move.
        void repoint() {
            record.AcqConfig = &acquisition;
            record.Channels = channelTable();
            record.Triggers = triggerTable();
        }
        QXCHANNELTABLE* channelTable() {
            return reinterpret_cast<QXCHANNELTABLE*>(channels.data());
        }
        QXTRIGGERTABLE* triggerTable() {
            return reinterpret_cast<QXTRIGGERTABLE*>(triggers.data());
        }
        QXCHANNELCONFIG* channel(uint32_t index) {
            return qxChannelTableEntry(channelTable(), index - 1);
        }
        QXTRIGGERCONFIG* trigger(uint32_t index) {
            return qxTriggerTableEntry(triggerTable(), index - 1);
        }
    };

    int32_t readCommitted(Configuration& out) const;
    int32_t reloadPending();
    int32_t commit(bool coerce);
    int32_t getRecord(int32_t selector, int32_t id, void* record);
    int32_t setSystemConfig(const QXSYSTEMCONFIG* config);
    uint32_t channelCount() const { return info_.ChannelCount; }
    uint32_t triggerCount() const { return info_.TriggerMachineCount; }

    const uint32_t handle_;
    std::mutex mutex_;
    QXSYSTEMINFO info_{};
    Configuration pending_;
    std::unique_ptr<zarn::sync::Event> events_[2];
    AsyncTransfers async_; // declared last: joined before the rest goes
};

} // namespace qxssm
