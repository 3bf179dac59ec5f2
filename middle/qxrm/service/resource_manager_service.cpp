/*
 * Runs the service from start to stop. runBody opens the shared-memory sections, starts the
 * request server, waits on the stop event and then tears everything down in one common path, also
 * after a failed start. stop() merely signals that event, so it can be called from another thread.
 * Device events reach the core through server_, which serverLock_ guards against the teardown.
 */
#include "middle/qxrm/service/resource_manager_service.h"

#include "middle/qxrm/service/service_identity.h"
#include "middle/qxrm/service/usb_notification.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace zarn::qxrm::service {

// The updater keeps references to the driver, host and log members, so they must outlive it. A
// console run writes to standard output and needs no event source.
ResourceManagerService::ResourceManagerService(bool consoleMode)
    : consoleMode_(consoleMode), log_(consoleMode), status_(consoleMode), updateHost_(consoleMode),
      updater_(firmwareDriver_, updateHost_, log_, consoleMode), sections_(log_),
      vendorText_(usbVendorIdText()) {
    if (!consoleMode_)
        log_.registerSource();
}

ResourceManagerService::~ResourceManagerService() = default;

void ResourceManagerService::reportStatus(ServiceState state) {
    // A failure to report Stopped is deliberately left out of the log.
    if (!status_.report(state) && state != ServiceState::Stopped)
        log_.write(kMsgError, "SetServiceStatus", errno);
}

bool ResourceManagerService::runBody() {
    reportStatus(ServiceState::StartPending);
    bool started = false;
    int failure = 0;
    if (!sections_.openDispatcherSection()) {
        // errno is saved at once, before the calls below can change it.
        failure = errno;
        if (consoleMode_ && ::geteuid() != 0)
            std::printf("QxRm can only be run by an administrator.\n");
    } else if (!sections_.openDriverSections()) {
        failure = ENOENT;
        log_.write(kMsgSharedMemory, "Error mapping driver dll");
    } else {
        WorkerOptions options;
        options.core.consoleMode = consoleMode_;
        // Both callbacks capture this object; runBody stops and releases the server before it
        // returns.
        options.core.log = [this](uint32_t id, const std::string& text) { log_.write(id, text); };
        options.core.firmwareUpdate = [this](uint32_t mode) { return updater_.run(mode); };
        auto server = std::make_unique<QxRmServer>(std::move(options));
        if (server->start()) {
            {
                // The server is published only after a successful start, so device events cannot
                // reach one that failed to start.
                std::lock_guard guard(serverLock_);
                server_ = std::move(server);
            }
            log_.write(kMsgStarted, {});
            // Only now is the service ready for its clients.
            reportStatus(ServiceState::Running);
            started = true;
            sync::waitOne(stopEvent_, sync::kInfinite);
        } else {
            failure = EADDRINUSE;
            log_.write(kMsgError, "Could not start the request server: " + server->error(),
                       failure);
        }
    }

    std::unique_ptr<QxRmServer> server;
    {
        // Taking the server out under the lock makes later device events find null, and lets the
        // stop below run without holding the lock.
        std::lock_guard guard(serverLock_);
        server = std::move(server_);
    }
    if (server)
        server->stop();
    // The order matters to keep: the server stops first, then the sections close, and the server
    // object is released last.
    sections_.closeAll();
    server.reset();

    if (!started) {
        // Nobody may be there to close a message box: the failure goes to standard error
        // and the event log.
        std::fprintf(stderr, "ERROR: Unable to start Zarn Resource Manager Service\n");
        log_.write(kMsgStartFailed, {}, failure);
    }
    reportStatus(ServiceState::Stopped);
    return started;
}

void ResourceManagerService::stop() {
    reportStatus(ServiceState::StopPending);
    log_.write(kMsgStopped, {});
    // Set last, so the pending state and the stop message precede the teardown that this releases
    // in runBody.
    stopEvent_.set();
}

void ResourceManagerService::onDeviceEvent(uint32_t eventType, const std::string& interfaceName) {
    const int direction = classifyDeviceEvent(eventType, interfaceName, vendorText_);
    if (direction == 0)
        return;
    // The lock is held through the core call, so runBody cannot take the server away meanwhile.
    // Events that arrive before the start or after the stop are dropped.
    std::lock_guard guard(serverLock_);
    if (server_)
        server_->core().onUsbDeviceChange(direction);
}

} // namespace zarn::qxrm::service
