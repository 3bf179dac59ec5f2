#pragma once
// The FFT page: adds an FFT trace of a channel to a new or an existing FFT view of the
// active system. The page checks points, offset and averaging with its own instance of the
// FFT computation object, which may adjust what it is given.

#include "platform/com/com_ptr.h"
#include "scope/app/dialogs/new/new_kind_page.h"
#include "standins/fftcomputation/fftcomputation.h"

#include <functional>
#include <string>
#include <vector>

class CView;
class IDirectVelotraceBuffer;
class VTSystem;

// What the page asks of the FFT views: a new view of a system, and a trace added to a view.
// By default the main frame opens the view and the FFT view (VTAxView) adds the trace; a
// caller may set others.
struct VTFftViewServices {
    std::function<CView*(VTSystem&)> NewView;
    std::function<bool(CView*, IDirectVelotraceBuffer* source, int32_t window, int32_t type,
                       int64_t points, int64_t offset, int32_t count, bool running)>
        AddTrace;
};
void VTSetFftViewServices(VTFftViewServices services);

class VTDialogNewChannelFFT : public VTNewKindPage {
public:
    explicit VTDialogNewChannelFFT(CWnd* host);
    ~VTDialogNewChannelFFT() override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    uint32_t HelpTopic() const override { return 0x20160; }

    // The spins, with their arrow's delta (up: -1, down: +1).
    void StepPoints(int delta);
    void StepCount(int delta);
    void StepOffset(int delta);
    // The points a step from `points` gives (up: delta <= 0).
    static int64_t NextPoints(int64_t points, int delta);
    IFftComputation* Computation() const { return fft_.get(); }
    // The values written into the object, in order, for each synchronisation.
    const std::vector<int64_t>& WrittenPoints() const { return written_; }

private:
    void synchronise();
    zarn::com::ComPtr<IFftComputation> fft_;
    int64_t points_ = 1024, offset_ = 0;
    int32_t count_ = 1;
    bool running_ = false;
    std::vector<int64_t> written_;
};
