// zarn_abandoning_test_parent MODE: starts a helper that lives half a minute on its own through
// ChildProcess, prints "child=PID" and ends without tidying up, for the tests that check
// such children end with it.
//   crash              aborts
//   crash-from-thread  the helper is started on a worker thread that ends first; then aborts
//   wait               waits to be killed
#include "platform/testsupport/testhelper/child_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>

namespace {

using zarn::test::ChildProcess;

std::unique_ptr<ChildProcess> startLongLivedHelper() {
    auto child = std::make_unique<ChildProcess>(
        zarn::test::testHelperPath(),
        std::vector<std::string>{"event-wait", "longlived", "manual", "30000"});
    // After "waiting" it writes nothing for that time, so no broken pipe ends it early.
    if (!child->waitForLine("waiting", std::chrono::seconds(60))) {
        std::fprintf(stderr, "the helper did not start\n");
        std::exit(2);
    }
    return child;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode != "crash" && mode != "crash-from-thread" && mode != "wait") {
        std::fprintf(stderr, "usage: zarn_abandoning_test_parent crash|crash-from-thread|wait\n");
        return 64;
    }
    std::unique_ptr<ChildProcess> child;
    if (mode == "crash-from-thread")
        std::thread([&] { child = startLongLivedHelper(); }).join();
    else
        child = startLongLivedHelper();
    std::printf("child=%d\n", static_cast<int>(child->pid()));
    std::fflush(stdout);
    if (mode == "wait")
        std::this_thread::sleep_for(std::chrono::seconds(60));
    std::abort();
}
