#pragma once
// The cleanup's steps. Each logs its section and items and answers 1 when every deletion
// succeeded or found nothing, -1 otherwise; single failures never stop a step.

#include "platform/registry/registry.h"
#include "util/scourvex/cleanup_log.h"
#include "util/scourvex/installation_guard.h"

#include <string>

namespace zarn::scourvex {

class CleanupSteps {
public:
    CleanupSteps(CleanupLog& log, InstallationGuard guard) : log_(log), guard_(std::move(guard)) {}

    int RemoveDevicesOfClass(const std::string& classGuid);
    void CleanOemInfFiles(const std::string& infClass);
    int CleanLegacyFiles(bool sdk);
    int CleanGardelDrivers();
    int CleanSelkDrivers();

    // Deletes the key below HKLM with all its subkeys; NotFound for a missing key.
    static reg::Result DeleteRegistryTree(const std::string& keyPath);

private:
    enum class Missing { Ignored, Fails };
    // Deletes one file by a path in either form (its name found ignoring case). Success is
    // logged as the path when `logSuccess`; a failure as "FAILED: Cannot delete %s" unless it
    // is a missing file that `missing` ignores. A file of this installation is never deleted:
    // it is logged as skipped and counts as success.
    bool deleteFile(const std::string& path, Missing missing, bool logSuccess = true);
    // Deletes every file below `root` (either form) whose name matches `pattern`; every
    // failure is logged and fails.
    bool deleteMatchesBelow(const std::string& root, const std::string& pattern);
    // Deletes a service key "System\\CurrentControlSet\\Services\\" + `name`.
    bool deleteServiceKey(const std::string& name, const std::string& successItem);
    bool deleteInstalledDriverKey(const std::string& successItem);

    CleanupLog& log_;
    InstallationGuard guard_;
};

} // namespace zarn::scourvex
