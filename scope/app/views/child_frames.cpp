/*
 * Builds the windows that hold a document's views, one kind for displays and one for FFT views,
 * and handles their titles, bars and closing. Loading a frame fixes its number from the document's
 * view count and creates its bars; the title update later turns that number into text. Views reach
 * a display frame's bars through two link objects that look the frame up at each call. A close
 * first needs the document's print mutex; if that is busy, the close message is posted again after
 * a delay. The FFT status bar keeps its texts under its own lock and paints from them.
 */
#include "scope/app/views/child_frames.h"

#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/paint_dc.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/util/format_values.h"
#include "scope/app/views/app_font.h"
#include "scope/app/views/caption_emblem.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/fft_view_links.h"
#include "scope/app/views/vt_display.h"

#include <QBoxLayout>
#include <QMdiSubWindow>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint32_t kWaitForPrintMs = 50;
constexpr COLORREF kButtonFace = RGB(240, 240, 240);

// Views of the document that are displays (time-domain or decimated).
// The document's displays; the decimated display counts as one, so that the zoom displays
// of a deep record and the display the deep switch replaces can close.
int countDisplays(CDocument* doc) {
    int n = 0;
    if (doc != nullptr)
        for (CView* v : doc->views())
            if (dynamic_cast<VTDisplay*>(v) != nullptr)
                ++n;
    return n;
}

// Waits up to 50 ms for the document's print lock; busy also while a job of this thread
// (a preview, or a print job that pumps messages) holds it.
bool takePrintLock(VTViewDocument* doc) {
    // With no document the result is true although no lock is held, so callers release only when
    // they have a document.
    if (doc == nullptr)
        return true;
    const zarn::sync::WaitResult r = doc->PrintMutex().lock(kWaitForPrintMs);
    const bool taken = r.status == zarn::sync::WaitStatus::Signaled ||
                       r.status == zarn::sync::WaitStatus::Abandoned;
    if (!taken)
        return false;
    // The counters are read with the lock held. If they show a job or a preview, the lock is given
    // back, so a false result never leaves it with the caller.
    if (doc->PrintJobs().load() > 0 || doc->PreviewCounter().load() > 0) {
        doc->PrintMutex().release();
        return false;
    }
    return true;
}

// A close retried once the queue has moved on, unless one is already waiting.
void retryClose(CWnd* frame, bool& queued) {
    if (queued)
        return;
    queued = true;
    // The timer keeps the window handle, not the frame pointer, because the frame may be gone
    // after the 50 ms; IsWindow then drops the retry.
    HWND self = frame->m_hWnd;
    QTimer::singleShot(kWaitForPrintMs, [self] {
        if (IsWindow(self))
            ::PostMessage(self, WM_CLOSE, 0, 0);
    });
}

// Serves the views' left bar calls. The frame is looked up by VTChildFrm::Of each time; for a view
// outside a display frame, or a frame without the bar, a call does nothing or answers false.
class FrameLeftBarLink : public VTLeftBarLink {
public:
    void Repaint(VTDisplay* d) override {
        if (VTChildFrm* f = VTChildFrm::Of(d))
            f->RedrawLeftBar();
    }
    void SetState(VTDisplay* d, uint32_t bits, double period) override {
        VTChildFrm* f = VTChildFrm::Of(d);
        if (f == nullptr || f->LeftBar() == nullptr)
            return;
        VTDisplayBarLeft* bar = f->LeftBar();
        // Each later setter stands left of the ||, so it runs even when changed is already true;
        // the other way round, the first change would skip the rest. The period is scaled by 1e9,
        // so 2e-9 arrives as 2. One repaint covers all four.
        bool changed = bar->SetSamplePeriod(period * 1e9);
        changed = bar->SetExternalClock((bits & 0x40) != 0) || changed;
        changed = bar->SetReferenceClock((bits & 0x100) != 0) || changed;
        changed = bar->SetSuperRes((bits & 0x80) != 0) || changed;
        if (changed)
            f->RedrawLeftBar();
    }
    void RemoveTrace(VTDisplay* d, VTChannel* c) override {
        VTChildFrm* f = VTChildFrm::Of(d);
        if (f != nullptr && f->LeftBar() != nullptr)
            f->LeftBar()->OnTraceRemoved(d->FindTrace(c));
    }
    bool IsShown(VTView* v) override {
        VTChildFrm* f = VTChildFrm::Of(v);
        return f != nullptr && f->IsLeftBarShown();
    }
    void Show(VTView* v, bool show) override {
        if (VTChildFrm* f = VTChildFrm::Of(v))
            f->ShowLeftBar(show);
    }
};

class FrameStatusBarLink : public VTStatusBarLink {
public:
    // Only marks the bar for repainting; its OnPaint asks the display for the pane texts again, so
    // no text is passed or kept here.
    void DrawCursorInfo(VTDisplay* d) override {
        VTChildFrm* f = VTChildFrm::Of(d);
        if (f != nullptr && f->StatusBar() != nullptr && f->StatusBar()->m_hWnd != nullptr)
            f->StatusBar()->Invalidate(FALSE);
    }
    bool IsShown(VTView* v) override {
        VTChildFrm* f = VTChildFrm::Of(v);
        return f != nullptr && f->IsStatusBarShown();
    }
    void Show(VTView* v, bool show) override {
        if (VTChildFrm* f = VTChildFrm::Of(v))
            f->ShowStatusBar(show);
    }
};

} // namespace

// Compares unsigned bytes, because the signs lie above 0x7F and a signed char would never equal
// them. The bytes 35 C2 B5 73 come out as "5<s"; a C2 at the end or before a different byte is
// copied as it is.
std::string VTStatusBarText(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The signs as Latin-1 bytes, or as UTF-8 pairs.
        if (c == 0xB5 || c == 0xB1) {
            out += c == 0xB5 ? '<' : '>';
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) == 0xB5 ||
                    static_cast<unsigned char>(text[i + 1]) == 0xB1)) {
            out += static_cast<unsigned char>(text[i + 1]) == 0xB5 ? '<' : '>';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void VTInstallFrameLinks() {
    // Static, because the links keep plain pointers to the two objects; a second call stores the
    // same pointers again.
    static FrameLeftBarLink leftBar;
    static FrameStatusBarLink statusBar;
    VTGetViewLinks().leftBar = &leftBar;
    VTGetViewLinks().statusBar = &statusBar;
}

// ---- The display frame's status bar

void VTDisplayStatusBar::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, kButtonFace);
    VTDisplay* display = frame_ != nullptr ? frame_->GetDisplay() : nullptr;
    if (display == nullptr)
        return;
    // The application's font draws the "<" of the pane texts as the micro sign.
    CFont font;
    font.CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, VTAppFontFamily());
    CFont* oldFont = dc.SelectObject(&font);
    int x = 5;
    for (UINT id = 33008; id <= 33013; ++id) {
        bool enabled = false;
        const std::string text = VTStatusBarText(display->CursorPaneText(id, &enabled));
        // A pane is as wide as its text plus 12: a 40 pixel text makes a pane from 5 to 57, and
        // the next starts at 62.
        const int width = dc.GetTextExtent(text).cx + 12;
        RECT box{x, 2, x + width, client.Height() - 2};
        dc.DrawEdge(&box, BDR_SUNKENOUTER, BF_RECT);
        dc.SetTextColor(enabled ? RGB(0, 0, 0) : RGB(128, 128, 128));
        dc.SetBkMode(TRANSPARENT);
        dc.DrawText(text, &box, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
        x += width + 5;
    }
    // The font is a local object and must be out of the device context before it is destroyed.
    dc.SelectObject(oldFont);
}

// ---- VTChildFrm

VTChildFrm::VTChildFrm() {
    onCommand(kShowLeftBarCommand, &VTChildFrm::ToggleLeftBar);
    onUpdateCommandUI(kShowLeftBarCommand, &VTChildFrm::OnUpdateLeftBar);
    onCommand(kShowStatusBarCommand, &VTChildFrm::ToggleStatusBar);
    onUpdateCommandUI(kShowStatusBarCommand, &VTChildFrm::OnUpdateStatusBar);
}

VTChildFrm::~VTChildFrm() = default;

bool& VTChildFrm::ArrangementSuppressed() {
    static bool suppressed = false;
    return suppressed;
}

VTChildFrm* VTChildFrm::Of(const CView* view) {
    return view != nullptr ? dynamic_cast<VTChildFrm*>(view->GetParentFrame()) : nullptr;
}

BOOL VTChildFrm::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    if (!SECMDIChildWnd::LoadFrame(resourceId, style, parent, context))
        return FALSE;
    CDocument* doc = GetActiveDocument();
    if (doc == nullptr && context != nullptr)
        doc = context->m_pCurrentDoc;
    // The number is the view count at this moment and is not changed afterwards; closing other
    // frames does not renumber this one.
    windowNumber_ = doc != nullptr ? static_cast<int>(doc->views().size()) : 1;
    VTInstallCaptionEmblem(qobject_cast<QMdiSubWindow*>(widget()), false);
    DragAcceptFiles(TRUE);
    // Without a display the frame loads without bars, which is why the other methods test leftBar_
    // and statusBar_ for null.
    if (GetDisplay() == nullptr)
        return TRUE;
    QWidget* client = clientWidget();
    auto* layout = client != nullptr ? qobject_cast<QVBoxLayout*>(client->layout()) : nullptr;
    if (layout == nullptr)
        return FALSE;
    // The status bar at the bottom, the left bar beside the view.
    statusBar_ = std::make_unique<VTDisplayStatusBar>(this);
    if (!statusBar_->Create(this, WS_CHILD | WS_VISIBLE, kChildStatusBarId))
        return FALSE;
    leftBar_ = std::make_unique<VTDisplayBarLeft>();
    QWidget* view = GetDisplay()->widget();
    if (!leftBar_->Create(this, client) || view == nullptr)
        return FALSE;
    auto* row = new QWidget(client);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    // The index has to be read before the view leaves the layout. The row with the left bar and
    // the view then goes in at that place, and its stretch of 1 gives it the spare room.
    const int at = layout->indexOf(view);
    layout->removeWidget(view);
    rowLayout->addWidget(leftBar_->widget());
    rowLayout->addWidget(view, 1);
    layout->insertWidget(at < 0 ? 0 : at, row, 1);
    return TRUE;
}

void VTChildFrm::OnDropFiles(void* drop) {
    MDIActivate();
    DragFinish(drop);
}

VTDisplay* VTChildFrm::GetDisplay() const {
    return dynamic_cast<VTDisplay*>(GetActiveView());
}

void VTChildFrm::RedrawLeftBar() {
    if (leftBar_ != nullptr && leftBar_->m_hWnd != nullptr)
        leftBar_->Invalidate(FALSE);
}

std::string VTChildFrm::GetDisplayTitle() const {
    char text[32];
    std::snprintf(text, sizeof text, "YT%d", windowNumber_ > 1 ? windowNumber_ : 1);
    return text;
}

// isHidden looks at the bar's own state, so a bar shown in a frame that is itself hidden still
// counts as shown, where isVisible would say no.
bool VTChildFrm::IsLeftBarShown() const {
    return leftBar_ != nullptr && leftBar_->widget() != nullptr && !leftBar_->widget()->isHidden();
}

bool VTChildFrm::IsStatusBarShown() const {
    return statusBar_ != nullptr && statusBar_->widget() != nullptr &&
           !statusBar_->widget()->isHidden();
}

void VTChildFrm::ShowLeftBar(bool show) {
    if (leftBar_ != nullptr && leftBar_->widget() != nullptr)
        leftBar_->widget()->setVisible(show);
}

void VTChildFrm::ShowStatusBar(bool show) {
    if (statusBar_ != nullptr && statusBar_->widget() != nullptr)
        statusBar_->widget()->setVisible(show);
}

void VTChildFrm::ToggleLeftBar() {
    ShowLeftBar(!IsLeftBarShown());
}
void VTChildFrm::ToggleStatusBar() {
    ShowStatusBar(!IsStatusBarShown());
}
void VTChildFrm::OnUpdateLeftBar(CCmdUI* ui) {
    ui->SetCheck(IsLeftBarShown());
}
void VTChildFrm::OnUpdateStatusBar(CCmdUI* ui) {
    ui->SetCheck(IsStatusBarShown());
}

void VTChildFrm::ActivateFrame(int show) {
    CDocument* doc = GetActiveDocument();
    // Arranging happens once per frame. While it is suppressed, arranged_ stays false, so the
    // first activation after the flag is cleared still maximises or tiles.
    if (!arranged_ && !ArrangementSuppressed()) {
        if (doc != nullptr && doc->views().size() == 1) {
            arranged_ = true;
            // A sub-window of the main frame's area maximises inside it.
            if (auto* sub = qobject_cast<QMdiSubWindow*>(widget()))
                sub->showMaximized();
            else
                ShowWindow(SW_SHOWMAXIMIZED);
        } else {
            ShowWindow(show);
            arranged_ = true;
            if (CMDIFrameWnd* main = GetMDIFrame())
                main->MDITile(true);
        }
    } else {
        ShowWindow(show);
    }
    MDIActivate();
    OnUpdateFrameTitle();
}

void VTChildFrm::OnUpdateFrameTitle() {
    CDocument* doc = GetActiveDocument();
    VTViewDocument* vdoc = VTResolveViewDocument(doc);
    const std::string card = vdoc != nullptr ? vdoc->CardName() : std::string();
    VTDisplay* display = GetDisplay();
    if (display == nullptr) {
        SetWindowText(card.c_str());
        return;
    }
    int n = windowNumber_ > 1 ? windowNumber_ : 1;
    const int count = doc != nullptr ? static_cast<int>(doc->views().size()) : 1;
    // The number is limited to the views that are left: frame 3 of a document with two views is
    // titled YT2. With card name A and a decimated display the title becomes A:YT2:Deep.
    if (windowNumber_ == -1 || count < n)
        n = count;
    char text[32];
    std::snprintf(text, sizeof text, "YT%d", n);
    std::string title = text;
    if (display->ViewKind() == VTViewLink::Kind::Decimated)
        title += ":Deep";
    title = card + ":" + title;
    display->SetTitle(title);
    SetWindowText(title.c_str());
}

void VTChildFrm::OnClose() {
    // Cleared first, so that a try which finds the lock busy can queue the next one.
    closeQueued_ = false;
    CDocument* doc = GetActiveDocument();
    VTViewDocument* vdoc = VTResolveViewDocument(doc);
    VTDisplay* display = GetDisplay();
    if (!takePrintLock(vdoc)) {
        retryClose(this, closeQueued_);
        if (display != nullptr && vdoc != nullptr) {
            // The decision is made now and kept: closeConfirmed_ is not cleared again, so the
            // retry closes even if the display count or the restore state has changed by then.
            const bool timeDomain = display->ViewKind() == VTViewLink::Kind::TimeDomain;
            if ((timeDomain && countDisplays(doc) >= 2) ||
                (!timeDomain && vdoc->IsRestoringSetup()))
                closeConfirmed_ = true;
        }
        return;
    }
    // From here the lock is held and released before anything closes.
    bool close = false;
    // While the views are being rebuilt even the last display may close.
    if (closeConfirmed_ || (vdoc != nullptr && vdoc->IsRebuildingViews())) {
        close = true;
    } else if (display != nullptr) {
        if (display->ViewKind() == VTViewLink::Kind::TimeDomain) {
            if (countDisplays(doc) == 1)
                zarn::ui::messageBox(widget(), "You can't close last display!", "Velotrace",
                                     MB_OK | MB_ICONEXCLAMATION);
            else
                close = true;
        } else if (vdoc == nullptr || !vdoc->IsRestoringSetup()) {
            zarn::ui::messageBox(widget(), "You can't close the decimated display!", "Velotrace",
                                 MB_OK | MB_ICONEXCLAMATION);
        }
    }
    // Matches takePrintLock, which takes no lock when there is no document. The base close comes
    // last because the frame may not outlive it.
    if (vdoc != nullptr)
        vdoc->PrintMutex().release();
    if (close)
        SECMDIChildWnd::OnClose();
}

// ---- The FFT status bar

VTFftPrecision& VTGetFftPrecision() {
    // Shared by all FFT status bars. A readout is formatted when it is set, so a change here shows
    // only with the next SetCursorReadout.
    static VTFftPrecision p;
    return p;
}

CAxStatusBar::CAxStatusBar() = default;

// UpdateWindow paints before it returns instead of waiting for the message queue. The callers end
// their own lock scope before they come here.
void CAxStatusBar::repaintNow() {
    Invalidate(FALSE);
    UpdateWindow();
}
CAxStatusBar::~CAxStatusBar() = default;

void CAxStatusBar::UpdateSpanAndCenter(const VTSpanSource* view) {
    if (view == nullptr)
        return;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        span_ = " Span: " + FormatAutoPrecision(view->HorizontalSpan(), "Hz") + " ";
        centre_ = " Center: " + FormatAutoPrecision(view->HorizontalCenter(), "Hz") + " ";
    }
    if (m_hWnd != nullptr)
        repaintNow();
}

void CAxStatusBar::SetCursorReadout(int index, COLORREF colour, double position, double value) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        const VTFftPrecision& p = VTGetFftPrecision();
        const std::string text = FormatEngineering(position, p.FftHPrecision, "Hz") + "," +
                                 FormatEngineering(value, p.FftVPrecision, "dB");
        if (index == 0) {
            value1_ = value;
            position1_ = position;
            cursor1_ = text;
            colour1_ = colour;
        } else if (index == 1) {
            value2_ = value;
            position2_ = position;
            cursor2_ = text;
            colour2_ = colour;
        }
        // A zero top byte means the cursor is shown; kNotShown sets that byte and so hides it. The
        // difference needs both cursors: 1000 Hz at -10 dB and 1500 Hz at -30 dB give 500 Hz,
        // without sign, and -20 dB, second minus first.
        if ((colour1_ & 0xFF000000) == 0 && (colour2_ & 0xFF000000) == 0)
            difference_ =
                FormatEngineering(std::fabs(position2_ - position1_), p.FftHPrecision, "Hz") + "," +
                FormatEngineering(value2_ - value1_, p.FftVPrecision, "dB");
    }
    if (m_hWnd != nullptr)
        repaintNow();
}

void CAxStatusBar::SetBackgroundColor(COLORREF colour) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        boxColour_ = colour;
    }
    if (m_hWnd != nullptr)
        repaintNow();
}

// Returns two to five texts: span and centre, then each shown cursor, then the difference if both
// are shown. OnPaint picks fonts and colours by position, so the two must change together. It
// calls this with lock_ held, which needs the mutex to be recursive.
std::vector<std::string> CAxStatusBar::BoxTexts() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::vector<std::string> out{VTStatusBarText(span_), VTStatusBarText(centre_)};
    const bool shown1 = (colour1_ & 0xFF000000) == 0, shown2 = (colour2_ & 0xFF000000) == 0;
    if (shown1)
        out.push_back(VTStatusBarText(cursor1_));
    if (shown2)
        out.push_back(VTStatusBarText(cursor2_));
    if (shown1 && shown2)
        out.push_back(VTStatusBarText(difference_));
    return out;
}

void CAxStatusBar::OnPaint() {
    // Made before the early returns, because the paint DC validates the window; otherwise the
    // system would go on sending paint messages.
    CPaintDC dc(this);
    if (widget() == nullptr || widget()->isHidden())
        return;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // The recursive lock does not stop the same thread from entering again, so this flag does.
    if (painting_)
        return;
    painting_ = true;
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, kButtonFace);
    RECT edge = client;
    dc.DrawEdge(&edge, BDR_RAISEDINNER, BF_TOP);
    dc.DrawEdge(&edge, BDR_SUNKENOUTER, BF_BOTTOM | BF_LEFT | BF_RIGHT);
    // Flips the three colour bytes so that the text differs from its box: 0x460000 gives 0xB9FFFF,
    // and the initial 0 gives white.
    const COLORREF inverse = boxColour_ ^ 0xFFFFFF;
    CFont bold, plain;
    bold.CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, VTAppFontFamily());
    plain.CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, VTAppFontFamily());
    CFont* oldFont = dc.SelectObject(&bold);
    const COLORREF oldText = dc.SetTextColor(inverse);
    dc.SetBkMode(TRANSPARENT);
    const std::vector<std::string> texts = BoxTexts();
    const bool shown1 = (colour1_ & 0xFF000000) == 0, shown2 = (colour2_ & 0xFF000000) == 0;
    int x = 5;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i == 2)
            dc.SelectObject(&plain);
        // Position 2 holds the first cursor, or the second when only that one is shown. Position 3
        // exists only with both, and the difference at 4 keeps the inverse colour.
        COLORREF ink = inverse;
        if (i == 2)
            ink = shown1 ? colour1_ : colour2_;
        else if (i == 3 && shown1 && shown2)
            ink = colour2_;
        dc.SetTextColor(ink);
        const int width = dc.GetTextExtent(texts[i]).cx + (i == 0 ? 2 : 7);
        RECT box{x, 2, x + width, client.Height() - 2};
        dc.DrawEdge(&box, BDR_SUNKENOUTER, BF_RECT);
        RECT inside{box.left + (i == 0 ? 1 : 0), box.top + 1, box.right - (i == 0 ? 1 : 0),
                    box.bottom - 1};
        dc.FillSolidRect(&inside, boxColour_);
        dc.DrawText(texts[i], &box, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
        x += width + 5;
    }
    dc.SetTextColor(oldText);
    dc.SelectObject(oldFont);
    painting_ = false;
}

// ---- VTAxChildFrm

BOOL VTAxChildFrm::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    if (!SECMDIChildWnd::LoadFrame(resourceId, style, parent, context))
        return FALSE;
    CDocument* doc = context != nullptr ? context->m_pCurrentDoc : GetActiveDocument();
    // The count covers every view of the document, displays included, so the first FFT frame can
    // have a number above 1.
    windowNumber_ = doc != nullptr ? static_cast<int>(doc->views().size()) : 1;
    VTInstallCaptionEmblem(qobject_cast<QMdiSubWindow*>(widget()), true);
    statusBar_ = std::make_unique<CAxStatusBar>();
    return statusBar_->Create(this, WS_CHILD | WS_VISIBLE, kChildStatusBarId);
}

void VTAxChildFrm::OnUpdateFrameTitle() {
    VTViewDocument* vdoc = VTResolveViewDocument(GetActiveDocument());
    char text[32];
    std::snprintf(text, sizeof text, "FFT%d", windowNumber_ > 1 ? windowNumber_ : 1);
    const std::string title = (vdoc != nullptr ? vdoc->CardName() : std::string()) + ":" + text;
    SetWindowText(title.c_str());
    // The view carries the frame's title as its name and the number as its short title.
    if (auto* view = dynamic_cast<VTAxView*>(GetActiveView());
        view != nullptr && view->GetName() != title) {
        // Done only when the name changes, so repeated title updates leave the displays bar alone.
        // Card A and number 3 give the name A:FFT3 and the short title FFT3.
        view->SetName(title);
        view->SetTitle(text);
        VTGetFftViewLinks().displaysBar->UpdateViewTitle(view);
    }
}

void VTAxChildFrm::OnClose() {
    closeQueued_ = false;
    VTViewDocument* vdoc = VTResolveViewDocument(GetActiveDocument());
    // There is no last-view rule here. Getting the lock only shows that no print job or preview is
    // running; it is released again before the close.
    if (!takePrintLock(vdoc)) {
        retryClose(this, closeQueued_);
        return;
    }
    if (vdoc != nullptr)
        vdoc->PrintMutex().release();
    SECMDIChildWnd::OnClose();
}
