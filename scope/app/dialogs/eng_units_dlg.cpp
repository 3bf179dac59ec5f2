/*
 * Lets the user edit a factor and a unit text: the constructor's values are shown, cleaned by the
 * static helpers and left in m_Factor and m_Units for the caller. Leaving the factor edit already
 * updates m_Factor, so use the members only when the dialog ended with OK.
 */
#include "scope/app/dialogs/eng_units_dlg.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/dialog_ids.h"

#include <QString>
#include <cmath>
#include <cstdio>

namespace velotrace::dialogs {

VTEngUnitsDlg::VTEngUnitsDlg(double factor, std::string units, CWnd* parent)
    : VTHelpDialog(IDD_ENG_UNITS, parent, 0x201BC), m_Factor(factor), m_Units(std::move(units)) {}

std::string VTEngUnitsDlg::FormatFactor(double factor) {
    char text[64];
    // Both limits keep the fixed form: 1000 shows as "1000.0000", 0.0005 as "5.000e-04". OK reads
    // this text back, so its digits set the precision kept.
    const bool exponent = factor < 0.001 || factor > 1000;
    std::snprintf(text, sizeof text, exponent ? "%.3e" : "%.4f", factor);
    return text;
}

double VTEngUnitsDlg::ParseFactor(const std::string& text) {
    bool ok = false;
    const double value = QString::fromStdString(text).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value == 0)
        return 1;
    return std::fabs(value);
}

std::string VTEngUnitsDlg::CleanUnits(const std::string& text, bool* cut) {
    QString units = QString::fromStdString(text).trimmed();
    *cut = units.size() > 4;
    // "Volts" becomes "Volt" and sets cut; surrounding blanks don't count towards the four.
    if (*cut)
        units.truncate(4);
    return units.isEmpty() ? std::string("Un") : units.toStdString();
}

BOOL VTEngUnitsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_UNITS_FACTOR, FormatFactor(m_Factor).c_str());
    SetDlgItemText(IDC_UNITS_TEXT, m_Units.c_str());
    return TRUE;
}

void VTEngUnitsDlg::ReadFactor() {
    m_Factor = ParseFactor(GetDlgItemText(IDC_UNITS_FACTOR));
    SetDlgItemText(IDC_UNITS_FACTOR, FormatFactor(m_Factor).c_str());
}

BOOL VTEngUnitsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_UNITS_FACTOR && HIWORD(wParam) == EN_KILLFOCUS) {
        ReadFactor();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void VTEngUnitsDlg::OnOK() {
    bool cut = false;
    m_Units = CleanUnits(GetDlgItemText(IDC_UNITS_TEXT), &cut);
    if (cut) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "The unit string specified is too long.\nIt will be truncated to %s.",
                      m_Units.c_str());
        MessageBox(message, "Engineering units", MB_OK | MB_ICONINFORMATION);
        SetDlgItemText(IDC_UNITS_TEXT, m_Units.c_str());
    }
    // Needed before the base call closes the dialog: Enter can trigger OK while the edit still has
    // the focus.
    ReadFactor();
    CDialog::OnOK();
}

} // namespace velotrace::dialogs
