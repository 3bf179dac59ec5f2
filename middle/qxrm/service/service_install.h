#pragma once
// -install and -remove: the service's systemd unit in $ZARN_SYSTEMD_DIR, else in
// /etc/systemd/system. With the system's own unit folder, systemctl also enables and starts
// the service at install and stops and disables it at removal; a private unit folder is
// only written.

#include <cstdio>
#include <filesystem>
#include <string>

namespace zarn::qxrm::service {

std::filesystem::path unitFolder();
std::filesystem::path unitFilePath();

// The unit for the program at `program`; empty when the path cannot be written into a
// unit (a control character in it).
std::string unitFileText(const std::filesystem::path& program);

// "%s (0x%x)" of the system's text for an error code and the code.
std::string errorText(int code);

// Both print their progress to `out` and always end the program with 0.
int installService(std::FILE* out);
int removeService(std::FILE* out);

} // namespace zarn::qxrm::service
