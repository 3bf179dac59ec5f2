/*
 * Turns message box and colour dialog calls into the layer's prompts, which take a QWidget parent
 * and QString text in place of a window handle and char pointers. Owners given as a handle or as a
 * CWnd both pass through ownerWidget, and null text becomes an empty string.
 */
#include "platform/ui/core/common_dialogs.h"

#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"

namespace {

// Prompts get the top-level window around the control, not the control itself; an owner without a
// widget gives a prompt without a parent.
QWidget* ownerWidget(CWnd* wnd) {
    if (wnd == nullptr)
        return nullptr;
    return wnd->widget() != nullptr ? wnd->widget()->window() : nullptr;
}

QString text(const char* s) {
    return QString::fromLocal8Bit(s == nullptr ? "" : s);
}

} // namespace

int MessageBox(HWND owner, const char* body, const char* caption, UINT type) {
    return zarn::ui::messageBox(ownerWidget(CWnd::FromHandle(owner)), text(body),
                                caption == nullptr ? QStringLiteral("Error") : text(caption), type);
}

int CWnd::MessageBox(const char* body, const char* caption, UINT type) {
    return ::MessageBox(m_hWnd, body, caption, type);
}

int AfxMessageBox(const char* body, UINT type) {
    CWinApp* app = AfxGetApp();
    std::string caption = app != nullptr ? app->m_pszAppName : std::string();
    return zarn::ui::messageBox(ownerWidget(AfxGetMainWnd()), text(body), text(caption.c_str()),
                                type);
}

int AfxMessageBox(UINT stringId, UINT type) {
    return AfxMessageBox(LoadStringResource(stringId).c_str(), type);
}

BOOL MessageBeep(UINT type) {
    zarn::ui::beep(type);
    return TRUE;
}

intptr_t CColorDialog::DoModal() {
    auto chosen =
        zarn::ui::chooseColour(ownerWidget(parent_ != nullptr ? parent_ : AfxGetMainWnd()), colour_,
                               flags_ == 0 ? CC_RGBINIT : flags_);
    // Cancelling leaves colour_ as it was, so GetColor still answers the initial or last accepted
    // colour.
    if (!chosen)
        return IDCANCEL;
    colour_ = *chosen;
    return IDOK;
}
