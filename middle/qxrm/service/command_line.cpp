/*
 * Maps the program's first argument to an action and builds the usage text, keeping no state
 * between calls.
 */
#include "middle/qxrm/service/command_line.h"

#include "middle/qxrm/service/service_identity.h"

#include <algorithm>
#include <cctype>

namespace zarn::qxrm::service {

Action parseCommandLine(const std::vector<std::string>& args) {
    // The length is tested before the characters, so an empty argument is not indexed; a lone "-"
    // also means the service run.
    if (args.empty() || args[0].size() < 2 || (args[0][0] != '-' && args[0][0] != '/'))
        return Action::RunService;
    std::string word = args[0].substr(1);
    // "/Install" becomes "install". The unsigned char parameter matters, since tolower is
    // undefined for negative values other than EOF.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (word == "install")
        return Action::Install;
    if (word == "remove")
        return Action::Remove;
    if (word == "debug")
        return Action::Debug;
    return Action::RunService;
}

std::string usageText() {
    const std::string name(kProgramName);
    return name + " -install          to install the service\n" + name +
           " -remove           to remove the service\n" + name +
           " -debug <params>   to run as a console app for debugging\n" +
           "\nStartServiceCtrlDispatcher being called.\n" +
           "This may take several seconds.  Please wait.\n";
}

} // namespace zarn::qxrm::service
