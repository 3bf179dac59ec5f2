// Stands in for the update program in the firmware-update tests: appends what happens to
// $HOME/popup.log ("start <argument>", "ended" when asked to end, "done <argument>" when it
// ends by itself). "update" runs until SIGTERM (exit code 1); "restart" takes 300 ms.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void note(const std::string& line) {
    const char* home = std::getenv("HOME");
    if (home == nullptr)
        return;
    if (std::FILE* log = std::fopen((std::string(home) + "/popup.log").c_str(), "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string argument = argc > 1 ? argv[1] : "";
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    note("start " + argument);
    if (argument == "update") {
        int signal = 0;
        sigwait(&ending, &signal);
        note("ended");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    note("done " + argument);
    return 0;
}
