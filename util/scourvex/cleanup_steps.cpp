/*
 * Removes devices, INF files, driver files, service keys and settings, and logs what happened to
 * them. File deletions all pass through deleteFile(), the one place where the installation guard
 * is asked, while registry deletions pass through DeleteRegistryTree(). Steps that return a result
 * make each deletion before combining it with the running flag, so a failure turns the answer to
 * -1 but the remaining deletions still run. The log is held by reference and must outlive the
 * steps.
 */
#include "util/scourvex/cleanup_steps.h"

#include "platform/devices/devices.h"
#include "platform/paths/paths.h"
#include "util/scourvex/inf_file.h"
#include "util/scourvex/name_tables.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace zarn::scourvex {
namespace {

namespace fs = std::filesystem;
using zarn::paths::Error;
using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Result;

constexpr const char* kServicesKey = "System\\CurrentControlSet\\Services\\";
constexpr const char* kInstalledDriverKey = "Software\\Zarn\\InstalledDriver";
constexpr const char* kCannotDelete = "FAILED: Cannot delete %s";
constexpr const char* kCannotDeleteKey = "FAILED: Cannot delete Key %s";
constexpr const char* kZarnFolder = "C:\\Zarn\\";

std::string inFolder(const fs::path& folder, const std::string& name) {
    return (folder / name).string();
}

bool beginsWithIgnoringCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The files of one folder whose names match `pattern`, in search order.
std::vector<fs::path> filesMatching(const fs::path& folder, const std::string& pattern) {
    // The search stays in this one folder, and folders that match the pattern are dropped from the
    // result.
    zarn::paths::TreeSearchOptions options;
    options.root = folder.string();
    options.include = pattern;
    options.recurse = false;
    std::vector<zarn::paths::TreeMatch> matches;
    zarn::paths::searchTree(options, matches);
    std::vector<fs::path> out;
    for (const auto& m : matches)
        if (!m.data.folder)
            out.push_back(m.data.diskPath);
    return out;
}

} // namespace

Result CleanupSteps::DeleteRegistryTree(const std::string& keyPath) {
    Registry& registry = Registry::instance();
    // Looking first lets callers tell a key that was never there, which they count as success,
    // from one that could not be deleted.
    if (!registry.keyExists(Hive::LocalMachine, keyPath))
        return Result::NotFound;
    return registry.deleteKey(Hive::LocalMachine, keyPath);
}

// Resolves the path, asks the guard, then unlinks. Any error met on the way ends in the same two
// checks at the bottom, where only a missing file can still be excused.
bool CleanupSteps::deleteFile(const std::string& path, Missing missing, bool logSuccess) {
    zarn::paths::Resolved resolved;
    Error error = zarn::paths::resolve(path, resolved);
    // A path can resolve although nothing exists there, so this case is turned into the same error
    // as a file that was not found.
    if (error == Error::Success && !resolved.exists)
        error = Error::FileNotFound;
    if (error == Error::Success) {
        // The guard gets the resolved disk path, not the caller's spelling, which may be a Windows
        // path such as those below C:\Zarn\.
        if (guard_.protects(resolved.path)) {
            log_.itemWith("SKIPPED: part of this installation %s", resolved.path.string());
            return true;
        }
        if (::unlink(resolved.path.c_str()) == 0) {
            if (logSuccess)
                log_.item(path);
            return true;
        }
        // errno has to be read directly after the failed unlink, before another call can change
        // it.
        error = zarn::paths::errorFromErrno(errno);
    }
    if (error == Error::FileNotFound && missing == Missing::Ignored)
        return true;
    log_.itemWith(kCannotDelete, path);
    return false;
}

bool CleanupSteps::deleteMatchesBelow(const std::string& root, const std::string& pattern) {
    zarn::paths::TreeSearchOptions options;
    options.root = root;
    options.include = pattern;
    options.recurse = true;
    // All matches are collected before the first deletion, so the search never walks a tree that
    // is being changed.
    std::vector<zarn::paths::TreeMatch> matches;
    zarn::paths::searchTree(options, matches);
    bool ok = true;
    for (const auto& match : matches)
        if (!match.data.folder)
            ok = deleteFile((match.folder / match.data.diskName).string(), Missing::Fails) && ok;
    return ok;
}

bool CleanupSteps::deleteServiceKey(const std::string& name, const std::string& successItem) {
    const Result result = DeleteRegistryTree(kServicesKey + name);
    if (result == Result::Success) {
        log_.item(successItem);
        return true;
    }
    // A missing key is success but leaves no line in the log, so the log names only keys that were
    // really deleted or refused.
    if (result == Result::NotFound)
        return true;
    log_.itemWith(kCannotDeleteKey, name);
    return false;
}

bool CleanupSteps::deleteInstalledDriverKey(const std::string& successItem) {
    const Result result = DeleteRegistryTree(kInstalledDriverKey);
    if (result == Result::Success) {
        log_.item(successItem);
        return true;
    }
    if (result == Result::NotFound)
        return true;
    log_.itemWith(kCannotDeleteKey, "InstalledDriver");
    return false;
}

// Removes the devices of one setup class whose manufacturer starts with one of two names, ignoring
// case. An empty device list gives 1; a failed listing gives -1 at once, before any device is
// touched.
int CleanupSteps::RemoveDevicesOfClass(const std::string& classGuid) {
    log_.section("Zarn Device Cleanup");
    std::vector<zarn::devices::DeviceInstance> devices;
    if (zarn::devices::listDevicesOfClass(classGuid, devices) != Result::Success) {
        log_.item("SetupDiGetClassDevs failed with GUID_ZARN_LEGACY_DEVICE");
        return -1;
    }
    bool ok = true;
    for (const auto& device : devices) {
        // The manufacturer is needed for the match and the description for the log, so a device
        // lacking either is left alone.
        if (!device.description || !device.manufacturer)
            continue;
        if (!beginsWithIgnoringCase(*device.manufacturer, "ZARN") &&
            !beginsWithIgnoringCase(*device.manufacturer, "Thalvenic"))
            continue;
        log_.item(*device.description);
        if (zarn::devices::removeDevice(device) != Result::Success) {
            log_.item("Unable to remove device");
            ok = false;
        }
    }
    return ok ? 1 : -1;
}

// Works in two passes: first every INF of the given class, whatever its provider, then the
// oem*.inf files of class System that name this provider. Failures show only in the log, as there
// is no return value.
void CleanupSteps::CleanOemInfFiles(const std::string& infClass) {
    log_.section("Inf File Cleanup");
    const fs::path infFolder = zarn::paths::windowsFolder() / "inf";
    for (const fs::path& inf : filesMatching(infFolder, "*.inf")) {
        if (!opensAsInfOfClass(inf.string(), infClass))
            continue;
        // When the INF could not be deleted its compiled companion is kept too, so the pair stays
        // together.
        if (!deleteFile(inf.string(), Missing::Ignored))
            continue;
        std::string compiled = inf.string();
        // The search pattern guarantees a three-letter ending, so oem5.inf becomes oem5.PNF.
        // Deleting that file is logged only if it fails.
        compiled.replace(compiled.size() - 3, 3, "PNF");
        deleteFile(compiled, Missing::Ignored, false);
    }
    for (const fs::path& inf : filesMatching(infFolder, "oem*.inf")) {
        if (!opensAsInfOfClass(inf.string(), "System"))
            continue;
        // System is a class shared with other vendors' drivers, so the provider must also begin
        // with "Zarn". Unlike the class, this is compared with case.
        const auto provider = infValue(inf.string(), "Version", "Provider");
        if (!provider || provider->rfind("Zarn", 0) != 0)
            continue;
        deleteFile(inf.string(), Missing::Ignored);
    }
}

int CleanupSteps::CleanLegacyFiles(bool sdk) {
    log_.section("Legacy Files Cleanup");
    bool ok = true;
    const fs::path system = zarn::paths::systemFolder();
    // Fixed locations come first, and files missing there are fine. The SDK files in QXCommon are
    // deleted whatever the value of sdk.
    for (const std::string& name : oldSystemFiles())
        ok = deleteFile(inFolder(system, name), Missing::Ignored) && ok;
    for (const std::string& name : oldDriversFiles())
        ok = deleteFile(inFolder(zarn::paths::driversFolder(), name), Missing::Ignored) && ok;
    for (const std::string& name : sdkFiles())
        ok = deleteFile(std::string(kZarnFolder) + "QXCommon\\" + name, Missing::Ignored) && ok;
    for (const std::string& name : oldInstallFiles())
        ok = deleteFile(std::string(kZarnFolder) + "QXDRV_2K\\" + name, Missing::Ignored) && ok;

    // Shortcuts and SDK files left in the suite's own folders; never a whole drive, where
    // the same names belong to everybody else.
    const std::vector<std::string> roots = {kZarnFolder, zarn::paths::windowsFolder().string()};
    for (const std::string& root : roots) {
        for (const std::string& name : shortcutNames())
            ok = deleteMatchesBelow(root, name) && ok;
        // The flag adds a search for the SDK names through both whole trees, not just their usual
        // folder.
        if (sdk)
            for (const std::string& name : sdkFiles())
                ok = deleteMatchesBelow(root, name) && ok;
    }
    return ok ? 1 : -1;
}

// Covers the files and service keys of every board driver, old and current, then the shared
// settings key and the product files.
int CleanupSteps::CleanGardelDrivers() {
    log_.section("Zarn Gardel Drivers Cleanup");
    bool ok = true;
    const fs::path system = zarn::paths::systemFolder();
    const fs::path drivers = zarn::paths::driversFolder();
    for (const std::string& n : boardDriverNames()) {
        ok = deleteFile(inFolder(system, n + "CI.dll"), Missing::Ignored) && ok;
        ok = deleteFile(inFolder(system, n + ".dll"), Missing::Ignored) && ok;
    }
    // Runs only where a separate 32-bit system folder exists. Its successes are not logged, but
    // failures are.
    if (const auto wow64 = zarn::paths::wow64SystemFolder()) {
        for (const std::string& n : boardDriverNames()) {
            ok = deleteFile(inFolder(*wow64, n + ".dll"), Missing::Ignored, false) && ok;
            ok = deleteFile(inFolder(*wow64, n + "wdf.dll"), Missing::Ignored, false) && ok;
        }
    }
    for (const std::string& n : boardDriverNames()) {
        ok = deleteFile(inFolder(drivers, n + "Wdm64.sys"), Missing::Ignored) && ok;
        // Each board has two driver flavours with their own service keys: for QxFendra these are
        // the keys QxFendra and QxFendraWdf, beside QxFendraWdm64.sys and QxFendraWdf64.sys.
        ok = deleteServiceKey(n, "Key " + n + ", deleted") && ok;
        ok = deleteFile(inFolder(drivers, n + "Wdf64.sys"), Missing::Ignored) && ok;
        ok = deleteServiceKey(n + "Wdf", "Key " + n + "Wdf, deleted") && ok;
        ok = deleteFile(inFolder(drivers, n + ".fwl"), Missing::Ignored) && ok;
        ok = deleteFile(inFolder(drivers, n + ".cal"), Missing::Ignored) && ok;
    }
    ok = deleteInstalledDriverKey("Cleaned registry") && ok;
    // Here a missing file counts as a failure: each absent product file is logged and makes the
    // step answer -1.
    for (const std::string& name : productFiles())
        ok = deleteFile(inFolder(system, name), Missing::Fails) && ok;
    return ok ? 1 : -1;
}

int CleanupSteps::CleanSelkDrivers() {
    log_.section("Zarn Selk Drivers Cleanup");
    bool ok = true;
    // The file name also serves as the log text for the two registry deletions below, so one
    // successful run can log it up to three times, the first time as part of a path.
    const std::string driverFile = std::string(kGeneratorDriver) + ".sys";
    ok = deleteFile(inFolder(zarn::paths::driversFolder(), driverFile), Missing::Ignored) && ok;
    ok = deleteServiceKey(kGeneratorDriver, driverFile) && ok;
    ok = deleteInstalledDriverKey(driverFile) && ok;
    // As with the product files, the absence of this library makes the step answer -1.
    ok = deleteFile(inFolder(zarn::paths::systemFolder(), kGeneratorSupportLibrary),
                    Missing::Fails) &&
         ok;
    return ok ? 1 : -1;
}

} // namespace zarn::scourvex
