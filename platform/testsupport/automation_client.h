#pragma once
// The test side of a window program's automation socket ($ZARN_UI_AUTOMATION): one request
// line, one answer line.

#include <string>

namespace zarn::test {

// Connects to the socket (retrying for up to 15 s while the program starts), sends `request`
// and answers the line that comes back, or "" when the program never listened or gave no
// answer within 120 s.
std::string askAutomation(const std::string& socketPath, const std::string& request);

} // namespace zarn::test
