// A second user process for the kernel tests.
//   call LINK CODE      one device-control request without buffers; prints its status
//   pend LINK           leaves a pending request and waits to be killed
//   events COUNT LINK   creates COUNT events, opens LINK, prints the last handle, waits
//   stranger LINK       (started as root) becomes an account outside the host's user and
//                       group and tries to open LINK; exit 0 when refused
#include "platform/ksim/ksim_user.h"
#include "platform/ksim/tests/test_driver_codes.h"

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string command = argv[1];
    const std::string path = std::string("\\\\.\\") + argv[argc - 1];
    if (command == "stranger") {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 5;
        const KSIM_HANDLE h =
            KsimCreateFileA(path.c_str(), KSIM_GENERIC_READ, 0, nullptr, KSIM_OPEN_EXISTING, 0, 0);
        return h == KSIM_INVALID_HANDLE_VALUE ? 0 : 1;
    }
    if (command == "call" && argc == 4) {
        const KSIM_HANDLE h =
            KsimCreateFileA(path.c_str(), KSIM_GENERIC_READ, 0, nullptr, KSIM_OPEN_EXISTING, 0, 0);
        if (h == KSIM_INVALID_HANDLE_VALUE)
            return 3;
        uint32_t bytes = 0;
        const auto code = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
        KsimDeviceIoControl(h, code, nullptr, 0, nullptr, 0, &bytes, nullptr);
        std::printf("status 0x%08X\n", KsimLastNtStatus());
        return 0;
    }
    if (command == "pend") {
        const KSIM_HANDLE h = KsimCreateFileA(path.c_str(), KSIM_GENERIC_READ, 0, nullptr,
                                              KSIM_OPEN_EXISTING, KSIM_FILE_FLAG_OVERLAPPED, 0);
        if (h == KSIM_INVALID_HANDLE_VALUE)
            return 3;
        static KSIM_OVERLAPPED overlapped{};
        uint32_t out = 0;
        if (KsimDeviceIoControl(h, KSIMTEST_PEND, nullptr, 0, &out, 4, nullptr, &overlapped) ||
            KsimGetLastError() != KSIM_ERROR_IO_PENDING)
            return 4;
        std::printf("pending\n");
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    if (command == "events" && argc == 4) {
        KSIM_HANDLE last = 0;
        for (int i = 0; i < std::atoi(argv[2]); ++i)
            last = KsimCreateEventA(nullptr, 0, 0, nullptr);
        if (KsimCreateFileA(path.c_str(), KSIM_GENERIC_READ, 0, nullptr, KSIM_OPEN_EXISTING, 0,
                            0) == KSIM_INVALID_HANDLE_VALUE)
            return 3;
        std::printf("%u\n", last);
        std::fflush(stdout);
        ::pause();
        return 0;
    }
    return 2;
}
