#pragma once
// The "Diagnostics" page: the suite's event-log entries of a chosen period in a five-column
// list sortable by any column, the message of the selected entry, and a text listing.

#include "manager/qxoptionsdiag/diag_events.h"
#include "platform/ui/core/controls.h"

#include <vector>

inline constexpr UINT IDD_DIAGNOSTIC_PAGE = 21000;
inline constexpr UINT IDC_EVENT_LIST = 21000;
inline constexpr UINT IDC_EVENT_MESSAGE = 21002;
inline constexpr UINT IDC_REFRESH = 21003;
inline constexpr UINT IDC_SAVE_AS_FILE = 21004;
inline constexpr UINT IDC_DISPLAY_SINCE = 21006;
inline constexpr UINT IDI_SORT_ASCENDING = 21004;
inline constexpr UINT IDI_SORT_DESCENDING = 21003;

// Registers the page's dialog template and icons with `module`.
void registerDiagnosticResources(HINSTANCE module);

class CDiagnosticPage : public CDialog {
public:
    CDiagnosticPage();

    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Rereads the logs and fills the list.
    void Refresh();
    void setClock(zarn::diag::DiagClock clock) { clock_ = std::move(clock); }

    const std::vector<zarn::diag::DiagEventRecord>& records() const { return records_; }
    int sortColumn() const { return sortColumn_; }
    int sortDirection() const { return sortDirection_; }
    int headerItemData(int column) const { return headerData_[size_t(column)]; }

private:
    CListCtrl* list() const;
    CComboBox* period() const;
    void OnRefresh();
    void OnSaveAsFile();
    void OnPeriodChange();
    void OnColumnClick(NMHDR* header, LRESULT* result);
    void OnSelectionChange(NMHDR* header, LRESULT* result);
    void fillList();
    void showSelectedMessage();
    void clearMessage();

    std::vector<zarn::diag::DiagEventRecord> records_;
    zarn::diag::DiagClock clock_ = zarn::diag::DiagClock::system();
    int sortColumn_ = 1;
    int sortDirection_ = 1;
    std::array<int, 5> headerData_{};
    uint32_t cutoff_ = 0;
    std::vector<std::string> drivers_;
    int storedPeriod_ = 0;
};
