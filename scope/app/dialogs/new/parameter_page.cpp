/*
 * Shows and edits the measurement settings of one trace on one display: which parameters are
 * ticked, the three reference levels and the method that calculates them. OnParameterSource stores
 * the buffer and display cookie, and the other methods fetch the range and its parameters afresh
 * through range() and parameters(), so no row or level is cached here. Edits are written straight
 * to those objects. Single row ticks also go into undo_, which OnCancel plays back. With no
 * buffer, the controls give way to two notices.
 */
#include "scope/app/dialogs/new/parameter_page.h"

#include "platform/com/variant.h"
#include "platform/ui/core/controls.h"
#include "scope/app/dialogs/new/new_dialog_ids.h"
#include "scope/app/dialogs/new/new_dialog_resources.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/model/system_links.h"
#include "scope/stdzarn/measure_interfaces.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Every control but the notices.
constexpr UINT kControls[] = {IDC_PAR_LIST,       IDC_PAR_SELECT_ALL,   IDC_PAR_DESELECT_ALL,
                              IDC_PAR_HIGH,       IDC_PAR_MIDDLE,       IDC_PAR_LOW,
                              IDC_PAR_METHOD,     IDC_PAR_REFERENCES,   IDC_PAR_METHOD_LABEL,
                              IDC_PAR_HIGH_LABEL, IDC_PAR_MIDDLE_LABEL, IDC_PAR_LOW_LABEL};

// The low reference is the fallback for an id that is neither high nor middle, so pass only the
// three level edits. defaultLevel() follows the same pattern.
enumRefType referenceOf(UINT edit) {
    return edit == IDC_PAR_HIGH     ? rtHighReference
           : edit == IDC_PAR_MIDDLE ? rtMiddleReference
                                    : rtLowReference;
}

// Percentages shown when the range gives no stored reference: 90 for high, 50 for middle and 10
// for low.
int defaultLevel(UINT edit) {
    return edit == IDC_PAR_HIGH ? 90 : edit == IDC_PAR_MIDDLE ? 50 : 10;
}

// A missing control, or one whose widget is not a QLabel, is left alone. The colour goes in as a
// style sheet, so QColor(128, 0, 0) becomes "color: #800000".
void styleNotice(CWnd* w, QColor colour, int points, bool bold) {
    auto* label = w != nullptr ? qobject_cast<QLabel*>(w->widget()) : nullptr;
    if (label == nullptr)
        return;
    QFont f = label->font();
    f.setPointSize(points);
    f.setBold(bold);
    label->setFont(f);
    label->setStyleSheet(QString("color: %1").arg(colour.name()));
}

} // namespace

VTDialogNewParameter1::VTDialogNewParameter1(CWnd* host)
    : CDialog(IDD_VT_NEW_PARAMETER1, host), host_(host) {
    setResourceModule(VTNewDialogModule());
}

// Defined here because the header only forward-declares IZarnParameter, and destroying undo_
// releases pointers to it, which needs the full type.
VTDialogNewParameter1::~VTDialogNewParameter1() = default;

BOOL VTDialogNewParameter1::OnInitDialog() {
    CDialog::OnInitDialog();
    styleNotice(GetDlgItem(IDC_PAR_NO_DATA), QColor(128, 0, 0), 18, true);
    styleNotice(GetDlgItem(IDC_PAR_SELECT_HINT), QColor(0, 0, 128), 16, false);
    for (UINT id : {IDC_PAR_GROUP, IDC_PAR_GROUP_LABEL})
        if (CWnd* w = GetDlgItem(int(id)))
            w->ShowWindow(SW_HIDE);
    if (auto* method = VTDialogItem<CComboBox>(*this, IDC_PAR_METHOD)) {
        // The order of these strings is part of the logic: OnCommand casts the selected index to
        // CalculateRefMethod, and showLevels casts the enum back to an index.
        method->AddString("MinMax");
        method->AddString("Histogram");
    }
    if (auto* group = VTDialogItem<CComboBox>(*this, IDC_PAR_GROUP))
        for (const char* g : {"Basic", "Special", "Peak/Through"})
            group->AddString(g);
    // itemChanged also fires for changes made by code, so filling_ keeps a rebuild of the list
    // from being taken for the user's ticks.
    if (auto* list = VTDialogItem<CListBox>(*this, IDC_PAR_LIST))
        QObject::connect(list->list(), &QListWidget::itemChanged, list->list(),
                         [this, list](QListWidgetItem* item) {
                             if (!filling_)
                                 onRowCheck(list->list()->row(item),
                                            item->checkState() == Qt::Checked);
                         });
    // editingFinished comes on Return or loss of focus, not on each key, so a half-typed level is
    // never written.
    for (UINT id : {IDC_PAR_HIGH, IDC_PAR_MIDDLE, IDC_PAR_LOW})
        if (auto* edit = VTDialogItem<CEdit>(*this, id))
            QObject::connect(edit->edit(), &QLineEdit::editingFinished, edit->edit(),
                             [this, id] { OnLevelKillFocus(id); });
    // The host may have chosen a source before the window existed. Replaying the stored pair now
    // fills the controls, or shows the notices if there is no buffer.
    OnParameterSource(buffer_.get(), display_);
    return TRUE;
}

// The notices and kControls are never shown together: turning one set on hides the other.
void VTDialogNewParameter1::showNotices(bool on) {
    for (UINT id : {IDC_PAR_NO_DATA, IDC_PAR_SELECT_HINT})
        if (CWnd* w = GetDlgItem(int(id)))
            w->ShowWindow(on ? SW_SHOW : SW_HIDE);
    for (UINT id : kControls)
        if (CWnd* w = GetDlgItem(int(id)))
            w->ShowWindow(on ? SW_HIDE : SW_SHOW);
}

bool VTDialogNewParameter1::ShowsNotices() const {
    CWnd* notice = GetDlgItem(IDC_PAR_NO_DATA);
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the parent window is not yet on screen.
    return notice != nullptr && notice->widget() != nullptr && !notice->widget()->isHidden();
}

void VTDialogNewParameter1::OnParameterSource(IZarnBuffer* buffer, int32_t display) {
    buffer_ = zarn::com::ComPtr<IZarnBuffer>(buffer);
    display_ = display;
    // Before the window is created only the source is remembered; OnInitDialog calls again to
    // display it.
    if (m_hWnd == nullptr)
        return;
    if (buffer == nullptr) {
        if (auto* list = VTDialogItem<CListBox>(*this, IDC_PAR_LIST))
            list->ResetContent();
        showNotices(true);
        return;
    }
    showNotices(false);
    fillList();
    showLevels();
}

zarn::com::ComPtr<IRange> VTDialogNewParameter1::range() const {
    zarn::com::ComPtr<IRange> r;
    if (buffer_ && FAILED(buffer_->get_Range(display_, r.out())))
        r = {};
    return r;
}

// Null when there is no buffer or when either the range or its parameters cannot be fetched, so
// callers test the result before use.
zarn::com::ComPtr<IZarnParameters> VTDialogNewParameter1::parameters() const {
    zarn::com::ComPtr<IZarnParameters> p;
    zarn::com::ComPtr<IRange> r = range();
    if (r && FAILED(r->get_Parameters(p.out())))
        p = {};
    return p;
}

void VTDialogNewParameter1::fillList() {
    auto* list = VTDialogItem<CListBox>(*this, IDC_PAR_LIST);
    if (list == nullptr)
        return;
    filling_ = true;
    list->ResetContent();
    LONG count = 0;
    zarn::com::ComPtr<IZarnParameters> all = parameters();
    if (all && SUCCEEDED(all->get_Count(&count)))
        for (LONG i = 1; i <= count; ++i) {
            // The collection counts from 1, while list rows count from 0; onRowCheck adds the 1
            // back.
            zarn::com::ComPtr<IZarnParameter> p;
            if (FAILED(all->get_Item(zarn::com::Variant::i4(i), p.out())) || !p)
                continue;
            BSTR name = nullptr;
            p->get_Name(&name);
            LONG checked = 0;
            p->get_Checked(&checked);
            auto* row = new QListWidgetItem(QString::fromStdString(zarn::com::toUtf8(name)));
            // get_Name hands over a string that the caller must free, and toUtf8 has already
            // copied its text into the row.
            SysFreeString(name);
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
            list->list()->addItem(row);
        }
    filling_ = false;
}

int VTDialogNewParameter1::storedLevel(UINT edit) const {
    zarn::com::ComPtr<IRange> r = range();
    double fraction = 0;
    if (!r || FAILED(r->get_Reference(referenceOf(edit), &fraction)))
        return defaultLevel(edit);
    // Rounded, not truncated: 0.29 * 100.0 is slightly below 29 in floating point and would
    // otherwise show as 28.
    return int(std::lround(fraction * 100.0));
}

void VTDialogNewParameter1::showLevels() {
    for (UINT id : {IDC_PAR_HIGH, IDC_PAR_MIDDLE, IDC_PAR_LOW})
        SetDlgItemText(int(id), std::to_string(storedLevel(id)).c_str());
    // MinMax stays selected if there is no range to ask.
    CalculateRefMethod method = crmMinMax;
    if (zarn::com::ComPtr<IRange> r = range())
        r->get_CalculateReferencesMethod(&method);
    if (auto* combo = VTDialogItem<CComboBox>(*this, IDC_PAR_METHOD))
        combo->SetCurSel(int(method));
}

// The inverse of storedLevel: the edits hold whole percent and the range holds a fraction, so 75
// is stored as 0.75.
void VTDialogNewParameter1::writeLevel(UINT edit, int percent) {
    if (zarn::com::ComPtr<IRange> r = range())
        r->put_Reference(referenceOf(edit), percent / 100.0);
}

void VTDialogNewParameter1::OnLevelKillFocus(UINT edit) {
    const std::string text = GetDlgItemText(int(edit));
    if (text.empty())
        return;
    // The stored level is the fallback for text that is not a number or is outside 0 to 100. With
    // 90 stored, typing 150 puts 90 back in the edit, while typing 75 replaces it. Empty text has
    // already returned above and writes nothing.
    int level = storedLevel(edit);
    try {
        size_t used = 0;
        const int typed = std::stoi(text, &used);
        if (typed >= 0 && typed <= 100)
            level = typed;
    } catch (const std::exception&) {
        // Not a number: the stored level stays.
    }
    SetDlgItemText(int(edit), std::to_string(level).c_str());
    writeLevel(edit, level);
}

void VTDialogNewParameter1::StepLevel(UINT edit, int delta) {
    BOOL ok = FALSE;
    // Steps from the number now in the edit, even if it has not been committed yet, and from the
    // stored level if the text cannot be read. The clamp holds the ends: 100 stepped up stays 100.
    int level = int(GetDlgItemInt(int(edit), &ok, TRUE));
    if (!ok)
        level = storedLevel(edit);
    level = std::clamp(level + delta, 0, 100);
    SetDlgItemText(int(edit), std::to_string(level).c_str());
    writeLevel(edit, level);
}

void VTDialogNewParameter1::onRowCheck(int row, bool checked) {
    zarn::com::ComPtr<IZarnParameters> all = parameters();
    zarn::com::ComPtr<IZarnParameter> p;
    if (!all || FAILED(all->get_Item(zarn::com::Variant::i4(row + 1), p.out())) || !p)
        return;
    // The old mark must be read before the new one is written, since it is what OnCancel restores.
    // undo_ keeps the parameter itself, not its row, so the entry still reaches the right object
    // after the host selects another trace.
    LONG before = 0;
    p->get_Checked(&before);
    p->put_Checked(checked ? 1 : 0);
    undo_.emplace_back(p, before);
}

BOOL VTDialogNewParameter1::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if ((id == IDC_PAR_SELECT_ALL || id == IDC_PAR_DESELECT_ALL) && code == BN_CLICKED) {
        if (zarn::com::ComPtr<IZarnParameters> all = parameters())
            all->CheckAll(id == IDC_PAR_SELECT_ALL ? 1 : 0);
        // Rebuilds the rows from the objects, so the ticks show what CheckAll really left. These
        // changes do not pass through onRowCheck.
        fillList();
        return TRUE;
    }
    if (id == IDC_PAR_METHOD && code == CBN_SELCHANGE) {
        auto* combo = VTDialogItem<CComboBox>(*this, IDC_PAR_METHOD);
        if (zarn::com::ComPtr<IRange> r = range(); r && combo != nullptr && combo->GetCurSel() >= 0)
            r->put_CalculateReferencesMethod(CalculateRefMethod(combo->GetCurSel()));
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Nothing is left to store, because edits were written as they were made; only the info view has
// to catch up.
void VTDialogNewParameter1::OnOK() {
    if (VTFrameLink* frame = VTGetSystemLinks().Frame)
        frame->RefreshInfoView();
}

void VTDialogNewParameter1::OnCancel() {
    if (cancelDone_)
        return;
    // Set before the host is told, so that a cancel the host passes back to this page returns at
    // once instead of starting another round.
    cancelDone_ = true;
    for (auto& [parameter, before] : undo_)
        parameter->put_Checked(before);
    undo_.clear();
    if (host_ != nullptr)
        host_->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
}
