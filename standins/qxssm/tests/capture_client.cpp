// A process that uses the acquisition API as an application does, for the tests that need
// the resource manager and several processes. It prints one line per step.
//
//   qxssm_capture_client hold
//       locks any system, prints "get <status> <handle>", waits until its input closes,
//       then frees it.
//   qxssm_capture_client capture <foreign handle> <sample file>
//       locks a system and runs a whole capture on it (see runCapture).

#include "platform/sync/waitable.h"
#include "standins/qxssm/qxssm.h"
#include "standins/qxssm/tests/client_steps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int hold() {
    return zarn::test::client::holdUntilInputCloses(zarn::test::client::lockSystem(0));
}

bool sameBytes(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) == 0;
}

int runCapture(uint32_t foreign, const char* sampleFile) {
    std::printf("init %d\n", QxInitialize());
    uint32_t h = 0;
    const int32_t got = QxGetSystem(&h, 0, 0, 0, 0);
    std::printf("get %d %u\n", got, h);

    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    const int32_t infoStatus = QxGetSystemInfo(h, &info);
    std::printf("info %d %u %u %u %u %d %s\n", infoStatus, info.Size, info.BoardType,
                info.ChannelCount, info.SampleSize, info.SampleResolution, info.BoardName);
    QXSYSTEMINFO other{};
    other.Size = sizeof other;
    std::printf("foreign %d\n", QxGetSystemInfo(foreign, &other));
    std::printf("unknown %d\n", QxGetSystemInfo(0x12345, &other));

    // Pending records: 8192 samples after the trigger, channel 1 on a range that holds the
    // whole signal.
    QXACQUISITIONCONFIG acq{};
    acq.Size = sizeof acq;
    std::printf("getacq %d\n", QxGet(h, QX_GET_ACQUISITION, QX_CONFIG_PENDING, &acq));
    acq.Depth = 8192;
    acq.SegmentSize = 8192;
    std::printf("setacq %d\n", QxSet(h, 6, &acq));
    QXCHANNELCONFIG ch{};
    ch.Size = sizeof ch;
    ch.ChannelIndex = 1;
    std::printf("getch %d\n", QxGet(h, QX_GET_CHANNEL, QX_CONFIG_PENDING, &ch));
    ch.InputRange = 10000;
    ch.Impedance = 1000000;
    std::printf("setch %d\n", QxSet(h, 4, &ch));

    // Nothing is in force before the commit.
    QXCHANNELCONFIG committedCh{};
    committedCh.Size = sizeof committedCh;
    committedCh.ChannelIndex = 1;
    QxGet(h, QX_GET_CHANNEL, QX_CONFIG_COMMITTED, &committedCh);
    std::printf("before %u\n", committedCh.InputRange);
    std::printf("commit %d\n", QxDo(h, 1));
    QXACQUISITIONCONFIG committed{};
    committed.Size = sizeof committed;
    QxGet(h, QX_GET_ACQUISITION, QX_CONFIG_COMMITTED, &committed);
    QXACQUISITIONCONFIG pending{};
    pending.Size = sizeof pending;
    QxGet(h, QX_GET_ACQUISITION, QX_CONFIG_PENDING, &pending);
    QxGet(h, QX_GET_CHANNEL, QX_CONFIG_COMMITTED, &committedCh);
    std::printf("after %d %lld %u %lld\n", sameBytes(&committed, &pending, sizeof pending) ? 1 : 0,
                static_cast<long long>(committed.Depth), committedCh.InputRange,
                static_cast<long long>(committed.SampleRate));

    std::vector<uint8_t> samples(8192 * info.SampleSize);
    if (!zarn::test::client::captureRecord(h, samples.data(), 8192))
        return 1;
    zarn::test::client::writeFile(sampleFile, samples.data(), samples.size());

    // The record again, asynchronously: the caller's event tells when they are there.
    std::vector<uint8_t> again(samples.size(), 0xA5);
    zarn::sync::Event done(true, false);
    QXTRANSFERREQUEST request{};
    request.Channel = 1;
    request.Segment = 1;
    request.StartAddress = 0;
    request.Length = 8192;
    request.Buffer = again.data();
    request.Event = &done;
    QXTRANSFERRESULT asyncResult{};
    int32_t token = 0;
    const int32_t queued = QxTransferAS(h, &request, &asyncResult, &token);
    const bool signaled =
        zarn::sync::waitOne(done, 10000).status == zarn::sync::WaitStatus::Signaled;
    // The noise differs from one transfer to the next; the samples must be there all the same.
    const bool filled = signaled && again != std::vector<uint8_t>(again.size(), 0xA5);
    std::printf("async %d %d %d %lld %d\n", queued, token, signaled ? 1 : 0,
                static_cast<long long>(asyncResult.ActualLength), filled ? 1 : 0);

    char text[260] = {};
    const int32_t textStatus = QxGetErrorString(-21, text, sizeof text);
    std::printf("error %d %s\n", textStatus, text);
    std::printf("free %d\n", QxFreeSystem(h));
    std::printf("gone %d\n", QxGetSystemInfo(h, &info));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 2 && std::strcmp(argv[1], "hold") == 0)
        return hold();
    if (argc >= 4 && std::strcmp(argv[1], "capture") == 0)
        return runCapture(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)), argv[3]);
    std::fprintf(stderr, "usage: qxssm_capture_client hold | capture HANDLE FILE\n");
    return 2;
}
