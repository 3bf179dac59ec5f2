// The system table: rebuilding it from every loaded library, handing out its handles,
// binding lookup handles; and the entries that are not forwarded to one system.
#include "middle/qxdisp/dispatcher.h"
#include "middle/qxdisp/qxdisp.h"

#include <algorithm>
#include <array>

using qxdisp::Dispatcher;
using qxdisp::DispSharedMemory;
using qxdisp::kMaxSystems;

namespace {

// Size in bytes of the handle array passed to each library: 50 handles of 4 bytes make 200. It
// must match the array in QxDrvGetAcquisitionSystemCount.
constexpr uint32_t kLibraryHandleBufferBytes = kMaxSystems * sizeof(int32_t);

// Setting the count to 0 is enough to hide entries already filled in, because the scans of the
// table stop at SystemCount.
void emptyTable(DispSharedMemory& shared, uint16_t* count) {
    shared.SystemCount = 0;
    *count = 0;
}

// Copies either kind of handle in table order and returns how many were written. Both exports
// share it so that index i names the same system in both answers.
int32_t answerHandles(int32_t* handles, uint32_t bufferBytes, bool lookupHandles) {
    const DispSharedMemory* shared = Dispatcher::instance().section();
    if (shared == nullptr)
        return qxdrv::kNothingDone;
    // The division rounds down, so a buffer of 10 bytes takes two handles and the last 2 bytes
    // stay untouched.
    const size_t n =
        std::min<size_t>({bufferBytes / sizeof(int32_t), shared->SystemCount, kMaxSystems});
    size_t written = 0;
    for (; written < n; ++written) {
        const auto& entry = shared->Systems[written];
        // A driver handle of 0 marks an unfilled entry and ends the answer, also when lookup
        // handles are asked for.
        if (entry.DriverHandle == 0)
            break;
        handles[written] = lookupHandles ? entry.LookupHandle : entry.DriverHandle;
    }
    return static_cast<int32_t>(written);
}

} // namespace

extern "C" {

// Rebuilds the table in two passes over the loaded libraries: the first looks only for invalid
// firmware, the second collects the systems. Without a section or listed drivers it returns early
// and leaves count as the caller set it.
int32_t QxDrvGetAcquisitionSystemCount(uint32_t mode, uint16_t* count) {
    Dispatcher& dispatcher = Dispatcher::instance();
    DispSharedMemory* shared = dispatcher.section();
    if (shared == nullptr || shared->DriverCount == 0)
        return qxdrv::kNothingDone;

    // Lookup handles stay until they are bound anew.
    const size_t previous = std::min<size_t>(shared->SystemCount, kMaxSystems);
    for (size_t i = 0; i < previous; ++i) {
        shared->Systems[i].DriverHandle = 0;
        qxdisp::storeName(shared->Systems[i].DriverName, "");
    }
    shared->SystemCount = 0;

    // Only the low 16 bits become the mode word, while the libraries receive the whole value. Mode
    // 0x10000 thus stores 0 and leaves the Gated entries open.
    const auto modeWord = static_cast<int32_t>(mode & 0xFFFF);
    if (qxdisp::shared(shared->ModeWord).load() != modeWord)
        qxdisp::shared(shared->ModeWord).store(modeWord);

    // Every library is asked before invalid firmware is reported.
    bool invalidFirmware = false;
    for (const auto& driver : dispatcher.drivers()) {
        if (!driver.loaded() || driver.entries.QxDrvGetAcquisitionSystemCount == nullptr)
            continue;
        uint16_t found = 0;
        // Other negative answers are passed over here; the second pass asks again and reports
        // them.
        if (driver.entries.QxDrvGetAcquisitionSystemCount(mode, &found) ==
            qxdrv::kErrInvalidFirmware)
            invalidFirmware = true;
    }
    if (invalidFirmware) {
        emptyTable(*shared, count);
        return qxdrv::kErrInvalidFirmware;
    }

    size_t systems = 0;
    for (const auto& driver : dispatcher.drivers()) {
        if (!driver.loaded() || driver.entries.QxDrvGetAcquisitionSystemCount == nullptr)
            continue;
        uint16_t found = 0;
        const int32_t status = driver.entries.QxDrvGetAcquisitionSystemCount(mode, &found);
        // The first failing library ends the rebuild, and systems already taken from earlier
        // libraries are dropped with it.
        if (status < 0) {
            emptyTable(*shared, count);
            return status;
        }
        if (found == 0 || driver.entries.QxDrvGetAcquisitionSystemHandles == nullptr)
            continue;
        // Zeroed for each library, so a handle it counts but does not fill in stays 0 instead of
        // repeating one from the library before.
        std::array<int32_t, kMaxSystems> handles{};
        driver.entries.QxDrvGetAcquisitionSystemHandles(handles.data(), kLibraryHandleBufferBytes);
        // The table holds 50 systems; whatever the libraries report beyond that is left out.
        const size_t take = std::min<size_t>({found, kMaxSystems, kMaxSystems - systems});
        // With 45 systems already in the table and 10 found, take is 5: entries 45 to 49 are
        // filled and the other five handles are dropped.
        for (size_t i = 0; i < take; ++i) {
            auto& entry = shared->Systems[systems + i];
            entry.DriverHandle = handles[i];
            qxdisp::storeName(entry.DriverName, driver.name);
        }
        systems += take;
    }
    // Until here the count is 0, so a scan limited by it finds no systems while the entries are
    // being filled.
    shared->SystemCount = static_cast<uint16_t>(systems);
    *count = static_cast<uint16_t>(systems);
    return qxdrv::kSuccess;
}

int32_t QxDrvGetAcquisitionSystemHandles(int32_t* handles, uint32_t bufferBytes) {
    return answerHandles(handles, bufferBytes, false);
}

int32_t QxDrvGetAcquisitionSystemHandlesDbg(int32_t* handles, uint32_t bufferBytes) {
    return answerHandles(handles, bufferBytes, true);
}

// Binds the first entry that has this driver handle. A missing section is answered like an unknown
// handle, and only failure touches the last status.
int32_t QxDrvUpdateLookupTable(int32_t driverHandle, int32_t lookupHandle) {
    const Dispatcher& dispatcher = Dispatcher::instance();
    DispSharedMemory* shared = dispatcher.section();
    if (shared != nullptr) {
        const size_t systems = std::min<size_t>(shared->SystemCount, kMaxSystems);
        for (size_t i = 0; i < systems; ++i) {
            if (shared->Systems[i].DriverHandle != driverHandle)
                continue;
            shared->Systems[i].LookupHandle = lookupHandle;
            return qxdrv::kSuccess;
        }
    }
    dispatcher.storeLastStatus(qxdrv::kErrUnknownHandle);
    return qxdrv::kErrUnknownHandle;
}

// Asks every loaded library that has the entry, even after one has failed. Answers of -5, 1, -7, 1
// return -7 and leave -7 as the last status; a positive answer is returned as kSuccess.
int32_t QxDrvAutoFirmwareUpdate() {
    const Dispatcher& dispatcher = Dispatcher::instance();
    dispatcher.storeLastStatus(qxdrv::kSuccess);
    int32_t last = qxdrv::kSuccess;
    int32_t worst = qxdrv::kSuccess; // the latest negative answer, as stored
    for (const auto& driver : dispatcher.drivers()) {
        if (!driver.loaded() || driver.entries.QxDrvAutoFirmwareUpdate == nullptr)
            continue;
        last = driver.entries.QxDrvAutoFirmwareUpdate();
        if (last < 0) {
            worst = last;
            dispatcher.storeLastStatus(last);
        }
    }
    if (last < 0)
        return last;
    return worst < 0 ? worst : qxdrv::kSuccess;
}

int32_t QxDrvRegisterStreamingBuffers() {
    Dispatcher::instance().storeLastStatus(qxdrv::kErrNotSupported);
    return qxdrv::kErrNotSupported;
}

int32_t QxDrvReleaseStreamingBuffers() {
    Dispatcher::instance().storeLastStatus(qxdrv::kErrNotSupported);
    return qxdrv::kErrNotSupported;
}

} // extern "C"
