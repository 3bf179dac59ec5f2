#pragma once
// The result lines of the resource manager's test client: one per operation,
// "<op> <status> <handle> <milliseconds>".

#include <cstdint>
#include <optional>
#include <string>

namespace zarn::qxrm::test {

struct ClientResult {
    std::string op;
    int32_t status = 0;
    uint32_t handle = 0;
    long long ms = 0;
};
std::optional<ClientResult> parseClientLine(const std::string& line);

} // namespace zarn::qxrm::test
