/*
 * Draws on a window's surface image through device contexts that report each changed rectangle
 * back to the window. Paint contexts also take the update rectangle and erase before drawing. The
 * C-style calls keep heap contexts in one map by HDC, so a handle from GetDC or BeginPaint lasts
 * until ReleaseDC or EndPaint deletes it.
 */
#include "platform/ui/core/paint_dc.h"

#include <map>

CClientDC::CClientDC(CWnd* wnd) : wnd_(wnd) {
    if (wnd_ == nullptr || wnd_->m_hWnd == nullptr)
        return;
    AttachImage(&wnd_->surface());
    HWND h = wnd_->m_hWnd;
    // Captures the handle, not the CWnd pointer, so a change reported after the handle is gone
    // finds no window.
    SetChangeListener([h](const QRect& r) {
        if (CWnd* w = CWnd::FromHandle(h))
            w->surfaceChanged(r);
    });
}

CClientDC::~CClientDC() {
    SetChangeListener({});
}

CPaintDC::CPaintDC(CWnd* wnd) : CClientDC(wnd) {
    if (wnd == nullptr || wnd->m_hWnd == nullptr)
        return;
    m_ps.hdc = GetSafeHdc();
    wnd->GetUpdateRect(&m_ps.rcPaint);
    m_ps.fErase = wnd->eraseOnPaint();
    if (m_ps.fErase) {
        wnd->clearErase();
        // fErase stays TRUE only when the handler returned 0, that is, when the background still
        // needs erasing.
        m_ps.fErase =
            wnd->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(GetSafeHdc()), 0) == 0;
    }
}

CPaintDC::~CPaintDC() {
    if (wnd_ != nullptr && CWnd::FromHandle(wnd_->m_hWnd) == wnd_)
        wnd_->ValidateRect(nullptr);
}

namespace {
std::map<HDC, CDC*>& windowDcs() {
    static std::map<HDC, CDC*> dcs;
    return dcs;
}
} // namespace

HDC GetDC(HWND hwnd) {
    CWnd* w = CWnd::FromHandle(hwnd);
    if (w == nullptr)
        return nullptr;
    auto* dc = new CClientDC(w);
    windowDcs()[dc->GetSafeHdc()] = dc;
    return dc->GetSafeHdc();
}

int ReleaseDC(HWND, HDC hdc) {
    auto it = windowDcs().find(hdc);
    if (it == windowDcs().end())
        return 0;
    // The destructor is virtual, so ending a BeginPaint context also validates its window.
    delete it->second;
    windowDcs().erase(it);
    return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    CWnd* w = CWnd::FromHandle(hwnd);
    if (w == nullptr)
        return nullptr;
    auto* dc = new CPaintDC(w);
    if (ps != nullptr)
        *ps = dc->m_ps;
    windowDcs()[dc->GetSafeHdc()] = dc;
    return dc->GetSafeHdc();
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (ps == nullptr)
        return FALSE;
    return ReleaseDC(hwnd, ps->hdc) ? TRUE : FALSE;
}
