#pragma once
// The stage of an FFT trace: its one producer is the analysed channel's stage and its output
// a spectrum in the stage's own buffer object, computed by the FFT computation component on
// the stage's consumer thread (in a single-threaded apartment of its own).

#include "platform/ui/win_types.h"
#include "scope/app/model/producer_consumer.h"
#include "standins/fftcomputation/fftcomputation.h"

#include <atomic>

// Posted to the owning view's window for every new spectrum, the stage in lParam; a view
// that has gone by then simply never gets it.
inline constexpr UINT kWmFftSpectrumReady = 0x8000 + 20;

class VTFFTBuffer : public VTProducerConsumer {
public:
    // `view` is the window told about new spectra (null: nobody is told).
    explicit VTFFTBuffer(HWND view);
    ~VTFFTBuffer() override;

    // The window told about new spectra from now on (null: nobody); a closing view clears
    // it before its traces go.
    void SetView(HWND view);

    // Switches to another source, or with null disconnects (the thread stays stopped).
    void ConnectSource(IDirectVelotraceBuffer* source);
    bool HasComputation() const { return static_cast<bool>(fft_); }

    void SetWindowType(int32_t type);
    void SetFftType(int32_t type);
    void SetNumPoints(int64_t points);
    void SetOffset(int64_t offset);
    void SetAverageCount(int32_t count);
    void SetRunningAverage(bool running);
    int32_t GetWindowType();
    int32_t GetFftType();
    int64_t GetNumPoints();
    int64_t GetOffset();
    int32_t GetAverageCount();
    bool GetRunningAverage();

    bool Consume() override;
    bool AfterConsume() override;
    bool ThreadInit() override;

private:
    zarn::com::ComPtr<IFftComputation> fft_;
    std::atomic<HWND> view_;
};
