#pragma once
// The steps of an application process on the acquisition API that the test clients share:
// lock a system, hold it until the input closes, capture one record of channel 1. Each step
// prints its line ("name values...") as the tests read them.

#include "platform/sync/waitable.h"
#include "standins/qxssm/qxssm.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace zarn::test::client {

// "init <systems>", "get <status> <handle>"; the handle, 0 when none was locked.
inline uint32_t lockSystem(uint32_t boardType) {
    std::printf("init %d\n", QxInitialize());
    uint32_t handle = 0;
    const int32_t got = QxGetSystem(&handle, boardType, 0, 0, 0);
    std::printf("get %d %u\n", got, handle);
    std::fflush(stdout);
    return got == 1 ? handle : 0;
}

// Waits until the input closes, then frees the system: "free <status>".
inline int holdUntilInputCloses(uint32_t handle) {
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    std::printf("free %d\n", QxFreeSystem(handle));
    return 0;
}

// Starts an acquisition with the committed records, waits for its end and transfers
// `samples` from the record's start into `buffer`: "event", "start", "wait", "transfer".
// False when the system gave no end-of-acquisition event.
inline bool captureRecord(uint32_t handle, void* buffer, int64_t samples) {
    QXHANDLE endHandle = nullptr;
    std::printf("event %d\n", QxGetEventHandle(handle, 1, &endHandle));
    auto* end = static_cast<zarn::sync::Event*>(endHandle);
    if (end == nullptr)
        return false;
    end->reset();
    std::printf("start %d\n", QxDo(handle, 2));
    const bool ended = zarn::sync::waitOne(*end, 10000).status == zarn::sync::WaitStatus::Signaled;
    std::printf("wait %d\n", ended ? 1 : 0);

    QXTRANSFERREQUEST request{};
    request.Channel = 1;
    request.Segment = 1;
    request.StartAddress = 0;
    request.Length = samples;
    request.Buffer = buffer;
    QXTRANSFERRESULT result{};
    const int32_t transferred = QxTransfer(handle, &request, &result);
    std::printf("transfer %d %lld %lld\n", transferred, static_cast<long long>(result.ActualStart),
                static_cast<long long>(result.ActualLength));
    return true;
}

inline void writeFile(const char* file, const void* data, size_t bytes) {
    std::ofstream(file, std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

} // namespace zarn::test::client
