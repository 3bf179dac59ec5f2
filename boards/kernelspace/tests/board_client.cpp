// Another user process for the board-driver tests.
//   hold LINK                opens LINK, maps the board-state block, registers an event;
//                            prints "held MAPPING STATUS" and waits to be killed
//   write-block LINK AT VALUE  maps the block, stores the u32 VALUE at byte AT, exits
//   buffer LINK              allocates a 64 KiB DMA buffer; prints "buffer STATUS ADDRESS" and
//                            waits to be killed
//   events LINK NAME         registers named manual-reset events NAME-trigger and NAME-end;
//                            prints "events STATUS STATUS" and waits to be killed
//   rawio LINK               gives up raw I/O rights, then writes one byte of configuration
//   rawio-port LINK          gives up raw I/O rights, then writes one byte to an I/O port
//                            space; prints the request's status
//   transfer LINK            maps the block, registers an event, allocates a 64 KiB DMA
//                            buffer and starts a transfer into it; prints "ready" once the
//                            transfer pends and waits to be killed
#include "platform/ksim/ksim_user.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/capability.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr uint32_t code(uint32_t function) {
    return 0x220000u | (function << 2);
}

uint32_t call(KSIM_HANDLE h, uint32_t function, const void* in, uint32_t inBytes, void* out,
              uint32_t outBytes) {
    uint32_t bytes = 0;
    KsimDeviceIoControl(h, code(function), in, inBytes, out, outBytes, &bytes, nullptr);
    return KsimLastNtStatus();
}

uint32_t mapBlock(KSIM_HANDLE h) {
    uint32_t address = 0;
    call(h, 0x838, nullptr, 0, &address, sizeof address);
    return address;
}

bool dropRawIo() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_SYS_RAWIO / 32].effective &= ~(1u << (CAP_SYS_RAWIO % 32));
    data[CAP_SYS_RAWIO / 32].permitted &= ~(1u << (CAP_SYS_RAWIO % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string command = argv[1];
    const std::string path = std::string("\\\\.\\") + argv[2];
    const KSIM_HANDLE h = KsimCreateFileA(path.c_str(), KSIM_GENERIC_READ | KSIM_GENERIC_WRITE, 0,
                                          nullptr, KSIM_OPEN_EXISTING, 0, 0);
    if (h == KSIM_INVALID_HANDLE_VALUE)
        return 3;
    if (command == "hold") {
        const uint32_t mapping = mapBlock(h);
        const uint32_t in[2] = {KsimCreateEventA(nullptr, 1, 0, nullptr), 0};
        int32_t status = 0;
        call(h, 0x80D, in, sizeof in, &status, sizeof status);
        std::printf("held 0x%08X %d\n", mapping, status);
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    if (command == "events" && argc == 4) {
        int32_t status[2] = {};
        for (uint32_t kind = 0; kind < 2; ++kind) {
            const std::string name = std::string(argv[3]) + (kind == 0 ? "-trigger" : "-end");
            const uint32_t in[2] = {KsimCreateEventA(nullptr, 1, 0, name.c_str()), kind};
            call(h, 0x80D, in, sizeof in, &status[kind], sizeof status[kind]);
        }
        std::printf("events %d %d\n", status[0], status[1]);
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    if (command == "buffer") {
        const uint32_t size = 65536;
        uint32_t answer[2] = {};
        call(h, 0x833, &size, sizeof size, answer, sizeof answer);
        std::printf("buffer %d 0x%08X\n", static_cast<int32_t>(answer[0]), answer[1]);
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    if (command == "transfer") {
        const KSIM_HANDLE overlapped =
            KsimCreateFileA(path.c_str(), KSIM_GENERIC_READ | KSIM_GENERIC_WRITE, 0, nullptr,
                            KSIM_OPEN_EXISTING, KSIM_FILE_FLAG_OVERLAPPED, 0);
        const KSIM_HANDLE event = KsimCreateEventA(nullptr, 1, 0, nullptr);
        const uint32_t in[2] = {event, 0};
        int32_t registered = 0;
        const uint32_t size = 65536;
        uint32_t buffer[2] = {};
        if (overlapped == KSIM_INVALID_HANDLE_VALUE || mapBlock(h) == 0 ||
            call(h, 0x80D, in, sizeof in, &registered, sizeof registered) != 0 ||
            call(h, 0x833, &size, sizeof size, buffer, sizeof buffer) != 0 || buffer[0] != 1)
            return 7;
        const uint32_t transfer[5] = {buffer[1], size, 0, 0, 0};
        uint32_t answer[5] = {};
        KSIM_OVERLAPPED pending{};
        if (KsimDeviceIoControl(overlapped, code(0x835), transfer, sizeof transfer, answer,
                                sizeof answer, nullptr, &pending) ||
            KsimGetLastError() != KSIM_ERROR_IO_PENDING)
            return 8;
        std::printf("ready\n");
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    if (command == "write-block" && argc == 5) {
        const uint32_t mapping = mapBlock(h);
        if (mapping == 0)
            return 4;
        const auto at = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
        const auto value = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
        std::memcpy(reinterpret_cast<void*>(uintptr_t{mapping} + at), &value, sizeof value);
        KsimCloseHandle(h);
        return 0;
    }
    if (command == "rawio-port") {
        if (!dropRawIo())
            return 5;
        const uint32_t in[2] = {0x378, 0x5A};
        uint32_t out = 0;
        std::printf("status 0x%08X\n", call(h, 0x831, in, 5, &out, 4));
        return 0;
    }
    if (command == "rawio") {
        if (!dropRawIo())
            return 5;
        const uint32_t bytes = KsimVirtualAlloc(4096);
        if (bytes == 0)
            return 6;
        const uint32_t in[3] = {0x0D, 1, bytes};
        std::printf("status 0x%08X\n", call(h, 0x80B, in, sizeof in, nullptr, 0));
        return 0;
    }
    return 2;
}
