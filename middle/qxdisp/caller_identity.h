#pragma once
// Which programs may use the resource-manager-only entries: the resource-manager service
// program QxRm and the remote-access server program ZarnServer, both in the bin folder of
// the installation this dispatcher belongs to (the folder beside its lib folder). The full
// path decides, not the base name alone, so a program that merely carries one of the names
// is refused.

#include <filesystem>

namespace qxdisp {

// The bin folder of the installation: <folder holding libQxDisp.so>/../bin.
std::filesystem::path installationBinDir();

bool isTrustedProgram(const std::filesystem::path& executable, const std::filesystem::path& binDir);

// The answer for this process, decided once.
bool callerIsResourceManager();

} // namespace qxdisp
