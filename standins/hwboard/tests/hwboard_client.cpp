// A process that uses the acquisition API on a simulated hardware system, as an application
// does. It prints one line per step ("name values...").
//
//   hwboard_client hold TYPE
//       locks a system of that board type, prints "get <status> <handle>", waits until its
//       input closes, then frees it.
//   hwboard_client try TYPE
//       locks a system of that board type, prints "get <status> <handle>" and frees it.
//   hwboard_client capture TYPE FILE
//       locks a system of that board type, captures with the default record and writes the
//       8192 samples to FILE.
//   hwboard_client stream TYPE FILE
//       one round through the streaming entries; writes the buffer's samples to FILE.
//   hwboard_client hold-buffer TYPE
//       locks a system, allocates a streaming buffer, prints "buffer <status>" and waits to
//       be killed.

#include "platform/sync/waitable.h"
#include "standins/qxssm/qxssm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kSamples = 8192;
constexpr uint32_t kStreamSamples = 65536;

uint32_t lock(uint32_t boardType) {
    std::printf("init %d\n", QxInitialize());
    uint32_t handle = 0;
    const int32_t got = QxGetSystem(&handle, boardType, 0, 0, 0);
    std::printf("get %d %u\n", got, handle);
    std::fflush(stdout);
    return got == 1 ? handle : 0;
}

void write(const char* file, const void* data, size_t bytes) {
    std::ofstream(file, std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

int hold(uint32_t boardType) {
    const uint32_t h = lock(boardType);
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    std::printf("free %d\n", QxFreeSystem(h));
    return 0;
}

int capture(uint32_t boardType, const char* file) {
    const uint32_t h = lock(boardType);
    if (h == 0)
        return 1;
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    const int32_t infoStatus = QxGetSystemInfo(h, &info);
    std::printf("info %d %u %u %u %u %lld %s\n", infoStatus, info.BoardType, info.ChannelCount,
                info.SampleBits, info.SampleSize, static_cast<long long>(info.MaxMemory),
                info.BoardName);

    // Entries the board library leaves out.
    std::printf("caps %d\n", QxGetSystemCaps(h, 0x10000, nullptr, nullptr));
    uint32_t expert[2] = {8, 1};
    std::printf("expert %d\n", QxExpertCall(h, expert));

    QXACQUISITIONCONFIG acq{};
    acq.Size = sizeof acq;
    const int32_t got = QxGet(h, QX_GET_ACQUISITION, QX_CONFIG_COMMITTED, &acq);
    std::printf("acq %d %lld %lld %u\n", got, static_cast<long long>(acq.Depth),
                static_cast<long long>(acq.SegmentSize), acq.Mode);
    std::printf("commit %d\n", QxDo(h, 1));

    QXHANDLE endHandle = nullptr;
    std::printf("event %d\n", QxGetEventHandle(h, 1, &endHandle));
    auto* end = static_cast<zarn::sync::Event*>(endHandle);
    if (end == nullptr)
        return 1;
    end->reset();
    std::printf("start %d\n", QxDo(h, 2));
    const bool ended = zarn::sync::waitOne(*end, 10000).status == zarn::sync::WaitStatus::Signaled;
    std::printf("wait %d\n", ended ? 1 : 0);

    std::vector<int16_t> samples(kSamples);
    QXTRANSFERREQUEST request{};
    request.Channel = 1;
    request.Segment = 1;
    request.StartAddress = 0;
    request.Length = kSamples;
    request.Buffer = samples.data();
    QXTRANSFERRESULT result{};
    const int32_t transferred = QxTransfer(h, &request, &result);
    std::printf("transfer %d %lld %lld\n", transferred, static_cast<long long>(result.ActualStart),
                static_cast<long long>(result.ActualLength));
    write(file, samples.data(), samples.size() * sizeof(int16_t));
    std::printf("free %d\n", QxFreeSystem(h));
    return 0;
}

int stream(uint32_t boardType, const char* file) {
    const uint32_t h = lock(boardType);
    if (h == 0)
        return 1;
    void* buffer = nullptr;
    std::printf("allocate %d\n", QxStmAllocateBuffer(h, 1, 1u << 20, &buffer));
    if (buffer == nullptr)
        return 1;
    std::memset(buffer, 0xEE, 1u << 20);
    std::printf("transfer %d\n", QxStmTransferToBuffer(h, 1, buffer, kStreamSamples));
    uint32_t errorFlag = 7, length = 0;
    uint8_t endOfData = 7;
    const int32_t status = QxStmGetTransferStatus(h, 1, 10000, &errorFlag, &length, &endOfData);
    std::printf("status %d %u %u %u\n", status, errorFlag, length, endOfData);
    write(file, buffer, size_t{kStreamSamples} * 2);
    std::printf("again %d\n", QxStmGetTransferStatus(h, 1, 0, &errorFlag, nullptr, nullptr));
    std::printf("release %d\n", QxStmFreeBuffer(h, 1, buffer));
    std::printf("free %d\n", QxFreeSystem(h));
    return 0;
}

int holdBuffer(uint32_t boardType) {
    const uint32_t h = lock(boardType);
    void* buffer = nullptr;
    std::printf("buffer %d\n", QxStmAllocateBuffer(h, 1, 1u << 20, &buffer));
    std::fflush(stdout);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string command = argc >= 3 ? argv[1] : "";
    const auto type = argc >= 3 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 0u;
    if (command == "hold")
        return hold(type);
    if (command == "try") {
        const uint32_t h = lock(type);
        std::printf("free %d\n", h != 0 ? QxFreeSystem(h) : 0);
        return 0;
    }
    if (command == "capture" && argc >= 4)
        return capture(type, argv[3]);
    if (command == "stream" && argc >= 4)
        return stream(type, argv[3]);
    if (command == "hold-buffer")
        return holdBuffer(type);
    std::fprintf(stderr, "usage: hwboard_client hold|try|capture|stream|hold-buffer TYPE [FILE]\n");
    return 2;
}
