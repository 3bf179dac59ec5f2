#pragma once
// One request and one reply over a fresh loopback connection, with the library's limits:
// connecting and sending the request are tried again and again, a few milliseconds apart,
// until 3000 ms after the call began; the reply must then arrive whole within its own limit.

#include "middle/qxrmproto/protocol.h"

#include <cstdint>

namespace zarn::qxrm::client {

// The process-wide state of the socket library: started by the first initialising export.
enum class SocketLibrary { NotStarted, Started, Failed };
// Starts it when nobody has tried yet; false only for the call whose start failed.
bool startSocketLibrary();
SocketLibrary socketLibraryState();

struct ExchangeResult {
    bool answered = false; // a reply with a status arrived
    Reply reply;
};

// `failFastWhenNotStarted`: answer at once (instead of retrying) when the socket library
// was never started in this process.
ExchangeResult exchange(const Request& request, bool failFastWhenNotStarted = false);

inline constexpr uint32_t kRetryLimitMs = 3000;
inline constexpr uint32_t kRetryPauseMs = 5;
// How long a reply may take once the request has gone. "Init" and "ReSet" enumerate the
// host's boards with the service's table locked, which includes any automatic firmware
// update (minutes); every other command is a quick look at that table.
inline constexpr uint32_t kReplyLimitMs = 3000;
inline constexpr uint32_t kEnumerationReplyLimitMs = 10 * 60 * 1000;

} // namespace zarn::qxrm::client
