// QxRm: the resource-manager service program.
//   QxRm -install   writes the service's systemd unit (and starts it with the system's
//                   unit folder)
//   QxRm -remove    stops the service and removes its unit
//   QxRm -debug     runs the service in the console until Ctrl+C
//   QxRm            runs as the service under systemd (Type=notify)
// SIGTERM and SIGINT stop it.

#include "middle/qxrm/service/command_line.h"
#include "middle/qxrm/service/resource_manager_service.h"
#include "middle/qxrm/service/service_identity.h"
#include "middle/qxrm/service/service_install.h"
#include "middle/qxrm/service/usb_notification.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zarn::qxrm::service;

const std::string kDisplay(kDisplayName);

// Delivers SIGTERM and SIGINT, blocked in every thread, to one handler on a thread of its
// own, so the handler may do anything a thread may.
class StopSignals {
public:
    static sigset_t signals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        return set;
    }
    // Must run before any other thread starts.
    static void block() {
        const sigset_t set = signals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }

    explicit StopSignals(std::function<void()> onStop)
        : onStop_(std::move(onStop)), thread_([this] { run(); }) {}
    ~StopSignals() {
        quit_ = true;
        thread_.join();
    }

private:
    void run() {
        const sigset_t set = signals();
        const timespec pause{0, 200 * 1000 * 1000};
        while (!quit_)
            if (sigtimedwait(&set, nullptr, &pause) > 0)
                onStop_();
    }

    std::function<void()> onStop_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

int runConsole() {
    std::printf("Debugging %s.\n", kDisplay.c_str());
    std::fflush(stdout);
    ResourceManagerService service(true);
    StopSignals signals([&service] {
        std::printf("Stopping %s.\n", kDisplay.c_str());
        std::fflush(stdout);
        service.stop();
    });
    return service.runBody() ? 0 : 1;
}

int runService() {
    if (!StatusReporter::managerPresent()) {
        EventWriter log(false);
        log.registerSource();
        log.write(kMsgError, "StartServiceCtrlDispatcher failed.", ENOTCONN);
        return 1;
    }
    ResourceManagerService service(false);
    UsbNotificationListener devices(
        [&service](uint32_t type, const std::string& name) { service.onDeviceEvent(type, name); });
    StopSignals signals([&service, &devices] {
        devices.unregister();
        service.status().report(ServiceState::StopPending);
        service.stop();
    });
    return service.runBody() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    StopSignals::block();
    const std::vector<std::string> args(argv + 1, argv + argc);
    switch (parseCommandLine(args)) {
    case Action::Install:
        return installService(stdout);
    case Action::Remove:
        return removeService(stdout);
    case Action::Debug:
        return runConsole();
    case Action::RunService:
        break;
    }
    std::fputs(usageText().c_str(), stdout);
    std::fflush(stdout);
    return runService();
}
