// The FFT view's life, traces, drawing and hints.

#include "scope/app/views/fft_view.h"

#include "platform/com/runtime.h"
#include "platform/ui/core/messages.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/system_document.h"
#include "scope/app/views/fft_trace.h"
#include "scope/app/views/fft_view_links.h"
#include "scope/app/views/view_links.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

using zarn::com::ComPtr;

namespace {
// One FFT draw at a time in the whole process.
bool fftDrawInProgress = false;

constexpr const char* kNotRegistered = "Fatal error: ZarnView ActiveX control was not registered.";

// The document's draw lock, tried without waiting and given back only when it was had.
class TriedDrawLock {
public:
    explicit TriedDrawLock(VTViewDocument* doc)
        : mutex_(doc != nullptr ? doc->DrawingMutex() : nullptr) {}
    ~TriedDrawLock() {
        if (owned_)
            mutex_->release();
    }
    TriedDrawLock(const TriedDrawLock&) = delete;
    TriedDrawLock& operator=(const TriedDrawLock&) = delete;
    // False when the draw must end (an abandoned or failed wait).
    bool Try() {
        // Without a document or a drawing mutex there is nothing to wait for, and the draw goes
        // ahead.
        if (mutex_ == nullptr)
            return true;
        const zarn::sync::WaitResult r = mutex_->lock(0);
        if (r.status == zarn::sync::WaitStatus::Signaled) {
            owned_ = true;
            return true;
        }
        // An abandoned wait leaves the mutex with this thread too. It is released here because
        // owned_ stays false and the destructor will not do it.
        if (r.status == zarn::sync::WaitStatus::Abandoned)
            mutex_->release();
        // On a timeout someone else has the mutex: the draw goes on without it, and owned_ stays
        // false so that the destructor does not release another holder's lock.
        return r.status == zarn::sync::WaitStatus::Timeout;
    }

private:
    zarn::sync::Mutex* mutex_;
    bool owned_ = false;
};

// A shared lock of a stage for a scope.
class SharedStageLock {
public:
    // held_ is false for a null stage and for a failed lock, and the destructor then unlocks
    // nothing. Code that cannot go on without the lock has to ask held().
    explicit SharedStageLock(IDirectZarnBuffer* stage, uint32_t timeoutMs = zarn::sync::kInfinite)
        : stage_(stage), held_(stage != nullptr && stage->Lock(kLockShared, timeoutMs)) {}
    ~SharedStageLock() {
        if (held_)
            stage_->Unlock(kLockShared);
    }
    SharedStageLock(const SharedStageLock&) = delete;
    SharedStageLock& operator=(const SharedStageLock&) = delete;
    bool held() const { return held_; }

private:
    IDirectZarnBuffer* stage_;
    bool held_;
};

// The control paints from the buffers that the FFT stages' consumers write: each paint of its
// window runs under the shared lock of every stage of the view, as the hand-over of the
// buffers does. The view is reached through its window handle, so a view that went first is
// never called.
class ControlPaintGuard : public QObject {
public:
    // The control is the parent, so Qt deletes the filter together with it and nobody has to keep
    // the pointer.
    ControlPaintGuard(QWidget* control, HWND view) : QObject(control), view_(view) {
        control->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // painting_ lets a paint that arrives during the forwarded one go straight to the control,
        // without taking the locks again.
        if (event->type() != QEvent::Paint || painting_)
            return false;
        auto* view = dynamic_cast<VTAxView*>(CWnd::FromHandle(view_));
        if (view == nullptr)
            return false;
        // Lives until the return, so the locks span the whole paint and are released only after
        // it.
        std::vector<std::unique_ptr<SharedStageLock>> held;
        for (CAxTrace* t : view->Traces())
            held.push_back(std::make_unique<SharedStageLock>(t->GetFftBuffer()));
        painting_ = true;
        // Calling event() directly does not pass through the event filters again. Returning its
        // result as true keeps Qt from delivering the same paint a second time.
        const bool handled = watched->event(event);
        painting_ = false;
        return handled;
    }

private:
    HWND view_;
    bool painting_ = false;
};
} // namespace

VTAxView::VTAxView() {
    RegisterCommands();
}

// The view owns the traces behind the raw pointers. After OnDestroy the list is already empty; the
// loop serves a view that goes without it.
VTAxView::~VTAxView() {
    VTGetFftViewLinks().displaysBar->RemoveView(this);
    for (CAxTrace* t : traces_)
        delete t;
    traces_.clear();
}

// Null before OnInitialUpdate, after a failed creation and after OnDestroy.
IDispatch* VTAxView::Control() const {
    return item_ && item_->Object() != nullptr ? item_->Dispatch() : nullptr;
}

ComPtr<IZarnGraphics> VTAxView::Graphics() {
    CAxDispatch d(Control());
    // attach takes over the reference returned by Graphics() without adding one, so the ComPtr's
    // release balances it.
    return d.Valid() ? ComPtr<IZarnGraphics>::attach(d.Graphics()) : ComPtr<IZarnGraphics>();
}

// Marshals the stage's buffer interface through a stream and unmarshals it for the control.
// Callers hold the stage's shared lock around the call and treat an empty result as no buffer.
ComPtr<IZarnBuffer> VTAxView::HandOver(CAxTrace* trace) {
    IStream* stream = trace->GetFftBuffer()->MarshalBufferInterface();
    if (stream == nullptr)
        return {};
    ComPtr<IZarnBuffer> buffer;
    // This call releases the stream even when unmarshalling fails, so no path here does it. A
    // stream serves one call, and every hand-over asks the stage for a new one.
    if (FAILED(CoGetInterfaceAndReleaseStream(stream, IID_IZarnBuffer, buffer.outVoid())))
        return {};
    return buffer;
}

// ---- Life

void VTAxView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    VTFftViewLinks& links = VTGetFftViewLinks();
    // A repeated call keeps the existing item and sink and creates only what is lacking.
    if (!item_) {
        item_ = std::make_unique<CAxCntrItem>(GetDocument());
        if (!item_->CreateFromClsid(kZarnViewClsidText)) {
            // Dropping the item makes Control() return null and lets a later call try the creation
            // again.
            item_.reset();
            zarn::ui::messageBox(nullptr, kNotRegistered, "Velotrace", MB_OK | MB_ICONSTOP);
            return;
        }
    }
    // guarded_ remembers which control window already has its paint filter, so a second activation
    // of the same window does not install another.
    if (item_->ActivateInPlace(this) && guarded_ != item_->ControlWindow())
        if (CWnd* w = CWnd::FromHandle(item_->ControlWindow()); w != nullptr && w->widget()) {
            new ControlPaintGuard(w->widget(), m_hWnd);
            guarded_ = item_->ControlWindow();
        }
    if (!sink_) {
        sink_ = std::make_unique<CAxSink>(this);
        sink_->Advise(item_->Object());
    }
    CAxDispatch(Control()).SetBackColor(0);
    links.displaysBar->AddView(this);
    links.statusBar->SetBackgroundColor(this, GetBackgroundColor());
    links.statusBar->UpdateSpanAndCenter(this);
    // Forced: the current scale values are stored as the starting point for later comparisons,
    // without refreshing the bars again.
    RefreshLastValues(true);
}

void VTAxView::OnActivateView(bool activate) {
    if (!activate)
        return;
    VTFftViewLinks& links = VTGetFftViewLinks();
    links.mainFrame->ViewActivated(this);
    links.channelsBar->ShowView(this, 0);
}

void VTAxView::OnDestroy() {
    // The sink was advised on the item's object, so it is disconnected before the item is closed.
    if (sink_) {
        sink_->Unadvise();
        sink_.reset();
    }
    if (item_) {
        item_->Close();
        item_.reset();
    }
    // No spectrum notice reaches the view from here on.
    for (CAxTrace* t : traces_)
        t->GetFftBuffer()->SetView(nullptr);
    // Gives back the counts of the visible traces without repainting the closing window. The flags
    // are then false, so the destructors below do not count a second time.
    for (CAxTrace* t : traces_)
        t->SetVisible(false, false);
    // The system is told while the traces and their stages still exist; they are deleted only
    // afterwards.
    if (auto* system = dynamic_cast<VTSystem*>(GetDocument()))
        system->OnFftViewDestroyed(this);
    for (CAxTrace* t : traces_) {
        if (t->GetTracePage() != nullptr)
            t->SetPropertyBar(nullptr);
        delete t;
    }
    traces_.clear();
    CView::OnDestroy();
    VTGetFftViewLinks().mainFrame->TileVertically();
}

void VTAxView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    if (item_ && item_->IsOpenOrActive())
        item_->SetItemRects(RECT{0, 0, cx, cy});
}

void VTAxView::OnSetFocus(CWnd* old) {
    // While the control is active in place it gets the keyboard focus instead of the view.
    if (item_ && item_->IsInPlaceActive()) {
        if (CWnd* w = CWnd::FromHandle(item_->ControlWindow()); w != nullptr && w->widget())
            w->widget()->setFocus();
        return;
    }
    CView::OnSetFocus(old);
}

LRESULT VTAxView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kWmFftSpectrumReady) {
        // The pointer is only compared with the stages of the current traces, never dereferenced,
        // so a late message for a removed trace ends without touching its stage.
        auto* stage = reinterpret_cast<VTFFTBuffer*>(lParam);
        for (CAxTrace* t : traces_)
            if (t->GetFftBuffer() == stage) {
                OnBufferUpdated(t->GetSourceStage());
                break;
            }
        return 0;
    }
    return CView::WindowProc(msg, wParam, lParam);
}

// ---- System links

void VTAxView::CollectStages(std::vector<IDirectZarnBuffer*>& stages) {
    for (CAxTrace* t : traces_)
        if (t->IsVisible())
            stages.push_back(t->GetFftBuffer());
}

// Hidden traces are included here, unlike in CollectStages.
void VTAxView::CollectFftStages(std::vector<IDirectZarnBuffer*>& stages) {
    for (CAxTrace* t : traces_)
        stages.push_back(t->GetFftBuffer());
}

void VTAxView::RedrawNow() {
    if (m_hWnd == nullptr)
        return;
    Invalidate(TRUE);
    UpdateWindow();
}

// At once: the system's view rebuilds walk their views again until the closed one is gone.
void VTAxView::CloseFrame() {
    if (CFrameWnd* frame = GetParentFrame())
        frame->SendMessage(WM_CLOSE);
}

// ---- Traces

CAxTrace* VTAxView::FindTrace(const VTChannel* channel) const {
    for (CAxTrace* t : traces_)
        if (channel != nullptr && t->GetChannel() == channel)
            return t;
    return nullptr;
}

CAxTrace* VTAxView::AddTrace(IDirectVelotraceBuffer* source, uint32_t windowType, uint32_t fftType,
                             int64_t points, int64_t offset, uint32_t averageCount,
                             bool runningAverage) {
    // A source stage may feed only one trace of a view; OnBufferUpdated relies on this when it
    // stops at the first match.
    for (CAxTrace* t : traces_)
        if (t->GetSourceStage() == source) {
            VTChannel* c = source != nullptr ? source->GetChannel(false) : nullptr;
            const std::string text = (c != nullptr ? c->GetName() : std::string()) +
                                     " is already in target window: " +
                                     (c != nullptr ? c->FormatDescription(true) : std::string()) +
                                     " !\n" + "Select another channel or target window.";
            zarn::ui::messageBox(nullptr, QString::fromStdString(text), "Velotrace",
                                 MB_OK | MB_ICONEXCLAMATION);
            return nullptr;
        }
    auto* trace = new CAxTrace(this, source, points, offset, fftType, windowType, averageCount,
                               runningAverage);
    // The trace joins the list before the bars are called, so code that walks Traces() from there
    // already finds it. From here on the view owns it.
    traces_.push_back(trace);
    VTFftViewLinks& links = VTGetFftViewLinks();
    trace->SetPropertyBar(links.channelsBar->CreateChannelBar(trace));
    if (links.mainFrame->ActiveChildIsFft())
        links.channelsBar->ShowView(this, 1);
    links.displaysBar->RefreshPages(this);
    return trace;
}

void VTAxView::ShowTrace(CAxTrace* trace) {
    if (trace == nullptr)
        return;
    // The repaint goes through OnDraw, which passes the visibility on to the control's graphics
    // before Revise is called below.
    trace->SetVisible(true, true);
    if (ComPtr<IZarnGraphics> g = Graphics()) {
        g->put_OnlyVisibleGraphics(0);
        g->Revise();
    }
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    VTGetFftViewLinks().channelsBar->ShowView(this, 0);
}

void VTAxView::HideTrace(CAxTrace* trace) {
    if (trace == nullptr)
        return;
    trace->SetVisible(false, true);
    if (ComPtr<IZarnGraphics> g = Graphics()) {
        g->put_OnlyVisibleGraphics(0);
        g->Revise();
    }
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    // The hidden trace keeps its graphic and its place in traces_, so the pairing by position in
    // OnDraw is not disturbed. Only the cursor call is made with its buffer, under the stage's
    // lock as the hand-over requires.
    if (Control() != nullptr) {
        SharedStageLock lock(trace->GetFftBuffer());
        if (lock.held())
            if (ComPtr<IZarnBuffer> buffer = HandOver(trace))
                CAxDispatch(Control()).DetachCursorForRemovedChannel(buffer.get());
    }
    VTGetFftViewLinks().channelsBar->ShowView(this, 0);
}

// Sends the removal hint, so the trace may be deleted when this returns, and the caller must not
// use the pointer afterwards.
void VTAxView::NotifyTraceChanged(CAxTrace* trace) {
    if (trace != nullptr)
        HandleHint(kHintFftRemoveTrace, trace->GetChannel());
}

void VTAxView::OnBufferUpdated(IDirectVelotraceBuffer* source) {
    if (m_hWnd == nullptr)
        return;
    // Only marks the window for painting, so several spectra that arrive before the next paint
    // share one draw.
    Invalidate(FALSE);
    for (CAxTrace* t : traces_)
        if (t->GetSourceStage() == source) {
            VTGetFftViewLinks().tracePage->PostPageReset(t);
            break;
        }
}

// ---- Drawing

void VTAxView::OnDraw(CDC*) {
    if (printing_)
        return;
    TriedDrawLock lock(VTResolveViewDocument(GetDocument()));
    if (!lock.Try())
        return;
    // A draw that starts inside another one, in this view or a different FFT view, ends here.
    if (fftDrawInProgress)
        return;
    fftDrawInProgress = true;
    if (ComPtr<IZarnGraphics> graphics = Graphics()) {
        // Graphics are counted from 1 and paired with the traces by position. With three traces,
        // all stages locked and two graphics present, items 1 and 2 get their buffers again,
        // get_Item fails for 3, and Add creates it.
        LONG index = 1;
        bool spectrumFed = false;
        for (CAxTrace* t : traces_) {
            VTFFTBuffer* stage = t->GetFftBuffer();
            VTBufferHeader header{};
            if (!stage->LockAndReadHeader(&header, kLockShared, zarn::sync::kInfinite))
                continue;
            // Only a visible trace with a non-empty record asks for the fit below; a hidden or
            // still empty one does not.
            spectrumFed = spectrumFed || (t->IsVisible() && header.RecordLength > 0);
            if (ComPtr<IZarnBuffer> buffer = HandOver(t)) {
                ComPtr<IZarnGraphic> graphic;
                if (SUCCEEDED(graphics->get_Item(index, graphic.out())) && graphic) {
                    graphic->put_Visible(t->IsVisible() ? 1 : 0);
                    graphic->put_Buffer(buffer.get());
                } else {
                    ComPtr<IZarnGraphic> added;
                    graphics->Add(buffer.get(), added.out());
                }
            }
            // PointCountChanged comes first because it also stores the new count, which has to
            // happen even when the trace has no page to update.
            if (t->PointCountChanged() && t->GetTracePage() != nullptr &&
                t->GetSourceStage() != nullptr)
                VTGetFftViewLinks().tracePage->UpdateControls(t);
            // No guard object releases this lock, so each path after a successful
            // LockAndReadHeader must arrive here. It comes after put_Buffer or Add, which keeps
            // the lock over the whole hand-over.
            stage->Unlock(kLockShared);
            ++index;
        }
        if (spectrumFed)
            FitEmptyWindow(graphics.get());
    }
    // Follows the fit, so scales changed by Revise reach the bars in the same draw.
    RefreshLastValues(false);
    // The control has a window of its own and is painted separately. That paint takes the stages'
    // shared locks again through ControlPaintGuard.
    if (item_ && item_->IsInPlaceActive())
        if (CWnd* w = CWnd::FromHandle(item_->ControlWindow()); w != nullptr) {
            w->Invalidate(TRUE);
            w->UpdateWindow();
        }
    VTFftViewLinks& links = VTGetFftViewLinks();
    links.mainFrame->SetInfoViewValue(0);
    // The flag is cleared only here. A return placed between setting it and this line would end
    // every later FFT draw in the process.
    fftDrawInProgress = false;
}

// A graphic added before its stage's first spectrum took the empty buffer's window of no
// width, and the same buffer handed to it again leaves that window: the view would keep
// 0 Hz axes and draw nothing. Once a spectrum is there, the scales follow the buffers as
// an add with a computed spectrum does; a window with a width (the user's zoom) stays.
void VTAxView::FitEmptyWindow(IZarnGraphics* graphics) {
    double start = 0, finish = 0;
    graphics->get_Start(&start);
    graphics->get_Finish(&finish);
    // Start 0 and finish 0 lead to a fit, while 0 and 500 leave the window alone. Both variables
    // begin at 0, so values the control does not write count as no width.
    if (start != finish)
        return;
    // The locks of all the view's stages, hidden ones included, are held until Revise has
    // returned.
    std::vector<std::unique_ptr<SharedStageLock>> held;
    for (CAxTrace* t : traces_)
        held.push_back(std::make_unique<SharedStageLock>(t->GetFftBuffer()));
    graphics->Revise();
}

void VTAxView::RefreshLastValues(bool force) {
    const double mn = GetVerticalMinimum(), mx = GetVerticalMaximum();
    const double span = GetHorizontalSpan(), centre = GetHorizontalCenter();
    // If the span goes from 1000 to 500, one draw refreshes the bars and stores 500, and the next
    // finds all four values equal and returns. A forced call stores them without telling the bars.
    if (!force && mn == lastMin_ && mx == lastMax_ && span == lastSpan_ && centre == lastCentre_)
        return;
    if (!force) {
        VTGetFftViewLinks().displaysBar->RefreshPages(this);
        VTGetFftViewLinks().statusBar->UpdateSpanAndCenter(this);
    }
    lastMin_ = mn;
    lastMax_ = mx;
    lastSpan_ = span;
    lastCentre_ = centre;
}

// ---- Hints

void VTAxView::OnUpdate(CView*, LPARAM hint, CCmdTarget* object) {
    // Unwraps the object carried by the hint. Anything that is not a VTHintObject is passed on as
    // null.
    auto* held = dynamic_cast<VTHintObject*>(object);
    HandleHint(hint, held != nullptr ? held->object : nullptr);
}

void VTAxView::OnSystemUpdate(int32_t hint, VTObject* object) {
    HandleHint(hint, object);
}

void VTAxView::HandleHint(LPARAM hint, VTObject* object) {
    // An object that is not a channel becomes null, FindTrace then finds no trace, and the hint
    // has no effect.
    auto* channel = dynamic_cast<VTChannel*>(object);
    if (hint == kHintFftChannelRemoved || hint == kHintFftRemoveTrace)
        RemoveTraceOf(channel, hint == kHintFftChannelRemoved);
    else if (hint == kHintFftAppearance)
        RecolourTrace(channel);
}

// Hint 4 (the channel goes) removes the trace whatever happens on the control's side; hint 10
// (a page asks for the removal) leaves it when the control's steps cannot be made.
void VTAxView::RemoveTraceOf(VTChannel* channel, bool channelGoes) {
    CAxTrace* trace = FindTrace(channel);
    if (trace == nullptr)
        return;
    bool removable = false;
    {
        // The lock must end with this block, before the trace is deleted: its destructor unlocks
        // the stage that the trace owns.
        SharedStageLock lock(trace->GetFftBuffer());
        if (lock.held() && Control() != nullptr) {
            if (ComPtr<IZarnBuffer> buffer = HandOver(trace)) {
                CAxDispatch(Control()).DetachCursorForRemovedChannel(buffer.get());
                // A hidden trace takes its count again here, and its destructor gives it back
                // because visible_ is true, so the system's total stays even.
                trace->SetVisible(true, false);
                if (ComPtr<IZarnGraphics> g = Graphics())
                    g->Remove(buffer.get(), nullptr);
                removable = true;
            }
        }
    }
    if (!removable && !channelGoes)
        return;
    // Unregistered while the stage still exists; deleting the trace below destroys it.
    if (auto* system = dynamic_cast<VTSystem*>(GetDocument()))
        system->UnregisterBuffer(trace->GetFftBuffer());
    trace->SetPropertyBar(nullptr);
    // The trace was found in this same list, so the search succeeds. Later traces move up one
    // place: after the second of three goes, the former third is paired with graphic 2.
    traces_.erase(std::find(traces_.begin(), traces_.end(), trace));
    delete trace;
    VTGetFftViewLinks().displaysBar->RefreshPages(this);
    // closeWhenEmpty_ set to false lets the view outlive the loss of its last trace.
    if (!traces_.empty() || !closeWhenEmpty_) {
        if (m_hWnd != nullptr)
            Invalidate(FALSE);
    } else if (CFrameWnd* frame = GetParentFrame()) {
        // Later: the last trace may go while the system walks its views with a hint.
        frame->PostMessage(WM_CLOSE);
    }
    // The exemption lasts for one removal, whether or not that removal emptied the view.
    closeWhenEmpty_ = true;
}

void VTAxView::RecolourTrace(VTChannel* channel) {
    CAxTrace* trace = FindTrace(channel);
    if (trace == nullptr)
        return;
    {
        SharedStageLock lock(trace->GetFftBuffer());
        if (!lock.held())
            return;
        // The channel cannot be null here, because FindTrace returns no trace for null. Without a
        // buffer object the colour is left alone, but the view is still redrawn.
        if (IZarnBuffer* b = trace->GetFftBuffer()->BufferObject())
            b->put_Color(channel->GetColor());
    }
    // Called after the block has released the lock, since the redraw runs OnDraw at once and that
    // locks the stage itself.
    RedrawNow();
}
