/*
 * Turns each call into an event queued on the application object, so the caller returns at once
 * and the box, callback or tone runs later in that object's thread. Without an application object
 * the call is dropped.
 */
#include "scope/app/shell/shell_capture_ui.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/prompts/prompts.h"

#include <QCoreApplication>
#include <QMetaObject>

void VTShellCaptureUi::PostMessageBox(const std::string& text) {
    if (QCoreApplication::instance() == nullptr)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [text] { AfxMessageBox(text.c_str(), MB_OK); },
        Qt::QueuedConnection);
}

void VTShellCaptureUi::PostCaptureDone(uint32_t cardIndex) {
    if (QCoreApplication::instance() == nullptr || !captureDone_)
        return;
    // Copied, so the queued call does not depend on this object still existing when it runs.
    auto done = captureDone_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done, cardIndex] { done(cardIndex); }, Qt::QueuedConnection);
}

void VTShellCaptureUi::Beep(uint32_t hz, uint32_t ms) {
    if (QCoreApplication::instance() == nullptr)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [hz, ms] { zarn::ui::beepTone(hz, ms); },
        Qt::QueuedConnection);
}
