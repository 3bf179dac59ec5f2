#pragma once
// The service's status reports to systemd, over the socket named by $NOTIFY_SOCKET (the
// notify protocol of a Type=notify unit). "Running" is the readiness report: it is sent
// only when start-up has finished. In a console run reports do nothing.

#include <string>

namespace zarn::qxrm::service {

enum class ServiceState { StartPending, Running, StopPending, Stopped };

class StatusReporter {
public:
    explicit StatusReporter(bool consoleMode);

    // A service manager is listening ($NOTIFY_SOCKET is set).
    static bool managerPresent();

    // False when the report could not be sent.
    bool report(ServiceState state);

private:
    bool consoleMode_;
    std::string socketPath_;
};

} // namespace zarn::qxrm::service
