#pragma once
// The service program's body: start-up in order (the dispatcher's and the board libraries'
// sections, the server with its core and named events), the wait for the stop event, and
// the orderly shut-down. The same body runs under systemd and in a console run (-debug).

#include "middle/qxrm/core/rm_server.h"
#include "middle/qxrm/service/event_messages.h"
#include "middle/qxrm/service/firmware_update.h"
#include "middle/qxrm/service/service_sections.h"
#include "middle/qxrm/service/status_reporter.h"
#include "platform/sync/waitable.h"

#include <memory>
#include <mutex>
#include <string>

namespace zarn::qxrm::service {

class ResourceManagerService {
public:
    explicit ResourceManagerService(bool consoleMode);
    ~ResourceManagerService();

    EventWriter& log() { return log_; }
    StatusReporter& status() { return status_; }

    // Runs until the stop routine runs; false when start-up failed.
    bool runBody();

    // The stop routine: reports stop-pending, logs the stop and sets the stop event.
    void stop();

    // A device notification: arrival or removal of one of the maker's USB boards reaches
    // the core; anything else is ignored.
    void onDeviceEvent(uint32_t eventType, const std::string& interfaceName);

private:
    void reportStatus(ServiceState state);

    bool consoleMode_;
    EventWriter log_;
    StatusReporter status_;
    ServiceUpdateHost updateHost_;
    DispatcherFirmwareDriver firmwareDriver_;
    FirmwareUpdater updater_;
    ServiceSections sections_;
    sync::Event stopEvent_{false, false};
    std::mutex serverLock_; // guards server_ against the device notifications
    std::unique_ptr<QxRmServer> server_;
    std::string vendorText_;
};

} // namespace zarn::qxrm::service
