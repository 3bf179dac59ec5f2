#pragma once
// "Advanced triggering setup": every trigger engine of a card in one list, one row per engine
// in use; the selected row is edited with the controls beside the list, and OK writes the
// rows into the card's triggers in order. Nothing reaches the card before OK.

#include "scope/app/dialogs/property_page.h"

#include <cstdint>
#include <string>
#include <vector>

class VTCard;
class CListCtrl;

namespace velotrace::dialogs {

class VTAdvTrigConf : public VTHelpDialog {
public:
    struct Row {
        int32_t source = 0; // channel 1..n, external -1..-n, 0 disabled
        int32_t slope = 1;  // trigger condition
        int32_t level = 0;  // percent
        int32_t range = 2000;
        int32_t coupling = 1;
        int32_t impedance = 1000000;
    };

    explicit VTAdvTrigConf(VTCard* card, CWnd* parent = nullptr);

    const std::vector<Row>& Rows() const { return rows_; }
    // The sources the selected row may take, as (text, code), "Disabled" last.
    std::vector<std::pair<std::string, int32_t>> OfferedSources(int row) const;
    static std::string FormatLevel(double percent);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnOK() override;

private:
    CListCtrl* List() const;
    int Selected() const;
    void SelectRow(int row);
    void AddListRow(const Row& row);
    void ShowRow(int row);
    void FillSources(int row);
    void OnSourceChosen();
    void UpdateButtons();
    std::string SourceText(const Row& row) const;
    void Enable(UINT id, bool on);

    VTCard* card_;
    bool perEngine_ = false;
    int32_t enginesPerChannel_ = 1;
    int32_t externals_ = 1;
    int32_t channels_ = 0;
    std::vector<Row> rows_;
};

} // namespace velotrace::dialogs
