#pragma once
// The kernel host's control commands as board tests use them, chiefly the boards' logs of
// register writes and commands.

#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace qxk::test {

// `zarnksim ctl ARGS...` against the host of this test's namespace.
inline ksim::test::Run hostControl(const std::vector<std::string>& args) {
    std::vector<std::string> all{"ctl"};
    all.insert(all.end(), args.begin(), args.end());
    return ksim::test::runWithNamespace(zarn::test::binDir() / "zarnksim", all);
}

inline void logOn(const std::string& link) {
    const auto run = hostControl({"log", link, "on"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// The board's log lines since the last take, each with its " #sequence" number.
inline std::vector<std::string> takeLogWithSequence(const std::string& link) {
    const auto run = hostControl({"log", link, "take"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The same lines without their sequence numbers.
inline std::vector<std::string> takeLog(const std::string& link) {
    std::vector<std::string> lines = takeLogWithSequence(link);
    for (std::string& line : lines)
        line = line.substr(0, line.find(" #"));
    return lines;
}

inline std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                                  const std::string& prefix) {
    std::vector<std::string> kept;
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0)
            kept.push_back(line);
    return kept;
}

// The board commands of a log.
inline std::vector<std::string> commandsOf(const std::vector<std::string>& log) {
    return linesStartingWith(log, "command ");
}

} // namespace qxk::test
