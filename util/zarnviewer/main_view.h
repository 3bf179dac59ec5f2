#pragma once
// The format form: sample size, channel count with its spin, segment size, header bytes and
// the jump to a sample. Every change reloads the file through the document.

#include "util/zarnviewer/form_view_with_edit.h"

#include <cstdint>
#include <optional>

class CMainDoc;

class CMainView : public CFormView_WithEdit {
public:
    CMainView();
    void OnInitialUpdate() override;
    void OnUpdate(CView*, LPARAM, CCmdTarget*) override {}
    void EnableJump(bool on);
    // The program prints nothing: the print commands have no handler.
    BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui, bool probe = false) override;
    bool initialised() const { return initialised_; }

private:
    CMainDoc* doc() const;
    std::optional<uint64_t> ParseEditNumber(UINT id) const;
    void OnSampleSizeChange();
    void OnChannelCountChange();
    void OnChannelSpin(NMHDR* header, LRESULT* result);
    void OnSegmentSizeChange();
    void OnHeaderBytesChange();
    void OnGo();
    void setSpinPosition(int position);

    bool initialised_ = false;
};
