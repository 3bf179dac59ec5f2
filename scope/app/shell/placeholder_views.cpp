/*
 * Paints a system's card name and capture state on black. Updates only invalidate the window and
 * leave painting for later, while RedrawNow also forces it at once.
 */
#include "scope/app/shell/placeholder_views.h"

#include "platform/ui/gdi/dc.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/system_document.h"

void VTPlaceholderView::RedrawNow() {
    if (m_hWnd == nullptr)
        return;
    Invalidate(TRUE);
    UpdateWindow();
}

void VTPlaceholderView::CloseFrame() {
    // Posted, not sent, so the caller returns before the frame handles the close.
    if (CFrameWnd* frame = GetParentFrame())
        frame->PostMessage(WM_CLOSE);
}

void VTPlaceholderView::OnUpdate(CView*, LPARAM, CCmdTarget*) {
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

void VTPlaceholderView::OnSystemUpdate(int32_t, VTObject*) {
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

void VTPlaceholderView::OnDraw(CDC* dc) {
    RECT client{};
    GetClientRect(&client);
    // Filled before the document check, so a view without a system still shows black.
    dc->FillSolidRect(&client, RGB(0, 0, 0));
    auto* system = dynamic_cast<VTSystem*>(GetDocument());
    if (system == nullptr)
        return;
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(255, 255, 0));
    dc->TextOut(8, 8, system->GetCardName());
    // A system without a card reads as stopped; the null test must come first.
    const bool continuous =
        system->Card() != nullptr && system->Card()->Control().Direct().IsContinuous();
    dc->TextOut(8, 28, continuous ? std::string("Continuous") : std::string("Stopped"));
}
