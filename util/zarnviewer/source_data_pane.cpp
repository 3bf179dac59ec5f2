/*
 * Hosts the scope control in a docked dialog and feeds it one file at a time. CreatePane creates
 * the dialog, whose OnInitDialog sites and sets up the control, and then docks it. scope_ and
 * site_ are set together, only after the control is sited and has given its interface, so loading
 * and jumping test scope_ and do without a control. In teardown the interface is let go before the
 * site is released.
 */
#include "util/zarnviewer/source_data_pane.h"

#include "platform/com/ole/control_site.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/ui/core/docview.h"
#include "util/zarnviewer/sample_format.h"
#include "util/zarnviewer/zarnviewer_ids.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDockWidget>
#include <QMainWindow>

using namespace zarn::zarnviewer;

namespace {

constexpr const char* kScopeProgId = "PlenvarUI.ScopeCtrl";

// The wait cursor for as long as a scope of code runs.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore twice and take an outer override cursor off Qt's stack.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

CSourceDataPane::CSourceDataPane() : CDialog(IDD_SOURCE_DATA) {}

CSourceDataPane::~CSourceDataPane() {
    scope_ = {};
    // site_ is a QPointer, which turns null if Qt has already deleted the widget along with its
    // parent.
    if (site_)
        site_->release();
}

bool CSourceDataPane::CreatePane(CFrameWnd* frame) {
    auto* main = qobject_cast<QMainWindow*>(frame == nullptr ? nullptr : frame->widget());
    if (main == nullptr || !Create(IDD_SOURCE_DATA, frame) || widget() == nullptr)
        return false;
    dock_ = new QDockWidget("Source Data", main);
    // Qt's saveState and restoreState know a dock by its object name, so renaming it would lose
    // its place in a saved layout.
    dock_->setObjectName("Source Data");
    dock_->setAccessibleName("Source Data");
    dock_->setWidget(widget());
    main->addDockWidget(Qt::RightDockWidgetArea, dock_);
    // Qt hides a widget that is given a new parent.
    widget()->show();
    return true;
}

BOOL CSourceDataPane::OnInitDialog() {
    CDialog::OnInitDialog();
    // The result is not passed on: the pane still opens without a control.
    CreateScopeControl();
    return TRUE;
}

bool CSourceDataPane::CreateScopeControl() {
    WaitCursor wait;
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(zarn::com::toUtf16(kScopeProgId).c_str(), &clsid)))
        return false; // not registered: the pane stays empty
    CWnd* placeholder = GetDlgItem(IDC_PLACEHOLDER);
    if (placeholder == nullptr)
        return false;
    placeholder->ShowWindow(SW_HIDE);
    auto* site = new zarn::ole::ControlSite(widget());
    site->setObjectName(kScopeSiteName);
    if (auto* column = qobject_cast<QBoxLayout*>(widget()->layout()))
        column->addWidget(site, 1);
    site->setMinimumSize(320, 200);
    if (FAILED(site->create(kScopeProgId)) || FAILED(site->initNew())) {
        delete site;
        return false;
    }
    site->show();
    site->activate();
    zarn::com::ComPtr<IScopePlenvar> scope;
    // The control has been activated by now, so a failure here releases it before the site is
    // deleted.
    if (FAILED(site->control()->QueryInterface(IID_IScopePlenvar, scope.outVoid())) || !scope) {
        site->release();
        delete site;
        return false;
    }
    site_ = site;
    scope_ = scope;
    InitScopeControl();
    return true;
}

void CSourceDataPane::InitScopeControl() {
    scope_->put_ScopeBackColor(0xC08000);
    scope_->put_MinSampleValue(-32768);
    scope_->put_MaxSampleValue(32767);
    scope_->put_ChannelColor(1, 0x4080FF);
    scope_->put_MaxPageWidth(0x100000);
    scope_->put_SegmentSize(initialSegmentSize_);
}

void CSourceDataPane::LoadFileIntoScope(const std::string& path, VARTYPE sampleType, int channels,
                                        uint32_t segmentSize, uint32_t headerBytes, int16_t kind,
                                        bool packed) {
    if (!scope_)
        return;
    // The control's answers are left aside: a file it cannot read leaves the plot empty.
    scope_->put_SegmentSize(0);
    scope_->RemoveChannelSource(sourceId_);
    sourceId_ = kNoSource;
    // The size is divided among the channels: 4096 over 4 channels gives 1024. The test avoids a
    // division by zero.
    scope_->put_SegmentSize(channels > 0 ? segmentSize / uint32_t(channels) : 0);
    const LoadSettings s = loadSettingsOf(sampleType, kind, packed);
    scope_->put_MinSampleValue(s.minValue);
    scope_->put_MaxSampleValue(s.maxValue);
    zarn::com::Bstr file(path);
    // Stays kNoSource if the call fails without writing an id.
    uint32_t id = kNoSource;
    scope_->AddFileChannelSource(file.get(), nullptr, sampleType, channels, s.bits,
                                 s.packed ? 1 : 0, s.littleEndian ? 1 : 0, headerBytes, &id);
    sourceId_ = id;
}

void CSourceDataPane::JumpToSample(uint64_t target) {
    if (dock_) {
        dock_->show();
        dock_->raise();
    }
    if (!scope_)
        return;
    // The zeros stand if a getter writes nothing; with width 0 startAfterJump returns the target
    // itself as the first sample.
    uint64_t start = 0;
    uint32_t width = 0;
    scope_->get_StartSample(&start);
    scope_->get_PageWidth(&width);
    const uint64_t next = startAfterJump(target, start, width);
    if (next != start)
        scope_->put_StartSample(next);
    scope_->SetSelection(target, target);
    if (site_)
        site_->setFocus(Qt::OtherFocusReason);
}

void CSourceDataPane::OnDestroy() {
    // Done before the base class handles the destruction of the dialog that holds the site.
    scope_ = {};
    if (site_)
        site_->release();
    CDialog::OnDestroy();
}
