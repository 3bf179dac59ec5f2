#pragma once
// Device contexts on a window's surface: drawing goes into the surface image and the window
// shows the changed part at its next paint. A paint DC also erases (WM_ERASEBKGND, with the
// class brush by default) when the window was invalidated with erasing, and validates the
// window when it ends.

#include "platform/ui/core/wnd.h"
#include "platform/ui/gdi/dc.h"

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

protected:
    CWnd* wnd_;
};
using CWindowDC = CClientDC;

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

class CPaintDC : public CClientDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps;
};

HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
