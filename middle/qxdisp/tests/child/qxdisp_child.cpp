// Loads the dispatcher given as first argument and runs the calls that follow, one line of
// output per call:
//   count=MODE          -> "count RC N"
//   handles             -> "handles H1 H2 ..."
//   bind=DRIVER:LOOKUP  -> "bind RC"
//   open=LOOKUP         -> "open RC"       close=LOOKUP -> "close RC"
//   hold                -> "ready", then waits until standard input closes
#include "middle/qxdrv/qxdrv_entries.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

// Set once by main before the first command, since entry() looks up every symbol through it.
void* g_library = nullptr;

// Ends the program with code 3 when the symbol is missing, so callers can use the result without a
// null check.
template <typename Fn> Fn* entry(const char* name) {
    auto* fn = reinterpret_cast<Fn*>(::dlsym(g_library, name));
    if (fn == nullptr) {
        std::printf("missing %s\n", name);
        std::exit(3);
    }
    return fn;
}

// Base 0 lets the prefix decide: 0x80001 is read as hexadecimal and 010 as octal 8. Text that is
// no number gives 0.
long number(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 0);
}

} // namespace

// Commands run in the order given, in one process and on one loaded dispatcher. The exit code is 2
// for a missing argument, a failed load or an unknown command, and 0 when all commands ran,
// whatever they returned.
int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    g_library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (g_library == nullptr) {
        std::printf("dlopen %s\n", ::dlerror());
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string command = argv[i];
        // Without an equals sign find gives npos, and npos + 1 wraps to 0, so value is the whole
        // command; handles and hold do not use it.
        const std::string value = command.substr(command.find('=') + 1);
        if (command.starts_with("count=")) {
            // Printed as 65535 when the call returns without writing the count.
            uint16_t count = 0xFFFF;
            const int32_t rc = entry<QxDrvGetAcquisitionSystemCountFn>(
                "QxDrvGetAcquisitionSystemCount")(static_cast<uint32_t>(number(value)), &count);
            std::printf("count %d %u\n", rc, count);
        } else if (command == "handles") {
            int32_t handles[50] = {};
            const int32_t n = entry<QxDrvGetAcquisitionSystemHandlesFn>(
                "QxDrvGetAcquisitionSystemHandles")(handles, sizeof(handles));
            std::printf("handles");
            // An answer of 0 or below prints the word handles alone.
            for (int32_t k = 0; k < n; ++k)
                std::printf(" %d", handles[k]);
            std::printf("\n");
        } else if (command.starts_with("bind=")) {
            using BindFn = int32_t(int32_t, int32_t);
            // For bind=7:0x80001 the value is 7:0x80001 and the colon is at 1, giving driver
            // handle 7 and lookup handle 524289.
            const size_t colon = value.find(':');
            const int32_t rc = entry<BindFn>("QxDrvUpdateLookupTable")(
                static_cast<int32_t>(number(value.substr(0, colon))),
                static_cast<int32_t>(number(value.substr(colon + 1))));
            std::printf("bind %d\n", rc);
        } else if (command.starts_with("open=")) {
            const int32_t rc = entry<QxDrvOpenSystemForRmFn>("QxDrvOpenSystemForRm")(
                static_cast<uint32_t>(number(value)));
            std::printf("open %d\n", rc);
        } else if (command.starts_with("close=")) {
            const int32_t rc = entry<QxDrvCloseSystemForRmFn>("QxDrvCloseSystemForRm")(
                static_cast<uint32_t>(number(value)));
            std::printf("close %d\n", rc);
        } else if (command == "hold") {
            std::printf("ready\n");
            // Output to a pipe is buffered, so without this flush a parent waiting for the ready
            // line would wait forever.
            std::fflush(stdout);
            char byte = 0;
            // Bytes that arrive are thrown away; only the end of input or a read error ends the
            // wait, with the dispatcher still loaded until then.
            while (::read(STDIN_FILENO, &byte, 1) > 0) {
            }
        } else {
            std::printf("unknown %s\n", command.c_str());
            return 2;
        }
        // Flushed after each command, so finished lines reach the parent even if this process is
        // killed later.
        std::fflush(stdout);
    }
    ::dlclose(g_library);
    return 0;
}
