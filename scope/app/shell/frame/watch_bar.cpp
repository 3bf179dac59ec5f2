/*
 * Keeps a tree of systems, displays, channels and parameters and shows the parameters' current
 * values beside them. The bar fills the tree in a rebuild: old rows are cleared, every candidate
 * row is added, and branches that lead to no parameter are pruned. Each row has an entry in a map
 * keyed by its item pointer, so rows and entries have to be added and removed together. Values are
 * not stored; painting a row asks its parameter object for the text, which is why a plain repaint
 * is enough to refresh them. Keys go from an event filter to the tree, which edits its own rows or
 * calls back to the bar and the main window.
 */
#include "scope/app/shell/frame/watch_bar.h"

#include "platform/com/variant.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/system_services.h"
#include "platform/ui/gdi/dc.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/dialogs/property_page.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/trace.h"
#include "scope/app/shell/frame/frame_app.h"
#include "scope/app/shell/frame/frame_ids.h"
#include "scope/app/shell/frame/vt_main_frame.h"
#include "scope/app/shell/vt_application.h"
#include "scope/app/views/vt_display.h"
#include "scope/stdzarn/stdzarn.h"

#include <QDockWidget>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QTreeWidget>
#include <cstring>

using namespace vtframe;
using zarn::com::Bstr;
using zarn::com::ComPtr;
using zarn::com::Variant;

std::string VTReplaceUnitGlyphs(std::string text) {
    auto replace = [&text](const char* from, const char* to) {
        // The search resumes at the replacement itself, which is fine because neither replacement
        // contains the sequence looked for, so the loop ends. "5 µs" becomes "5 <s", one byte
        // shorter than before in UTF-8.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, std::strlen(from), to);
    };
    replace("\xC2\xB5", "<");
    replace("\xC2\xB1", ">");
    return text;
}

namespace {
// Sits in front of the tree widget and offers each key press to OnTreeKey before Qt handles it. It
// only borrows the tree pointer.
class KeyFilter : public QObject {
public:
    KeyFilter(VTWatchWnd* tree, QObject* parent) : QObject(parent), tree_(tree) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // True stops the key here; false lets the widget go on with its own handling, such as
        // moving the selection with the arrows.
        if (e->type() == QEvent::KeyPress)
            return tree_->OnTreeKey(static_cast<QKeyEvent*>(e)->key());
        return false;
    }

private:
    VTWatchWnd* tree_;
};

constexpr QRgb kTreeBackground = qRgb(206, 234, 234);
constexpr UINT kInfoViewHelp = 0x20072;

// The pictures `normal` and `selected` of the application's tree list (list 2).
void setImages(CTreeCtrl::HTREEITEM item, int normal, int selected) {
    const std::vector<QImage>* list = vtAppImages(1);
    auto valid = [&](int i) { return list != nullptr && i >= 0 && size_t(i) < list->size(); };
    // Without a usable normal picture the item keeps no icon at all, while a bad selected index
    // only drops the picture for the selected state.
    if (item == nullptr || !valid(normal))
        return;
    QIcon icon(QPixmap::fromImage((*list)[size_t(normal)]));
    if (valid(selected))
        icon.addPixmap(QPixmap::fromImage((*list)[size_t(selected)]), QIcon::Selected);
    item->setIcon(0, icon);
}

VTMainFrame* mainFrame() {
    // Null when there is no main window yet or it is of another class, so callers have to check.
    return dynamic_cast<VTMainFrame*>(AfxGetMainWnd());
}
} // namespace

// The tree ------------------------------------------------------------------------------

VTWatchWnd::~VTWatchWnd() = default;

// The base class has to create the widget first, since the columns, the colour, the font and the
// key filter are all applied to it. FALSE means no tree window was made.
BOOL VTWatchWnd::Create(CWnd* parent) {
    if (!SECTreeCtrl::Create(WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, CRect(), parent,
                             IDC_INFO_TREE))
        return FALSE;
    setColumns({{"Name", 180}, {"Value", 70}});
    QTreeWidget* t = tree();
    ApplyBackground();
    if (const QFont* f = vtAppFont())
        t->setFont(*f);
    // The widget becomes the filter's QObject parent and deletes it, so keyFilter_ must not be
    // deleted here.
    keyFilter_ = new KeyFilter(this, t);
    t->installEventFilter(keyFilter_);
    // The callback ignores the column number and looks the value up anew on each request, so no
    // row text has to be updated when a measurement changes.
    GetItemTextCallback = [this](HTREEITEM item, int, char* buffer, int size) {
        ValueText(item, buffer, size);
    };
    return TRUE;
}

void VTWatchWnd::ApplyBackground() {
    if (QTreeWidget* t = tree()) {
        QPalette palette = t->palette();
        palette.setColor(QPalette::Base, QColor(kTreeBackground));
        t->setPalette(palette);
    }
}

void VTWatchWnd::BuildContextMenu(CMenu* menu) {
    bool active = false;
    // A ScopeViewActive that is set decides alone. Otherwise the main frame needs both an active
    // system and an active view that reports itself as a display.
    if (ScopeViewActive) {
        active = ScopeViewActive();
    } else if (VTMainFrame* main = mainFrame()) {
        auto* link = dynamic_cast<VTViewLink*>(main->GetActiveView());
        active = main->GetActiveSystem() != nullptr && link != nullptr && link->IsDisplay();
    }
    if (!active || menu == nullptr)
        return;
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, ID_WAVEFORM_PARAMS,
                     LoadStringResource(IDS_EDIT_PARAMETERS).c_str());
}

LRESULT VTWatchWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == velotrace::dialogs::WM_COMMANDHELP) {
        // A non-zero lParam names the help topic to open; zero falls back to the info view's own
        // topic.
        velotrace::dialogs::VTOpenHelp(velotrace::dialogs::kHelpCommand,
                                       lParam != 0 ? UINT(lParam) : kInfoViewHelp);
        return TRUE;
    }
    return SECTreeCtrl::WindowProc(msg, wParam, lParam);
}

// The one place that creates rows, so each successful insert also gets its entry. If the insert
// fails, no entry is made and the null item goes back to the caller.
CTreeCtrl::HTREEITEM VTWatchWnd::add(HTREEITEM parent, const std::string& text,
                                     VTWatchEntry entry) {
    HTREEITEM item = InsertItem(text.c_str(), parent);
    if (item != nullptr)
        entries_[item] = std::move(entry);
    return item;
}

// The empty entry is enough, because a new entry's kind is System by default.
CTreeCtrl::HTREEITEM VTWatchWnd::AddSystem(const std::string& cardName) {
    return add(nullptr, cardName, {});
}

CTreeCtrl::HTREEITEM VTWatchWnd::AddDisplay(HTREEITEM system, const std::string& title,
                                            HWND display) {
    VTWatchEntry e;
    e.EntryKind = VTWatchEntry::Kind::Display;
    e.Display = display;
    return add(system, title, std::move(e));
}

CTreeCtrl::HTREEITEM VTWatchWnd::AddChannel(HTREEITEM display, const std::string& name,
                                            IZarnBuffer* buffer) {
    VTWatchEntry e;
    e.EntryKind = VTWatchEntry::Kind::Channel;
    e.Buffer = ComPtr<IZarnBuffer>(buffer);
    return add(display, name, std::move(e));
}

// Average and Deviation become children of the parameter's row and carry no parameter of their
// own; ValueText takes it from their parent. They are added only when the parameter says it
// averages, and a failed query counts as no.
CTreeCtrl::HTREEITEM VTWatchWnd::AddParameter(HTREEITEM channel, IZarnParameter* parameter) {
    if (parameter == nullptr)
        return nullptr;
    Bstr name;
    parameter->get_Name(name.out());
    VTWatchEntry e;
    e.EntryKind = VTWatchEntry::Kind::Parameter;
    e.Parameter = ComPtr<IZarnParameter>(parameter);
    HTREEITEM item = add(channel, name.utf8(), std::move(e));
    LONG averages = 0;
    if (item != nullptr && SUCCEEDED(parameter->get_IsAverage(&averages)) && averages != 0) {
        VTWatchEntry avg, dev;
        avg.EntryKind = VTWatchEntry::Kind::Average;
        dev.EntryKind = VTWatchEntry::Kind::Deviation;
        add(item, "Average", std::move(avg));
        add(item, "Deviation", std::move(dev));
    }
    return item;
}

void VTWatchWnd::Prune() {
    // Depth first from the end, so children go before their parents are judged.
    std::vector<HTREEITEM> all = allItems();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        HTREEITEM item = *it;
        const VTWatchEntry* e = EntryOf(item);
        // These three kinds justify a row by themselves. Any other row stays only while it has
        // children: a display whose single channel has no parameter loses the channel first, is
        // then empty itself and goes too.
        bool leads = e != nullptr && (e->EntryKind == VTWatchEntry::Kind::Parameter ||
                                      e->EntryKind == VTWatchEntry::Kind::Average ||
                                      e->EntryKind == VTWatchEntry::Kind::Deviation);
        if (!leads && childCount(item) == 0) {
            entries_.erase(item);
            deleteItem(item);
        }
    }
    tree()->expandAll();
}

void VTWatchWnd::Clear() {
    // Dropping the entries also releases the buffers and parameters they hold.
    entries_.clear();
    DeleteAllItems();
}

const VTWatchEntry* VTWatchWnd::EntryOf(HTREEITEM item) const {
    auto it = entries_.find(item);
    return it == entries_.end() ? nullptr : &it->second;
}

void VTWatchWnd::ValueText(HTREEITEM item, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return;
    // Set first, so each early return below leaves an empty value cell instead of old buffer
    // contents.
    buffer[0] = '\0';
    const VTWatchEntry* e = EntryOf(item);
    if (e == nullptr)
        return;
    ParameterValue type = pvStandard;
    IZarnParameter* parameter = e->Parameter.get();
    if (e->EntryKind == VTWatchEntry::Kind::Average ||
        e->EntryKind == VTWatchEntry::Kind::Deviation) {
        type = e->EntryKind == VTWatchEntry::Kind::Average ? pvAverage : pvDeviation;
        // A statistics row asks its parent's parameter, only with another value type, so it has to
        // stay directly below that parameter's row.
        const VTWatchEntry* owner = EntryOf(parentItem(item));
        parameter = owner != nullptr ? owner->Parameter.get() : nullptr;
    }
    if (parameter == nullptr)
        return;
    // The precision is a property of the parameter object, so it has to be set before the text is
    // requested. It is set on every call, which lets a changed option show at the next paint.
    parameter->put_Precision(Precision ? Precision() : 3);
    Bstr text;
    Variant cycle = Variant::i4(1);
    if (FAILED(parameter->get_String(type, cycle, text.out())))
        return;
    std::string shown = VTReplaceUnitGlyphs(text.utf8());
    // strncpy writes no end mark when the text fills the buffer, so the last byte is set by hand.
    // With a size of 8, at most 7 bytes of text remain.
    std::strncpy(buffer, shown.c_str(), size_t(size));
    buffer[size - 1] = '\0';
}

// Works upwards from the item: the last parameter of a system's only channel and display takes the
// channel, the display and the system row with it. A null item does nothing.
void VTWatchWnd::DeleteWithEmptyAncestors(HTREEITEM item) {
    while (item != nullptr) {
        // Read before the deletion, because the item can no longer be asked for its parent
        // afterwards.
        HTREEITEM parent = parentItem(item);
        // Deleting a row also deletes the rows below it, so the entries of the whole subtree are
        // erased first. Otherwise the map would keep keys to freed items and references to their
        // objects.
        for (HTREEITEM below : [&] {
                 std::vector<HTREEITEM> v;
                 std::function<void(HTREEITEM)> walk = [&](HTREEITEM i) {
                     v.push_back(i);
                     for (int c = 0; c < i->childCount(); ++c)
                         walk(i->child(c));
                 };
                 walk(item);
                 return v;
             }())
            entries_.erase(below);
        deleteItem(item);
        if (parent == nullptr || childCount(parent) > 0)
            return;
        item = parent;
    }
}

// True means the key is used up. Depth tells the rows apart: 1 is a system, 2 a display, 3 a
// channel, 4 a parameter and 5 an average or deviation.
bool VTWatchWnd::OnTreeKey(int qtKey) {
    if (qtKey == Qt::Key_Insert) {
        if (OpenParameters)
            OpenParameters();
        // Focus returns to the tree once the callback is done, and the key is still passed on to
        // the widget.
        tree()->setFocus();
        return false;
    }
    if (qtKey != Qt::Key_Delete)
        return false;
    QList<QTreeWidgetItem*> selected = tree()->selectedItems();
    if (selected.isEmpty())
        return false;
    HTREEITEM first = selected.front();
    // The first selected row decides what Delete does. Only parameter rows and those below are
    // deleted as a group; for a display or a channel just the first one goes, and a system row is
    // left alone.
    int startDepth = depth(first);
    if (startDepth >= 4) {
        for (HTREEITEM item : selected) {
            // Looked up before depth() touches the item: a selected average may already be gone
            // with its parameter, and then its pointer may only be compared, not followed. Such a
            // row has no entry and ends the loop.
            const VTWatchEntry* e = EntryOf(item);
            if (e == nullptr || depth(item) < 4)
                break;
            // Unchecking the parameter keeps it out of the next rebuild, which takes only checked
            // ones. Average and deviation rows hold no parameter and skip this.
            if (e->Parameter)
                e->Parameter->put_Checked(0);
            DeleteWithEmptyAncestors(item);
        }
        return true;
    }
    if (startDepth == 2) {
        if (const VTWatchEntry* e = EntryOf(first)) {
            HWND display = e->Display;
            if (auto* bar = dynamic_cast<VTWatchControlBar*>(GetParent()))
                bar->RemoveView(display);
        }
        return true;
    }
    if (startDepth == 3) {
        // Only the row goes; the channel's parameters stay checked, so a rebuild can bring it
        // back.
        DeleteWithEmptyAncestors(first);
        return true;
    }
    return false;
}

// The bar ---------------------------------------------------------------------------------

VTWatchControlBar::VTWatchControlBar() : tree_(std::make_unique<VTWatchWnd>()) {}
VTWatchControlBar::~VTWatchControlBar() = default;

int VTWatchControlBar::OnCreate(CREATESTRUCT* cs) {
    if (SECControlBar::OnCreate(cs) == -1)
        return -1;
    m_szDockHorz = m_szDockVert = m_szFloat = CSize(100, 300);
    if (!tree_->Create(this))
        return -1;
    // Read from the options at each call, with 3 digits as the value when there is no application
    // object.
    tree_->Precision = [] {
        VTApplication* app = vtFrameApp();
        return app != nullptr ? int(app->Options.ParameterPrecision) : 3;
    };
    tree_->OpenParameters = [] {
        if (CWnd* main = AfxGetMainWnd())
            main->SendMessage(WM_COMMAND, ID_WAVEFORM_PARAMS, 0);
    };
    // Last, because filling and pruning need the created tree window.
    Rebuild();
    return 0;
}

void VTWatchControlBar::OnSize(UINT type, int cx, int cy) {
    SECControlBar::OnSize(type, cx, cy);
    // The tree object exists from the constructor on, but its window only after OnCreate, so a
    // size message before that is not passed on.
    if (tree_->m_hWnd != nullptr)
        tree_->MoveWindow(0, 0, cx, cy, FALSE);
}

void VTWatchControlBar::OnDestroy() {
    tree_->DestroyWindow();
    SECControlBar::OnDestroy();
}

BOOL VTWatchControlBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == ID_REBUILD_INFO) {
        Rebuild();
        return TRUE;
    }
    if (LOWORD(wParam) == ID_WAVEFORM_PARAMS) {
        OpenParameterPage();
        return TRUE;
    }
    return SECControlBar::OnCommand(wParam, lParam);
}

LRESULT VTWatchControlBar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INFOVIEW_FORWARD) {
        // Only the values are drawn again; the rows stay as they are until a rebuild.
        RepaintTree();
        return 0;
    }
    return SECControlBar::WindowProc(msg, wParam, lParam);
}

void VTWatchControlBar::OpenParameterPage() {
    VTMainFrame* main = mainFrame();
    tree_->ApplyBackground();
    VTSystem* system = main != nullptr ? main->GetActiveSystem() : nullptr;
    if (system == nullptr)
        return;
    VTCard* card = system->Card();
    // A continuous capture counts as running between two of its acquisitions too.
    const bool stopped = card != nullptr && system->CaptureMode() &&
                         (card->IsCaptureRunning() || card->Control().Direct().IsContinuous());
    if (stopped)
        system->StopCapture();
    // Modal, so messages are handled while it is open and the system pointer may be stale when it
    // returns.
    main->RunNewDialog(1, 4);
    // The dialog's loop may have seen the system close (the application ending meanwhile).
    VTApplication* app = vtFrameApp();
    if (!stopped || app == nullptr)
        return;
    const std::vector<VTSystem*> open = app->SystemDocuments();
    // The pointer is only compared with the open documents until it is found there; after that it
    // may be used again.
    if (std::find(open.begin(), open.end(), system) != open.end())
        system->StartContinuous();
}

void VTWatchControlBar::OnExtendContextMenu(CMenu* menu) {
    tree_->BuildContextMenu(menu);
}

void VTWatchControlBar::DrawCaption(CDC* dc, const CRect& rect) {
    QImage* target = dc != nullptr ? dc->image() : nullptr;
    // A floating bar, or a device context without an image to paint on, gets the base class's
    // caption.
    if (IsFloating() || target == nullptr) {
        SECControlBar::DrawCaption(dc, rect);
        return;
    }
    DrawCaptionBackground(dc, rect);
    QPainter p(target);
    if (QDockWidget* d = dock())
        p.setFont(d->font());
    const QString text = QString::fromStdString(title());
    const QSize size = p.fontMetrics().size(Qt::TextSingleLine, text) + QSize(6, 2);
    // The box is the text's size plus 6 by 2 pixels, centred across the caption. A caption 200
    // wide with a text 54 wide gives a box of 60 that starts 70 from the left.
    const QRect box(rect.left + (rect.Width() - size.width()) / 2, rect.top, size.width(),
                    size.height());
    const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
    p.fillRect(box, QColor(GetRValue(face), GetGValue(face), GetBValue(face)));
    p.setPen(QColor(0, 0, 192));
    p.drawText(box, Qt::AlignCenter, text);
    p.setPen(QColor(GetRValue(shadow), GetGValue(shadow), GetBValue(shadow)));
    p.drawText(box.translated(1, 1), Qt::AlignCenter, text);
}

void VTWatchControlBar::RepaintTree() {
    if (tree_->m_hWnd == nullptr || tree_->IsEmpty())
        return;
    // repaint() paints at once instead of queueing an update, so the values are fetched before
    // this returns.
    tree_->tree()->viewport()->repaint();
}

void VTWatchControlBar::RemoveBuffer(IZarnBuffer* buffer) {
    // Every entry of the buffer goes (a channel shown in two displays has two).
    for (bool found = true; found;) {
        found = false;
        for (CTreeCtrl::HTREEITEM item : tree_->allItems()) {
            const VTWatchEntry* e = tree_->EntryOf(item);
            if (e != nullptr && e->EntryKind == VTWatchEntry::Kind::Channel &&
                e->Buffer.get() == buffer) {
                tree_->DeleteWithEmptyAncestors(item);
                found = true;
                // The deletion may have removed ancestors that are also in this list, so the
                // search starts over with a fresh list. The pass that finds nothing ends the outer
                // loop.
                break;
            }
        }
    }
}

void VTWatchControlBar::RemoveChannel(VTChannel* channel) {
    if (channel != nullptr)
        RemoveBuffer(channel->GetBufferObject());
}

void VTWatchControlBar::RemoveView(HWND display) {
    for (CTreeCtrl::HTREEITEM item : tree_->allItems()) {
        const VTWatchEntry* e = tree_->EntryOf(item);
        if (e != nullptr && e->EntryKind == VTWatchEntry::Kind::Display && e->Display == display) {
            tree_->DeleteWithEmptyAncestors(item);
            // Returning at once matters, as the list being walked may now hold deleted items.
            return;
        }
    }
}

void VTWatchControlBar::UpdateViewTitles() {
    for (CTreeCtrl::HTREEITEM item : tree_->allItems()) {
        const VTWatchEntry* e = tree_->EntryOf(item);
        if (e == nullptr || e->EntryKind != VTWatchEntry::Kind::Display)
            continue;
        // The handle is looked up anew each time, and a display that no longer resolves to a view
        // keeps its old title.
        CWnd* view = CWnd::FromHandle(e->Display);
        auto* cv = dynamic_cast<CView*>(view);
        if (cv == nullptr)
            continue;
        if (CFrameWnd* frame = cv->GetParentFrame())
            item->setText(0, QString::fromStdString(frame->GetWindowText()));
    }
}

void VTWatchControlBar::Rebuild() {
    tree_->Clear();
    if (Fill)
        Fill(*tree_);
    else
        fillFromSystems(*tree_);
    // The fill adds displays and channels without looking ahead for checked parameters; this step
    // removes the ones that turned out to have none.
    tree_->Prune();
}

void VTWatchControlBar::fillFromSystems(VTWatchWnd& tree) {
    VTApplication* app = vtFrameApp();
    if (app == nullptr)
        return;
    for (VTSystem* system : app->SystemDocuments()) {
        CTreeCtrl::HTREEITEM systemItem = tree.AddSystem(system->GetCardName());
        setImages(systemItem, 14, 15);
        for (CView* view : system->views()) {
            auto* link = dynamic_cast<VTViewLink*>(view);
            if (link == nullptr || !link->IsDisplay() || view->m_hWnd == nullptr)
                continue;
            CFrameWnd* frame = view->GetParentFrame();
            CTreeCtrl::HTREEITEM displayItem = tree.AddDisplay(
                systemItem, frame != nullptr ? frame->GetWindowText() : "", view->m_hWnd);
            setImages(displayItem, 12, 13);
            auto* display = dynamic_cast<VTDisplay*>(view);
            if (display == nullptr)
                continue;
            // The channels of the display's visible traces; each trace's view link knows the
            // range the channel's buffer keeps for this display.
            for (const auto& trace : display->Traces()) {
                VTChannel* channel = trace->Channel();
                IZarnBuffer* buffer = channel != nullptr ? channel->GetBufferObject() : nullptr;
                // The view link is needed below for its cookie, so a trace without one is left
                // out, as are hidden traces and channels in a live multi-record.
                if (!trace->IsVisible() || buffer == nullptr || trace->View() == nullptr ||
                    channel->IsLiveMultiRecord())
                    continue;
                CTreeCtrl::HTREEITEM channelItem =
                    tree.AddChannel(displayItem, channel->GetName(), buffer);
                // A channel with ImageIndex 10 gets pictures 4 and 5. An index below 6 makes the
                // normal picture negative, and setImages then leaves the row without an icon.
                setImages(channelItem, channel->ImageIndex - 6, channel->ImageIndex - 5);
                ComPtr<IRange> range;
                ComPtr<IZarnParameters> parameters;
                // On failure the channel row stays without children and is removed by the prune
                // that follows.
                if (FAILED(buffer->get_Range(trace->View()->Cookie(), range.out())) || !range ||
                    FAILED(range->get_Parameters(parameters.out())))
                    continue;
                LONG count = 0;
                parameters->get_Count(&count);
                // The collection counts from 1, and i also picks the pictures, so unchecked
                // parameters still use up their pair: if only the third is checked, it shows 18
                // and 19.
                for (LONG i = 1; i <= count; ++i) {
                    ComPtr<IZarnParameter> p;
                    Variant index = Variant::i4(i);
                    LONG checked = 0;
                    // Each parameter has two pictures, from 14 on, in the parameters' order.
                    if (SUCCEEDED(parameters->get_Item(index, p.out())) &&
                        SUCCEEDED(p->get_Checked(&checked)) && checked != 0)
                        setImages(tree.AddParameter(channelItem, p.get()), 12 + 2 * int(i),
                                  13 + 2 * int(i));
                }
            }
        }
    }
}
