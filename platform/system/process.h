#pragma once
// Process identity and the process list, read from /proc.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zarn::sys {

uint32_t currentProcessId();
uint32_t currentThreadId();

// Full path of this process's executable and its base name ("QxRm").
std::filesystem::path currentExecutablePath();
std::string currentExecutableName();
// The command line as an argument vector, program name first.
std::vector<std::string> currentCommandLine();

struct ProcessEntry {
    uint32_t pid = 0;
    std::filesystem::path executable; // empty when it cannot be read (other user's process)
    std::string name;                 // the short process name from /proc/PID/comm
};
std::vector<ProcessEntry> processList();
bool processAlive(uint32_t pid);

} // namespace zarn::sys
