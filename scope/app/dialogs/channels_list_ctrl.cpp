/*
 * Shows the traces of one view, a display or an FFT view, as rows it paints itself, and turns
 * clicks into showing or hiding a trace. Attach comes first, then a fill, which sets one view
 * pointer, clears the other and stores each trace's address as its row's item data; the list does
 * not own the traces. A row's state image (1 hidden, 2 shown) decides what a click does, and the
 * check state mirrors it. Mouse clicks, check changes from outside and the menu's toggle all end
 * in ToggleItem. While marking_ is set, item changes are the list's own and are not taken for
 * clicks.
 */
#include "scope/app/dialogs/channels_list_ctrl.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/menu.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/fft_trace.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

namespace velotrace::dialogs {

namespace {
// Width of the mark and of the small image. Painting, GetStateRect and HitTest all build on it, so
// what is drawn and what is hit stay in step.
constexpr int kImageWidth = 16;
constexpr UINT kTpmRightAlign = 0x0008;
// Roles of a row's first cell: its small image and its state image. The state image is also
// shown as the cell's check state, which the automation channel reads and sets.
constexpr int kSmallImageRole = Qt::UserRole + 2;
constexpr int kStateImageRole = Qt::UserRole + 3;

// Red is in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QColor colourOf(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
} // namespace

// The list's viewport events: clicks become the list's own, the context menu its menu.
class VTChannelsListCtrl::Filter : public QObject {
public:
    explicit Filter(VTChannelsListCtrl* owner) : owner_(owner) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(e);
            if (mouse->button() != Qt::LeftButton)
                return false;
            const QPoint at = mouse->position().toPoint();
            // The answer decides whether the tree sees the press too: true swallows it, so the
            // tree does no selecting of its own.
            return owner_->OnLButtonDown(POINT{at.x(), at.y()});
        }
        case QEvent::MouseButtonDblClick:
            // The second press of a double click is no second toggle.
            return static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
        case QEvent::ContextMenu: {
            // The menu exists for FFT views only; for a display the event goes on to the tree.
            if (owner_->fftView_ == nullptr)
                return false;
            const QPoint at = static_cast<QContextMenuEvent*>(e)->globalPos();
            owner_->OnContextMenu(POINT{at.x(), at.y()});
            return true;
        }
        default:
            return QObject::eventFilter(watched, e);
        }
    }

private:
    VTChannelsListCtrl* owner_;
};

// Rows of 80 x 15 pixels that the list paints itself; the marks change only through it.
class VTChannelsListCtrl::Delegate : public QStyledItemDelegate {
public:
    Delegate(const VTChannelsListCtrl* owner, QObject* parent)
        : QStyledItemDelegate(parent), owner_(owner) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The whole row is drawn from its first cell; other columns stay empty.
        if (index.column() == 0)
            owner_->Paint(p, option.rect, index.row());
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {kRowWidth, kRowHeight};
    }
    // The standard delegate would flip a checkable cell on a click or the space key. Refusing the
    // event keeps the mark and the trace's visibility from drifting apart.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                     const QModelIndex&) override {
        return false;
    }

private:
    const VTChannelsListCtrl* owner_;
};

VTChannelsListCtrl::VTChannelsListCtrl() : filter_(std::make_unique<Filter>(this)) {}

// Takes the filter off the viewport before it is destroyed, so a list_ that is set must still
// point to a live control. The connection made in Attach ends with filter_, its context object.
VTChannelsListCtrl::~VTChannelsListCtrl() {
    if (list_ != nullptr && list_->view() != nullptr)
        list_->view()->viewport()->removeEventFilter(filter_.get());
}

// False means that the control has no view or model to work with; list_ is set even then.
bool VTChannelsListCtrl::Attach(CListCtrl* list) {
    list_ = list;
    QTreeView* view = list != nullptr ? list->view() : nullptr;
    if (view == nullptr || list->model() == nullptr)
        return false;
    // The view owns the delegate, which keeps a plain pointer back to this object.
    view->setItemDelegate(new Delegate(this, view));
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // The column keeps the width the page gives it, so a click can fall right of it.
    view->header()->setStretchLastSection(false);
    view->viewport()->installEventFilter(filter_.get());
    // A mark set from outside (the automation channel) is a user's click on the row.
    QObject::connect(list->model(), &QStandardItemModel::itemChanged, filter_.get(),
                     [this](QStandardItem* item) {
                         // Skips the list's own changes, which run under marking_, and cells that
                         // carry no mark yet.
                         if (marking_ || item == nullptr || item->column() != 0 ||
                             !item->isCheckable())
                             return;
                         const int row = item->row();
                         const bool wanted = item->checkState() == Qt::Checked;
                         // Example: a shown row (state 2) is unchecked from outside. Wanted is
                         // false and shown is true, so SetState first puts the check back, and the
                         // simulated click then turns the row to 1 and hides the trace. Without
                         // the step back, check and state image would disagree when the click
                         // starts.
                         const bool shown = StateImage(row) == 2;
                         // The check holds the new mark already; the click decides.
                         SetState(row, shown ? 2 : 1);
                         if (wanted != shown) {
                             RECT r{};
                             GetStateRect(row, &r);
                             // A point just inside the mark, so that the row is also selected and
                             // its channel made current, as with the mouse.
                             OnLButtonDown(POINT{r.left + 2, r.top + 2});
                         }
                     });
    return true;
}

// State image n is drawn with state[n - 1]; the small images are indexed directly by the number
// given to AddRow.
void VTChannelsListCtrl::SetImageLists(std::vector<QIcon> small, std::vector<QIcon> state) {
    small_ = std::move(small);
    state_ = std::move(state);
    if (list_ != nullptr && list_->view() != nullptr)
        list_->view()->viewport()->update();
}

CView* VTChannelsListCtrl::View() const {
    if (display_ != nullptr)
        return display_;
    return fftView_;
}

void VTChannelsListCtrl::Clear() {
    if (list_ == nullptr)
        return;
    // Keeps item changes during the removal from being taken for clicks.
    marking_ = true;
    list_->DeleteAllItems();
    marking_ = false;
}

// Needs an attached list. The row keeps only the address of the trace, so the trace must exist for
// as long as the row is used.
void VTChannelsListCtrl::AddRow(uintptr_t trace, int smallImage, bool visible) {
    const int row = list_->InsertItem(GetItemCount(), "");
    if (row < 0)
        return;
    list_->SetItemData(row, trace);
    QStandardItem* cell = list_->model()->item(row, 0);
    // Both calls report an item change, which must not pass for a click.
    marking_ = true;
    cell->setData(smallImage, kSmallImageRole);
    cell->setCheckable(true);
    marking_ = false;
    // Outside the guarded block, because SetState clears marking_ itself when it ends: the flag is
    // no counter.
    SetState(row, visible ? 2 : 1);
}

void VTChannelsListCtrl::FillFromDisplay(VTDisplay* display) {
    // The view pointers change before the rows do, since they tell TraceAt and FftTraceAt what
    // type the row data has. A null display leaves the list empty.
    display_ = display;
    fftView_ = nullptr;
    Clear();
    if (list_ == nullptr || display == nullptr)
        return;
    for (const auto& trace : display->Traces()) {
        VTChannel* channel = trace->Channel();
        // Two channel images share one small image: ImageIndex 6 and 7 give 0, 8 and 9 give 1.
        if (channel != nullptr && channel->IsAvailable())
            AddRow(uintptr_t(trace.get()), (channel->ImageIndex - 6) / 2, trace->IsVisible());
    }
    UpdateBackground();
    UpdateScrollBars();
}

// The counterpart of FillFromDisplay for an FFT view; traces without a valid channel get no row.
void VTChannelsListCtrl::FillFromFftView(VTAxView* view) {
    fftView_ = view;
    display_ = nullptr;
    Clear();
    if (list_ == nullptr || view == nullptr)
        return;
    for (CAxTrace* trace : view->Traces())
        if (trace != nullptr && trace->HasValidChannel())
            AddRow(uintptr_t(trace), (trace->GetChannel()->ImageIndex - 6) / 2, trace->IsVisible());
    UpdateBackground();
    UpdateScrollBars();
}

void VTChannelsListCtrl::UpdateBackground() {
    QTreeView* view = list_ != nullptr ? list_->view() : nullptr;
    if (view == nullptr)
        return;
    uint32_t colour = 0;
    if (display_ != nullptr)
        colour = display_->GetBackgroundColor();
    else if (fftView_ != nullptr)
        colour = fftView_->GetBackgroundColor();
    else
        return; // nothing to paint without a view
    QPalette palette = view->viewport()->palette();
    // Paint fills no background of its own, so this colour is what lies behind the labels.
    palette.setColor(QPalette::Base, colourOf(colour));
    view->viewport()->setPalette(palette);
    view->viewport()->setAutoFillBackground(true);
    view->viewport()->update();
}

void VTChannelsListCtrl::UpdateScrollBars() {
    QTreeView* view = list_->view();
    if (display_ != nullptr) {
        // At 15 pixels a row, a viewport 100 high holds 6 rows, so a seventh trace brings the bar.
        // At least 1 is assumed for a viewport lower than one row.
        const int perPage = std::max(1, view->viewport()->height() / kRowHeight);
        const bool more = int(display_->Traces().size()) > perPage;
        view->setVerticalScrollBarPolicy(more ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    } else {
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
}

int VTChannelsListCtrl::GetItemCount() const {
    return list_ != nullptr ? list_->GetItemCount() : 0;
}

// 0 stands for a missing row or one without a mark; ToggleItem leaves such a row alone.
int VTChannelsListCtrl::StateImage(int row) const {
    QStandardItem* cell =
        list_ != nullptr && list_->model() ? list_->model()->item(row, 0) : nullptr;
    return cell != nullptr ? cell->data(kStateImageRole).toInt() : 0;
}

int VTChannelsListCtrl::SmallImage(int row) const {
    QStandardItem* cell =
        list_ != nullptr && list_->model() ? list_->model()->item(row, 0) : nullptr;
    return cell != nullptr ? cell->data(kSmallImageRole).toInt() : -1;
}

// The one place that writes the state image, together with the check state, so that the two agree.
// It does not touch the trace's visibility; callers do that.
void VTChannelsListCtrl::SetState(int row, int state) {
    QStandardItem* cell =
        list_ != nullptr && list_->model() ? list_->model()->item(row, 0) : nullptr;
    if (cell == nullptr)
        return;
    marking_ = true;
    cell->setData(state, kStateImageRole);
    cell->setCheckState(state == 2 ? Qt::Checked : Qt::Unchecked);
    marking_ = false;
}

// The row data is an untyped address, and the test of display_ makes sure that it was stored as a
// VTTrace. With an FFT view the answer is null for every row.
VTTrace* VTChannelsListCtrl::TraceAt(int row) const {
    if (display_ == nullptr || row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<VTTrace*>(list_->GetItemData(row));
}

CAxTrace* VTChannelsListCtrl::FftTraceAt(int row) const {
    if (fftView_ == nullptr || row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<CAxTrace*>(list_->GetItemData(row));
}

bool VTChannelsListCtrl::GetItemRect(int row, RECT* rect) const {
    if (list_ == nullptr || rect == nullptr || row < 0 || row >= GetItemCount())
        return false;
    // The RECT's right and bottom lie one past the last pixel: a row 80 wide at 0 gives right =
    // 80, where QRect::right() would be 79.
    const QRect r = list_->view()->visualRect(list_->model()->index(row, 0));
    *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return true;
}

bool VTChannelsListCtrl::GetStateRect(int row, RECT* rect) const {
    if (!GetItemRect(row, rect))
        return false;
    // A column narrower than the mark cuts the rectangle off at the column's edge.
    rect->right = std::min<LONG>(rect->right, rect->left + kImageWidth);
    return true;
}

// Answers the row, or -1 beside or below the rows, and the zone through flags, which may be null.
int VTChannelsListCtrl::HitTest(POINT point, UINT* flags) const {
    UINT what = kHitNowhere;
    int row = -1;
    if (list_ != nullptr && list_->view() != nullptr) {
        QTreeView* view = list_->view();
        // Compared in viewport coordinates, hence less the scrolled distance: with a column 80
        // wide scrolled by 10, x = 70 is already right of it. The row stays -1 there.
        if (point.x >= view->header()->sectionSize(0) - view->horizontalScrollBar()->value()) {
            what = kHitRightOfColumn;
        } else if (const QModelIndex at = view->indexAt(QPoint(point.x, point.y)); at.isValid()) {
            row = at.row();
            RECT r{};
            GetItemRect(row, &r);
            // Measured from the row's left edge: 0 to 15 is the mark, 16 to 31 the small image,
            // from 32 on the label.
            const int x = point.x - r.left;
            what = x < kImageWidth ? kHitStateIcon : x < 2 * kImageWidth ? kHitIcon : kHitLabel;
        }
    }
    if (flags != nullptr)
        *flags = what;
    return row;
}

// True means that the click is used up; false leaves it to the tree, as for a click below the last
// row.
bool VTChannelsListCtrl::OnLButtonDown(POINT point) {
    UINT flags = 0;
    const int row = HitTest(point, &flags);
    if (flags & kHitRightOfColumn)
        return true; // ignored, and no default processing either
    if (row < 0 || (flags & (kHitStateIcon | kHitIcon | kHitLabel)) == 0)
        return false;
    list_->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Only a display has a current channel to set here; it is set before the toggle, so a click
    // that hides a trace still selects its channel.
    if (display_ != nullptr)
        if (VTViewDocument* document = display_->ViewDocument(); document != nullptr)
            if (VTTrace* trace = TraceAt(row))
                document->SetCurrentChannel(trace->Channel());
    // A click on the image or the label toggles just like one on the mark.
    ToggleItem(row);
    return true;
}

void VTChannelsListCtrl::ToggleItem(int row) {
    const int state = StateImage(row);
    if (state == 0)
        return;
    // Old state and trace are read before anything changes, since a refill may give this row
    // number to another trace. From state 2 the row goes to 1 and the trace is hidden.
    VTTrace* trace = TraceAt(row);
    CAxTrace* fftTrace = FftTraceAt(row);
    SetState(row, state == 1 ? 2 : 1);
    // The view may refill this list while it shows or hides the trace.
    if (trace != nullptr)
        state == 1 ? display_->ShowTrace(trace) : display_->HideTrace(trace);
    else if (fftTrace != nullptr)
        state == 1 ? fftView_->ShowTrace(fftTrace) : fftView_->HideTrace(fftTrace);
    if (list_ != nullptr && list_->view() != nullptr)
        list_->view()->viewport()->update();
}

// Compares the rows with the view's traces by count, then by address. The row pointers are not
// followed, because such a trace may be gone from the view. A mere change of order does not count.
bool VTChannelsListCtrl::FftListOutOfDate() const {
    if (fftView_ == nullptr)
        return false;
    const auto& traces = fftView_->Traces();
    if (int(traces.size()) != GetItemCount())
        return true;
    for (int row = 0; row < GetItemCount(); ++row)
        if (std::find(traces.begin(), traces.end(), FftTraceAt(row)) == traces.end())
            return true;
    return false;
}

std::string VTChannelsListCtrl::NameOf(int row) const {
    // At most one of the two lookups can succeed, as a fill sets only one view pointer.
    if (VTTrace* trace = TraceAt(row))
        return trace->GetChannelName();
    if (CAxTrace* trace = FftTraceAt(row))
        return trace->GetChannelName();
    return {};
}

void VTChannelsListCtrl::Paint(QPainter* p, const QRect& rect, int row) const {
    if (FftListOutOfDate()) {
        // The view changed under the list: fill it again once this paint is over.
        if (!refilling_) {
            // Several rows may be painted before the refill runs; the flag lets only the first of
            // them queue it.
            refilling_ = true;
            // Refilling at once would delete the rows the tree is just drawing. With filter_ as
            // context, the queued call is dropped if the list is destroyed first.
            QMetaObject::invokeMethod(
                filter_.get(),
                [this] {
                    refilling_ = false;
                    const_cast<VTChannelsListCtrl*>(this)->FillFromFftView(fftView_);
                },
                Qt::QueuedConnection);
        }
        // Nothing is drawn from outdated rows, whose trace pointers may no longer hold.
        return;
    }
    QTreeView* view = list_->view();
    p->save();
    const int state = StateImage(row);
    if (state > 0) {
        const QRect mark(rect.left(), rect.top(), kImageWidth, rect.height());
        // State 1 takes the first image and state 2 the second. If that image was not supplied,
        // the style's own check box is drawn instead.
        if (size_t(state - 1) < state_.size()) {
            state_[size_t(state - 1)].paint(p, mark);
        } else {
            QStyleOptionButton box;
            box.rect = QRect(mark.left() + 1, mark.top() + 1, 13, 13);
            box.state = QStyle::State_Enabled | (state == 2 ? QStyle::State_On : QStyle::State_Off);
            view->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, view);
        }
    }
    const int image = SmallImage(row);
    // An index outside the supplied images leaves the space blank; the label does not move up.
    if (image >= 0 && size_t(image) < small_.size())
        small_[size_t(image)].paint(
            p, QRect(rect.left() + kImageWidth, rect.top(), kImageWidth, rect.height()));
    // White is used for a row whose trace or channel cannot be found.
    uint32_t colour = 0xFFFFFF;
    if (VTTrace* trace = TraceAt(row); trace != nullptr && trace->Channel() != nullptr)
        colour = trace->Channel()->GetColor();
    else if (CAxTrace* fft = FftTraceAt(row))
        colour = fft->GetChannelColor();
    // For a row 80 wide at 0 the label starts at 34 and is 44 wide: 32 for the two images and 2
    // pixels free on either side.
    const QRect label = QRect(rect.left() + 2 * kImageWidth, rect.top(),
                              rect.width() - 2 * kImageWidth, rect.height())
                            .adjusted(2, 0, -2, 0);
    p->setPen(colourOf(colour));
    // A name too long for the label runs on past it instead of being cut off there.
    p->drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                QString::fromStdString(NameOf(row)));
    if (view->hasFocus() && view->currentIndex().row() == row) {
        QStyleOptionFocusRect focus;
        focus.rect = rect;
        focus.state = QStyle::State_Enabled | QStyle::State_HasFocus;
        view->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, view);
    }
    p->restore();
}

// Starting after row -1 searches from the top; -1 as the answer means no selection, which the
// trace lookups turn into null.
int VTChannelsListCtrl::FirstSelected() const {
    return list_ != nullptr ? list_->GetNextItem(-1, LVNI_SELECTED) : -1;
}

// Works on the selected row, not on a screen position. False, without a menu to show, if there is
// no FFT view or no selected row.
bool VTChannelsListCtrl::BuildContextMenu(CMenu& menu) const {
    const int row = FirstSelected();
    CAxTrace* trace = FftTraceAt(row);
    if (trace == nullptr || !menu.CreatePopupMenu())
        return false;
    const std::string name = NameOf(row);
    menu.AppendMenu(MF_STRING | (StateImage(row) == 2 ? MF_CHECKED : 0), ID_FFT_CHANNEL_TOGGLE,
                    name.c_str());
    // While the document captures continuously, the delete entry is shown greyed.
    VTViewDocument* document = VTResolveViewDocument(fftView_->GetDocument());
    const bool continuous = document != nullptr && document->IsCapturingContinuously();
    menu.AppendMenu(MF_STRING | (continuous ? MF_GRAYED : 0), ID_FFT_CHANNEL_DELETE,
                    ("Delete channel " + name).c_str());
    return true;
}

void VTChannelsListCtrl::OnContextMenu(POINT screen) {
    CMenu menu;
    if (!BuildContextMenu(menu))
        return;
    // TPM_RETURNCMD makes the call answer the chosen id instead of sending a command, so it is
    // passed to OnCommand by hand. 0 means that the menu was closed without a choice.
    const auto command = UINT(menu.TrackPopupMenu(kTpmRightAlign | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                                  int(screen.x), int(screen.y), list_));
    if (command != 0)
        OnCommand(command);
    if (list_ != nullptr && list_->view() != nullptr)
        list_->view()->viewport()->update();
}

// True says that the id belongs to this list, even if there was nothing to do; without an FFT view
// no id does.
bool VTChannelsListCtrl::OnCommand(UINT id) {
    if (fftView_ == nullptr)
        return false;
    switch (id) {
    case ID_VIEW_ALL_CHANNELS:
        // Only hidden rows are touched, so traces already shown get no second ShowTrace.
        for (int row = 0; row < GetItemCount(); ++row)
            if (StateImage(row) == 1) {
                SetState(row, 2);
                if (CAxTrace* trace = FftTraceAt(row))
                    fftView_->ShowTrace(trace);
            }
        return true;
    case ID_FFT_CHANNEL_TOGGLE:
        if (FirstSelected() >= 0)
            ToggleItem(FirstSelected());
        return true;
    case ID_FFT_CHANNEL_DELETE: {
        CAxTrace* trace = FftTraceAt(FirstSelected());
        if (trace == nullptr)
            return true;
        const std::string question =
            "Remove channel " + trace->GetChannelName() + " from FFT view ?";
        // The row is not removed here: if the view's traces change, the next paint notices the
        // difference and queues a refill.
        if (AfxMessageBox(question.c_str(), MB_ICONWARNING | MB_YESNO) != IDNO)
            fftView_->NotifyTraceChanged(trace);
        return true;
    }
    default:
        return false;
    }
}

} // namespace velotrace::dialogs
