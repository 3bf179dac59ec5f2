/*
 * Switches file dropping on for one window at a time and offers a copy for drags over that window
 * only.
 */
#include "scope/app/shell/controls/ole_drop_target.h"

namespace velotrace::shell {

BOOL VTOLEDropTarget::Register(CWnd* window) {
    // A second window is refused until Revoke.
    if (window == nullptr || window->m_hWnd == nullptr || window_ != nullptr)
        return FALSE;
    window_ = window;
    window->DragAcceptFiles(TRUE);
    return TRUE;
}

void VTOLEDropTarget::Revoke() {
    // The window may already be destroyed when the target goes.
    if (window_ != nullptr && IsWindow(window_->m_hWnd))
        window_->DragAcceptFiles(FALSE);
    window_ = nullptr;
}

DWORD VTOLEDropTarget::OnDragEnter(CWnd* window, DWORD, POINT) {
    return window != nullptr && window == window_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

DWORD VTOLEDropTarget::OnDragOver(CWnd* window, DWORD keyState, POINT point) {
    return OnDragEnter(window, keyState, point);
}

} // namespace velotrace::shell
