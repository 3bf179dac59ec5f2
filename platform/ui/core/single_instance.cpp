/*
 * Elects the first process by a non-blocking lock on a file named from the key, and lets later
 * ones reach it over a local socket. The constructor settles the role; the first copy then calls
 * serve and a later one activateFirst, and each call refuses the other role. A request is one text
 * line, such as "activate 1", answered by "activated" or "refused".
 */
#include "platform/ui/core/single_instance.h"

#include "platform/sync/named.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/wnd.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zarn::ui {

SingleInstance::SingleInstance(const std::string& key, QObject* parent) : QObject(parent) {
    std::string lockPath = zarn::named::preparedObjectPath("uilock", key).string();
    socketPath_ = zarn::named::objectPath("uisock", key).string();
    if (lockPath.empty())
        return;
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A failure here also leaves lockFd_ at -1, so a false isFirst() does not prove that another
    // copy runs.
    if (fd < 0)
        return;
    // The kernel drops the lock when the holder dies, so a lock file left behind blocks nobody.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    lockFd_ = fd;
}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr)
        server_->close();
    // The socket file goes while the lock is still held; after the close a new first copy could
    // already have made its own.
    if (lockFd_ >= 0) {
        ::unlink(socketPath_.c_str());
        ::close(lockFd_);
    }
}

bool SingleInstance::activateFirst(int showCommand, int timeoutMs) {
    if (isFirst() || socketPath_.empty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath_));
    // The timeout applies to each wait separately, so the whole call can take longer than
    // timeoutMs.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(QByteArray("activate ") + QByteArray::number(showCommand) + "\n");
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine().trimmed() == "activated";
}

bool SingleInstance::serve(HWND window, std::function<void()> activated) {
    if (!isFirst())
        return false;
    window_ = window;
    activated_ = std::move(activated);
    // Only the lock holder gets here, so a socket file left by a copy that died is stale.
    ::unlink(socketPath_.c_str());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(QString::fromStdString(socketPath_)))
        return false;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onRequest);
    return true;
}

void SingleInstance::onRequest() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            // A partial line stays buffered until a later readyRead completes it.
            if (!peer->canReadLine())
                return;
            QList<QByteArray> words = peer->readLine().trimmed().split(' ');
            if (words.value(0) != "activate") {
                peer->write("refused\n");
                return;
            }
            int show = words.value(1).toInt();
            CWnd* wnd = CWnd::FromHandle(window_);
            if (wnd != nullptr) {
                // Read before ShowWindow, which may change the state; WM_ACTIVATE below reports
                // the earlier one in its high word.
                bool minimised = wnd->IsIconic();
                wnd->ShowWindow(minimised && show != SW_SHOWMAXIMIZED ? SW_RESTORE : show);
                wnd->SendMessage(WM_ACTIVATEAPP, 1, 0);
                wnd->SendMessage(WM_NCACTIVATE, 1, 0);
                wnd->SendMessage(WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimised ? 0xFFFF : 0), 0);
                wnd->SetForegroundWindow();
            }
            peer->write(wnd != nullptr ? "activated\n" : "refused\n");
            // The answer leaves before the callback runs, so a slow callback does not use up the
            // asker's timeout.
            peer->flush();
            if (wnd != nullptr && activated_)
                activated_();
        });
    }
}

} // namespace zarn::ui
