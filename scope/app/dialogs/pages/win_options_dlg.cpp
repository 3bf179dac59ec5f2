/*
 * Edits the application's options in a modal dialog: OnInitDialog copies them into the controls,
 * and OnOK alone writes them back. For the precisions and the buffer size the up-down holds the
 * value and the edit mirrors it; typed text reaches the up-down when the edit loses the focus or
 * on OnOK, and the arrows are copied to the edit in OnNotify. The buffer size takes part only if
 * the host gave a usable range. The host must supply Options, while its restore flag and setters
 * may be absent.
 */
#include "scope/app/dialogs/pages/win_options_dlg.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/scroll_bar.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/pages/page_ids.h"
#include "scope/app/util/app_paths.h"

#include <QSpinBox>
#include <QString>
#include <algorithm>

namespace velotrace::pages {

namespace {
// Both ends of the speed bar's range; stored values and scrolling are clamped to them too.
constexpr int kMinPlayBackDelay = 200;
constexpr int kMaxPlayBackDelay = 2000;

struct SpinPair {
    UINT edit;
    UINT spin;
};
// The row order is shared with the precision arrays in OnInitDialog and OnOK, which are matched by
// index. A new row needs an entry at the same place in both, or the loops run past their ends.
constexpr SpinPair kPrecisions[] = {{IDC_MARKER_H_EDIT, IDC_MARKER_H_SPIN},
                                    {IDC_MARKER_V_EDIT, IDC_MARKER_V_SPIN},
                                    {IDC_FFT_FREQUENCY_EDIT, IDC_FFT_FREQUENCY_SPIN},
                                    {IDC_FFT_POWER_EDIT, IDC_FFT_POWER_SPIN},
                                    {IDC_PARAMETER_EDIT, IDC_PARAMETER_SPIN}};
// Kept out of the table because it has its own range, a unit, and may be disabled as a whole.
constexpr SpinPair kBuffer{IDC_BUFFER_EDIT, IDC_BUFFER_SPIN};

bool isSpin(UINT id) {
    if (id == kBuffer.spin)
        return true;
    return std::any_of(std::begin(kPrecisions), std::end(kPrecisions),
                       [id](const SpinPair& p) { return p.spin == id; });
}
UINT editOf(UINT spin) {
    for (const SpinPair& p : kPrecisions)
        if (p.spin == spin)
            return p.edit;
    // Every other id ends up here, so callers check with isSpin first.
    return kBuffer.edit;
}
} // namespace

// The host record is held by value, but Options and AutoRestore still point to the caller's
// objects, which must live until the dialog is done.
VTWinOptionsDlg::VTWinOptionsDlg(VTWinOptionsHost host, CWnd* parent)
    : VTHelpDialog(IDD_WIN_OPTIONS, parent, 0x20000 + IDD_WIN_OPTIONS), host_(std::move(host)) {
    VTPagesModule();
}

// Gives the up-down's position, not the edit's text, so typed input counts only after
// TakeSpinEdit. A missing control gives 0.
int VTWinOptionsDlg::SpinPos(UINT spin) const {
    auto* s =
        dynamic_cast<CSpinButtonCtrl*>(const_cast<VTWinOptionsDlg*>(this)->GetDlgItem(int(spin)));
    return s != nullptr ? s->GetPos32() : 0;
}

BOOL VTWinOptionsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const VTAppOptions& o = *host_.Options;
    SetDlgItemText(IDC_LOAD_PATH, o.DefaultLoadPath.c_str());
    SetDlgItemText(IDC_SAVE_PATH, o.DefaultSavePath.c_str());
    SetDlgItemText(IDC_AUTOSAVE_PATH, o.AutoSavePath.c_str());
    SetDlgItemText(IDC_USER_CONFIG_PATH, o.UserConfigPath.c_str());
    CheckDlgButton(IDC_SMART_TAB, o.SmartTab);
    CheckDlgButton(IDC_SHOW_TOOLTIPS, o.ShowToolTip);
    // A host without the flag shows an unchecked box, and OnOK then stores nothing for it.
    CheckDlgButton(IDC_AUTO_RESTORE, host_.AutoRestore != nullptr && *host_.AutoRestore);
    CheckDlgButton(IDC_RESTORE_FROM_DEEP, o.RestoreFromDeep);
    // 1 is start, 2 is smart and any other value is trigger, which OnOK writes back as 0.
    const UINT alignment = o.DefaultTraceAlignment == 1   ? IDC_ALIGN_START
                           : o.DefaultTraceAlignment == 2 ? IDC_ALIGN_SMART
                                                          : IDC_ALIGN_TRIGGER;
    // Clears every button whose id lies between the two given, so the alignment ids must stay
    // together with these two as the outer ones.
    CheckRadioButton(IDC_ALIGN_START, IDC_ALIGN_SMART, alignment);
    CheckDlgButton(IDC_NO_ABORT_DIALOG, o.NoDialog);
    CheckRadioButton(IDC_ALWAYS_WAIT, IDC_ALWAYS_ABORT,
                     o.AlwaysAbort ? IDC_ALWAYS_ABORT : IDC_ALWAYS_WAIT);
    // Reads the box set just above, so it cannot come earlier.
    EnableStopAction();

    if (auto* speed = dynamic_cast<CScrollBar*>(GetDlgItem(IDC_PLAYER_SPEED))) {
        speed->SetScrollRange(kMinPlayBackDelay, kMaxPlayBackDelay);
        // A stored delay of 50 shows as 200, and applying then saves 200.
        speed->SetScrollPos(std::clamp(int(o.PlayBackDelay), kMinPlayBackDelay, kMaxPlayBackDelay));
    }

    if (auto* decim = dynamic_cast<CComboBox*>(GetDlgItem(IDC_DECIM_METHOD))) {
        decim->ResetContent();
        decim->AddString(LoadStringResource(IDS_DECIM_MIN_MAX, VTPagesModule()).c_str());
        decim->AddString(LoadStringResource(IDS_DECIM_SKIP, VTPagesModule()).c_str());
        // The position in the list is the stored value, 0 for min/max and 1 for skip, so the order
        // of the two strings must not change.
        decim->SetCurSel(o.DefaultDecimMethod);
    }

    auto* buffer = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_BUFFER_SPIN));
    // Whole units of 4 MiB, rounded down: 64 MiB gives 16, and so does 66 MiB, which would be
    // applied as 64 MiB.
    const int64_t low = host_.MinBufferSize / kVTBufferSizeUnit;
    const int64_t high = host_.MaxBufferSize / kVTBufferSizeUnit;
    // A minimum above the maximum means that the size cannot be edited. The test also guards the
    // clamp below, which needs low <= high.
    bufferEditable_ = host_.MinBufferSize <= host_.MaxBufferSize;
    if (buffer != nullptr && bufferEditable_) {
        buffer->SetRange32(int(low), int(high));
        buffer->SetPos32(int(std::clamp(host_.BufferSize / kVTBufferSizeUnit, low, high)));
        SetDlgItemInt(IDC_BUFFER_EDIT, UINT(buffer->GetPos32()), FALSE);
    } else {
        // The disabled edit shows the minimum just for display; OnOK does not pass it on.
        SetDlgItemInt(IDC_BUFFER_EDIT, UINT(low), FALSE);
        GetDlgItem(IDC_BUFFER_EDIT)->EnableWindow(FALSE);
        GetDlgItem(IDC_BUFFER_SPIN)->EnableWindow(FALSE);
    }

    const int32_t precisions[] = {o.CursorHPrecision, o.CursorVPrecision, o.FftHPrecision,
                                  o.FftVPrecision, o.ParameterPrecision};
    for (size_t i = 0; i < std::size(kPrecisions); ++i) {
        if (auto* s = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(int(kPrecisions[i].spin)))) {
            s->SetRange32(0, 9);
            // A stored precision of 12 shows as 9 and is saved as 9 on applying.
            s->SetPos32(std::clamp(int(precisions[i]), 0, 9));
            SetDlgItemInt(kPrecisions[i].edit, UINT(s->GetPos32()), FALSE);
        }
    }
    return TRUE;
}

// The choice between waiting and aborting can be made only when the abort dialog is switched off.
// The buttons keep their selection while disabled.
void VTWinOptionsDlg::EnableStopAction() {
    const bool on = IsDlgButtonChecked(IDC_NO_ABORT_DIALOG) != 0;
    GetDlgItem(IDC_ALWAYS_WAIT)->EnableWindow(on);
    GetDlgItem(IDC_ALWAYS_ABORT)->EnableWindow(on);
}

void VTWinOptionsDlg::Browse(UINT edit, const char* title) {
    const std::optional<QString> folder = zarn::ui::chooseFolder(
        widget(), QString::fromUtf8(title), QString::fromStdString(GetDlgItemText(int(edit))));
    // With no folder chosen the edit keeps its text. A chosen one goes into the edit only and
    // reaches the options through OnOK.
    if (folder && !folder->isEmpty())
        SetDlgItemText(edit, folder->toStdString().c_str());
}

void VTWinOptionsDlg::TakeSpinEdit(UINT edit, UINT spin) {
    auto* s = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(int(spin)));
    if (s == nullptr)
        return;
    bool ok = false;
    const qlonglong typed =
        QString::fromStdString(GetDlgItemText(int(edit))).trimmed().toLongLong(&ok);
    // Empty text, letters or a number beyond 64 bits leave the position alone, and the last line
    // then puts the previous value back into the edit.
    if (ok) {
        const qlonglong low = s->spin()->minimum(), high = s->spin()->maximum();
        // Clamped before narrowing to int, so a typed 5000000000 becomes the maximum instead of
        // some wrapped number.
        s->SetPos32(int(std::clamp(typed, low, high)));
    }
    SetDlgItemInt(edit, UINT(s->GetPos32()), FALSE);
}

BOOL VTWinOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // Typed numbers are settled when the focus leaves their edit. Other edits, such as the
    // folders, go on to the base class.
    if (code == EN_KILLFOCUS) {
        if (id == kBuffer.edit) {
            // While the size is not editable, its up-down was given no range here, so the text
            // must not be run through it.
            if (bufferEditable_)
                TakeSpinEdit(kBuffer.edit, kBuffer.spin);
            return TRUE;
        }
        for (const SpinPair& p : kPrecisions)
            if (p.edit == id) {
                TakeSpinEdit(p.edit, p.spin);
                return TRUE;
            }
    }
    if (code == BN_CLICKED) {
        switch (id) {
        case IDC_BROWSE_LOAD:
            Browse(IDC_LOAD_PATH, "Load signal files directory");
            return TRUE;
        case IDC_BROWSE_SAVE:
            Browse(IDC_SAVE_PATH, "Save signal files directory");
            return TRUE;
        case IDC_BROWSE_AUTOSAVE:
            Browse(IDC_AUTOSAVE_PATH, "AutoSave configuration files directory");
            return TRUE;
        case IDC_BROWSE_USER_CONFIG:
            Browse(IDC_USER_CONFIG_PATH, "Configuration files directory");
            return TRUE;
        case IDC_NO_ABORT_DIALOG:
            EnableStopAction();
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL VTWinOptionsDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // The isSpin test has to come before editOf, which would take an unknown id for the buffer's.
    if (header != nullptr && header->code == UDN_DELTAPOS && isSpin(UINT(header->idFrom))) {
        // The arrows moved the box; its edit follows.
        SetDlgItemInt(editOf(UINT(header->idFrom)), UINT(SpinPos(UINT(header->idFrom))), FALSE);
        if (result != nullptr)
            *result = 0;
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

LRESULT VTWinOptionsDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_HSCROLL) {
        CWnd* speed = GetDlgItem(IDC_PLAYER_SPEED);
        // For a scroll bar control lParam carries its window handle, so horizontal scrolling from
        // elsewhere still goes to the base class.
        if (speed != nullptr && reinterpret_cast<HWND>(lParam) == speed->m_hWnd) {
            ScrollSpeed(LOWORD(wParam), int(HIWORD(wParam)));
            return 0;
        }
    }
    return VTHelpDialog::WindowProc(msg, wParam, lParam);
}

// Moves the thumb only; the delay is read from the bar in OnOK.
void VTWinOptionsDlg::ScrollSpeed(UINT code, int thumb) {
    auto* speed = dynamic_cast<CScrollBar*>(GetDlgItem(IDC_PLAYER_SPEED));
    if (speed == nullptr)
        return;
    // The slider's steps: an arrow 10 ms, a page 100 ms; a scroll bar leaves its thumb to us.
    int pos = speed->GetScrollPos();
    switch (code) {
    case SB_LINELEFT:
        pos -= 10;
        break;
    case SB_LINERIGHT:
        pos += 10;
        break;
    case SB_PAGELEFT:
        pos -= 100;
        break;
    case SB_PAGERIGHT:
        pos += 100;
        break;
    case SB_LEFT:
        pos = kMinPlayBackDelay;
        break;
    case SB_RIGHT:
        pos = kMaxPlayBackDelay;
        break;
    // The thumb position arrives in 16 bits, which is enough for the largest delay of 2000.
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        pos = thumb;
        break;
    // Other codes, such as the end of scrolling, carry no new position.
    default:
        return;
    }
    // One clamp serves all the steps: an arrow to the left from 205 gives 195 and ends at 200.
    speed->SetScrollPos(std::clamp(pos, kMinPlayBackDelay, kMaxPlayBackDelay));
}

// The option changes only if CreateFullPath reports success. Otherwise the earlier folder stays,
// and OnOK carries on with the other options.
void VTWinOptionsDlg::TakeFolder(UINT edit, std::string& folder) {
    std::string typed = GetDlgItemText(int(edit));
    if (CreateFullPath(typed))
        folder = typed;
}

void VTWinOptionsDlg::OnOK() {
    // A value typed last has not lost the focus yet.
    if (bufferEditable_)
        TakeSpinEdit(kBuffer.edit, kBuffer.spin);
    // Has to run before the SpinPos calls below, which read the up-downs and not the edits.
    for (const SpinPair& p : kPrecisions)
        TakeSpinEdit(p.edit, p.spin);

    VTAppOptions& o = *host_.Options;
    TakeFolder(IDC_LOAD_PATH, o.DefaultLoadPath);
    TakeFolder(IDC_SAVE_PATH, o.DefaultSavePath);
    TakeFolder(IDC_AUTOSAVE_PATH, o.AutoSavePath);
    TakeFolder(IDC_USER_CONFIG_PATH, o.UserConfigPath);

    o.SmartTab = IsDlgButtonChecked(IDC_SMART_TAB) != 0;
    if (host_.AutoRestore != nullptr)
        *host_.AutoRestore = IsDlgButtonChecked(IDC_AUTO_RESTORE) != 0;
    o.RestoreFromDeep = IsDlgButtonChecked(IDC_RESTORE_FROM_DEEP) != 0;
    o.NoDialog = IsDlgButtonChecked(IDC_NO_ABORT_DIALOG) != 0;
    const bool tips = IsDlgButtonChecked(IDC_SHOW_TOOLTIPS) != 0;
    // With a setter the option is not written here; that is left to the setter.
    if (host_.SetShowToolTips)
        host_.SetShowToolTips(tips);
    else
        o.ShowToolTip = tips;
    // With neither start nor smart checked the result is 0, the value for trigger.
    o.DefaultTraceAlignment = IsDlgButtonChecked(IDC_ALIGN_START)   ? 1
                              : IsDlgButtonChecked(IDC_ALIGN_SMART) ? 2
                                                                    : 0;
    // Kept as the settings always were: "Always wait" decides, enabled or not.
    o.AlwaysAbort = IsDlgButtonChecked(IDC_ALWAYS_WAIT) == 0;
    if (auto* speed = dynamic_cast<CScrollBar*>(GetDlgItem(IDC_PLAYER_SPEED)))
        o.PlayBackDelay = uint32_t(speed->GetScrollPos());
    // Without a selection the index is -1, which is stored as 0.
    if (auto* decim = dynamic_cast<CComboBox*>(GetDlgItem(IDC_DECIM_METHOD)))
        o.DefaultDecimMethod = int16_t(std::max(decim->GetCurSel(), 0));
    // Converts units back to bytes: position 16 goes out as 67108864. The setter is called on
    // every apply, even if the size is the same.
    if (bufferEditable_ && host_.SetBufferSize)
        host_.SetBufferSize(int64_t(SpinPos(kBuffer.spin)) * kVTBufferSizeUnit);

    // Must list the options in the order of kPrecisions, as in OnInitDialog.
    int32_t* precisions[] = {&o.CursorHPrecision, &o.CursorVPrecision, &o.FftHPrecision,
                             &o.FftVPrecision, &o.ParameterPrecision};
    for (size_t i = 0; i < std::size(kPrecisions); ++i)
        *precisions[i] = SpinPos(kPrecisions[i].spin);
    // Ends the dialog, so it comes after the last control has been read.
    CDialog::OnOK();
}

} // namespace velotrace::pages
