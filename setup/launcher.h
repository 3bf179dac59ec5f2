#pragma once
// The setup launcher: installs the script engine's package silently and waits for it, then
// starts the product's installer package and ends without waiting.

#include <filesystem>
#include <string>
#include <vector>

namespace zarn::setup {

inline constexpr const char* kEnginePackage = "ISScript8.Msi";
inline constexpr const char* kProductPackage = "Quadralynx.msi";

// The launcher's folder: the directory of the running program.
std::filesystem::path launcherFolder();

// The installer engine by absolute path: "MsiExec.exe" in $ZARN_SYSTEM_DIR when that is set
// and the file exists there, else the installation's bin/MsiExec.
std::filesystem::path installerPath();

// Starts `program` with `arguments` (never through a shell) and answers its process id, or
// -1 when it could not be started.
int startProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The whole run; answers the exit code: 1 when both installers were started, -2 when one
// could not be, -3 (after the message box) when the engine package is missing.
int runSetup();

} // namespace zarn::setup
