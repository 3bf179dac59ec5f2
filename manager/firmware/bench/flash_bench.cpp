// Writing and verifying a 4 MiB image into slot 1 of the generation-A simulated board: through
// CBaseBoard and the whole road (transfer worker, acquisition API, dispatcher, board library,
// kernel host, driver), beside the driver's own flash program and read requests for the same
// bytes at the same address in the same run. The service and the kernel host run as children.

#include "manager/firmware/firmware_board.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "platform/ksim/ksim_user.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/application.h"
#include "standins/firmwarefiles/firmware_file_writer.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace zarn::firmware;

constexpr uint32_t kImageBytes = 4u << 20;
constexpr uint32_t kSector = 0x20000; // the generation-A board's image-area erase unit
constexpr uint32_t kWriteFlash = 0x821, kReadFlash = 0x822;

constexpr uint32_t ioctl(uint32_t function) {
    return 0x220000 | (function << 2);
}

struct Road {
    std::unique_ptr<zarn::ui::Application> app;
    zarn::test::SimulatedSystemsUnderTest systems;
    zarn::sys::Module api;
    uint32_t handle = 0;
    uint32_t slotAddress = 0;
    // Two images taken in turn, so every pass really changes the flash.
    std::vector<uint8_t> images[2] = {zarn::firmwarefiles::imageBytes(kImageBytes, 33),
                                      zarn::firmwarefiles::imageBytes(kImageBytes, 34)};
};
Road* g_road = nullptr;

void BM_ImageThroughBoardObject(benchmark::State& state) {
    CBaseBoard board(g_road->handle, 1);
    if (!board.Initialize()) {
        state.SkipWithError("board object");
        return;
    }
    size_t pass = 0;
    for (auto _ : state) {
        if (!board.WriteImage(kImageBytes, g_road->images[pass++ % 2].data())) {
            state.SkipWithError("write and verify");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kImageBytes);
}

void BM_ImageThroughDriverRequests(benchmark::State& state) {
    KSIM_HANDLE device =
        KsimCreateFileA("\\\\.\\QxBrenthWDF00", KSIM_GENERIC_READ | KSIM_GENERIC_WRITE, 0, nullptr,
                        KSIM_OPEN_EXISTING, 0, 0);
    const uint32_t staging = KsimVirtualAlloc(kSector);
    if (device == KSIM_INVALID_HANDLE_VALUE || staging == 0) {
        state.SkipWithError("device");
        return;
    }
    auto* buffer = reinterpret_cast<uint8_t*>(uintptr_t{staging});
    std::vector<uint8_t> back(kImageBytes);
    size_t pass = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& image = g_road->images[pass++ % 2];
        for (uint32_t at = 0; at < kImageBytes; at += kSector) {
            std::memcpy(buffer, image.data() + at, kSector);
            // Generation A programs by sector index: 128 KiB sectors from index 4 on.
            const uint32_t address = g_road->slotAddress + at;
            uint32_t in[4] = {address / kSector + 3, 0, kSector, staging};
            uint32_t status = 1, bytes = 0;
            KsimDeviceIoControl(device, ioctl(kWriteFlash), in, sizeof in, &status, 4, &bytes,
                                nullptr);
        }
        for (uint32_t at = 0; at < kImageBytes; at += kSector) {
            uint32_t in[3] = {g_road->slotAddress + at, kSector, staging};
            uint32_t status = 1, bytes = 0;
            KsimDeviceIoControl(device, ioctl(kReadFlash), in, sizeof in, &status, 4, &bytes,
                                nullptr);
            std::memcpy(back.data() + at, buffer, kSector);
        }
        if (std::memcmp(back.data(), image.data(), kImageBytes) != 0) {
            state.SkipWithError("verification");
            break;
        }
    }
    KsimVirtualFree(staging);
    KsimCloseHandle(device);
    state.SetBytesProcessed(int64_t(state.iterations()) * kImageBytes);
}

// Each pass takes seconds on the simulated chip: a fixed number of passes, wall time.
BENCHMARK(BM_ImageThroughDriverRequests)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_ImageThroughBoardObject)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ImageThroughDriverRequests)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    benchmark::Initialize(&argc, argv);
    (void)zarn::test::testRoot();
    Road road;
    static int appArgc = 1;
    static char name[] = "manager_firmware_flash_bench";
    static char* appArgv[] = {name, nullptr};
    road.app = std::make_unique<zarn::ui::Application>(appArgc, appArgv);
    if (auto started = road.systems.start(); !started) {
        std::fprintf(stderr, "%s\n", started.message());
        return 1;
    }
    road.api = zarn::sys::Module::load(kAcquisitionApi);
    auto initialize = road.api.entry<QxInitializeFn*>("QxInitialize");
    auto getSystem = road.api.entry<QxGetSystemFn*>("QxGetSystem");
    auto freeSystem = road.api.entry<QxFreeSystemFn*>("QxFreeSystem");
    if (initialize == nullptr || initialize() <= 0 ||
        getSystem(&road.handle, zarn::test::SimulatedSystemsUnderTest::kGenerationAType, 0, 0, 0) !=
            1) {
        std::fprintf(stderr, "no generation-A system\n");
        return 1;
    }
    {
        CBaseBoard probe(road.handle, 1);
        if (!probe.Initialize())
            return 1;
        road.slotAddress = probe.imageAddress();
    }
    g_road = &road;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    freeSystem(road.handle);
    g_road = nullptr;
    return 0;
}
