#include "scope/app/shell/frame/session_end.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The pipe's write end for the signal handler; -1 while no watcher is in force.
std::atomic<int> g_signalWrite{-1};

extern "C" void onTerminate(int) {
    const int saved = errno;
    const int fd = g_signalWrite.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up; the byte may go.
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

// Both ends of a pipe, closed with the owner.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        if (read >= 0)
            ::close(read);
        if (write >= 0)
            ::close(write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};
} // namespace

struct VTSessionEnd::Watch {
    Pipe pipe;
    struct sigaction previous {};
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QObject> context; // ends the session manager's connection with the watch
};

VTSessionEnd::VTSessionEnd(std::function<void()> ending) {
    auto watch = std::make_unique<Watch>();
    int expected = -1;
    if (QCoreApplication::instance() == nullptr || watch->pipe.read < 0 ||
        !g_signalWrite.compare_exchange_strong(expected, watch->pipe.write))
        return;
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, &watch->previous) != 0) {
        g_signalWrite = -1;
        return;
    }
    watch->notifier = std::make_unique<QSocketNotifier>(watch->pipe.read, QSocketNotifier::Read);
    const int readEnd = watch->pipe.read;
    QObject::connect(watch->notifier.get(), &QSocketNotifier::activated, watch->notifier.get(),
                     [readEnd, ending] {
                         char bytes[16];
                         while (::read(readEnd, bytes, sizeof bytes) > 0) {
                         }
                         ending();
                     });
    watch->context = std::make_unique<QObject>();
#ifndef QT_NO_SESSIONMANAGER
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        // The manager waits for the answer: the state is saved before it goes on.
        QObject::connect(
            gui, &QGuiApplication::commitDataRequest, watch->context.get(),
            [ending](QSessionManager&) { ending(); }, Qt::DirectConnection);
#endif
    watch_ = std::move(watch);
}

VTSessionEnd::~VTSessionEnd() {
    if (!watch_)
        return;
    ::sigaction(SIGTERM, &watch_->previous, nullptr);
    g_signalWrite = -1;
}

bool VTSessionEnd::Watching() const {
    return watch_ != nullptr;
}
