// One refresh of the Remote Devices page against one test instrument on loopback: the
// GETPORT broadcast with its quiet second, the identification over a fresh link, and the
// registry's lists.
#include "manager/qxoptionsremote/remote_page.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/resources.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts the responder and points discovery at it; answers its process id.
pid_t startResponder() {
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::execl(ZARN_RESPONDER_PATH, ZARN_RESPONDER_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char line[128] = {};
    FILE* in = ::fdopen(out[0], "r");
    unsigned udp = 0, tcp = 0;
    if (std::fgets(line, sizeof line, in) == nullptr ||
        std::sscanf(line, "ready udp=%u tcp=%u", &udp, &tcp) != 2)
        return -1;
    const std::string target = "127.0.0.1:" + std::to_string(udp);
    setenv("ZARN_DISCOVERY_TARGET", target.c_str(), 1);
    return pid;
}

void BM_RefreshWithOneResponder(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "remote_refresh_bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new zarn::ui::Application(argc, argv); // lives as long as the process
    (void)app;
    registerRemoteResources(ZARN_THIS_MODULE());
    const pid_t responder = startResponder();
    if (responder < 0) {
        state.SkipWithError("the responder did not start");
        return;
    }
    CWnd host;
    host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 500), nullptr, 0);
    QxRemotePage page;
    page.setResourceModule(ZARN_THIS_MODULE());
    page.Create(IDD_REMOTE_PAGE, &host);
    for (auto _ : state) {
        page.Refresh();
        if (page.records().size() != 1)
            state.SkipWithError("the responder was not listed");
    }
    ::kill(responder, SIGKILL);
    ::waitpid(responder, nullptr, 0);
}
BENCHMARK(BM_RefreshWithOneResponder)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
