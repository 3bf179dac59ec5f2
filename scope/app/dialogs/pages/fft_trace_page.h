#pragma once
// The page of an FFT trace's bar: FFT type, window, points, start offset and averaging of the
// trace, every change applied at once, with an "Update" marker shown until the FFT stage has
// published a spectrum made with the new settings.

#include "scope/app/dialogs/property_page.h"
#include "scope/app/shell/controls/smart_edit.h"

#include <cstdint>
#include <string>

class CAxTrace;

namespace velotrace::pages {

// WM_APP + 3: a reset of an FFT trace page, wParam the page's id (never its address); the
// main window hands it to VTOnFftPageReset.
inline constexpr UINT VTWM_FFT_PAGE_RESET = 0x8003;

class VTFFTTracePrprtDlg : public velotrace::dialogs::VTPropertyPage {
public:
    explicit VTFFTTracePrprtDlg(CWnd* parent);
    ~VTFFTTracePrprtDlg() override;

    // Stores the trace and creates the page inside `parent`.
    virtual BOOL Create(CAxTrace* trace, CWnd* parent);
    // Reloads every control from the trace and its stage.
    void UpdateControls();
    // The marker: shown (a change waits for its spectrum) or hidden again.
    void ShowUpdateControls();
    void OnPageReset();
    // Posts VTWM_FFT_PAGE_RESET with this page's id to the main window (to the page itself
    // while there is none).
    void PostPageReset();
    // The tab text: the source channel's name.
    std::string GetTraceName() const;
    // Apply: the controls into the trace and its stage.
    void OnOK() override;

    CAxTrace* Trace() const { return trace_; }
    uintptr_t Id() const { return id_; }
    bool IsPending() const { return pending_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    int64_t Read(UINT id) const;
    void ShowValue(UINT id, int64_t value);
    void ShowLabel(bool show);
    void OnAveraging();
    void Recompute();

    CAxTrace* trace_ = nullptr;
    uintptr_t id_;
    velotrace::shell::VTSmartEdit points_, offset_;
    bool pending_ = true;
    int64_t lastCount_ = -1;
    int64_t lastPoints_ = -1, lastOffset_ = -1;
    int64_t fftType_ = -1, window_ = -1;
};

// The live page of `id` (null once it has gone); UI thread.
VTFFTTracePrprtDlg* VTFindFftTracePage(uintptr_t id);
// The live page of `trace`, null without one.
VTFFTTracePrprtDlg* VTFindFftTracePageOf(const CAxTrace* trace);
// The main window's handler of VTWM_FFT_PAGE_RESET: resets the page when it still lives.
void VTOnFftPageReset(WPARAM id);

} // namespace velotrace::pages
