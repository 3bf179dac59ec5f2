/*
 * Splits one result line at white space into four fields and answers nullopt when they cannot all
 * be read.
 */
#include "middle/qxrm/core/tests/client_line.h"

#include <sstream>

namespace zarn::qxrm::test {

std::optional<ClientResult> parseClientLine(const std::string& line) {
    std::istringstream in(line);
    ClientResult r;
    std::string handle;
    if (!(in >> r.op >> r.status >> handle >> r.ms))
        return std::nullopt;
    // Base 0 reads "0x6000B" as hexadecimal and "11" as decimal.
    r.handle = static_cast<uint32_t>(std::stoul(handle, nullptr, 0));
    return r;
}

} // namespace zarn::qxrm::test
