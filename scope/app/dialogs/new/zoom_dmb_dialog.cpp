/*
 * Lets the user choose a window of sample numbers in the deep memory record and opens or updates a
 * zoom display for the checked channels. The selected zoom item holds the window in seconds; the
 * dialog turns it into sample numbers, keeps those in the edits, and writes every accepted change
 * back so that the decimated display can draw it. Spins, typed text and OK all go through the same
 * three step methods, which hold the limits. On OK each checked channel gets its zoom condition on
 * the card before its trace is shown. Cancel puts the item back only when an existing zoom was
 * being modified.
 */
#include "scope/app/dialogs/new/zoom_dmb_dialog.h"

#include "platform/ui/core/docview.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/system_links.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/view_links.h"

#include <QEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardItemModel>
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

using CT = ControlTemplate;

constexpr const char* kTooMany = "\"Too many zooms are already open!\nClose one of the zoom "
                                 "displays and try again.\"";
constexpr const char* kNoChannel = "Select a channel to zoom or cancel !";
constexpr const char* kNoData = "Cannot create channel.\nSystem has run out of virtual memory or "
                                "an empty channel was defined.";
constexpr const char* kNotLoaded = "Cannot load channel.";
// Halfway between 1 and 32767, which leaves 16383 steps either way before the box must be centred
// again.
constexpr int kSpinMiddle = 16384;
// Counted per system, and tested only when OK would open another display; changing an existing
// zoom is not held to it.
constexpr int kMaxZoomDisplays = 4;

// The static initializer runs once, so the template is registered on the first call and later
// calls only return the module.
HINSTANCE zoomDialogModule() {
    static const HINSTANCE module = [] {
        auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
        r.addDialog(
            IDD_VT_ZOOM_DMB,
            DialogTemplate{"Zoom Deep Memory Channels",
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                           {CT::label(IDC_ZOOM_CHANNELS_LABEL, "DMB channels to be zoomed:"),
                            CT::listView(IDC_ZOOM_CHANNELS, LVS_REPORT),
                            CT::label(0xFFFF, "First sample"),
                            CT::edit(IDC_ZOOM_FIRST),
                            CT::upDown(IDC_ZOOM_FIRST_SPIN),
                            CT::label(0xFFFF, "Last sample"),
                            CT::edit(IDC_ZOOM_LAST),
                            CT::upDown(IDC_ZOOM_LAST_SPIN),
                            CT::label(0xFFFF, "Virtual trigger position"),
                            CT::edit(IDC_ZOOM_TRIGGER),
                            CT::upDown(IDC_ZOOM_TRIGGER_SPIN),
                            CT::label(0xFFFF, "Number of samples selected"),
                            CT::edit(IDC_ZOOM_COUNT, ES_READONLY),
                            CT::groupBox(0xFFFF, "First sample"),
                            CT::label(0xFFFF, "MIN"),
                            CT::edit(IDC_ZOOM_FIRST_MIN, ES_READONLY),
                            CT::label(0xFFFF, "MAX"),
                            CT::edit(IDC_ZOOM_FIRST_MAX, ES_READONLY),
                            CT::groupBox(0xFFFF, "Last sample"),
                            CT::label(0xFFFF, "MIN"),
                            CT::edit(IDC_ZOOM_LAST_MIN, ES_READONLY),
                            CT::label(0xFFFF, "MAX"),
                            CT::edit(IDC_ZOOM_LAST_MAX, ES_READONLY),
                            CT::groupBox(0xFFFF, "Trigger"),
                            CT::label(0xFFFF, "MIN"),
                            CT::edit(IDC_ZOOM_TRIGGER_MIN, ES_READONLY),
                            CT::label(0xFFFF, "MAX"),
                            CT::edit(IDC_ZOOM_TRIGGER_MAX, ES_READONLY),
                            CT::groupBox(0xFFFF, "Number of samples"),
                            CT::label(0xFFFF, "MIN"),
                            CT::edit(IDC_ZOOM_COUNT_MIN, ES_READONLY),
                            CT::label(0xFFFF, "MAX"),
                            CT::edit(IDC_ZOOM_COUNT_MAX, ES_READONLY),
                            CT::pushButton(IDOK, "OK", true),
                            CT::pushButton(IDCANCEL, "Cancel")},
                           360,
                           420});
        return ZARN_THIS_MODULE();
    }();
    return module;
}

std::string format64(int64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, v);
    return text;
}

void message(const char* text) {
    zarn::ui::messageBox(nullptr, text, "Velotrace", MB_OK | MB_ICONEXCLAMATION);
}

// A bound that wins over the upper one when the two cross.
int64_t bounded(int64_t value, int64_t lower, int64_t upper) {
    // std::clamp would not do here, as it is undefined when the bounds cross. bounded(5, 10, 3)
    // takes min(5, 3) = 3 and then max(10, 3) = 10.
    return std::max(lower, std::min(value, upper));
}

// Toward zero, except that a time a sample number made comes back as that number, where the
// product in floating point lies a hair below it.
int64_t toSample(double seconds, double periodNs) {
    // With a period of 4 ns, 0.00001 s is sample 2500. A quotient of 2499.9999999 also gives 2500,
    // while 2500.7 gives 2500 and -2500.7 gives -2500. The period must not be zero.
    const double s = seconds * 1e9 / periodNs;
    const double nearest = std::round(s);
    return static_cast<int64_t>(std::abs(s - nearest) < 1e-6 ? nearest : std::trunc(s));
}

// Tells the decimated display when a zoom display goes, so that no zoom item keeps a display
// that is no more. A display's window is unregistered before its widget hides and long before
// the widget is deleted: a hide with the window gone is the display's end (the widget's end,
// when it was never shown). Both displays are reached through their window handles only, so
// that one that went first is never called.
class ZoomDisplayWatch : public QObject {
public:
    // The watched widget is the QObject parent, so the watch is deleted with it and nobody else
    // has to own it.
    ZoomDisplayWatch(QWidget* shown, VTDisplay* zoomDisplay, HWND decimated)
        : QObject(shown), zoomDisplay_(zoomDisplay), zoomWindow_(zoomDisplay->m_hWnd),
          decimated_(decimated) {
        shown->installEventFilter(this);
    }
    // Covers a widget that goes without a hide event; after a reported hide, done_ makes this call
    // do nothing.
    ~ZoomDisplayWatch() override { closed(); }
    bool eventFilter(QObject*, QEvent* event) override {
        // A hide while the handle still finds its window is an ordinary one, and the display lives
        // on.
        if (event->type() == QEvent::Hide && CWnd::FromHandle(zoomWindow_) == nullptr)
            closed();
        // False lets the event go on to the widget; the watch only listens.
        return false;
    }

private:
    void closed() {
        // The hide and the destructor can both get here, but the decimated display must hear of
        // the end once.
        if (std::exchange(done_, true))
            return;
        // The handle is looked up at this moment. If the decimated display is gone the cast gives
        // null and nothing is called.
        if (auto* display = dynamic_cast<VTDecDisplay*>(CWnd::FromHandle(decimated_)))
            display->OnZoomDisplayClosed(zoomDisplay_);
    }
    VTDisplay* zoomDisplay_; // compared only: it may be gone
    HWND zoomWindow_, decimated_;
    bool done_ = false;
};

} // namespace

VTDialogZoomDMBChannels::VTDialogZoomDMBChannels(VTDecDisplay* display)
    : CDialog(IDD_VT_ZOOM_DMB, display), display_(display) {
    setResourceModule(zoomDialogModule());
}

// The connected lambdas hold this. They are cut before the members go, so an edit that finishes
// while the base class tears down cannot call CheckEdits on a half-destroyed dialog.
VTDialogZoomDMBChannels::~VTDialogZoomDMBChannels() {
    for (const QMetaObject::Connection& c : focusLoss_)
        QObject::disconnect(c);
}

// The order matters: closing takes the focus from an edit, which would run CheckEdits and write
// the window into the zoom item again, even after OnCancel restored it. The flag and the cut
// connections stop that before EndDialog runs.
void VTDialogZoomDMBChannels::finish(int result) {
    finished_ = true;
    for (const QMetaObject::Connection& c : focusLoss_)
        QObject::disconnect(c);
    focusLoss_.clear();
    EndDialog(result);
}

VTSystem* VTDialogZoomDMBChannels::system() const {
    return display_ != nullptr ? dynamic_cast<VTSystem*>(display_->GetDocument()) : nullptr;
}

// Null without a display, a system document or a card. zoomChannel dereferences the result
// unchecked, so OnOK has to test it first.
IDirectVelotraceControl* VTDialogZoomDMBChannels::control() const {
    VTSystem* s = system();
    return s != nullptr && s->Card() != nullptr ? &s->Card()->Control().Direct() : nullptr;
}

// The steps build on each other: the sample period must be known before the item's seconds become
// sample numbers, modifying_ must be set before the list is filled, and the edits must hold values
// before CheckEdits reads them.
BOOL VTDialogZoomDMBChannels::OnInitDialog() {
    CDialog::OnInitDialog();
    // The index is shared with spinPositions_ and with OnNotify: 0 is the first sample, 1 the
    // last, 2 the trigger.
    const std::array<UINT, 3> spins{IDC_ZOOM_FIRST_SPIN, IDC_ZOOM_LAST_SPIN, IDC_ZOOM_TRIGGER_SPIN};
    for (size_t i = 0; i < spins.size(); ++i)
        if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(int(spins[i])))) {
            spin->SetRange32(1, 32767);
            spin->SetPos32(kSpinMiddle);
            // Must equal the position just set, or the first arrow click would count the
            // difference as steps.
            spinPositions_[i] = kSpinMiddle;
            // Only its arrows matter: the position it counts is no sample number.
            if (QSpinBox* box = spin->spin()) {
                box->setFixedWidth(box->sizeHint().height() + 8);
                box->setStyleSheet("QSpinBox { color: transparent; }");
            }
        }
    if (auto* list = dynamic_cast<CListCtrl*>(GetDlgItem(int(IDC_ZOOM_CHANNELS)))) {
        list->InsertColumn(0, "Channel", LVCFMT_LEFT, 70);
        list->InsertColumn(1, "Type", LVCFMT_CENTER, 70);
        list->InsertColumn(2, "Source", LVCFMT_LEFT, 180);
    }
    // editingFinished comes on Return and on loss of focus, so a number is not corrected while it
    // is still being typed. The connections are kept because finish and the destructor must cut
    // them.
    for (UINT id : {IDC_ZOOM_FIRST, IDC_ZOOM_LAST, IDC_ZOOM_TRIGGER})
        if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(int(id))))
            focusLoss_.push_back(QObject::connect(edit->edit(), &QLineEdit::editingFinished,
                                                  edit->edit(), [this] { CheckEdits(); }));
    toolTips_.Create(this);
    if (QWidget* self = widget()) {
        auto* help = new QShortcut(QKeySequence(Qt::Key_F1), self);
        QObject::connect(help, &QShortcut::activated, self,
                         [] { VTShowNewDialogHelp(15, 0x20000 + IDD_VT_ZOOM_DMB); });
    }

    // Used only when no card control is there; otherwise the transfer limit of the card replaces
    // it.
    maxLength_ = VTGetAppSettings().BufferSize / 4;
    if (IDirectVelotraceControl* c = control()) {
        maxLength_ = c->GetMaxTransferSamples();
        recordStart_ = c->GetRecordStart();
        recordLength_ = c->GetRecordLength();
        // toSample divides by the period, so a zero or negative one is not taken over.
        if (c->GetSamplePeriod() > 0)
            periodNs_ = c->GetSamplePeriod();
    }
    // Stays -1 without a display, and then storeWindow and OnOK leave the zoom items alone.
    item_ = display_ != nullptr ? display_->GetSelected() : -1;
    const VTZoomItem* item = display_ != nullptr ? display_->GetSelectedZoomItem() : nullptr;
    // An item whose zoom display is open is being modified; any other one is a new zoom. The copy
    // taken here is what OnCancel restores, since the item itself changes during editing.
    modifying_ = item != nullptr && item->zoomDisplay != nullptr;
    if (modifying_)
        saved_ = *item;
    SetDlgItemText(IDC_ZOOM_CHANNELS_LABEL,
                   modifying_ ? "Zoom channels to be modified:" : "DMB channels to be zoomed:");
    fillList();

    // Sample numbers count from the trigger side of the record start: they run from -p to l - p -
    // 1. With p = 1000 and l = 10000 that is -1000 to 8999.
    const int64_t n = kMinimumLength, p = recordStart_, l = recordLength_;
    if (item != nullptr) {
        first_ = toSample(item->start, periodNs_);
        last_ = toSample(item->end, periodNs_);
        trigger_ = toSample(item->trigger, periodNs_);
    }
    // A rough fit that leaves room for the minimum length on the far side of each edge. The
    // maximum length and the trigger are dealt with by CheckEdits below.
    first_ = bounded(first_, -p, (l - p - 1) - n);
    last_ = bounded(last_, -p + n, l - p - 1);
    show(IDC_ZOOM_FIRST, first_);
    show(IDC_ZOOM_LAST, last_);
    show(IDC_ZOOM_TRIGGER, trigger_);
    show(IDC_ZOOM_COUNT_MIN, n);
    show(IDC_ZOOM_COUNT_MAX, maxLength_);
    // Reads the edits back, so it has to follow the calls that fill them.
    CheckEdits();
    return TRUE;
}

// A new zoom lists the channels of the decimated display, a modification those of the zoom display
// itself. item is used only when modifying_ is set, which implies that it is not null.
void VTDialogZoomDMBChannels::fillList() {
    auto* list = dynamic_cast<CListCtrl*>(GetDlgItem(int(IDC_ZOOM_CHANNELS)));
    if (list == nullptr || display_ == nullptr)
        return;
    const VTZoomItem* item = display_->GetSelectedZoomItem();
    VTDisplay* source = modifying_ ? item->zoomDisplay : display_;
    for (const std::unique_ptr<VTTrace>& trace : source->Traces()) {
        VTChannel* channel = trace->Channel();
        if (channel == nullptr ||
            (channel->Type != kChannelHardware && channel->Type != kChannelZoom))
            continue;
        const int row = list->InsertItem(list->GetItemCount(), channel->GetName().c_str());
        list->SetItemText(row, 1, channel->Type == kChannelZoom ? "Zoom" : "Hardware");
        list->SetItemText(row, 2, channel->FormatDescription(false).c_str());
        // The row keeps a bare pointer that OnOK casts back; the list does not own the channel.
        list->SetItemData(row, reinterpret_cast<uintptr_t>(channel));
        if (QStandardItem* cell = list->model()->item(row, 0)) {
            cell->setCheckable(true);
            cell->setCheckState(trace->IsVisible() ? Qt::Checked : Qt::Unchecked);
        }
    }
    // The marks then stay as filled in, so OK moves exactly the channels whose traces are visible
    // in the zoom display.
    if (modifying_)
        list->EnableWindow(FALSE);
}

// Reads the leading integer and ignores what follows it: "  12x" gives 12. Empty text, "abc", "+5"
// and a number too large for 64 bits give the fallback. from_chars does not skip blanks itself,
// hence the loop.
int64_t VTDialogZoomDMBChannels::editValue(UINT id, int64_t fallback) const {
    const std::string text = const_cast<VTDialogZoomDMBChannels*>(this)->GetDlgItemText(int(id));
    int64_t value = 0;
    const char* begin = text.data();
    while (begin < text.data() + text.size() && *begin == ' ')
        ++begin;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    return error == std::errc() && end != begin ? value : fallback;
}

void VTDialogZoomDMBChannels::show(UINT id, int64_t value) {
    SetDlgItemText(int(id), format64(value).c_str());
}

// A step must start from what stands in the edits, which may have been typed since the last step.
void VTDialogZoomDMBChannels::readEdits() {
    first_ = First();
    last_ = Last();
    trigger_ = Trigger();
}

// Moves by 100 samples per step; a delta of 0 only applies the limits. The lower limit keeps the
// window within the maximum length: with a last sample of 5000 and a maximum of 2000 it is 5000 -
// 2000 + 1 = 3001, and 3001 to 5000 is 2000 samples.
void VTDialogZoomDMBChannels::StepFirst(int delta) {
    readEdits();
    const int64_t lower = std::max(-recordStart_, last_ - maxLength_ + 1);
    first_ = bounded(first_ + 100 * int64_t(delta), lower, last_ - kMinimumLength + 1);
    show(IDC_ZOOM_FIRST, first_);
    updateLimits();
    storeWindow();
}

void VTDialogZoomDMBChannels::StepLast(int delta) {
    readEdits();
    // The nearer of record end and maximum length counts. With the record ending at 8999, a first
    // sample of 8000 and a maximum of 2000, the limit is min(8999, 9999) = 8999.
    const int64_t upper = std::min(recordLength_ - recordStart_ - 1, first_ + maxLength_ - 1);
    last_ = bounded(last_ + 100 * int64_t(delta), first_ + kMinimumLength - 1, upper);
    show(IDC_ZOOM_LAST, last_);
    updateLimits();
    storeWindow();
}

// Moves by 10 samples per step, between the window's edges. Moving an edge does not move the
// trigger along; the next CheckEdits pulls it back inside.
void VTDialogZoomDMBChannels::StepTrigger(int delta) {
    readEdits();
    trigger_ = bounded(trigger_ + 10 * int64_t(delta), first_, last_);
    show(IDC_ZOOM_TRIGGER, trigger_);
    updateLimits();
    storeWindow();
}

// The last sample is fitted first, so it gives way to the typed first sample: 0 to 9000 with a
// maximum of 2000 becomes 0 to 1999. The trigger comes last because its limits are the two fitted
// edges. Each step writes its edit, from which the next one reads.
void VTDialogZoomDMBChannels::CheckEdits() {
    if (finished_)
        return;
    StepLast(0);
    StepFirst(0);
    StepTrigger(0);
}

// The limits shown are the ones the spins enforce; each tells its formula in its tooltip.
void VTDialogZoomDMBChannels::updateLimits() {
    // The formulas below repeat those of StepFirst and StepLast, so a change to one has to be made
    // in both places.
    const int64_t n = kMinimumLength, m = maxLength_, p = recordStart_, l = recordLength_;
    const int64_t f = first_, la = last_;
    char tip[255];
    std::snprintf(tip, sizeof tip,
                  "Maximum between %" PRId64 " and %" PRId64 " [%" PRId64 " - %" PRId64 " + 1]", -p,
                  la - m + 1, la, m);
    tips_[0] = tip;
    std::snprintf(tip, sizeof tip, "%" PRId64 " - (%" PRId64 " - 1)", la, n);
    tips_[1] = tip;
    std::snprintf(tip, sizeof tip, "%" PRId64 " + %" PRId64 " - 1;", f, n);
    tips_[2] = tip;
    std::snprintf(tip, sizeof tip,
                  "Minimum between %" PRId64 " and %" PRId64 " [%" PRId64 " + %" PRId64 " - 1]",
                  l - p - 1, f + m - 1, f, m);
    tips_[3] = tip;
    show(IDC_ZOOM_FIRST_MIN, std::max(-p, la - m + 1));
    show(IDC_ZOOM_FIRST_MAX, la - (n - 1));
    show(IDC_ZOOM_LAST_MIN, f + n - 1);
    show(IDC_ZOOM_LAST_MAX, std::min(l - p - 1, f + m - 1));
    show(IDC_ZOOM_TRIGGER_MIN, f);
    show(IDC_ZOOM_TRIGGER_MAX, la);
    // Both edges belong to the window, hence the + 1.
    show(IDC_ZOOM_COUNT, la - f + 1);
    // In the order of tips_, so that limit i gets text i. The texts are handed over after each
    // update because assigning a string may move its buffer.
    const std::array<UINT, 4> limits{IDC_ZOOM_FIRST_MIN, IDC_ZOOM_FIRST_MAX, IDC_ZOOM_LAST_MIN,
                                     IDC_ZOOM_LAST_MAX};
    for (size_t i = 0; i < limits.size(); ++i)
        if (CWnd* edit = GetDlgItem(int(limits[i])))
            toolTips_.AddTool(edit, tips_[i].c_str());
}

// The display marks the window while it is edited.
void VTDialogZoomDMBChannels::storeWindow() {
    // Without a selected item there is nowhere to store the window; the edits still work.
    if (display_ == nullptr || item_ < 0 || item_ >= IDirectVelotraceControl::kZoomCount)
        return;
    VTZoomItem& item = display_->ZoomItemAtIndex(item_);
    // The inverse of toSample: sample 2500 at 4 ns is stored as 0.00001 s and reads back as 2500.
    const double toSeconds = periodNs_ * 1e-9;
    item.start = double(first_) * toSeconds;
    item.end = double(last_) * toSeconds;
    item.trigger = double(trigger_) * toSeconds;
    if (display_->m_hWnd != nullptr)
        display_->Invalidate(FALSE);
}

BOOL VTDialogZoomDMBChannels::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->code == UDN_DELTAPOS) {
        const std::array<UINT, 3> spins{IDC_ZOOM_FIRST_SPIN, IDC_ZOOM_LAST_SPIN,
                                        IDC_ZOOM_TRIGGER_SPIN};
        for (size_t i = 0; i < spins.size(); ++i) {
            auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(int(spins[i])));
            if (spin == nullptr || header->idFrom != spins[i])
                continue;
            // The step is how far the box moved since it was last seen; at an end of its
            // range it goes back to the middle, so both arrows keep moving it.
            const int position = spin->GetPos32();
            // Going from 16384 to 16387 is a delta of 3, which moves the first or last sample by
            // 300 and the trigger by 30. It is taken before the box is centred, so the step that
            // reaches an end still counts.
            const int delta = position - spinPositions_[i];
            spinPositions_[i] = position;
            if (position <= 1 || position >= 32767) {
                spin->SetPos32(kSpinMiddle);
                spinPositions_[i] = kSpinMiddle;
            }
            if (i == 0)
                StepFirst(delta);
            else if (i == 1)
                StepLast(delta);
            else
                StepTrigger(delta);
            if (result != nullptr)
                *result = 0;
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

// Looks only at the views of this dialog's system, so other systems' zoom displays do not count.
int VTDialogZoomDMBChannels::zoomDisplayCount() const {
    int count = 0;
    if (VTSystem* s = system())
        for (CView* v : s->views())
            if (auto* d = dynamic_cast<VTDisplay*>(v); d != nullptr && d->IsZoomDisplay())
                ++count;
    return count;
}

VTDisplay* VTDialogZoomDMBChannels::openZoomDisplay() {
    VTSystem* s = system();
    VTAppLink* app = VTGetSystemLinks().App;
    CDocTemplate* displays = app != nullptr ? app->DisplayTemplate() : nullptr;
    if (s == nullptr || displays == nullptr)
        return nullptr;
    // Creating a frame returns the frame and not its view, so the new display is found as the one
    // view that was not in the list before.
    const std::vector<CView*> before = s->views();
    CFrameWnd* frame = displays->CreateNewFrame(s, nullptr);
    if (frame == nullptr)
        return nullptr;
    displays->InitialUpdateFrame(frame, s);
    for (CView* v : s->views())
        if (std::find(before.begin(), before.end(), v) == before.end())
            if (auto* d = dynamic_cast<VTDisplay*>(v)) {
                // From here on zoomDisplayCount includes it.
                d->SetZoomDisplay(true);
                return d;
            }
    // The template made no display: nothing of it stays.
    frame->SendMessage(WM_CLOSE);
    return nullptr;
}

void VTDialogZoomDMBChannels::tooManyZooms() {
    message(kTooMany);
}

// False means that the card refused the window, and OnOK then stops. A channel that cannot be
// created or loaded only shows a message and returns true, so the others still get their turn.
// done is set once a channel has been zoomed and is never cleared here.
bool VTDialogZoomDMBChannels::zoomChannel(VTChannel* channel, int32_t slot, VTDisplay* zoomDisplay,
                                          bool& done) {
    IDirectVelotraceControl& c = *control();
    VTSystem& s = *system();
    VTZoomCondition window;
    window.FirstRecord = 1;
    window.RecordCount = 1;
    window.Start = first_;
    // Inclusive of both edges: 3001 to 5000 is a length of 2000.
    window.Length = last_ - first_ + 1;
    window.TriggerPosition = trigger_;
    if (channel->IsZoom()) {
        // A zoom keeps its records; only its samples move.
        VTZoomCondition moved;
        // The current condition is read first so that its record fields survive; only start,
        // length and trigger are replaced.
        c.GetZoomCondition(channel->ZoomNumber(), moved);
        moved.Start = window.Start;
        moved.Length = window.Length;
        moved.TriggerPosition = window.TriggerPosition;
        c.SetZoomCondition(channel->ZoomNumber(), moved);
        channel->RequestRefresh();
        done = true;
        return true;
    }
    const int32_t input = channel->CardChannel();
    // The input is added to the slot before the slot gets its window. The slot is the index of the
    // zoom item, so all checked channels share it.
    c.AddZoomBuffer(slot, uint32_t(input));
    if (!c.SetZoomCondition(slot, window)) {
        tooManyZooms();
        return false;
    }
    // A zoom channel of that input and slot that is still there takes the new window.
    if (VTChannel* existing = s.FindZoomChannel(input, slot)) {
        existing->RequestRefresh();
        zoomDisplay->AddTrace(existing, true);
        if (VTTrace* trace = zoomDisplay->FindTrace(existing))
            zoomDisplay->ShowTrace(trace);
        done = true;
        return true;
    }
    // Owned here until the system accepts it, so the returns and failures below delete it.
    auto zoom = std::make_unique<VTChannel>(s.Card(), input, slot);
    if (!zoom->HasData()) {
        message(kNoData);
        return true;
    }
    // Only an accepted channel is released; when AddChannel refuses, the pointer still owns it and
    // frees it at the end of the function.
    if (zoom->GetRecordCount() > 0 && s.AddChannel(zoom.get(), zoomDisplay)) {
        VTChannel* added = zoom.release();
        if (VTTrace* trace = zoomDisplay->FindTrace(added))
            zoomDisplay->ShowTrace(trace);
        done = true;
    } else {
        message(kNotLoaded);
    }
    return true;
}

// A plain return keeps the dialog open so that the user can correct the choice; only the finish at
// the end closes it.
void VTDialogZoomDMBChannels::OnOK() {
    VTSystem* s = system();
    if (s == nullptr || control() == nullptr || item_ < 0 ||
        item_ >= IDirectVelotraceControl::kZoomCount)
        return;
    // Typed values count as the spins would take them.
    CheckEdits();
    std::vector<VTChannel*> checked;
    if (auto* list = dynamic_cast<CListCtrl*>(GetDlgItem(int(IDC_ZOOM_CHANNELS)))) {
        const std::vector<bool> marks = list->rowChecks();
        for (size_t row = 0; row < marks.size(); ++row)
            if (marks[row])
                checked.push_back(reinterpret_cast<VTChannel*>(list->GetItemData(int(row))));
    }
    if (checked.empty()) {
        message(kNoChannel);
        return;
    }
    VTZoomItem& item = display_->ZoomItemAtIndex(item_);
    VTDisplay* zoomDisplay = item.zoomDisplay;
    // Remembers who made the display: on failure only one opened here is closed, while an existing
    // one keeps its contents.
    const bool opened = zoomDisplay == nullptr;
    if (opened) {
        if (zoomDisplayCount() >= kMaxZoomDisplays) {
            tooManyZooms();
            return;
        }
        zoomDisplay = openZoomDisplay();
        if (zoomDisplay == nullptr)
            return;
    }
    bool done = false;
    for (VTChannel* channel : checked)
        if (!zoomChannel(channel, item_, zoomDisplay, done)) {
            // The display opened for this zoom does not stay open and empty.
            if (opened)
                zoomDisplay->CloseFrame();
            // The item does not point to the new display yet, so closing it leaves no stale
            // pointer behind.
            return;
        }
    VTViewLinks& links = VTGetViewLinks();
    if (done) {
        // Set only after the loop has gone through every channel. From then on the watch has to
        // report the display's end; a display that was already open got its watch when it was
        // opened.
        item.zoomDisplay = zoomDisplay;
        if (opened)
            watchClose(zoomDisplay);
        zoomDisplay->OnArrangeChannels();
        links.displaysBar->UpdateChannelList(zoomDisplay);
        if (CFrameWnd* frame = zoomDisplay->GetParentFrame())
            frame->ShowWindow(SW_SHOW);
    } else if (opened) {
        zoomDisplay->CloseFrame();
        // Opening the new display may have changed the active view, so the main frame and the
        // channel bar are turned back to the decimated display.
        links.mainFrame->ViewActivated(display_);
        links.channelsBar->ShowView(display_);
    }
    finish(IDOK);
}

// The watch gets the window handle of the decimated display instead of its pointer, since that
// display may close first.
void VTDialogZoomDMBChannels::watchClose(VTDisplay* zoomDisplay) {
    if (QWidget* shown = zoomDisplay->widget())
        new ZoomDisplayWatch(shown, zoomDisplay, display_->m_hWnd);
}

// storeWindow has been writing the edits into the item all along, so the whole saved item is put
// back, including its zoom display.
void VTDialogZoomDMBChannels::OnCancel() {
    if (modifying_ && display_ != nullptr && item_ >= 0 &&
        item_ < IDirectVelotraceControl::kZoomCount)
        display_->ZoomItemAtIndex(item_) = saved_;
    finish(IDCANCEL);
}

// The hook's second argument is ignored. The dialog lives on the stack for the modal run, and the
// caller gets the result passed to finish.
void VTInstallDeepZoomDialog() {
    VTSetZoomDialogHook([](VTDecDisplay& display, int) {
        VTDialogZoomDMBChannels dialog(&display);
        return int(dialog.DoModal());
    });
}
