/*
 * Turns each raw request payload into at most one encoded reply. handleRequest decodes the
 * payload, dispatch runs the matching call on the shared core, and the result is encoded for the
 * same command. Commands tied to a process first go through peerActsFor, which traces the
 * connection's socket to the process holding it. An empty optional travels back up through both
 * methods and means that no reply is produced.
 */
#include "middle/qxrm/core/worker.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrm/core/peer_identity.h"
#include "platform/system/module.h"

#include <array>
#include <cstring>
#include <system_error>

namespace zarn::qxrm {

// The port and timeout are read for the base class before the core options are moved out, because
// bases are initialized ahead of members.
CWorker::CWorker(WorkerOptions options)
    : CWizRawSocketListener(options.port, options.requestTimeoutMs),
      core_(QxRmCore::create(std::move(options.core))) {
    std::error_code ec;
    // A library directory /opt/zarn/lib gives /opt/zarn/bin/ZarnServer. The path is resolved here
    // because peerActsFor compares it with a running program's path; if resolving fails, the plain
    // path is kept.
    const auto bin = sys::installLibDir().parent_path() / "bin" / "ZarnServer";
    remoteServerProgram_ = std::filesystem::weakly_canonical(bin, ec);
    if (ec)
        remoteServerProgram_ = bin;
}

CWorker::~CWorker() {
    core_->stop();
}

// Works from the socket's inode, not from what the request claims. A lookup that finds nothing
// counts as a refusal.
bool CWorker::peerActsFor(uint32_t pid, const ConnectionEnds& ends) const {
    const std::optional<uint64_t> inode = peerSocketInode(ends);
    if (!inode)
        return false;
    // The named process is tested first, so the wider search for a holder runs only when this
    // fails.
    if (processHoldsSocket(pid, *inode))
        return true;
    const std::optional<uint32_t> holder = findSocketHolder(*inode);
    if (!holder)
        return false;
    const std::optional<std::string> program = ProcProcessList().executable(*holder);
    // Whole paths are compared, so a program with the same file name in another directory does not
    // match.
    return program && std::filesystem::path(*program) == remoteServerProgram_;
}

std::optional<Reply> CWorker::dispatch(const Request& q, const RequestOrigin& origin) {
    Reply reply;
    QxRmCore& core = *core_;
    const ConnectionEnds& ends = origin.ends();
    // Asked by the core under its table mutex, right before it grants.
    bool clientGone = false;
    // Besides answering the core, this notes the answer in clientGone, which is read after the
    // switch to drop the reply. It captures locals by reference, so it is valid only during this
    // call.
    const auto clientWaits = [&] {
        clientGone = !origin.clientWaits();
        return !clientGone;
    };
    switch (q.command) {
    case Command::Init:
        reply.status = core.init();
        break;
    case Command::ReSet:
        reply.status = core.reset(q.mode);
        break;
    case Command::GetCount:
        reply.status = core.getCount();
        break;
    case Command::GetAvail:
        reply.status = core.getAvail();
        break;
    case Command::Refresh:
        reply.status = core.refresh();
        break;
    case Command::GetSystem:
        if (!peerActsFor(q.processId, ends)) {
            reply.status = qxdrv::kErrLockedByOther;
            break;
        }
        reply.status = core.getSystem(q.boardType, q.channelCount, q.sampleBits, q.processId,
                                      q.systemIndex, reply.handle, clientWaits);
        break;
    case Command::GetInfo: {
        QXSYSTEMINFO info{};
        reply.status = core.getInfo(q.handle, info);
        // A change in the structure's size stops the build here instead of silently changing the
        // reply layout.
        static_assert(sizeof info == kSystemInfoBytes);
        std::memcpy(reply.systemInfo.data(), &info, sizeof info);
        break;
    }
    case Command::GetHState:
    case Command::GetState: {
        QXSYSTEMSTATE state{};
        // Size is filled in before either call. The two commands differ in their key, a handle or
        // a system index, and share the encoding.
        state.Size = sizeof state;
        reply.status = q.command == Command::GetHState ? core.getHState(q.handle, state)
                                                       : core.getState(q.systemIndex, state);
        reply.systemState = encodeSystemState(state);
        break;
    }
    case Command::Valid:
        reply.status = peerActsFor(q.processId, ends) ? core.valid(q.handle, q.processId)
                                                      : qxdrv::kErrLockedByOther;
        break;
    case Command::Lock:
        reply.status = peerActsFor(q.processId, ends)
                           ? core.lock(q.handle, q.processId, clientWaits)
                           : qxdrv::kErrLockedByOther;
        break;
    case Command::Free:
        // The request's own process id is not used here: the core supplies the owner, and the
        // callback checks the peer against it.
        reply.status =
            core.free(q.handle, [&](uint32_t owner) { return peerActsFor(owner, ends); });
        break;
    }
    if (clientGone)
        return std::nullopt;
    return reply;
}

std::optional<std::vector<uint8_t>> CWorker::handleRequest(std::span<const uint8_t> payload,
                                                           const RequestOrigin& origin) {
    const DecodedRequest decoded = decodeRequest(payload);
    switch (decoded.status) {
    case DecodeStatus::UnknownCommand:
        return std::nullopt;
    // A known command with too little data still gets a status reply, unlike an unknown one.
    case DecodeStatus::TooShort:
        return encodeStatusReply(qxdrv::kErrBufferTooSmall);
    case DecodeStatus::Ok:
        break;
    }
    const std::optional<Reply> reply = dispatch(decoded.request, origin);
    if (!reply)
        return std::nullopt;
    return encodeReply(decoded.request.command, *reply);
}

} // namespace zarn::qxrm
