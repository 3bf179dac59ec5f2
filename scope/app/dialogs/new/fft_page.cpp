/*
 * Gathers the settings for an FFT trace and passes them to a view, either one chosen from the list
 * or one opened on OK. The settings live in members; the spins and the running box change a member
 * and call synchronise, which lets the computation object adjust the values and then shows them.
 * If that object cannot be created, the members are shown and used unadjusted. OnOK goes through
 * the replaceable view services, so it does not depend on how a view is opened or a trace added.
 */
#include "scope/app/dialogs/new/fft_page.h"

#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/docview.h"
#include "scope/app/dialogs/new/new_dialog_ids.h"
#include "scope/app/dialogs/new/new_dialog_services.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/system_document.h"
#include "scope/app/util/numeric.h"
#include "scope/app/views/fft_view.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

// The newest FFT view of the system.
CView* lastFftView(VTSystem& system) {
    // Walks from the back, so it relies on new views being appended to the list. Views that are
    // not a VTViewLink fail the cast and are skipped.
    for (auto it = system.views().rbegin(); it != system.views().rend(); ++it)
        if (auto* link = dynamic_cast<VTViewLink*>(*it);
            link != nullptr && link->ViewKind() == VTViewLink::Kind::Fft)
            return *it;
    return nullptr;
}

VTFftViewServices defaults() {
    VTFftViewServices s;
    s.NewView = [](VTSystem& system) -> CView* {
        VTFrameLink* frame = VTGetSystemLinks().Frame;
        if (frame == nullptr)
            return nullptr;
        // The view count tells whether the frame really opened a view. Without this test a refused
        // request would return an older FFT view, and the trace would land there.
        const size_t before = system.views().size();
        frame->NewFftView(system.GetCardName());
        return system.views().size() > before ? lastFftView(system) : nullptr;
    };
    s.AddTrace = [](CView* view, IDirectVelotraceBuffer* source, int32_t window, int32_t type,
                    int64_t points, int64_t offset, int32_t count, bool running) {
        auto* fft = dynamic_cast<VTAxView*>(view);
        // A count below 1 is raised to 1, because a negative one would turn huge as a uint32_t.
        return fft != nullptr && source != nullptr &&
               fft->AddTrace(source, uint32_t(window), uint32_t(type), points, offset,
                             uint32_t(std::max(count, 1)), running) != nullptr;
    };
    return s;
}

VTFftViewServices& services() {
    static VTFftViewServices s = defaults();
    return s;
}

void setInt(CWnd& page, UINT id, int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    page.SetDlgItemText(int(id), text);
}

int64_t readInt(CWnd& page, UINT id, int64_t fallback) {
    try {
        return std::stoll(page.GetDlgItemText(int(id)));
    } catch (const std::exception&) {
        return fallback;
    }
}

} // namespace

void VTSetFftViewServices(VTFftViewServices s) {
    // Passing both functions empty restores the defaults. If only one is set the other stays
    // empty, which is why OnOK tests each before calling it.
    services() = s.NewView || s.AddTrace ? std::move(s) : defaults();
}

VTDialogNewChannelFFT::VTDialogNewChannelFFT(CWnd* host) : VTNewKindPage(IDD_VT_NEW_FFT, host) {}

VTDialogNewChannelFFT::~VTDialogNewChannelFFT() = default;

BOOL VTDialogNewChannelFFT::OnInitDialog() {
    CDialog::OnInitDialog();
    if (FAILED(CoCreateInstance(CLSID_FftComputation, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IFftComputation), fft_.outVoid())))
        fft_ = {};
    VTSystem* system = VTNewDialogActiveSystem();
    auto* source = VTDialogItem<CComboBox>(*this, IDC_FFT_SOURCE);
    auto* target = VTDialogItem<CComboBox>(*this, IDC_FFT_TARGET);
    if (system != nullptr && source != nullptr) {
        VTComboAdapter s(*source);
        system->FillChannelCombo(s, nullptr, false, false, true, false);
        source->SetCurSel(source->GetCount() > 0 ? 0 : -1);
    }
    if (system != nullptr && target != nullptr) {
        // Item data 0 marks the "New" entry; OnOK reads it as a null view pointer and opens a
        // view. The entries below store the address of an existing view instead.
        if (system->CanAddDisplay())
            target->SetItemData(target->AddString("New"), 0);
        for (CView* v : system->views()) {
            auto* link = dynamic_cast<VTViewLink*>(v);
            if (link == nullptr || link->ViewKind() != VTViewLink::Kind::Fft)
                continue;
            CFrameWnd* frame = v->GetParentFrame();
            const std::string title = frame != nullptr ? frame->GetWindowText() : "FFT";
            target->SetItemData(target->AddString(title.c_str()), reinterpret_cast<uintptr_t>(v));
        }
        target->SetCurSel(target->GetCount() > 0 ? 0 : -1);
    }
    if (auto* type = VTDialogItem<CComboBox>(*this, IDC_FFT_TYPE)) {
        for (const char* t : {"Full Scale (dBfs)", "1 milliwatt (dBm)", "1 Volt (dBV)"})
            type->AddString(t);
        type->SetCurSel(0);
    }
    if (auto* window = VTDialogItem<CComboBox>(*this, IDC_FFT_WINDOW)) {
        // The position in this list is the window number handed to AddTrace, so the order matters.
        // Index 5, ExactBlackman, is the default here and the fallback in OnOK.
        for (const char* w : {"Rect", "Barlett", "Hann", "Welch", "Hamming", "ExactBlackman",
                              "BlackmanHarris", "Flattop"})
            window->AddString(w);
        window->SetCurSel(5);
    }
    synchronise();
    return TRUE;
}

// All four values are written before any is read back. The locals start with the current values,
// so a getter that fails without writing leaves its member as it was.
void VTDialogNewChannelFFT::synchronise() {
    if (fft_) {
        fft_->put_RunningAverage(running_ ? 1 : 0);
        fft_->put_NumPoints(points_);
        written_.push_back(points_);
        fft_->put_Offset(offset_);
        fft_->put_AverageCount(count_);
        LONGLONG points = points_, offset = offset_;
        LONG count = count_, running = running_;
        fft_->get_NumPoints(&points);
        fft_->get_AverageCount(&count);
        fft_->get_RunningAverage(&running);
        fft_->get_Offset(&offset);
        points_ = points;
        count_ = count;
        running_ = running != 0;
        offset_ = offset;
    }
    setInt(*this, IDC_FFT_COUNT, count_);
    setInt(*this, IDC_FFT_POINTS, points_);
    setInt(*this, IDC_FFT_OFFSET, offset_);
    // With a count of 1 the box is greyed and shown clear, but running_ itself is not reset here.
    if (CWnd* r = GetDlgItem(IDC_FFT_RUNNING))
        r->EnableWindow(count_ > 1);
    if (auto* r = VTDialogItem<CButton>(*this, IDC_FFT_RUNNING))
        r->SetCheck(running_ && count_ > 1 ? BST_CHECKED : BST_UNCHECKED);
}

// A step changes the points by about a tenth but stops at a power of two it would otherwise pass.
// Up from 1000 would give 1100 and down from 1100 would give 1000, so both return 1024. A value
// already on a power of two skips this stop, or it could not be stepped down: 1024 goes to 930.
int64_t VTDialogNewChannelFFT::NextPoints(int64_t points, int delta) {
    const bool up = delta <= 0;
    const int64_t next = up ? points * 11 / 10 : points * 10 / 11;
    const bool powerOfTwo = points > 0 && (points & (points - 1)) == 0;
    if (!powerOfTwo && FloorPowerOfTwo64(points) != FloorPowerOfTwo64(next))
        return up ? FloorPowerOfTwo64(next) : FloorPowerOfTwo64(points);
    return next;
}

void VTDialogNewChannelFFT::StepPoints(int delta) {
    points_ = NextPoints(points_, delta);
    synchronise();
}

void VTDialogNewChannelFFT::StepCount(int delta) {
    count_ += delta <= 0 ? 1 : -1;
    synchronise();
}

void VTDialogNewChannelFFT::StepOffset(int delta) {
    // The up arrow sends a negative delta, so subtracting it raises the offset: 10 with -1 gives
    // 11. The offset stops at 0.
    offset_ = std::max<int64_t>(0, offset_ - delta);
    synchronise();
}

BOOL VTDialogNewChannelFFT::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_FFT_RUNNING && HIWORD(wParam) == BN_CLICKED) {
        auto* r = VTDialogItem<CButton>(*this, IDC_FFT_RUNNING);
        running_ = r != nullptr && r->GetCheck() == BST_CHECKED;
        synchronise();
        return TRUE;
    }
    return VTNewKindPage::OnCommand(wParam, lParam);
}

void VTDialogNewChannelFFT::OnOK() {
    VTSystem* system = VTNewDialogActiveSystem();
    if (system == nullptr)
        return;
    auto* type = VTDialogItem<CComboBox>(*this, IDC_FFT_TYPE);
    auto* window = VTDialogItem<CComboBox>(*this, IDC_FFT_WINDOW);
    auto* source = VTDialogItem<CComboBox>(*this, IDC_FFT_SOURCE);
    auto* target = VTDialogItem<CComboBox>(*this, IDC_FFT_TARGET);
    const int s = source != nullptr ? source->GetCurSel() : -1;
    auto* channel = s >= 0 ? reinterpret_cast<VTChannel*>(source->GetItemData(s)) : nullptr;
    if (channel == nullptr) { // no source: the dialog ends without a word
        CloseHost();
        return;
    }
    // The spins keep offset_ current, but typed text reaches it only here. Text that is no number
    // keeps the member's value.
    offset_ = readInt(*this, IDC_FFT_OFFSET, offset_);
    const int t = target != nullptr ? target->GetCurSel() : -1;
    CView* view = t >= 0 ? reinterpret_cast<CView*>(target->GetItemData(t)) : nullptr;
    // Null covers both the "New" entry and an empty selection. The display limit is tested again
    // because displays may have been added since the list was filled.
    if (view == nullptr) {
        if (!system->CanAddDisplay()) {
            AfxMessageBox("Sorry, you have reached the maximum \nnumber of allowed displays for "
                          "this system \nand are not allowed to create any more.");
            CloseHost();
            return;
        }
        view = services().NewView ? services().NewView(*system) : nullptr;
        if (view == nullptr) {
            CloseHost();
            return;
        }
    }
    if (services().AddTrace)
        services().AddTrace(view, channel->GetBuffer(), window ? window->GetCurSel() : 5,
                            type ? type->GetCurSel() : 0, points_, offset_, count_, running_);
    // Added or not (the view has told its own failure), the dialog ends.
    CloseHost();
}
