/*
 * Runs one cleanup from its command line to its exit code. The refusals come first, in the order
 * WOW64, administrator, second instance, and no option is parsed before all three have passed. One
 * mode is then chosen, and its steps run while the progress box is up. Everything writes to one
 * log, started before the first check and ended before each return, so a refused run still leaves
 * a log with its start and end.
 */
#include "util/scourvex/scourvex.h"

#include "platform/paths/paths.h"
#include "platform/sync/waitable.h"
#include "platform/ui/prompts/prompts.h"
#include "util/scourvex/cleanup_log.h"
#include "util/scourvex/cleanup_options.h"
#include "util/scourvex/cleanup_steps.h"
#include "util/scourvex/name_tables.h"
#include "util/scourvex/progress_box.h"

namespace zarn::scourvex {
namespace {

constexpr const char* kCaption = "Scourvex";

void showMessage(const std::string& text) {
    zarn::ui::messageBox(nullptr, QString::fromStdString(text), kCaption, MB_OK);
}

// The mode's steps; false when one of them failed.
bool runMode(CleanupMode mode, const CleanupOptions& options, CleanupSteps& steps) {
    bool ok = true;
    // A failed step does not stop the ones after it, but it keeps ok false for good: results 0,
    // -1, 0 end in false. CleanOemInfFiles() is called without this wrapper, so its result never
    // counts.
    const auto step = [&ok](int result) { ok = result != -1 && ok; };
    switch (mode) {
    case CleanupMode::Legacy:
        step(steps.RemoveDevicesOfClass(kLegacyDeviceClass));
        steps.CleanOemInfFiles("Zarn Devices");
        step(steps.CleanLegacyFiles(options.sdk));
        break;
    case CleanupMode::Default:
        step(steps.RemoveDevicesOfClass(kDigitizerDeviceClass));
        step(steps.RemoveDevicesOfClass(kDigitizerDeviceClass2));
        steps.CleanOemInfFiles("ZarnDeviceClass");
        steps.CleanOemInfFiles("KivessaDeviceClass");
        step(steps.CleanGardelDrivers());
        break;
    case CleanupMode::DelDevice:
        step(steps.RemoveDevicesOfClass(kDigitizerDeviceClass));
        break;
    case CleanupMode::Sk:
        step(steps.RemoveDevicesOfClass(kGeneratorDeviceClass));
        steps.CleanOemInfFiles("Jungo");
        step(steps.CleanSelkDrivers());
        break;
    case CleanupMode::SkDelDevice:
        step(steps.RemoveDevicesOfClass(kGeneratorDeviceClass));
        break;
    case CleanupMode::None:
        break;
    }
    return ok;
}

} // namespace

int runScourvex(const std::string& commandLine) {
    CleanupLog log;
    log.start();
    // One architecture: no process runs under WOW64, and every system here is of the NT line.
    if (zarn::paths::isWow64Process()) {
        showMessage("Cannot run Scourvex on a 64-bit OS.\nPlease run Scourvex64 instead");
        log.end();
        return kRefused;
    }
    if (!zarn::ui::isUserAnAdmin()) {
        showMessage("This user is not an Administrator, aborting Scourvex");
        log.end();
        return kRefused;
    }
    // Held in a local until the return, so the name stays taken while the steps run.
    zarn::sync::Mutex instance = zarn::sync::Mutex::named(kMutexName, true);
    if (instance.existed()) {
        log.end();
        return kAnotherInstance;
    }
    const CleanupOptions options = parseCleanupOptions(commandLine);
    const CleanupMode mode = cleanupMode(options);
    bool ok = true;
    {
        // The block ends the box's life before the summary message can open.
        ProgressBox progress;
        CleanupSteps steps(log, InstallationGuard());
        ok = runMode(mode, options, steps);
    }
    // The default mode leaves its failures to the log alone.
    if (!ok && mode != CleanupMode::Default)
        showMessage("Some errors were encountered.\n" + log.path().string());
    log.end();
    return kRan;
}

} // namespace zarn::scourvex
