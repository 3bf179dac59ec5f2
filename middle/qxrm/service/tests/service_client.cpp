// A client process of the service's tests, through QxRmDLL. Runs the operations named on
// its command line and prints one line per operation: "<op> <status> 0x<handle>".
//   init count avail get get:INDEX free:H lock:H valid:H hold sleep:MS
//   cycle:N   locks any system and frees it again, N times (a busy pool is asked again);
//             the status is the number of cycles done, -1 when 10 s were not enough

#include "middle/qxrmdll/qxrmdll.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

uint32_t argumentOf(const std::string& op) {
    return static_cast<uint32_t>(std::strtoul(op.substr(op.find(':') + 1).c_str(), nullptr, 0));
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string op = argv[i];
        int32_t status = 0;
        uint32_t handle = 0;
        if (op == "init") {
            status = QxRmInitialize();
        } else if (op == "count") {
            status = QxRmGetNumberOfSystems();
        } else if (op == "avail") {
            status = QxRmGetAvailableSystems();
        } else if (op == "get" || op.rfind("get:", 0) == 0) {
            const auto index = static_cast<int16_t>(op == "get" ? 0 : argumentOf(op));
            status = QxRmGetSystem(0, 0, 0, &handle, index);
        } else if (op.rfind("free:", 0) == 0) {
            status = QxRmFreeSystem(handle = argumentOf(op));
        } else if (op.rfind("lock:", 0) == 0) {
            status = QxRmLockSystem(handle = argumentOf(op));
        } else if (op.rfind("valid:", 0) == 0) {
            status = QxRmIsSystemHandleValid(handle = argumentOf(op));
        } else if (op.rfind("sleep:", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(argumentOf(op)));
        } else if (op.rfind("cycle:", 0) == 0) {
            const uint32_t wanted = argumentOf(op);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (static_cast<uint32_t>(status) < wanted) {
                if (std::chrono::steady_clock::now() > deadline) {
                    status = -1;
                    break;
                }
                uint32_t held = 0;
                if (QxRmGetSystem(0, 0, 0, &held, 0) != 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                if (QxRmFreeSystem(held) == 1)
                    ++status;
            }
        } else if (op == "hold") {
            std::printf("hold 0 0x0\n");
            std::fflush(stdout);
            for (;;)
                ::pause();
        } else {
            std::fprintf(stderr, "unknown operation %s\n", op.c_str());
            return 2;
        }
        std::printf("%s %d 0x%X\n", op.c_str(), status, handle);
        std::fflush(stdout);
    }
    return 0;
}
