#pragma once
// The drop target of the scope display: files dragged from the desktop onto the registered
// window reach it as WM_DROPFILES; the target adds nothing to what the window layer does.

#include "platform/ui/core/wnd.h"

namespace velotrace::shell {

constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;

class VTOLEDropTarget {
public:
    BOOL Register(CWnd* window);
    void Revoke();
    CWnd* window() const { return window_; }
    // What a drag of files over the window may do: copy while a window is registered.
    virtual DWORD OnDragEnter(CWnd* window, DWORD keyState, POINT point);
    virtual DWORD OnDragOver(CWnd* window, DWORD keyState, POINT point);
    virtual ~VTOLEDropTarget() { Revoke(); }

private:
    CWnd* window_ = nullptr;
};

} // namespace velotrace::shell
