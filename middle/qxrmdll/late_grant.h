#pragma once
// Grants that arrive after the caller was told -20. A busy service may take a "GetSystem" or
// "Lock" request only after the client's limit has passed, and still grant it: the caller,
// answered -20, would hold a system it believes it never got, until its process ends. So at
// the limit the connection is not dropped but handed to a watch on a thread of its own, which
// waits for the service's late reply and gives a grant back with "Free". The caller's answer
// and its timing stay as they were.
//
// A watch ends with the service's reply, when the service closes the connection, after
// kLateGrantWatchMs, or when the library unloads; it then closes the connection, and the
// service grants nothing to a request whose connection has closed.

#include "middle/qxrmdll/deadline_socket.h"
#include "middle/qxrmproto/protocol.h"

#include <cstdint>
#include <vector>

namespace zarn::qxrm::client {

// The commands whose reply may grant a system to the caller.
bool grantsSystem(Command command);

// Takes over the connection of `request`, whose reply has not arrived whole in time, with
// the reply buffer as far as it came.
void watchForLateGrant(DeadlineSocket connection, const Request& request,
                       std::vector<uint8_t> replyBuffer);

// How long a watch waits for the late reply: as long as an enumeration may keep the
// service's table.
inline constexpr uint32_t kLateGrantWatchMs = 10 * 60 * 1000;

} // namespace zarn::qxrm::client
