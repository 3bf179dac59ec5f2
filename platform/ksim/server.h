#pragma once
// The host's socket: each connection is one user process (its pid and start time), served by
// reader threads that grow while requests block, so that a waiting request never holds up
// the same process's next one. A connection's end closes every handle of the process.

#include <functional>
#include <string>

namespace ksim {

struct ServerHooks {
    // "add LINE": a bus-file line; answers 0 when the board was added, else a text.
    std::function<int(const std::string& line, std::string& message)> addBoard;
};

class Server {
public:
    // Binds the namespace's host socket (mode 0660). False with a text when it cannot.
    bool listen(const ServerHooks& hooks, std::string& error);
    void stop();
};

} // namespace ksim
