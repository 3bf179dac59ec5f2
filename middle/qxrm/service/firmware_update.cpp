/*
 * Runs the dispatcher's firmware update and keeps the user informed around it.
 * FirmwareUpdater::run first checks that the update entry is bound, then starts the update program
 * or falls back to console text. It then alternates updates and system counts until a count
 * succeeds, a restart is needed or the attempt limit is reached. The latest update result is kept
 * in lastResult_, which decides whether the restart prompt follows.
 */
#include "middle/qxrm/service/firmware_update.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "platform/registry/registry.h"
#include "platform/system/process.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace zarn::qxrm::service {
namespace {

// This is only the length of one wait slice in runUpdateThread; it sets no limit on how long an
// update may take.
constexpr auto kUpdateCheckPeriod = std::chrono::milliseconds(50);
constexpr const char* kPopupName = "QxAutoUpdatePopup";

} // namespace

uint8_t firmwareUpdateLimit() {
    const auto value = reg::Registry::instance().getValue(
        reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\ResourceManager", "FirmwareUpdateCount");
    if (!value)
        return kDefaultFirmwareUpdateCount;
    const auto count = value->asDword();
    // Only the low byte counts: 0x103 gives 3 attempts, and 0x100 gives 0, so that run makes no
    // attempt. The default applies to an unreadable value, not to a stored zero.
    return count ? static_cast<uint8_t>(*count & 0xFF) : kDefaultFirmwareUpdateCount;
}

// ---- The dispatcher's entries ----

bool DispatcherFirmwareDriver::canUpdate() {
    // The entry is looked at only after binding succeeded.
    return binding_.bind() && binding_.entries().autoFirmwareUpdate != nullptr;
}

// The entry is called without a null check, so canUpdate() must have returned true before;
// FirmwareUpdater::run keeps that order.
int32_t DispatcherFirmwareDriver::autoFirmwareUpdate() {
    return binding_.entries().autoFirmwareUpdate();
}

int32_t DispatcherFirmwareDriver::systemCount(uint32_t mode, uint16_t& count) {
    return binding_.entries().getSystemCount(mode, &count);
}

// ---- The service's host ----

std::filesystem::path ServiceUpdateHost::popupProgram() const {
    return sys::currentExecutablePath().parent_path() / kPopupName;
}

std::optional<SessionUser> ServiceUpdateHost::consoleUser() const {
    // A console run is started by the person at the console.
    return consoleMode_ ? currentSessionUser() : activeConsoleUser();
}

bool ServiceUpdateHost::askToUpdate() {
    std::printf("%s\n\n%s\n[U]pdate The Firmware Now / [P]ostpone later: ", kQuestionText1,
                kQuestionText2);
    std::fflush(stdout);
    // Without a person at the console the default answer holds: update now.
    if (::isatty(STDIN_FILENO) == 0) {
        std::printf("\n");
        std::fflush(stdout);
        return true;
    }
    std::string answer;
    std::getline(std::cin, answer);
    // Only the first character counts: "p" and "Postpone" postpone, while "u", an empty line or
    // end of input starts the update.
    return answer.empty() || (answer[0] != 'p' && answer[0] != 'P');
}

void ServiceUpdateHost::showProgress() {
    std::FILE* out = consoleMode_ ? stdout : stderr;
    std::fprintf(out, "%s\n%s\n", kProgressText1, kProgressText2);
    std::fflush(out);
}

// ---- The update ----

std::optional<SessionProgram> FirmwareUpdater::startPopup(const SessionUser& user,
                                                          const std::string& argument) {
    int error = 0;
    const auto environment = userEnvironment(user, error);
    if (!environment) {
        log_.write(kMsgUpdateError,
                   "Error: (" + std::to_string(error) + ") on CreateEnvironmentBlock");
        return std::nullopt;
    }
    const std::filesystem::path program = host_.popupProgram();
    auto started = SessionProgram::start(program, argument, user, *environment, error);
    if (!started)
        log_.write(kMsgUpdateError,
                   "Error: (" + std::to_string(error) + ") on auto-update " + program.string());
    return started;
}

int32_t FirmwareUpdater::runUpdateThread() {
    std::packaged_task<int32_t()> update([this] { return driver_.autoFirmwareUpdate(); });
    // The future must be taken before the task is moved into the thread, because a moved-from task
    // no longer has a shared state.
    std::future<int32_t> result = update.get_future();
    std::thread updateThread(std::move(update));
    while (result.wait_for(kUpdateCheckPeriod) != std::future_status::ready) {
    }
    // Joining comes before get(), which rethrows an exception from the update; destroying a thread
    // that is still joinable would terminate the process.
    updateThread.join();
    return result.get();
}

uint16_t FirmwareUpdater::run(uint32_t mode) {
    if (!driver_.canUpdate())
        return 0;

    std::optional<SessionUser> user;
    std::optional<SessionProgram> popup;
    bool progressShown = false;
    bool popupFailed = false;
    bool postponed = false;
    if (!consoleMode_) {
        user = host_.consoleUser();
        if (user) {
            popup = startPopup(*user, "update");
            // Remembered because the restart prompt uses the same program and is skipped when it
            // could not be started here.
            popupFailed = !popup;
        } else {
            // With nobody at the console, popupFailed stays false, so a needed restart still leads
            // to a second user lookup below.
            log_.write(kMsgUpdateError, "GetSessionUserToken failed");
            host_.showProgress();
            progressShown = true;
        }
    } else if (host_.askToUpdate()) {
        host_.showProgress();
        progressShown = true;
    } else {
        postponed = true;
    }

    uint16_t count = 0;
    if (!postponed) {
        const uint8_t limit = firmwareUpdateLimit();
        // With a limit of 2, a negative first count leads to a second update, and a first count of
        // zero or more ends the loop.
        for (uint8_t attempt = 0; attempt < limit; ++attempt) {
            lastResult_ = runUpdateThread();
            // No count is taken in this case, since run answers 0 whenever a restart is needed.
            if (lastResult_ == qxdrv::kErrRestartNeeded)
                break;
            count = 0;
            if (driver_.systemCount(mode, count) >= 0)
                break;
        }
        if (progressShown)
            host_.closeProgress();
        popup.reset(); // ends the update program
    }

    if (!popupFailed && lastResult_ == qxdrv::kErrRestartNeeded) {
        // No user is known yet in a console run, or when the service found nobody earlier; someone
        // may have logged in during the update.
        if (!user)
            user = host_.consoleUser();
        if (!user)
            log_.write(kMsgUpdateError, "GetSessionUserToken failed");
        else if (auto restart = startPopup(*user, "restart"))
            restart->wait();
    }
    return lastResult_ == qxdrv::kErrRestartNeeded ? 0 : count;
}

} // namespace zarn::qxrm::service
