// A board library whose boards have invalid firmware until an update repairs them. Its
// answers come from the environment of the process that loads it (read at each call):
//   QXFWFAKE_UPDATES  answers of the successive QxDrvAutoFirmwareUpdate calls, comma-separated;
//                     the last one repeats (default "1")
//   QXFWFAKE_SYSTEMS  number of systems once the firmware is valid (default 1)
//   QXFWFAKE_UPDATE_MS  how long an update call takes (default 0)
//   QXFWFAKE_LOG      a file that gets one line per count and update call:
//                     "count <answer>", "update <answer>"
// The count answers -63 until an update has answered 1.

#include "middle/qxdrv/qxdrv.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr int32_t kHandleBase = 0x3000;

std::mutex g_lock;
bool g_firmwareValid = false;
size_t g_updates = 0;

long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 0) : fallback;
}

uint32_t systems() {
    return static_cast<uint32_t>(envNumber("QXFWFAKE_SYSTEMS", 1));
}

void note(const char* what, int32_t answer) {
    const char* path = std::getenv("QXFWFAKE_LOG");
    if (path == nullptr)
        return;
    if (std::FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s %d\n", what, answer);
        std::fclose(log);
    }
}

int32_t updateAnswer(size_t call) {
    const char* text = std::getenv("QXFWFAKE_UPDATES");
    const std::string list = text != nullptr && *text != '\0' ? text : "1";
    size_t start = 0;
    for (size_t i = 0; i < call; ++i) {
        const size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return static_cast<int32_t>(std::strtol(list.c_str() + start, nullptr, 0));
}

bool owns(uint32_t h) {
    return h > kHandleBase && h <= kHandleBase + systems();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t QxDrvGetAcquisitionSystemCount(uint32_t,
                                                                              uint16_t* count) {
    std::lock_guard guard(g_lock);
    const int32_t answer = g_firmwareValid ? qxdrv::kSuccess : qxdrv::kErrInvalidFirmware;
    *count = g_firmwareValid ? static_cast<uint16_t>(systems()) : 0;
    note("count", answer);
    return answer;
}

__attribute__((visibility("default"))) int32_t QxDrvAutoFirmwareUpdate() {
    std::this_thread::sleep_for(std::chrono::milliseconds(envNumber("QXFWFAKE_UPDATE_MS", 0)));
    std::lock_guard guard(g_lock);
    const int32_t answer = updateAnswer(g_updates++);
    if (answer == qxdrv::kSuccess)
        g_firmwareValid = true;
    note("update", answer);
    return answer;
}

__attribute__((visibility("default"))) int32_t QxDrvGetAcquisitionSystemHandles(int32_t* handles,
                                                                                uint32_t bytes) {
    const uint32_t n = std::min(bytes / 4, systems());
    for (uint32_t i = 0; i < n; ++i)
        handles[i] = kHandleBase + 1 + static_cast<int32_t>(i);
    return static_cast<int32_t>(n);
}

__attribute__((visibility("default"))) int32_t QxDrvGetAcquisitionSystemInfo(uint32_t h,
                                                                             QXSYSTEMINFO* info) {
    if (!owns(h))
        return qxdrv::kErrUnknownHandle;
    *info = {};
    info->Size = sizeof *info;
    info->SampleBits = 8;
    info->BoardType = 0x801;
    std::strcpy(info->BoardName, "Firmware fake");
    info->ChannelCount = 2;
    info->BoardCount = 1;
    return qxdrv::kSuccess;
}

__attribute__((visibility("default"))) int32_t QxDrvOpenSystemForRm(uint32_t h) {
    return owns(h) ? qxdrv::kSuccess : qxdrv::kErrUnknownHandle;
}

__attribute__((visibility("default"))) int32_t QxDrvCloseSystemForRm(uint32_t h) {
    return owns(h) ? qxdrv::kSuccess : qxdrv::kErrUnknownHandle;
}

} // extern "C"
