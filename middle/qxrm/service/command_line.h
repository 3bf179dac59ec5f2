#pragma once
// The service program's command line: -install, -remove and -debug (also with "/", in any
// case); anything else prints the usage text and runs the program as the service.

#include <string>
#include <vector>

namespace zarn::qxrm::service {

enum class Action { Install, Remove, Debug, RunService };

// `args` without the program name.
Action parseCommandLine(const std::vector<std::string>& args);

// The usage text, with the lines that announce the hand-over to the service manager.
std::string usageText();

} // namespace zarn::qxrm::service
