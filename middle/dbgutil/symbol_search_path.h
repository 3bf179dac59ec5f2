#pragma once
// The folders in which the symbol session looks for debug information: the executable's folder,
// the folders named by the symbol-path environment variables (a symbol server is left out) and
// the folder of every loaded module, each once.

#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(hidden)
namespace __dbg_util::detail {

using EnvironmentReader = const char* (*)(const char* name);

// The search path, entries separated by ";". With `onlyExecutableFolder` (another module of
// the process has prepared the full path) it is the executable's folder alone.
std::string composeSymbolSearchPath(std::string_view executablePath,
                                    const std::vector<std::string>& modulePaths,
                                    EnvironmentReader environment, bool onlyExecutableFolder);

// The same folders as a path for the debug-information finder, after its standard places.
std::string debuginfoPathOf(std::string_view searchPath);

} // namespace __dbg_util::detail
#pragma GCC visibility pop
