// An FFT trace: its stage, connected to the source channel's stage, and its visibility.

#include "scope/app/views/fft_trace.h"

#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/fft_view_links.h"

// Connects one FFT stage to a source channel's stage and keeps the system's count of visible
// traces in step with the trace. The constructor takes a count, SetVisible moves it when the flag
// changes, and the destructor gives back what is still held; each time the channel is found
// through the stage's source, so the source must be connected at that moment. Settings go to the
// stage, and the getters read them back from there rather than from the copies kept here. Without
// a source or channel, the channel getters return null, an empty name or 0.
CAxTrace::CAxTrace(VTAxView* view, IDirectVelotraceBuffer* source, int64_t points, int64_t offset,
                   uint32_t fftType, uint32_t windowType, uint32_t averageCount,
                   bool runningAverage)
    : stage_(std::make_unique<VTFFTBuffer>(view != nullptr ? view->m_hWnd : nullptr)), view_(view),
      windowType_(windowType), fftType_(fftType), points_(points), offset_(offset) {
    // Without a source no count is taken and the stage receives none of the settings.
    if (source == nullptr)
        return;
    stage_->ConnectSource(source);
    // Has to follow ConnectSource: CountUpdate reaches the channel through the stage's source.
    CountUpdate(true);
    // The spectrum is drawn in its channel's colour.
    if (VTChannel* channel = GetChannel(); channel != nullptr && stage_->BufferObject() != nullptr)
        stage_->BufferObject()->put_Color(channel->GetColor());
    stage_->SetNumPoints(points);
    stage_->SetOffset(offset);
    stage_->SetWindowType(static_cast<int32_t>(windowType));
    stage_->SetFftType(static_cast<int32_t>(fftType));
    stage_->SetAverageCount(static_cast<int32_t>(averageCount));
    stage_->SetRunningAverage(runningAverage);
}

CAxTrace::~CAxTrace() {
    // Has to come before the source is disconnected, because CountUpdate could no longer find the
    // channel whose count must be given back.
    if (visible_)
        CountUpdate(false);
    stage_->SetView(nullptr);
    stage_->ConnectSource(nullptr);
    SetPropertyBar(nullptr);
    stage_.reset();
}

IDirectVelotraceBuffer* CAxTrace::GetSourceStage() const {
    return stage_->GetSourceStage();
}

// The count follows the visible trace of an acquisition channel.
void CAxTrace::CountUpdate(bool visible) {
    VTChannel* channel = GetChannel();
    if (channel != nullptr && channel->Live && channel->System() != nullptr)
        channel->System()->CountVisibleTrace(visible);
}

uint32_t CAxTrace::GetFftType() const {
    return static_cast<uint32_t>(stage_->GetFftType());
}
uint32_t CAxTrace::GetWindowType() const {
    return static_cast<uint32_t>(stage_->GetWindowType());
}
int64_t CAxTrace::GetNumPoints() const {
    return stage_->GetNumPoints();
}
int64_t CAxTrace::GetOffset() const {
    return stage_->GetOffset();
}
uint32_t CAxTrace::GetAverageCount() const {
    return static_cast<uint32_t>(stage_->GetAverageCount());
}
bool CAxTrace::GetRunningAverage() const {
    return stage_->GetRunningAverage();
}

void CAxTrace::SetFftType(uint32_t type) {
    fftType_ = type;
    stage_->SetFftType(static_cast<int32_t>(type));
}
void CAxTrace::SetWindowType(uint32_t type) {
    windowType_ = type;
    stage_->SetWindowType(static_cast<int32_t>(type));
}
void CAxTrace::SetNumPoints(int64_t points) {
    points_ = points;
    stage_->SetNumPoints(points);
}
void CAxTrace::SetOffset(int64_t offset) {
    offset_ = offset;
    stage_->SetOffset(offset);
}

void CAxTrace::SetPropertyBar(void* bar) {
    // The page is removed only if one is stored, so a repeated null call does nothing. The view
    // clears it before deleting a trace, and the destructor's own call then finds null.
    if (bar == nullptr && propertyBar_ != nullptr)
        VTGetFftViewLinks().channelsBar->RemoveChannelBar(this);
    propertyBar_ = bar;
}

VTChannel* CAxTrace::GetChannel() const {
    IDirectVelotraceBuffer* source = stage_->GetSourceStage();
    return source != nullptr ? source->GetChannel(false) : nullptr;
}

std::string CAxTrace::GetChannelName() const {
    VTChannel* c = GetChannel();
    return c != nullptr ? c->GetName() : std::string();
}

uint32_t CAxTrace::GetChannelColor() const {
    VTChannel* c = GetChannel();
    return c != nullptr ? c->GetColor() : 0;
}

uint32_t CAxTrace::GetChannelPrintColor() const {
    VTChannel* c = GetChannel();
    return c != nullptr ? c->GetPrintColor() : 0;
}

int32_t CAxTrace::GetChannelKind() const {
    VTChannel* c = GetChannel();
    return c != nullptr ? c->Type : 0;
}

bool CAxTrace::IsVisible() const {
    // A trace that has lost its source or channel reports false here although visible_ keeps its
    // value.
    return visible_ && HasValidChannel();
}

void CAxTrace::SetVisible(bool visible, bool repaint) {
    if (visible != visible_) {
        visible_ = visible;
        CountUpdate(visible);
    }
    // The repaint does not depend on a change: passing true for a trace that is already visible
    // still redraws the view.
    if (repaint && view_ != nullptr)
        view_->RedrawNow();
}

bool CAxTrace::PointCountChanged() {
    const int64_t now = stage_->GetNumPoints();
    // With 1024 stored and 2048 in the stage, the first call stores 2048 and returns true, and the
    // next returns false. SetNumPoints stores its request beforehand, so such a request shows up
    // here only if the stage reports another count.
    if (now == points_)
        return false;
    points_ = now;
    return true;
}

bool CAxTrace::IsStagePublished() const {
    return stage_->HasData();
}
