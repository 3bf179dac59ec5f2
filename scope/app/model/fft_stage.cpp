/*
 * Runs a COM component as a consumer stage: it reads the source's buffer object and writes into
 * this stage's own. ConnectSource stops the worker, swaps the producer and input under the
 * exclusive lock and starts the worker again. Each pass then computes in Consume, while
 * AfterConsume posts to the view and marks the result published. The settings live in the
 * component, and each setter ends in SetStale.
 */
#include "scope/app/model/fft_stage.h"

#include "platform/com/runtime.h"
#include "platform/ui/core/message_loop.h"

using zarn::sync::kInfinite;

VTFFTBuffer::VTFFTBuffer(HWND view) : view_(view) {
    // If creation fails, fft_ stays null, and each later use tests it first. The output is bound
    // here once; ConnectSource changes only the input.
    if (FAILED(CoCreateInstance(CLSID_FftComputation, nullptr, CLSCTX_ALL,
                                __uuidof(IFftComputation), fft_.outVoid())))
        fft_.reset();
    else if (object_)
        fft_->put_OutputBuffer(object_.get());
}

VTFFTBuffer::~VTFFTBuffer() {
    // The consumer ends first because Consume calls fft_.
    EndConsumer();
    fft_.reset();
}

bool VTFFTBuffer::ThreadInit() {
    // S_FALSE, for a thread already initialized, counts as success too.
    return SUCCEEDED(CoInitialize(nullptr));
}

void VTFFTBuffer::ConnectSource(IDirectVelotraceBuffer* source) {
    StopWorker();
    if (!Lock(kLockExclusive, kInfinite)) {
        // The stop event still stands from the stop above: take it back and try once more.
        stopEvent_.reset();
        // If this fails as well, the old source stays connected and the worker stays stopped.
        if (!Lock(kLockExclusive, kInfinite))
            return;
    }
    // Clears what the old connection left, so the new worker neither ends at once nor takes an old
    // signal for new data.
    stopEvent_.reset();
    producedEvent_.reset();
    requestEvent_.set();
    if (IDirectVelotraceBuffer* first = GetSourceStage())
        RemoveProducer(first);
    if (source != nullptr) {
        AddProducer(source);
        if (fft_)
            fft_->put_InputBuffer(source->BufferObject());
        SetStale();
    } else if (fft_) {
        fft_->put_InputBuffer(nullptr);
    }
    Unlock(kLockExclusive);
    if (source != nullptr) {
        // Set before the thread starts, and after the unlock, since Consume takes the same lock.
        firstPass_ = true;
        StartConsumer();
    }
}

// ---- Settings, kept by the computation object

void VTFFTBuffer::SetWindowType(int32_t type) {
    // The component's result is dropped here; GetWindowType reads back what it holds.
    if (fft_)
        fft_->put_WindowType(type);
    SetStale();
}
void VTFFTBuffer::SetFftType(int32_t type) {
    if (fft_)
        fft_->put_FftType(type);
    SetStale();
}
void VTFFTBuffer::SetNumPoints(int64_t points) {
    if (fft_)
        fft_->put_NumPoints(points);
    SetStale();
}
void VTFFTBuffer::SetOffset(int64_t offset) {
    if (fft_)
        fft_->put_Offset(offset);
    SetStale();
}
void VTFFTBuffer::SetAverageCount(int32_t count) {
    if (fft_)
        fft_->put_AverageCount(count);
    SetStale();
}
void VTFFTBuffer::SetRunningAverage(bool running) {
    if (fft_)
        fft_->put_RunningAverage(running ? 1 : 0);
    SetStale();
}

int32_t VTFFTBuffer::GetWindowType() {
    LONG v = 0;
    // Zero also stands for a missing component or a failed call; HasComputation tells the first
    // case apart.
    return fft_ && SUCCEEDED(fft_->get_WindowType(&v)) ? v : 0;
}
int32_t VTFFTBuffer::GetFftType() {
    LONG v = 0;
    return fft_ && SUCCEEDED(fft_->get_FftType(&v)) ? v : 0;
}
int64_t VTFFTBuffer::GetNumPoints() {
    LONGLONG v = 0;
    return fft_ && SUCCEEDED(fft_->get_NumPoints(&v)) ? v : 0;
}
int64_t VTFFTBuffer::GetOffset() {
    LONGLONG v = 0;
    return fft_ && SUCCEEDED(fft_->get_Offset(&v)) ? v : 0;
}
int32_t VTFFTBuffer::GetAverageCount() {
    LONG v = 0;
    return fft_ && SUCCEEDED(fft_->get_AverageCount(&v)) ? v : 0;
}
bool VTFFTBuffer::GetRunningAverage() {
    LONG v = 0;
    return fft_ && SUCCEEDED(fft_->get_RunningAverage(&v)) && v != 0;
}

// ---- Passes

bool VTFFTBuffer::Consume() {
    IDirectVelotraceBuffer* source = GetSourceStage();
    // The own lock is taken before the source's and released after it; each early return gives
    // back what it holds.
    if (source == nullptr || !Lock(kLockExclusive, kInfinite))
        return false;
    VTBufferHeader h{};
    if (!source->LockAndReadHeader(&h, kLockShared, kInfinite)) {
        Unlock(kLockExclusive);
        return false;
    }
    bool result = false;
    if (fft_) {
        // The source stays locked during the computation because the component reads its buffer
        // object directly.
        result = SUCCEEDED(fft_->Compute());
        if (result && object_) {
            // The own header follows the spectrum the component wrote.
            LONGLONG size = 0;
            LONG_PTR base = 0;
            object_->get_Size(&size);
            object_->get_BaseData(&base);
            // The spectrum counts as one record: a size of 512 gives 512 samples of 8 bytes. Data
            // is int32_t only by its field's type, so SampleSize sets the step.
            header_.RecordLength = size;
            header_.RecordCount = 1;
            header_.PreTrigger = 0;
            header_.SampleSize = 8;
            header_.Data = reinterpret_cast<int32_t*>(base);
        }
    } else {
        stopEvent_.set(); // no component: the thread ends at its next check
    }
    source->Unlock(kLockShared);
    Unlock(kLockExclusive);
    return result;
}

void VTFFTBuffer::SetView(HWND view) {
    const bool locked = Lock(kLockExclusive, kInfinite);
    // Stored even if the lock fails; the atomic keeps the write whole.
    view_.store(view);
    if (locked)
        Unlock(kLockExclusive);
}

bool VTFFTBuffer::AfterConsume() {
    // Read once, so the window tested is the window posted to, even if SetView runs meanwhile.
    if (HWND view = view_.load(); view != nullptr)
        PostMessage(view, kWmFftSpectrumReady, 0, reinterpret_cast<LPARAM>(this));
    MarkPublished();
    return true;
}
