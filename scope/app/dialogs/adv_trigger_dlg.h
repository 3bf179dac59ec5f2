#pragma once
// "Advanced triggering setup": every trigger engine of a card in one list, one row per engine
// in use; the selected row is edited with the controls beside the list, and OK writes the
// rows into the card's triggers in order. Nothing reaches the card before OK.

#include "scope/app/dialogs/property_page.h"
#include "scope/app/dialogs/trigger_source_offers.h"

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
    // An external trigger range (mV) as the list shows it.
    static std::string FormatExtRange(int32_t millivolts, bool unipolar);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnOK() override;

private:
    CListCtrl* List() const;
    int Selected() const;
    void SelectRow(int row);
    // `loaded`: read from the card (named channels), not picked in the dialog.
    void AddListRow(const Row& row, bool loaded);
    void ShowRowTexts(int item, const Row& row, bool loaded);
    void ShowSlope(int item, const Row& row);
    bool UnipolarExternal(const Row& row) const;
    void ShowRow(int row);
    void FillSources(int row);
    void OnSourceChosen();
    void UpdateButtons();
    std::string SourceText(const Row& row, bool loaded) const;
    void Enable(UINT id, bool on);

    VTCard* card_;
    VTTriggerOfferSetup setup_;
    std::vector<Row> rows_;
};

} // namespace velotrace::dialogs
