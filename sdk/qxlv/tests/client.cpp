// A process that drives the acquisition systems the way the graphical environment does: it
// loads only libQxLv.so and calls its exports by name. It prints one line per step.
//
//   qxlv_client hold
//       locks any system, prints "get <status> <handle>", waits until its input closes, then
//       frees every system.
//   qxlv_client capture <sample file>
//       locks the 16-bit system and runs a whole capture on it; channel 1's samples go to
//       the file.

#include "sdk/qxlv/QxLv.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// main sets this from dlopen before it starts a mode, and bind reads it. No export can be looked
// up until it is set.
void* g_library = nullptr;

// Looks the export up again at each use and casts its address to the function type Fn. A name that
// cannot be found ends the process with exit code 3, so callers need no null test.
template <typename Fn> Fn* bind(const char* name) {
    void* address = dlsym(g_library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "missing export %s\n", name);
        std::exit(3);
    }
    return reinterpret_cast<Fn*>(address);
}

// decltype takes the signature from the header's declaration without referring to the symbol, so
// the program needs no link to the library. #name gives the lookup string, which keeps type and
// name in step.
#define QXLV(name) bind<decltype(name)>(#name)

int hold() {
    std::printf("init %d\n", QXLV(QxLv_Initialize)());
    uint32_t h = 0;
    const int32_t got = QXLV(QxLv_GetSystem)(&h, 0, 0, 0, 0);
    std::printf("get %d %u\n", got, h);
    // The line has to leave the process before the read below blocks, because the parent waits for
    // it to know that the system is locked.
    std::fflush(stdout);
    char c = 0;
    // Bytes that arrive are thrown away. End of input returns 0 and an error returns -1, and both
    // end the wait.
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    std::printf("free %d\n", QXLV(QxLv_FreeAllSystems)());
    return 0;
}

// Each step prints its status and the run goes on even after a failure, so the exit code 0 says
// only that the end was reached. The caller has to judge the printed statuses.
int capture(const char* sampleFile) {
    std::printf("init %d\n", QXLV(QxLv_Initialize)());
    uint32_t h = 0;
    const int32_t got = QXLV(QxLv_GetSystem)(&h, 0, 0, 16, 0);
    std::printf("get %d %u\n", got, h);

    char name[QXLV_NAME_CAPACITY] = {};
    const int32_t named = QXLV(QxLv_GetSystemName)(h, name);
    std::printf("name %d %s\n", named, name);
    double memory = 0;
    int32_t type = 0, triggers = 0, channels = 0, boards = 0, bits = 0;
    const int32_t info =
        QXLV(QxLv_GetSystemInfo)(h, &memory, &type, &triggers, &channels, &boards, &bits);
    std::printf("info %d %.0f %d %d %d %d %d\n", info, memory, type, triggers, channels, boards,
                bits);
    int32_t sampleSize = 0, resolution = 0, offset = 0;
    const int32_t sampled = QXLV(QxLv_GetSampleInfo)(h, &sampleSize, &resolution, &offset);
    std::printf("sample %d %d %d %d\n", sampled, sampleSize, resolution, offset);
    char serial[QXLV_NAME_CAPACITY] = {};
    const int32_t serialRead = QXLV(QxLv_GetSerialNumber)(h, 1, serial);
    std::printf("serial %d %s\n", serialRead, serial);
    // Boards count from 1, so boards + 1 is one past the last and the call should be refused.
    std::printf("badboard %d\n", QXLV(QxLv_GetSerialNumber)(h, boards + 1, serial));

    uint32_t count = 0;
    // The first call has no array and only fetches the count. The vector is sized from it, and the
    // second call fills it.
    const int32_t counted = QXLV(QxLv_GetSystemCaps)(h, 0x10000, 0, nullptr, &count);
    std::vector<double> rates(count);
    const int32_t listed = QXLV(QxLv_GetSystemCaps)(h, 0x10000, 0, rates.data(), &count);
    std::printf("rates %d %d %u", counted, listed, count);
    for (double r : rates)
        std::printf(" %.0f", r);
    std::printf("\n");

    char apiVersion[QXLV_NAME_CAPACITY], apiBuild[QXLV_NAME_CAPACITY];
    char libVersion[QXLV_NAME_CAPACITY], libBuild[QXLV_NAME_CAPACITY];
    const int32_t versions =
        QXLV(QxLv_GetDriverVersion)(apiVersion, apiBuild, libVersion, libBuild);
    std::printf("versions %d %s %s %s %s\n", versions, apiVersion, apiBuild, libVersion, libBuild);

    // 8192 samples after the trigger at 100 MS/s; channel 1 on the 10 V range.
    std::printf("acquisition %d\n",
                QXLV(QxLv_ConfigureAcquisition)(h, 100e6, 0, 1, 1, 8192, 8192, -1, 0, 0, 0));
    std::printf("channel %d\n", QXLV(QxLv_ConfigureChannel)(h, 1, 1, 0, 0, 10000, 1000000, 0));
    // 9 is neither of the flag's two values, so a printed 9 would show that the call did not write
    // it.
    uint8_t changed = 9;
    int32_t committed = QXLV(QxLv_CommitOnChange)(h, 0, &changed);
    std::printf("changed %d %d\n", committed, changed);
    // Nothing is configured between the two commits, so this one should find pending and committed
    // settings equal and report 0.
    changed = 9;
    committed = QXLV(QxLv_CommitOnChange)(h, 0, &changed);
    std::printf("unchanged %d %d\n", committed, changed);
    double rate = 0, depth = 0, segment = 0, timeout = 0, holdoff = 0, delay = 0;
    int32_t ext = 0, mode = 0, segments = 0, res = 0, off = 0, size = 0;
    const int32_t queried =
        QXLV(QxLv_QueryAcquisition)(h, &rate, &ext, &mode, &segments, &depth, &segment, &timeout,
                                    &holdoff, &delay, &res, &off, &size);
    std::printf("query %d %.0f %.0f %d %.0f\n", queried, rate, depth, mode, timeout);
    int32_t coupling = 0, differential = 0, direct = 0, range = 0, impedance = 0, dc = 0;
    const int32_t channelQueried =
        QXLV(QxLv_QueryChannel)(h, 1, &coupling, &differential, &direct, &range, &impedance, &dc);
    std::printf("querych %d %d %d\n", channelQueried, range, impedance);

    std::printf("start %d\n", QXLV(QxLv_StartCapture)(h));
    int32_t status = 1;
    // Polls every 10 ms for at most 1000 rounds, about 10 seconds. Zero or a negative status ends
    // it early, and the last status read is printed either way.
    for (int i = 0; i < 1000 && (status = QXLV(QxLv_QueryStatus)(h)) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("status %d\n", status);
    // The emulated status reads ready at once; the record is there once it has been taken.
    std::vector<int16_t> samples(8192);
    double actualStart = 0, actualLength = 0;
    int32_t transferred = 0;
    for (int i = 0; i < 1000; ++i) {
        transferred =
            QXLV(QxLv_Transfer16)(h, 1, 0, 1, 0, 8192, samples.data(), &actualStart, &actualLength);
        // -53 is the answer while the record is not there yet, so it alone is retried. Success or
        // another error leaves the loop.
        if (transferred != -53)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("transfer %d %.0f %.0f\n", transferred, actualStart, actualLength);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next step. It holds 8192 * 2 = 16384 bytes.
    std::ofstream(sampleFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(int16_t)));

    std::printf("freeall %d\n", QXLV(QxLv_FreeAllSystems)());
    // The handle was released just above, so this should give an error status rather than a name.
    std::printf("gone %d\n", QXLV(QxLv_GetSystemName)(h, name));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Output to a pipe would otherwise be held back in a block. Line buffering lets a parent read
    // each step as it happens, and it must be set before the first print.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // RTLD_NOW resolves the library's undefined functions here, so an unmet dependency fails at
    // load and not in the middle of a run. RTLD_LOCAL keeps its symbols reachable through the
    // handle alone.
    g_library = dlopen(QXLV_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (g_library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", QXLV_LIBRARY, dlerror());
        return 2;
    }
    if (argc >= 2 && std::strcmp(argv[1], "hold") == 0)
        return hold();
    if (argc >= 3 && std::strcmp(argv[1], "capture") == 0)
        return capture(argv[2]);
    std::fprintf(stderr, "usage: qxlv_client hold | capture FILE\n");
    return 2;
}
