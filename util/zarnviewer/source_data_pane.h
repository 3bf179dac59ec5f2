#pragma once
// The docked pane "Source Data": it creates the scope control by its ProgID in the place of
// its placeholder, keeps the control's IScopePlenvar interface and the id of the one channel
// source it loaded, loads files into the control and moves its page to a sample.

#include "platform/com/com_ptr.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/docview.h"
#include "util/plenvarui/plenvarui.h"

#include <QDockWidget>
#include <QPointer>
#include <string>
namespace zarn::ole {
class ControlSite;
}

// The object name of the widget that sites the scope control.
inline constexpr const char* kScopeSiteName = "scope control";

class CSourceDataPane : public CDialog {
public:
    static constexpr uint32_t kNoSource = 0xFFFFFFFF;

    CSourceDataPane();
    ~CSourceDataPane() override;

    // Creates the pane in `frame` and docks it at the frame's right side; false when the pane
    // cannot be made.
    bool CreatePane(CFrameWnd* frame);

    BOOL OnInitDialog() override;
    void OnDestroy() override;

    bool CreateScopeControl();
    void InitScopeControl();
    void LoadFileIntoScope(const std::string& path, VARTYPE sampleType, int channels,
                           uint32_t segmentSize, uint32_t headerBytes, int16_t kind, bool packed);
    void JumpToSample(uint64_t target);

    IScopePlenvar* scope() const { return scope_.get(); }
    uint32_t sourceId() const { return sourceId_; }
    QDockWidget* dock() const { return dock_.data(); }

private:
    QPointer<zarn::ole::ControlSite> site_;
    QPointer<QDockWidget> dock_;
    zarn::com::ComPtr<IScopePlenvar> scope_;
    uint32_t sourceId_ = kNoSource;
    uint32_t initialSegmentSize_ = 0;
};
