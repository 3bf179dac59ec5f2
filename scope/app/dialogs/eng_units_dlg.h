#pragma once
// "Engineering units": the factor and the unit text with which a channel's volts are shown.

#include "scope/app/dialogs/property_page.h"

#include <string>

namespace velotrace::dialogs {

class VTEngUnitsDlg : public VTHelpDialog {
public:
    VTEngUnitsDlg(double factor, std::string units, CWnd* parent = nullptr);

    double m_Factor;
    std::string m_Units;

    // The factor as the edit shows it: "%.3e" below 0.001 or above 1000, else "%.4f".
    static std::string FormatFactor(double factor);
    // A typed factor: its absolute value; 0 and what is not a number become 1.
    static double ParseFactor(const std::string& text);
    // Blanks trimmed, at most 4 characters, "Un" when empty; `cut` tells a shortened text.
    static std::string CleanUnits(const std::string& text, bool* cut);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

private:
    void ReadFactor();
};

} // namespace velotrace::dialogs
