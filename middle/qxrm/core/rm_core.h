#pragma once
// The resource manager's core object: the system table and its commands, enumeration of the
// systems through the dispatcher, and the refresh that drops locks of processes that ended.
// Every command but "GetCount" runs under the table mutex.

#include "middle/qxrm/core/dispatcher_binding.h"
#include "middle/qxrm/core/process_list.h"
#include "middle/qxrm/core/system_table.h"
#include "middle/qxrmproto/system_state.h"
#include "platform/sync/named.h"
#include "platform/sync/waitable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace zarn::qxrm {

// Event-log ids of the core's messages.
inline constexpr uint32_t kEventSystemsFound = 0x40020005; // information
inline constexpr uint32_t kEventError = 0xC0020004;        // error

struct CoreOptions {
    std::string dispatcherModule = "QxDisp.dll";
    // The table is session-local in console mode, host-wide otherwise.
    bool consoleMode = true;
    // Receives the core's event-log messages (id and the insert text).
    std::function<void(uint32_t eventId, const std::string& text)> log;
    // Runs the automatic firmware update when the dispatcher reports invalid firmware;
    // answers the system count to go on with. Without one the count is 0. It runs without
    // the table mutex: meanwhile "Init", "ReSet", "GetSystem", "Lock" and "Valid" answer -5
    // and no system counts as available; the other commands answer from the table.
    std::function<uint16_t(uint32_t mode)> firmwareUpdate;
};

class QxRmCore : public std::enable_shared_from_this<QxRmCore> {
public:
    // The refresh thread shares the core's ownership, so a thread that outlives stop() still
    // finds the core in one piece.
    static std::shared_ptr<QxRmCore> create(CoreOptions options);
    ~QxRmCore();
    QxRmCore(const QxRmCore&) = delete;
    QxRmCore& operator=(const QxRmCore&) = delete;

    // The table's section is mapped.
    bool tableValid() const { return table_ != nullptr; }

    int32_t init() { return enumerate(0); }
    int32_t reset(int16_t mode) { return enumerate(static_cast<uint16_t>(mode)); }
    int32_t getCount() const;
    int32_t getAvail();
    // `granteeWaits`, when given, is asked under the table mutex right before a lock is
    // granted; false grants nothing and answers -20 (the requester is gone).
    int32_t getSystem(uint32_t boardType, uint32_t channelCount, uint32_t sampleBits,
                      uint32_t processId, int16_t systemIndex, uint32_t& handle,
                      const std::function<bool()>& granteeWaits = {});
    int32_t lock(uint32_t handle, uint32_t processId,
                 const std::function<bool()>& granteeWaits = {});
    // `mayFree` is asked, without the table mutex, with the owner of a locked system; false
    // refuses with -5.
    int32_t free(uint32_t handle, const std::function<bool(uint32_t owner)>& mayFree = {});
    int32_t valid(uint32_t handle, uint32_t processId);
    int32_t getInfo(uint32_t handle, QXSYSTEMINFO& info);
    int32_t getHState(uint32_t handle, QXSYSTEMSTATE& state);
    int32_t getState(int16_t systemIndex, QXSYSTEMSTATE& state);
    int32_t refresh();

    // A USB board arrived (+1) or left (-1).
    void onUsbDeviceChange(int direction);

    // Ends the refresh thread: waits up to 10 s for it and answers whether it ended. A thread
    // still busy then (a board library that does not return) is left to end by itself.
    bool stop();

    // Whether the refresh thread runs (it starts with the first enumeration that binds).
    bool refreshThreadRunning() const { return refreshThread_.joinable(); }
    // Number of refreshes run so far (any cause).
    uint64_t refreshCount() const { return refreshes_.load(); }

private:
    explicit QxRmCore(CoreOptions options);
    int32_t enumerate(uint16_t mode);
    uint16_t runFirmwareUpdate(std::unique_lock<std::mutex>& guard, uint16_t mode);
    bool describeSystem(size_t position, int32_t driverHandle, QXRMSYSTEMRECORD& out);
    // Start times of processes, each read at most once during one command.
    class StartTimes {
    public:
        explicit StartTimes(const CProcessList* list) : list_(list) {}
        std::optional<uint64_t> of(uint32_t pid);

    private:
        const CProcessList* list_;
        std::array<std::pair<uint32_t, std::optional<uint64_t>>, kMaxSystems + 1> known_{};
        size_t count_ = 0;
    };
    int32_t refreshLocked(StartTimes& starts);
    QXRMSYSTEMRECORD* findByHandle(uint32_t handle);
    size_t recordLimit() const;
    // Whether the lock's owner still runs, given the start time of the process that has its
    // id now (nullopt: none has).
    bool ownerRuns(size_t position, const std::optional<uint64_t>& start) const;
    void grantLock(size_t position, uint32_t processId, StartTimes& starts);
    // The executable of a process, remembered by its id and start time.
    std::string executableOf(uint32_t processId, uint64_t start);
    void clearLock(size_t position);
    // "Free" of the record at `position`, under the table mutex.
    int32_t dropLock(size_t position, bool wasFree);
    void fillState(const QXRMSYSTEMRECORD& record, QXSYSTEMSTATE& state);
    void log(uint32_t eventId, const std::string& text) const;

    void startRefreshThread();
    void refreshThreadMain(uint32_t periodSeconds);

    CoreOptions options_;
    named::Section section_;
    QxRmSharedMemory* table_ = nullptr;
    std::mutex tableMutex_;
    bool firmwareUpdating_ = false; // guarded by tableMutex_
    // The dispatcher's count at the enumeration that last logged it; guarded by tableMutex_.
    int32_t foundCount_ = 0;
    DispatcherBinding dispatcher_;
    std::unique_ptr<CProcessList> processes_;
    // Start time of each record's lock owner, so that a reused process id is no owner.
    std::array<uint64_t, kMaxSystems> ownerStart_{};
    struct KnownExecutable {
        uint32_t pid = 0;
        uint64_t start = 0;
        std::string path;
    };
    std::array<KnownExecutable, 8> executables_{}; // guarded by tableMutex_
    size_t nextExecutable_ = 0;

    sync::Event refreshEvent_;
    sync::Event usbEvent_;
    // Ends the refresh thread. Process-local, so no other process can take its wake-up or
    // set it; manual reset, so it stays set for every later look.
    sync::Event stopRefresh_{true, false};
    sync::Event refreshEnded_{true, false};
    std::thread refreshThread_;
    std::atomic<uint64_t> refreshes_{0};
};

} // namespace zarn::qxrm
