#pragma once
// The cleanup tool's run, from its command line to its exit code.

#include <string>

namespace zarn::scourvex {

inline constexpr const char* kMutexName = "ZARNScourvex";
inline constexpr int kRan = 1;
inline constexpr int kAnotherInstance = -1;
inline constexpr int kRefused = -2;

// Runs the cleanup the command line asks for: 1 after the steps ran (failed or not), -1 when
// another instance runs, -2 for a user who is no administrator.
int runScourvex(const std::string& commandLine);

} // namespace zarn::scourvex
