// An installer engine for the launcher's tests: appends "start PID ARG..." to the file
// $SETUP_RECORD, waits $SETUP_HOLD_MS (its first word for the engine package, the second for
// the product package: "300,2000"), appends "end PID" and exits with $SETUP_EXIT_CODE (0).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void record(const std::string& line) {
    const char* path = std::getenv("SETUP_RECORD");
    if (path == nullptr)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string line = "start " + std::to_string(::getpid());
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        line += std::string(" [") + argv[i] + "]";
        quiet = quiet || std::strcmp(argv[i], "/qn") == 0;
    }
    record(line);
    int holdMs = 0;
    if (const char* hold = std::getenv("SETUP_HOLD_MS")) {
        const char* comma = std::strchr(hold, ',');
        holdMs = std::atoi(quiet || comma == nullptr ? hold : comma + 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    record("end " + std::to_string(::getpid()));
    const char* code = std::getenv("SETUP_EXIT_CODE");
    return code != nullptr ? std::atoi(code) : 0;
}
