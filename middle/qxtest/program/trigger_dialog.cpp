// "Trigger configuration": one trigger engine at a time (source, condition, level and the
// external input's coupling, range and impedance); with "Advance triggering" the dialog
// widens and lists every engine.

#include "middle/qxtest/program/dialog_controls.h"
#include "middle/qxtest/program/dialogs.h"
#include "platform/ui/core/controls.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace zarn::qxtest {
namespace {

enum : int {
    kSource = 1093,
    kCondition = 1169,
    kLevel = 1174,
    kList = 1177,
    kAdvance = 1176,
    kAc = 1170,
    kDc = 1171,
    kRange1V = 1172,
    kRangeOther = 1173,
    kOhm50 = 1175,
    kOhm1M = 1178,
};

// With this board type the condition, level and external controls stay disabled whatever the
// source is.
constexpr uint32_t kBoardNoLevel = 0x1001;

// What the system reports for the external input. firstRange is the first range in the reported
// list and supplies the caption of the second range button.
struct ExternalCaps {
    bool ac = false, dc = false, range1V = false, range5V = false, rangeOther = false;
    bool ohm50 = false, ohm1M = false, externalSource = false;
    uint32_t firstRange = 0;
    bool haveFirstRange = false;
};

// One static instance serves each opening of the dialog, so initialise() resets the indexes and
// takes a new backup. edited is the engine the controls write to, remembered is the row to
// reselect after a click beside the rows, and externalModel is the engine last given an external
// source in the combo, or -1.
struct TriggerDialogState {
    QxTestDialogContext* ctx = nullptr;
    ExternalCaps caps;
    std::vector<QXTRIGGERCONFIG> backup;
    int edited = 0;
    int remembered = 0;
    int externalModel = -1;
    bool editedExternal = false;
    int unipolarKnown = 0;
};
TriggerDialogState& state() {
    static TriggerDialogState s;
    return s;
}

// Usable once WM_INITDIALOG has stored the context, because it dereferences ctx unchecked.
QxTestEngine& eng() {
    return *state().ctx->engine;
}

uint32_t engineCount() {
    QXTRIGGERTABLE* t = eng().triggerTable();
    return t == nullptr ? 0 : t->Count;
}

// Asks for the size first and then for the data. A failure or an empty answer gives an empty list,
// so the flags built from it stay false.
std::vector<QXCAPSVALUEENTRY> valueEntries(uint32_t id) {
    QxTestEngine& e = eng();
    QXCAPSVALUEENTRY entries[2] = {};
    uint32_t size = 0;
    if (e.access().caps(id, &e.systemConfig, nullptr, &size) < 0 || size == 0)
        return {};
    // The size passed on may not exceed the array: an answer of three entries is cut to two. The
    // second call may change size again, hence the second limit when the result is built.
    size = std::min<uint32_t>(size, sizeof entries);
    if (e.access().caps(id, &e.systemConfig, entries, &size) < 0)
        return {};
    return {entries, entries + std::min<size_t>(2, size / sizeof(QXCAPSVALUEENTRY))};
}

void readExternalCaps() {
    QxTestEngine& e = eng();
    ExternalCaps& f = state().caps;
    // A fresh reading at every opening: after another system was selected its inputs count.
    f = ExternalCaps{};
    for (const QXCAPSVALUEENTRY& c : valueEntries(0x40000)) {
        // Coupling 2 is AC and 1 is DC, the same codes that ExtCoupling holds.
        f.ac |= c.Value == 2;
        f.dc |= c.Value == 1;
    }
    for (const QXCAPSVALUEENTRY& r : valueEntries(0x20000)) {
        if (!f.haveFirstRange) {
            f.firstRange = r.Value;
            f.haveFirstRange = true;
        }
        // Ranges are full swings in millivolts, so 2000 is the +/-1 V button. 10000 and any other
        // value both lead to the second range button.
        f.range1V |= r.Value == 2000;
        f.range5V |= r.Value == 10000;
        f.rangeOther |= r.Value != 2000 && r.Value != 10000;
    }
    for (const QXCAPSVALUEENTRY& i : valueEntries(0x30000)) {
        f.ohm50 |= i.Value == 50;
        f.ohm1M |= i.Value == 1000000;
    }
    uint32_t size = 0;
    if (e.access().caps(0x90000, &e.systemConfig, nullptr, &size) >= 0 && size > 0) {
        // The buffer takes 50 sources and a longer list is cut. A negative number marks an
        // external source, and one is enough to offer "External 1".
        int32_t sources[50] = {};
        size = std::min<uint32_t>(size, sizeof sources);
        if (e.access().caps(0x90000, &e.systemConfig, sources, &size) >= 0)
            for (size_t k = 0; k < size / sizeof(int32_t); ++k)
                f.externalSource |= sources[k] < 0;
    }
    {
        uint32_t probe = 0, probeSize = sizeof probe;
        // Whether the query succeeds decides the flag; the value in probe is not read.
        state().unipolarKnown =
            e.access().caps(0x160000, &e.systemConfig, &probe, &probeSize) >= 0 ? 1 : 0;
    }
}

// Channels come as positive numbers and external inputs as negative ones. When the query fails the
// list is empty and the combo is left without channels.
std::vector<int32_t> sourceList() {
    QxTestEngine& e = eng();
    std::vector<int32_t> list;
    uint32_t size = 0;
    if (e.access().caps(0x90000, &e.systemConfig, nullptr, &size) < 0 || size == 0)
        return list;
    int32_t sources[50] = {};
    size = std::min<uint32_t>(size, sizeof sources);
    if (e.access().caps(0x90000, &e.systemConfig, sources, &size) < 0)
        return list;
    return {sources, sources + size / sizeof(int32_t)};
}

// Null when the control is missing or is not wrapped as a list control, so callers have to test
// the result.
CListCtrl* listView(HWND dialog) {
    return dynamic_cast<CListCtrl*>(CWnd::FromHandle(GetDlgItem(dialog, kList)));
}

// A button is enabled only if the engine uses an external source and the system reports that
// setting.
void enableExternal(const DialogControls& c, const QXTRIGGERCONFIG& t) {
    const ExternalCaps& f = state().caps;
    const bool on = t.Source < 0 && eng().systemInfo.BoardType != kBoardNoLevel;
    c.enable(kAc, on && f.ac);
    c.enable(kDc, on && f.dc);
    c.enable(kRange1V, on && f.range1V);
    c.enable(kRangeOther, on && (f.range5V || f.rangeOther));
    c.enable(kOhm50, on && f.ohm50);
    c.enable(kOhm1M, on && f.ohm1M);
}

// Leaves the selection alone when no item carries the data, so the combo must be filled before
// this is called.
void selectByData(const DialogControls& c, int id, intptr_t data) {
    for (int i = 0; i < c.count(id); ++i)
        if (c.itemData(id, i) == data)
            c.select(id, i);
}

} // namespace

// Loads the controls from one engine's record without changing the record.
void QxTestShowTrigger(HWND dialog, const QXTRIGGERCONFIG& t) {
    DialogControls c(dialog);
    selectByData(c, kSource, t.Source);
    const bool levelOn = t.Source != 0 && eng().systemInfo.BoardType != kBoardNoLevel;
    c.enable(kCondition, levelOn);
    c.enable(kLevel, levelOn);
    enableExternal(c, t);
    // A disabled engine shows Rising and level 0 as neutral values. The external buttons keep
    // their last marks but are already disabled.
    if (t.Source == 0) {
        selectByData(c, kCondition, 1);
        c.setInt(kLevel, 0);
        return;
    }
    selectByData(c, kCondition, t.Condition != 1 ? 0 : 1);
    c.setInt(kLevel, t.Level);
    if (t.Source < 0) {
        // Each pair has one default: a coupling other than 2 shows as DC, a range other than 2000
        // as the second range button, an impedance other than 50 as 1M Ohm.
        CheckRadioButton(dialog, kAc, kDc, t.ExtCoupling == 2 ? kAc : kDc);
        CheckRadioButton(dialog, kRange1V, kRangeOther,
                         t.ExtRange == 2000 ? kRange1V : kRangeOther);
        CheckRadioButton(dialog, kOhm50, kOhm1M, t.ExtImpedance == 50 ? kOhm50 : kOhm1M);
    }
}

// Returns whether the engine has a source. That answer is given without a list too, so
// initialise() can count enabled engines either way.
bool QxTestTriggerRowText(CListCtrl* list, const QXTRIGGERCONFIG& t, int row) {
    if (list == nullptr)
        return t.Source != 0;
    char source[32];
    if (t.Source == 0) {
        list->SetItemText(row, 0, "Disable");
        list->SetItemText(row, 1, "----");
        list->SetItemText(row, 2, "----");
        return false;
    }
    // The sign picks the wording: -1 reads "External 1" and 3 reads "Channel 3".
    if (t.Source < 0)
        std::snprintf(source, sizeof source, "External %d", -t.Source);
    else
        std::snprintf(source, sizeof source, "Channel %d", t.Source);
    list->SetItemText(row, 0, source);
    list->SetItemText(row, 1,
                      t.Condition == 1   ? "Rising"
                      : t.Condition == 0 ? "Falling"
                                         : "Unknown");
    list->SetItemText(row, 2, std::to_string(t.Level).c_str());
    return true;
}

namespace {

// Keeps the top left corner and changes the width alone, 425 with the list and 207 without it.
void resizeFor(HWND dialog, bool advanced) {
    ShowWindow(GetDlgItem(dialog, kList), advanced ? SW_SHOW : SW_HIDE);
    RECT r{};
    if (CWnd* w = CWnd::FromHandle(dialog)) {
        w->GetWindowRect(&r);
        w->MoveWindow(r.left, r.top, advanced ? 425 : 207, 273, TRUE);
    }
}

void refreshRow(HWND dialog, int row) {
    if (QXTRIGGERCONFIG* t = eng().trigger(size_t(row)))
        QxTestTriggerRowText(listView(dialog), *t, row);
}

// Limits before narrowing to 32 bits, since a large number could otherwise wrap into the valid
// range. An entry of 250 becomes 100.
int32_t limitedLevel(const DialogControls& c) {
    return static_cast<int32_t>(std::clamp<int64_t>(c.number(kLevel, 0), -100, 100));
}

// Undoes the edits made since opening, which go straight into the engine's own records.
void restoreBackup() {
    QxTestEngine& e = eng();
    for (size_t i = 0; i < state().backup.size(); ++i)
        if (QXTRIGGERCONFIG* t = e.trigger(i))
            *t = state().backup[i];
}

// The order matters: capabilities come first because the caption and the source list depend on
// them, and the controls are loaded last because selection needs filled combos.
void initialise(HWND dialog) {
    DialogControls c(dialog);
    QxTestEngine& e = eng();
    TriggerDialogState& s = state();
    readExternalCaps();
    c.setText(kOhm1M, "1M Ohm");
    // A first range of 5000 reads "+5.0 V" when unipolarKnown is 1 and "+/-2.5 V" otherwise, as
    // the full swing is then split around zero.
    if (s.caps.rangeOther && s.caps.haveFirstRange) {
        char caption[32];
        if (s.unipolarKnown == 1)
            std::snprintf(caption, sizeof caption, "+%.1f V", s.caps.firstRange / 1000.0);
        else
            std::snprintf(caption, sizeof caption, "+/-%.1f V", s.caps.firstRange / 2000.0);
        c.setText(kRangeOther, caption);
    }
    const uint32_t n = engineCount();
    s.backup.assign(n, QXTRIGGERCONFIG{});
    for (uint32_t i = 0; i < n; ++i) {
        QXTRIGGERCONFIG* t = e.trigger(i);
        // Saved before the two adjustments below, so cancelling takes those back as well.
        s.backup[i] = *t;
        // An unset impedance is stored as 1 MOhm, which is also what the buttons show for it.
        if (t->ExtImpedance == 0)
            t->ExtImpedance = 1000000;
        t->Relation = 0;
    }
    s.edited = s.remembered = 0;
    s.externalModel = -1;
    s.editedExternal = false;

    CListCtrl* list = listView(dialog);
    int enabled = 0;
    bool laterSource = false;
    if (list != nullptr) {
        list->DeleteAllItems();
        list->InsertColumn(0, "Source", LVCFMT_LEFT, 70);
        list->InsertColumn(1, "Condition", LVCFMT_LEFT, 70);
        list->InsertColumn(2, "Level", LVCFMT_LEFT, 50);
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (list != nullptr)
            list->InsertItem(int(i), "");
        enabled += QxTestTriggerRowText(list, *e.trigger(i), int(i)) ? 1 : 0;
        // Catches a source on a later engine while engine 0 is disabled. Just one engine is
        // enabled then, yet its row must be visible.
        laterSource |= i > 0 && e.trigger(i)->Source != 0;
    }
    if (list != nullptr && n > 0)
        list->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    c.check(kAdvance, enabled >= 2 || laterSource);
    resizeFor(dialog, c.checked(kAdvance));

    c.clear(kSource);
    const uint32_t step = e.channelStep();
    for (int32_t src : sourceList()) {
        const bool single2 = e.options().single2 && step == 2;
        // With a step of 2 the list offers channels 1, 3, 5, or 2, 4, 6 when single2 is set. A
        // step of 1 offers each channel and a step of 4 offers 1, 5, 9.
        if (src > 0 && (single2 ? src % 2 == 0 : (uint32_t(src) - 1) % step == 0))
            c.addItem(kSource, "Channel " + std::to_string(src), src);
    }
    if (s.caps.externalSource)
        c.addItem(kSource, "External 1", -1);
    c.addItem(kSource, "Disable", 0);
    c.select(kSource, 0);
    c.clear(kCondition);
    c.addItem(kCondition, "Rising", 1);
    c.addItem(kCondition, "Falling", 0);
    if (n > 0)
        QxTestShowTrigger(dialog, *e.trigger(0));
}

void onOk(HWND dialog) {
    DialogControls c(dialog);
    QxTestEngine& e = eng();
    TriggerDialogState& s = state();
    const uint32_t n = engineCount();
    // Pressing Enter closes the dialog without the edit box losing focus, so the level has to be
    // read once more here.
    if (QXTRIGGERCONFIG* t = e.trigger(size_t(s.edited)))
        t->Level = limitedLevel(c);
    // Without the list the later engines cannot be seen, so they are switched off rather than
    // committed unnoticed.
    if (!c.checked(kAdvance))
        for (uint32_t i = 1; i < n; ++i) {
            e.trigger(i)->Source = 0;
            e.trigger(i)->Level = 0;
            e.trigger(i)->Condition = 0;
        }
    // Applies when the engine edited last has an external source and the combo has set a model.
    // The model's input settings go to the engines from 1 on.
    if (s.editedExternal && s.externalModel >= 0 && uint32_t(s.externalModel) < n) {
        const QXTRIGGERCONFIG model = *e.trigger(size_t(s.externalModel));
        for (uint32_t i = 1; i < n; ++i) {
            e.trigger(i)->ExtImpedance = model.ExtImpedance;
            e.trigger(i)->ExtRange = model.ExtRange;
            e.trigger(i)->ExtCoupling = model.ExtCoupling;
        }
    }
    // A failed commit puts back the records saved at opening. The dialog closes in both cases.
    if (e.QxTestCommitConfig() < 0)
        restoreBackup();
    EndDialog(dialog, 1);
}

// Writes each change directly into the edited engine and then renews its list row. Cases that
// return early changed no engine data.
void onCommand(HWND dialog, int id, UINT code) {
    DialogControls c(dialog);
    TriggerDialogState& s = state();
    QXTRIGGERCONFIG* t = eng().trigger(size_t(s.edited));
    if (t == nullptr)
        return;
    switch (id) {
    case kSource:
        if (code != CBN_SELCHANGE || c.selection(kSource) < 0)
            return;
        t->Source = int32_t(c.itemData(kSource, c.selection(kSource)));
        s.editedExternal = t->Source < 0;
        // Remembers whose external settings onOk() copies to the others.
        if (s.editedExternal)
            s.externalModel = s.edited;
        enableExternal(c, *t);
        break;
    case kCondition:
        if (code != CBN_SELCHANGE || c.selection(kCondition) < 0)
            return;
        t->Condition = uint32_t(c.itemData(kCondition, c.selection(kCondition)));
        break;
    case kLevel:
        // Waiting for the focus to leave keeps half-typed text such as a lone minus sign out of
        // the record.
        if (code != EN_KILLFOCUS)
            return;
        t->Level = limitedLevel(c);
        break;
    case kAc:
    case kDc:
        t->ExtCoupling = id == kAc ? 2 : 1;
        break;
    case kRange1V:
    case kRangeOther:
        t->ExtRange = id == kRange1V ? 2000 : 10000;
        break;
    case kOhm50:
    case kOhm1M:
        t->ExtImpedance = id == kOhm50 ? 50 : 1000000;
        break;
    case kAdvance:
        resizeFor(dialog, c.checked(kAdvance));
        return;
    default:
        return;
    }
    refreshRow(dialog, s.edited);
}

void onListNotify(HWND dialog, const NMHDR* header) {
    TriggerDialogState& s = state();
    CListCtrl* list = listView(dialog);
    if (list == nullptr)
        return;
    // A click on the empty area clears the selection, which would leave no visible row for the
    // engine being edited, so the remembered row is selected again.
    if (header->code == NM_CLICK || header->code == NM_DBLCLK) {
        if (list->GetNextItem(-1, LVNI_SELECTED) < 0)
            list->SetItemState(s.remembered, LVIS_SELECTED | LVIS_FOCUSED,
                               LVIS_SELECTED | LVIS_FOCUSED);
        return;
    }
    if (header->code != LVN_ITEMCHANGED)
        return;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // A change of selection is reported for the row that loses it too. Acting on the gaining row
    // alone keeps edited on the new engine.
    if ((change->uNewState & LVIS_SELECTED) == 0 || change->iItem < 0)
        return;
    s.edited = s.remembered = change->iItem;
    s.editedExternal = eng().trigger(size_t(s.edited))->Source < 0;
    QxTestShowTrigger(dialog, *eng().trigger(size_t(s.edited)));
}

} // namespace

// The context arrives in lParam and lives on the caller's stack, which holds because the dialog is
// modal. Closing and cancelling restore the backup and end with 0, OK ends with 1.
intptr_t QxTestTriggerDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        state().ctx = reinterpret_cast<QxTestDialogContext*>(lParam);
        initialise(dialog);
        return TRUE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header != nullptr && header->idFrom == kList)
            onListNotify(dialog, header);
        return TRUE;
    }
    case WM_CLOSE:
        restoreBackup();
        EndDialog(dialog, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            onOk(dialog);
        } else if (LOWORD(wParam) == IDCANCEL) {
            restoreBackup();
            EndDialog(dialog, 0);
        } else {
            onCommand(dialog, LOWORD(wParam), HIWORD(wParam));
        }
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace zarn::qxtest
