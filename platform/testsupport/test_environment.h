#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zarn::test {

// The private folder of this test process: registry, event log and systemd folders live in it.
// Created by the test main before any test runs and removed after the last.
const std::filesystem::path& testRoot();

// Gives the running test case what a test process of its own would have: an empty test
// folder with an empty registry, event log, service-unit and configuration folder, the
// environment as the first case of the program found it, and an object namespace no earlier
// case used, so nothing a case before it left behind (values, records, files, variables,
// sections still held by a stray process) meets it. Child processes started afterwards
// inherit the same. Call it first in the fixture's SetUp.
void freshCaseState();

// Paths of the build tree, passed in by CTest.
std::filesystem::path binDir();
std::filesystem::path libDir();
std::filesystem::path sourceDir();

// Runs a program of the build tree (or any path) with an argument vector and waits for it.
struct ProcessResult {
    int exitCode = -1;  // -signal when killed by a signal
    std::string output; // standard output and error, interleaved
};
ProcessResult runProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& args);

} // namespace zarn::test
