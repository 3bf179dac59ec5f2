#pragma once
// The automatic firmware update: when the dispatcher reports invalid firmware during an
// enumeration, the user at the console is told (the update program QxAutoUpdatePopup with
// "update", or the service's own progress text), the dispatcher's update runs on an update
// thread up to "FirmwareUpdateCount" times, and the user is asked to restart the computer
// (the update program with "restart") when the update says so.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrm/core/dispatcher_binding.h"
#include "middle/qxrm/service/event_messages.h"
#include "middle/qxrm/service/session_program.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace zarn::qxrm::service {

inline constexpr uint8_t kDefaultFirmwareUpdateCount = 2;

// The attempt limit: the low 8 bits of HKLM SOFTWARE\Zarn\ResourceManager
// "FirmwareUpdateCount" (REG_DWORD), 2 when it is missing or of another type.
uint8_t firmwareUpdateLimit();

// The two dispatcher entries the update uses.
class FirmwareDriver {
public:
    virtual ~FirmwareDriver() = default;
    virtual bool canUpdate() = 0; // the update entry is bound
    virtual int32_t autoFirmwareUpdate() = 0;
    virtual int32_t systemCount(uint32_t mode, uint16_t& count) = 0;
};

// The dispatcher of this process, bound by name for the update (the service's core has
// bound it before any update can run).
class DispatcherFirmwareDriver : public FirmwareDriver {
public:
    explicit DispatcherFirmwareDriver(std::string module = "QxDisp.dll") : binding_(module) {}
    bool canUpdate() override;
    int32_t autoFirmwareUpdate() override;
    int32_t systemCount(uint32_t mode, uint16_t& count) override;

private:
    DispatcherBinding binding_;
};

// What the update needs of the host and the user.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;
    // The update program.
    virtual std::filesystem::path popupProgram() const = 0;
    // The user at the console, or nothing.
    virtual std::optional<SessionUser> consoleUser() const = 0;
    // Console run: asks whether to update now (true) or postpone.
    virtual bool askToUpdate() = 0;
    // The service's own progress text, shown while the update runs, and its end.
    virtual void showProgress() = 0;
    virtual void closeProgress() = 0;
};

// The host as the service program has it: the update program beside the service program,
// the login manager's console user (in a console run the user running it), questions and progress
// on the console (standard output in a console run, standard error for the service).
class ServiceUpdateHost : public UpdateHost {
public:
    explicit ServiceUpdateHost(bool consoleMode) : consoleMode_(consoleMode) {}
    std::filesystem::path popupProgram() const override;
    std::optional<SessionUser> consoleUser() const override;
    bool askToUpdate() override;
    void showProgress() override;
    void closeProgress() override {}

private:
    bool consoleMode_;
};

// The texts of the question and of the progress report.
inline constexpr const char* kProgressText1 =
    "One or more Quadralynx boards in the system have invalid firmware.\n\n"
    "Auto updating firmware.  ";
inline constexpr const char* kProgressText2 =
    "This may take a few minutes.\n\nPlease do not turn off your computer.";
inline constexpr const char* kQuestionText1 =
    "One or more Quadralynx boards in the system have invalid firmware.\n"
    "All Quadralynx boards are disabled until the firmware is updated.";
inline constexpr const char* kQuestionText2 =
    "The process of updating the firmware may take a few minutes and you should not turn off "
    "the computer during this time.\n\nDo you want to start updating the firmware ?";

class FirmwareUpdater {
public:
    FirmwareUpdater(FirmwareDriver& driver, UpdateHost& host, EventWriter& log, bool consoleMode)
        : driver_(driver), host_(host), log_(log), consoleMode_(consoleMode) {}

    // Runs the update for an enumeration with `mode`; answers the system count to go on
    // with (0 when a restart is needed or nothing was counted).
    uint16_t run(uint32_t mode);

    // The answer of the latest dispatcher update; success before the first.
    int32_t lastResult() const { return lastResult_.load(); }

private:
    // Starts the update program with `argument` as the console user; logged when it fails.
    std::optional<SessionProgram> startPopup(const SessionUser& user, const std::string& argument);
    int32_t runUpdateThread();

    FirmwareDriver& driver_;
    UpdateHost& host_;
    EventWriter& log_;
    bool consoleMode_;
    std::atomic<int32_t> lastResult_{qxdrv::kSuccess};
};

} // namespace zarn::qxrm::service
