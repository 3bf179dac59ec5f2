#pragma once
// Process identity and the process list, read from /proc.

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The state letter and start time (clock ticks since boot) of a process, or of one of its
// threads when `tid` is given, from /proc; nullopt when there is no such process or thread.
struct ProcStat {
    char state = '?';
    uint32_t flags = 0; // the kernel's task flags; 0x4 marks a task that has begun to exit
    uint64_t startTime = 0;
};
std::optional<ProcStat> readProcStat(uint32_t pid, uint32_t tid = 0);

} // namespace zarn::sys
