#pragma once
// The resource manager's worker: the listener on the service port with the request
// dispatcher that decodes the twelve commands and calls the core. Requests that name a
// process ("GetSystem", "Valid", "Lock") must come from that process, and "Free" of a locked
// system from the process that holds it; otherwise they answer -5. The remote-access server
// program, which acts for remote processes, is exempt.

#include "middle/qxrm/core/request_server.h"
#include "middle/qxrm/core/rm_core.h"
#include "middle/qxrmproto/protocol.h"

#include <filesystem>
#include <memory>

namespace zarn::qxrm {

struct WorkerOptions {
    uint16_t port = servicePort();
    // A request must arrive whole, and its reply be taken, within this time from the moment
    // the connection waits for it; else the connection is closed.
    uint32_t requestTimeoutMs = 30000;
    CoreOptions core;
};

class CWorker : public CWizRawSocketListener {
public:
    explicit CWorker(WorkerOptions options);
    ~CWorker() override;

    QxRmCore& core() { return *core_; }

protected:
    std::optional<std::vector<uint8_t>> handleRequest(std::span<const uint8_t> payload,
                                                      const RequestOrigin& origin) override;

private:
    // The reply, or nothing when the request was dropped: a grant is not made to a client
    // that has closed its connection, since it would never learn of it and the system would
    // stay lent to it.
    std::optional<Reply> dispatch(const Request& request, const RequestOrigin& origin);
    // The connection's peer is `pid`, or the remote-access server program.
    bool peerActsFor(uint32_t pid, const ConnectionEnds& ends) const;

    std::shared_ptr<QxRmCore> core_;
    std::filesystem::path remoteServerProgram_;
};

} // namespace zarn::qxrm
