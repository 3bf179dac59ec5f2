#pragma once
// The end of the desktop session as the main frame learns of it: the session manager's
// request to save (Qt's commit-data request) and SIGTERM (what a log-off or a shut-down
// sends a program that is still running). Both call `ending` on the UI thread; the signal
// handler only writes a byte into a pipe that the UI thread watches.
//
// One watcher is in force per process: a second one made while the first lives stays idle.

#include <functional>
#include <memory>

class VTSessionEnd {
public:
    explicit VTSessionEnd(std::function<void()> ending);
    ~VTSessionEnd();
    VTSessionEnd(const VTSessionEnd&) = delete;
    VTSessionEnd& operator=(const VTSessionEnd&) = delete;

    // True when this watcher took SIGTERM and the session manager's requests.
    bool Watching() const;

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};
