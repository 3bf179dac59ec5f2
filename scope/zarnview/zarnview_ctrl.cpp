// The display control: construction, its window set-up, the members of its dispatch
// interface and the cursor methods.
#include "scope/zarnview/zarnview_ctrl.h"

#include "platform/com/runtime.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/zarnview/module.h"
#include "scope/zarnview/zarnview_cursor.h"
#include "scope/zarnview/zarnview_window.h"

#include <QApplication>
#include <QFont>
#include <QLineEdit>
#include <cmath>

using namespace zarn::com;

namespace zarnview {

namespace {
// Automation error 383 (0x17F), answered by the put methods of Graphics, Start and Finish, whose
// values come from the collection and cannot be assigned.
constexpr HRESULT CTL_E_SETNOTSUPPORTED = static_cast<HRESULT>(0x800A017Fu);
constexpr LONG kReadyStateComplete = 4;

// 400 x 200 pixels at 96 dots per inch, in 0.01 mm.
constexpr SIZEL kInitialExtent{400 * 2540 / 96, 200 * 2540 / 96};

// Both ends are included: 1 and 1000 pass, while 0 or 1001 make the setter answer
// CTL_E_INVALIDPROPERTYVALUE and keep the old count.
bool validDivisions(LONG n) {
    return n >= 1 && n <= 1000;
}
// The step must be above 0 and may be exactly 2; NaN and the infinities are refused as well.
bool validStep(double s) {
    return std::isfinite(s) && s > 0 && s <= 2;
}

// COM promises a stable pointer for an object only when it is asked for IUnknown, so identities
// must be compared through this query. The result is borrowed: `keep` holds the reference and has
// to outlive it. A null object or a failed query gives null.
IUnknown* identityOf(IUnknown* p, ComPtr<IUnknown>& keep) {
    if (!p || FAILED(p->QueryInterface(IID_IUnknown, keep.outVoid())))
        return nullptr;
    return keep.get();
}
} // namespace

// The description is set before anything else touches the base class. The two cursors are made
// here and stay the same objects for the life of the control; enabling one only attaches, moves
// and shows it.
CZarnViewCtrl::CZarnViewCtrl() {
    Description d;
    d.clsid = CLSID_ZarnView;
    d.typeLibrary = &viewTypeLibrary();
    d.windowed = true;
    d.extent = kInitialExtent;
    d.propertyPages = {CLSID_ZarnViewPropPage};
    setDescription(d);
    putBackColor(0);
    for (int i = 0; i < 2; ++i) {
        IZarnViewCursor* made = nullptr;
        // The cursor gets `this` as its owner and its index, 0 or 1, which it later sends with its
        // events.
        CZarnViewCursor::create<CZarnViewCursor>(nullptr, IID_IZarnViewCursor,
                                                 reinterpret_cast<void**>(&made), this, i);
        // The cast down is valid because create was asked for exactly this class; the smart
        // pointer takes over the reference that create handed out.
        cursors_[i] = ComPtr<CZarnViewCursor>::attach(static_cast<CZarnViewCursor*>(made));
    }
}

// The order matters: the control is deactivated while its window object still exists, then the
// window goes. Clients may still hold cursors obtained from GetCursor, so these are cut off from
// the control before it disappears; the cursor code tests its owner before using it.
CZarnViewCtrl::~CZarnViewCtrl() {
    InPlaceDeactivate();
    window_.reset();
    for (auto& c : cursors_)
        if (c)
            c->orphan();
    graphics_ = nullptr;
}

// Only IDispatch is settled here, as the control's own dispatch interface; other interfaces are
// left to the base class.
HRESULT CZarnViewCtrl::queryOther(REFIID iid, void** out) {
    if (iid == IID_IDispatch) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    return queryControl(iid, out);
}

// The window object is made at the first request and reused afterwards, so code that may run
// earlier has to test window_ for null.
CWnd* CZarnViewCtrl::ownWindow() {
    if (!window_)
        window_ = std::make_unique<ZarnViewWindow>(this);
    return window_.get();
}

CZarnViewBar* CZarnViewCtrl::bar() const {
    return window_ ? &window_->bar() : nullptr;
}

// Without a live window the width comes from the position rectangle, which lets EnableCursor place
// a cursor before the control is shown.
int CZarnViewCtrl::clientWidth() const {
    if (window_ && window_->m_hWnd) {
        RECT r{};
        window_->GetClientRect(&r);
        return r.right - r.left;
    }
    RECT p = positionRect();
    return p.right - p.left;
}

// Window set-up: the bar along the bottom, the hidden label edit, a black stock background.
void CZarnViewCtrl::onCreateWindow() {
    window_->bar().create(window_.get(), WS_CHILD | WS_VISIBLE | 1, kBarId);
    window_->labelEdit().create(window_.get(), RECT{0, 0, 50, 12}, kLabelEditId);
    if (auto* edit = qobject_cast<QLineEdit*>(window_->labelEdit().widget()))
        edit->setFont(QApplication::font());
    putBackColor(0);
    RECT r{};
    window_->GetClientRect(&r);
    // The bar was created without a rectangle, so the size handler is run by hand to give it its
    // first place.
    onSize(r.right - r.left, r.bottom - r.top);
}

// An empty size is ignored and keeps the last layout. Otherwise the bar takes the bottom 16 pixels
// and stops 16 short of the right edge: at 400 x 200 it sits at (0, 184) and is 384 wide.
void CZarnViewCtrl::onSize(int cx, int cy) {
    if (cx <= 0 || cy <= 0)
        return;
    relabel_ = true;
    invalidate();
    if (CZarnViewBar* b = bar(); b && b->m_hWnd)
        b->MoveWindow(0, cy - 16, cx - 16, 16);
}

// For properties that make the labels out of date; the step and mouse mode setters call
// propertyChanged directly and leave relabel_ alone.
void CZarnViewCtrl::changed(DISPID id) {
    relabel_ = true;
    propertyChanged(id);
}

// Paints at once when a window exists and no drawing is in progress. Inside a drawing pass an
// immediate update would re-enter the painting, so the area is only marked for later.
void CZarnViewCtrl::repaintNow() {
    if (!inDraw_ && window_ && window_->m_hWnd) {
        window_->Invalidate(TRUE);
        window_->UpdateWindow();
    } else {
        invalidate();
    }
}

void CZarnViewCtrl::fireCursorChanged(int index, IDispatch* cursor) {
    fireEvent(kCursorPositionChanged, {Variant::i4(index), Variant::dispatch(cursor)});
}

// The collection is created when first needed. If that fails the result is null and the next call
// tries again, so callers must test it.
IZarnGraphics* CZarnViewCtrl::ensureGraphics() {
    if (!graphics_)
        CoCreateInstance(CLSID_ZarnGraphics, nullptr, CLSCTX_INPROC_SERVER, IID_IZarnGraphics,
                         graphics_.outVoid());
    return graphics_.get();
}

// Properties ---------------------------------------------------------------------------

#define ZARNVIEW_OUT(v)                                                                            \
    if (!(v))                                                                                      \
    return E_POINTER

HRESULT CZarnViewCtrl::getGridColor(OLE_COLOR* v) {
    ZARNVIEW_OUT(v);
    *v = gridColor_;
    return S_OK;
}
HRESULT CZarnViewCtrl::putGridColor(OLE_COLOR v) {
    gridColor_ = v;
    changed(kGridColor);
    return S_OK;
}
HRESULT CZarnViewCtrl::getNumVertDiv(LONG* v) {
    ZARNVIEW_OUT(v);
    *v = numVertDiv_;
    return S_OK;
}
HRESULT CZarnViewCtrl::putNumVertDiv(LONG v) {
    if (!validDivisions(v))
        return CTL_E_INVALIDPROPERTYVALUE;
    numVertDiv_ = v;
    changed(kNumVertDiv);
    return S_OK;
}
HRESULT CZarnViewCtrl::getNumHorDiv(LONG* v) {
    ZARNVIEW_OUT(v);
    *v = numHorDiv_;
    return S_OK;
}
HRESULT CZarnViewCtrl::putNumHorDiv(LONG v) {
    if (!validDivisions(v))
        return CTL_E_INVALIDPROPERTYVALUE;
    numHorDiv_ = v;
    changed(kNumHorDiv);
    return S_OK;
}
HRESULT CZarnViewCtrl::getBackColorProp(OLE_COLOR* v) {
    ZARNVIEW_OUT(v);
    *v = backColor_;
    return S_OK;
}
// The property keeps the colour as the client gave it, which may be a system colour index, and
// only the window gets the translated RGB value. If translation fails, the property still changes
// but the window keeps its previous background.
HRESULT CZarnViewCtrl::putBackColorProp(OLE_COLOR v) {
    backColor_ = v;
    COLORREF rgb = 0;
    if (SUCCEEDED(OleTranslateColor(v, nullptr, &rgb)))
        putBackColor(rgb);
    changed(kBackColor);
    return S_OK;
}
HRESULT CZarnViewCtrl::getGridVisible(BOOL* v) {
    ZARNVIEW_OUT(v);
    *v = gridVisible_;
    return S_OK;
}
HRESULT CZarnViewCtrl::putGridVisible(BOOL v) {
    gridVisible_ = v;
    changed(kGridVisible);
    return S_OK;
}
// Reading this property creates the collection if there is none. S_OK comes back even when that
// fails, so the caller has to test the pointer; on success it owns one reference.
HRESULT CZarnViewCtrl::getGraphicsProp(IDispatch** v) {
    ZARNVIEW_OUT(v);
    *v = nullptr;
    if (IZarnGraphics* g = ensureGraphics())
        g->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(v));
    return S_OK;
}
HRESULT CZarnViewCtrl::putGraphicsProp(IDispatch*) {
    return CTL_E_SETNOTSUPPORTED;
}
// Unlike the Graphics property, this does not create a collection: without one the answer is 0.
// getFinish works the same way.
HRESULT CZarnViewCtrl::getStart(double* v) {
    ZARNVIEW_OUT(v);
    *v = 0;
    if (graphics_)
        graphics_->get_BuffersStartPos(v);
    return S_OK;
}
HRESULT CZarnViewCtrl::putStart(double) {
    return CTL_E_SETNOTSUPPORTED;
}
HRESULT CZarnViewCtrl::getFinish(double* v) {
    ZARNVIEW_OUT(v);
    *v = 0;
    if (graphics_)
        graphics_->get_BuffersFinishPos(v);
    return S_OK;
}
HRESULT CZarnViewCtrl::putFinish(double) {
    return CTL_E_SETNOTSUPPORTED;
}
HRESULT CZarnViewCtrl::getHorStep(double* v) {
    ZARNVIEW_OUT(v);
    *v = horStep_;
    return S_OK;
}
HRESULT CZarnViewCtrl::putHorStep(double v) {
    if (!validStep(v))
        return CTL_E_INVALIDPROPERTYVALUE;
    horStep_ = v;
    propertyChanged(kHorStep);
    return S_OK;
}
HRESULT CZarnViewCtrl::getVertStep(double* v) {
    ZARNVIEW_OUT(v);
    *v = vertStep_;
    return S_OK;
}
HRESULT CZarnViewCtrl::putVertStep(double v) {
    if (!validStep(v))
        return CTL_E_INVALIDPROPERTYVALUE;
    vertStep_ = v;
    propertyChanged(kVertStep);
    return S_OK;
}
HRESULT CZarnViewCtrl::getMouseMode(short* v) {
    ZARNVIEW_OUT(v);
    *v = mouseMode_;
    return S_OK;
}
HRESULT CZarnViewCtrl::putMouseMode(short v) {
    // Stored first, because updatePointer takes no argument and can learn the new mode only from
    // the field.
    mouseMode_ = v;
    updatePointer();
    propertyChanged(kMouseMode);
    return S_OK;
}

// Methods ------------------------------------------------------------------------------

// Reads the collection's vertical extent and changes nothing: the control has no vertical bar.
HRESULT CZarnViewCtrl::SetVertPosition(double) {
    if (graphics_) {
        double min = 0, max = 0;
        graphics_->get_GraphicsMinPos(&min);
        graphics_->get_GraphicsMaxPos(&max);
    }
    return S_OK;
}

HRESULT CZarnViewCtrl::SetPersistenceTime(LONG ms) {
    persistence_ = ms;
    return S_OK;
}

// The outcome travels in `result`, while the call itself answers S_OK once the pointer is valid: 0
// means loaded, anything else is the failing HRESULT, with REGDB_E_CLASSNOTREG when no collection
// could be made.
HRESULT CZarnViewCtrl::AddGraphicFromFile(BSTR fileName, LONG* result) {
    ZARNVIEW_OUT(result);
    *result = 0;
    IZarnGraphics* g = ensureGraphics();
    HRESULT hr = g ? g->AddFromFile(fileName, nullptr) : REGDB_E_CLASSNOTREG;
    invalidate();
    *result = SUCCEEDED(hr) ? 0 : hr;
    return S_OK;
}

// An index other than 0 or 1 is ignored with S_OK. When enabling, the order is attach, move, show,
// since moveToPixel converts through the span and rectangle of the attached graphic.
HRESULT CZarnViewCtrl::EnableCursor(short index, BOOL enable, IDispatch* graphic) {
    if (index != 0 && index != 1)
        return S_OK;
    CZarnViewCursor* c = cursors_[index].get();
    if (enable) {
        if (graphic) {
            ComPtr<IZarnGraphic> g;
            if (SUCCEEDED(graphic->QueryInterface(IID_IZarnGraphic, g.outVoid())) && g)
                c->attach(g.get());
        } else if (graphics_) {
            // With no graphic given, the first visible one is taken. Item numbers start at 1; if
            // none is visible the cursor keeps its earlier attachment.
            LONG n = 0;
            graphics_->get_Count(&n);
            for (LONG i = 1; i <= n; ++i) {
                ComPtr<IZarnGraphic> g;
                LONG visible = 0;
                if (SUCCEEDED(graphics_->get_Item(i, g.out())) && g &&
                    SUCCEEDED(g->get_Visible(&visible)) && visible) {
                    c->attach(g.get());
                    break;
                }
            }
        }
        // The cursors start at one third and two thirds of the width: at 600 pixels, cursor 0 goes
        // to 200 and cursor 1 to 400.
        c->moveToPixel(clientWidth() * (index + 1) / 3);
    }
    c->show(enable != 0);
    // Track mode needs both cursors, so hiding either one ends it.
    if (!enable)
        trackMode_ = false;
    invalidate();
    return S_OK;
}

// The range test comes first and guards the array access; other indexes simply read as not
// enabled.
HRESULT CZarnViewCtrl::IsCursorEnabled(short index, BOOL* result) {
    ZARNVIEW_OUT(result);
    *result = (index == 0 || index == 1) && cursors_[index]->visible();
    return S_OK;
}

// Switching on takes effect only while both cursors are visible, otherwise the request is dropped
// with S_OK. Switching off works in either case.
HRESULT CZarnViewCtrl::EnableTrackMode(BOOL enable) {
    if (cursors_[0]->visible() && cursors_[1]->visible())
        trackMode_ = enable != 0;
    else if (!enable)
        trackMode_ = false;
    invalidate();
    return S_OK;
}

HRESULT CZarnViewCtrl::IsTrackModeEnabled(BOOL* result) {
    ZARNVIEW_OUT(result);
    *result = trackMode_;
    return S_OK;
}

// The caller receives its own reference and must release it. An index out of range gives a null
// pointer with S_OK.
HRESULT CZarnViewCtrl::GetCursor(short index, IDispatch** cursor) {
    ZARNVIEW_OUT(cursor);
    *cursor = nullptr;
    if (index == 0 || index == 1) {
        *cursor = static_cast<IZarnViewCursor*>(cursors_[index].get());
        (*cursor)->AddRef();
    }
    return S_OK;
}

// Detaches each cursor whose graphic draws from the given buffer. The buffers are matched by COM
// identity, as the caller may hold a different interface pointer to the same object. A detached
// cursor keeps its position and visibility; only its graphic is dropped, which also repaints and
// raises the event.
HRESULT CZarnViewCtrl::DetachCursorForRemovedChannel(IDispatch* buffer) {
    ComPtr<IUnknown> removedKeep;
    IUnknown* removed = identityOf(buffer, removedKeep);
    if (!removed)
        return S_OK;
    for (auto& c : cursors_) {
        if (!c->graphic())
            continue;
        ComPtr<IZarnBuffer> b;
        ComPtr<IUnknown> keep;
        if (SUCCEEDED(c->graphic()->get_Buffer(b.out())) && b &&
            identityOf(b.get(), keep) == removed)
            c->attach(nullptr);
    }
    return S_OK;
}

HRESULT CZarnViewCtrl::SetPrinting(LONG value) {
    printing_ = value;
    return S_OK;
}

HRESULT CZarnViewCtrl::getReadyState(LONG* v) {
    ZARNVIEW_OUT(v);
    *v = kReadyStateComplete;
    return S_OK;
}

// Before the window exists the box is shown without a parent.
HRESULT CZarnViewCtrl::AboutBox() {
    zarn::ui::messageBox(window_ ? window_->widget() : nullptr,
                         "ZarnView ActiveX Control, Version 1.0", "About ZarnView Control", MB_OK);
    return S_OK;
}

} // namespace zarnview
