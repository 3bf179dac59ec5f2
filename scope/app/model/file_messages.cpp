/*
 * Shows a message box on the application's thread, whichever thread asks, and returns the button
 * chosen.
 */
#include "scope/app/model/file_messages.h"

#include "platform/ui/core/common_dialogs.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

bool VTOnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

int VTFileMessage(const std::string& text, UINT type) {
    // Without an application object there is no thread to hand over to, so the box opens here.
    if (VTOnUiThread() || QCoreApplication::instance() == nullptr)
        return AfxMessageBox(text.c_str(), type);
    int answer = IDCANCEL;
    // Blocking keeps the captured text and answer alive until the box closes; on the application's
    // own thread it would deadlock, hence the direct call above.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { answer = AfxMessageBox(text.c_str(), type); },
        Qt::BlockingQueuedConnection);
    return answer;
}
