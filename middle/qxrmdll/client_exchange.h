#pragma once
// One request and one reply over a fresh loopback connection, with the library's retry
// rule: connection attempts are repeated for up to 3000 ms, a few milliseconds apart.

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

} // namespace zarn::qxrm::client
