// Runs the resource manager's core in the foreground until SIGTERM or SIGINT, for tests.
// Usage: qxrm_core_host [--dispatcher MODULE]; the port is 2143 or $ZARN_RM_PORT.

#include "middle/qxrm/core/rm_server.h"

#include <cstdio>
#include <cstring>
#include <signal.h>
#include <string>

int main(int argc, char** argv) {
    zarn::qxrm::WorkerOptions options;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--dispatcher") == 0)
            options.core.dispatcherModule = argv[++i];
    options.core.log = [](uint32_t id, const std::string& text) {
        std::printf("event 0x%08X: %s\n", id, text.c_str());
        std::fflush(stdout);
    };

    // Block the stop signals before any thread starts, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    zarn::qxrm::QxRmServer server(std::move(options));
    if (!server.start()) {
        std::fprintf(stderr, "qxrm_core_host: %s\n", server.error().c_str());
        return 1;
    }
    std::printf("listening %u\n", server.port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    std::printf("stopped\n");
    std::fflush(stdout);
    return 0;
}
