/*
 * Runs the life of a sample stage: consumers request a key, a worker fills the stage, and a done
 * event tells them to look. In each cycle the worker waits for a request, waits for the capture
 * behind it, fills the stage, signals done and then autosaves. Header and samples are guarded by a
 * reader/writer lock made of a mutex, a reader count and an event, while the keys have a small
 * mutex of their own. The stop event cuts through these waits, and a stage that has been stopped
 * does not start a worker again. Stages without a worker or control answer requests on the
 * caller's thread.
 */
#include "scope/app/model/buffer_stage.h"

#include "scope/app/model/autosave_info.h"
#include "scope/app/model/card_save.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/mutex_hold.h"
#include "scope/app/model/producer_consumer.h"
#include "scope/app/model/text_codec.h"
#include "scope/app/util/numeric.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using zarn::sync::kInfinite;
using zarn::sync::Waitable;
using zarn::sync::WaitStatus;

IDirectZarnBuffer::IDirectZarnBuffer() {
    header_.Size = kVTBufferHeaderSize;
    header_.InputRangeMv = 2000;
}

IDirectZarnBuffer::~IDirectZarnBuffer() {
    StopWorker();
}

// A reader holds the mutex just long enough to register, so several readers can share the stage. A
// writer needs the mutex and the no-readers event together and keeps the mutex until Unlock, which
// holds back new readers as well.
bool IDirectZarnBuffer::Lock(uint32_t flags, uint32_t timeoutMs) {
    if (flags & kLockShared) {
        std::array<Waitable*, 2> objects{&stopEvent_, &lockMutex_};
        const auto r = zarn::sync::waitAny(objects, timeoutMs);
        // Index 1 is the mutex; index 0 means the stage is stopped and the reader is refused. An
        // abandoned mutex still counts as acquired.
        if (r.status == WaitStatus::Timeout || r.status == WaitStatus::Failed || r.index != 1)
            return false;
        ++readerCount_;
        noReadersEvent_.reset();
        lockMutex_.release();
        return true;
    }
    if (flags & kLockExclusive) {
        std::array<Waitable*, 2> objects{&lockMutex_, &noReadersEvent_};
        if (timeoutMs != kInfinite) {
            const auto r = zarn::sync::waitAll(objects, timeoutMs);
            return r.status == WaitStatus::Signaled;
        }
        // A stopped stage refuses every writer that waits without limit.
        for (;;) {
            // The wait runs in slices of 200 ms so that a stop is noticed even while readers keep
            // the stage busy.
            const auto r = zarn::sync::waitAll(objects, 200);
            if (r.status == WaitStatus::Signaled) {
                // The stop may have come while this writer was waiting, so the mutex just won has
                // to be given back before refusing.
                if (!stopEvent_.isSet())
                    return true;
                lockMutex_.release();
                return false;
            }
            if (r.status != WaitStatus::Timeout)
                return false;
            if (stopEvent_.isSet())
                return false;
        }
    }
    return true;
}

bool IDirectZarnBuffer::Unlock(uint32_t flags) {
    if (flags & kLockShared) {
        // This cannot deadlock with a waiting writer: the writer takes the mutex only once the
        // no-readers event is set, and that happens below.
        const auto r = lockMutex_.lock(kInfinite);
        if (r.status == WaitStatus::Failed || r.status == WaitStatus::Timeout)
            return false;
        if (--readerCount_ <= 0) {
            readerCount_ = 0;
            noReadersEvent_.set();
        }
        lockMutex_.release();
        return true;
    }
    // The no-readers event stayed set throughout the write, so releasing the mutex is enough to
    // admit readers and writers.
    if (flags & kLockExclusive)
        lockMutex_.release();
    return true;
}

// A null destination turns this into a plain check of the size field.
bool IDirectZarnBuffer::CopyHeader(VTBufferHeader* destination) const {
    if (header_.Size != kVTBufferHeaderSize)
        return false;
    if (destination != nullptr)
        *destination = header_;
    return true;
}

bool IDirectZarnBuffer::LockAndReadHeader(VTBufferHeader* destination, uint32_t flags,
                                          uint32_t timeoutMs) {
    if (!Lock(flags, timeoutMs))
        return false;
    return CopyHeader(destination);
}

zarn::sync::Event& IDirectZarnBuffer::RequestData(int32_t record, int32_t segment) {
    std::lock_guard guard(requestLock_);
    // Asking again for the current key leaves the done event alone, so a caller whose data is
    // already there does not wait. The initial requested key is {-2, -1}, so a first request for
    // {0, 0} counts as new.
    if (record != requestedKey_.record || segment != requestedKey_.segment) {
        requestedKey_ = {record, segment};
        // Done is reset before the worker is woken. In the other order a quick fill could set the
        // event and have it wiped here, leaving consumers waiting.
        doneEvent_.reset();
        requestEvent_.set();
    }
    return doneEvent_;
}

// May be called repeatedly: once the worker is joined, a further call just sets the stop event
// again. It must not run on the worker's own thread, which would wait for its own end.
void IDirectZarnBuffer::StopWorker() {
    std::lock_guard workerGuard(workerMutex_);
    if (!worker_.joinable()) {
        // No worker to end; the stage still refuses readers from now on, as its owner asks.
        VTMutexHold fill(fillMutex_);
        stopEvent_.set();
        return;
    }
    // A fill that is issuing requests finishes that first; after 5 s the stop goes ahead.
    {
        // StartFill holds the same mutex while it asks the control for a capture, so the stop
        // normally falls between requests and not inside one.
        VTMutexHold fill(fillMutex_, 5000);
        stopEvent_.set();
    }
    // The stage and what its worker uses must outlive the worker: keep waiting after 5 s.
    while (zarn::sync::waitOne(workerEnded_, 5000).status != WaitStatus::Signaled)
        std::fprintf(stderr, "buffer stage %p: worker still running 5 s after its stop\n",
                     static_cast<void*>(this));
    worker_.join();
    hasWorker_ = false;
}

bool IDirectZarnBuffer::HasWorker() const {
    return hasWorker_.load();
}

void IDirectZarnBuffer::StartWorker(VTCaptureUi* ui) {
    std::lock_guard guard(workerMutex_);
    // One worker at a time, and none after a stop, since the stop event is not reset here.
    if (worker_.joinable() || stopEvent_.isSet())
        return;
    // Set before the thread exists, so that the first cycle already sees HasWorker() as true.
    hasWorker_ = true;
    workerEnded_.reset();
    worker_ = std::thread([this, ui] { workerMain(ui); });
}

void IDirectZarnBuffer::workerMain(VTCaptureUi* ui) {
    // On Linux a thread id given to setpriority changes that thread alone; nice value 5 lets the
    // rest of the process go first.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        if (ui != nullptr)
            ui->PostMessageBox("OLE INIT FAILED.\nProgram will shut down.");
        // StopWorker waits for this event before it joins, so this early exit must set it too.
        workerEnded_.set();
        return;
    }
    while (RunCycle()) {
    }
    CoUninitialize();
    workerEnded_.set();
}

void IDirectZarnBuffer::CompleteFill() {
    std::lock_guard guard(requestLock_);
    filledKey_ = requestedKey_;
    stale_ = false;
}

void IDirectZarnBuffer::CompletePublication() {
    std::lock_guard guard(requestLock_);
    filledKey_ = requestedKey_;
    stale_ = false;
    ++publications_;
}

IDirectZarnBuffer::Generation IDirectZarnBuffer::FilledGeneration() const {
    std::lock_guard guard(requestLock_);
    return {KeyValue(filledKey_), publications_};
}

IDirectZarnBuffer::Key IDirectZarnBuffer::FilledKey() const {
    std::lock_guard guard(requestLock_);
    return filledKey_;
}

IDirectZarnBuffer::Key IDirectZarnBuffer::RequestedKey() const {
    std::lock_guard guard(requestLock_);
    return requestedKey_;
}

bool IDirectZarnBuffer::IsStale() const {
    std::lock_guard guard(requestLock_);
    return stale_;
}

IDirectZarnBuffer::LockState IDirectZarnBuffer::LockSnapshot() const {
    LockState state;
    auto& mutex = const_cast<zarn::sync::Mutex&>(lockMutex_);
    const zarn::sync::WaitStatus got = zarn::sync::waitOne(mutex, 200).status;
    // An abandoned mutex is also owned after the wait, so both results read the count and release.
    if (got == zarn::sync::WaitStatus::Signaled || got == zarn::sync::WaitStatus::Abandoned) {
        state.readers = readerCount_;
        mutex.release();
    } else {
        state.writer = true;
    }
    state.noReaders = noReadersEvent_.isSet();
    state.stopped = stopEvent_.isSet();
    state.done = doneEvent_.isSet();
    state.sourceCount = sourceCount_.load();
    return state;
}

// Blocks while another thread holds the channel through GetChannel(true), so the owner cannot
// change under that thread.
void IDirectZarnBuffer::SetChannel(VTChannel* channel) {
    std::lock_guard guard(channelMutex_);
    owner_ = channel;
}

VTChannel* IDirectZarnBuffer::GetChannel(bool lock) {
    if (lock)
        channelMutex_.lock();
    return owner_;
}

void IDirectZarnBuffer::ReleaseChannel() {
    channelMutex_.unlock();
}

// Maps picoseconds relative to the trigger to an index over records laid end to end. With a period
// of 1000, length 100, pre-trigger 10 and 3 records, t = 150000 lies 160000 after the start:
// record 1, sample 60, index 160. The header is read without locking, so a caller that needs
// steady values holds the stage lock.
int64_t IDirectZarnBuffer::TimeToSampleIndex(int64_t t) const {
    const int64_t period = header_.SamplePeriodPs;
    const int64_t length = header_.RecordLength;
    const int64_t duration = length * period;
    if (duration <= 0 || period <= 0)
        return 0;
    int64_t fromStart = t + header_.PreTrigger * period;
    if (fromStart < 0)
        return 0; // before record 0: its first sample
    int64_t record =
        static_cast<int64_t>(static_cast<uint64_t>(fromStart) / static_cast<uint64_t>(duration));
    const int64_t lastRecord = header_.RecordCount > 0 ? header_.RecordCount - 1 : 0;
    int64_t rest = fromStart - record * duration;
    // Times past the end stick to the last sample. In the same example t = 400000 would be record
    // 4, so record 2 with rest 99999 is used, giving index 299.
    if (record > lastRecord) {
        record = lastRecord;
        rest = duration - 1;
    }
    int64_t sample = rest / period;
    if (sample > length - 1)
        sample = length - 1;
    return record * length + sample;
}

// ---- Scope stage: plain and file stages, the worker cycle, the waveform object

IDirectVelotraceBuffer::IDirectVelotraceBuffer() {
    InitBufferObject();
}

IDirectVelotraceBuffer::IDirectVelotraceBuffer(const std::string& fileName, int32_t firstRecord,
                                               int32_t recordCount, int64_t pre, int64_t post) {
    // The worker starts only after a successful load; otherwise the stage stays without worker and
    // without data.
    if (SUCCEEDED(InitBufferObject()) &&
        LoadFromFile(fileName, firstRecord, recordCount, pre, post))
        StartWorker(nullptr);
}

IDirectVelotraceBuffer::~IDirectVelotraceBuffer() {
    VTProducerConsumer::ForgetProducer(this);
    // The worker calls virtual methods and uses members of this class, so it must end here, before
    // they are destroyed; the base destructor would be too late.
    StopWorker();
    // The control reaches this stage through link_, so it is detached before link_ is destroyed.
    if (link_ && control_ != nullptr)
        control_->AttachStage(channelIndex_, nullptr);
    link_.reset();
    object_.reset();
}

// The header defaults are set before the object is created, so they hold even if creation fails.
// In that case object_ stays null, which the other methods test for.
HRESULT IDirectVelotraceBuffer::InitBufferObject() {
    header_.SampleBits = 12;
    header_.SampleSize = 4;
    header_.RecordLength = 0;
    header_.RecordCount = 1;
    header_.PreTrigger = 0;
    header_.Resolution = 1024;
    header_.InputFlags = 1;
    header_.TriggerConfig = 0x5000000;
    header_.TriggerDateTime = 0;
    header_.MultiSampleCount = 1;
    header_.Scale = 1.0;
    header_.Data = nullptr;
    header_.TimeStampsOn = 0;
    header_.TimeStamps = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                        __uuidof(IZarnBuffer), object_.outVoid());
    if (FAILED(hr))
        return hr;
    // The 32-bit type matches the SampleSize of 4 and the int32_t pointer in the header.
    object_->put_Type(dtInt32);
    object_->put_Comment(VTBstr("Saved from Velotrace for Windows").get());
    return hr;
}

bool IDirectVelotraceBuffer::LoadFromFile(const std::string& fileName, int32_t firstRecord,
                                          int32_t recordCount, int64_t pre, int64_t post) {
    // With a timeout of 0 the load gives up at once if a reader or another writer has the stage.
    if (!object_ || !Lock(kLockExclusive, 0))
        return false;
    // The header is emptied first, so a failed load leaves a stage with no length and no data
    // pointer instead of one that describes the former samples.
    header_.PreTrigger = 0;
    header_.RecordCount = 1;
    header_.RecordLength = 0;
    header_.Data = nullptr;
    const HRESULT hr = object_->Load(zarn::com::Bstr(fileName.c_str()).get(), firstRecord,
                                     recordCount, static_cast<LONG>(pre), static_cast<LONG>(post));
    bool loaded = false;
    if (SUCCEEDED(hr)) {
        double start = 0, finish = 0, min = 0, max = 0, step = 0, scale = 1;
        LONGLONG size = 0;
        LONG bits = 0, resolution = 0, polarity = 0, records = 1;
        LONG_PTR base = 0;
        ULONG flags = 0, dateTime = 0, trig = 0;
        short multi = 1;
        object_->get_Start(&start);
        object_->get_Finish(&finish);
        object_->get_Min(&min);
        object_->get_Max(&max);
        object_->get_Size(&size);
        object_->get_SampleBits(&bits);
        object_->get_Resolution(&resolution);
        object_->get_Polarity(&polarity);
        object_->get_Step(&step);
        object_->get_Records(&records);
        if (FAILED(object_->get_BaseData(&base)))
            base = 0;
        object_->get_Scale(&scale);
        object_->get_ImpedCoupling(&flags);
        object_->get_DateTime(&dateTime);
        object_->get_TrigConfig(&trig);
        object_->get_MultiSampleCount(&multi);
        header_.RecordLength = size;
        header_.SampleBits = bits;
        header_.Size = kVTBufferHeaderSize;
        // The sign of the resolution carries the polarity: polarity 0 stores it negated.
        header_.Resolution = polarity == 0 ? -resolution : resolution;
        header_.SampleOffset = 0;
        header_.SampleSize = 4;
        // Seconds become whole picoseconds: a step of 1e-9 gives 1000.
        header_.SamplePeriodPs = RoundToInt64(step * 1e12);
        header_.InputRangeMv = static_cast<uint32_t>(RoundToInt64((max - min) * 1000));
        // Half the sum of the limits, in millivolts: limits of -0.5 and 1.5 give a range of 2000
        // and an offset of 500.
        header_.DcOffsetMv = static_cast<int32_t>(RoundToInt64((max + min) * 500));
        header_.Scale = scale;
        header_.RecordCount = records;
        header_.InputFlags = flags;
        header_.TriggerDateTime = dateTime;
        header_.TriggerConfig = trig;
        header_.MultiSampleCount = multi;
        // A file without samples is an empty stage: no length, no data.
        if (base != 0 && size > 0) {
            header_.Data = reinterpret_cast<int32_t*>(base);
            const double perSample = (finish - start) / static_cast<double>(size);
            // The pre-trigger count is the number of samples before time zero. A start of -1e-6
            // and a finish of 9e-6 over 10000 samples give 1e-9 per sample and a count of 1000.
            // The test avoids dividing by zero when start equals finish.
            header_.PreTrigger = perSample != 0 ? -RoundToInt64(start / perSample) : 0;
            loaded = true;
        } else {
            header_.RecordLength = 0;
        }
    }
    // The lock is released before publishing, so consumers woken by the done event are not held up
    // by this load.
    Unlock(kLockExclusive);
    if (loaded) {
        // The first fill after a load publishes like a changed card fill, so stages derived
        // from this one follow a reload.
        lastRecordFilled_ = 0;
        MarkPublished();
        doneEvent_.set();
    }
    return loaded;
}

zarn::sync::Event& IDirectVelotraceBuffer::RequestData(int32_t record, int32_t segment) {
    zarn::sync::Event& done = IDirectZarnBuffer::RequestData(record, segment);
    // With neither worker nor control nobody else would set the done event, so the caller's thread
    // does it before returning.
    if (!HasWorker() && control_ == nullptr)
        SignalReady();
    return done;
}

bool IDirectVelotraceBuffer::RunCycle() {
    // The first step that returns false ends the worker loop. Saving comes after SignalReady, so
    // consumers need not wait for the file to be written.
    if (!WaitForRequest() || !WaitForSources() || !SignalReady())
        return false;
    autoSave();
    return true;
}

void IDirectVelotraceBuffer::autoSave() {
    // The owner channel cannot be replaced while its record saves this capture.
    VTChannel* channel = GetChannel(true);
    ChannelAutoSaveInfo* record = channel != nullptr ? channel->AutoSave() : nullptr;
    if (record != nullptr && record->IsRunning() && object_ && hasData_.load()) {
        std::string path = record->GetPath();
        const std::string sub = record->GetSubFolder();
        // A separator is added only where the subfolder lacks one: "run1" contributes "run1/", and
        // "run1/" stays as it is.
        if (!sub.empty())
            path += sub + (sub.back() == '/' ? "" : "/");
        path += record->MakeFileName();
        bool saved = false;
        // The shared lock keeps writers from changing the samples during the save. A stopped stage
        // refuses it, which then counts as a failed save and stops the record.
        if (Lock(kLockShared, zarn::sync::kInfinite)) {
            // A decimated deep record is saved as the record shown, undecimated.
            saved = SaveToFile(*this, path, decimated_.load(), false, false, false);
            Unlock(kLockShared);
        }
        if (saved)
            record->OnFileSaved();
        else
            record->Stop(5);
    }
    // Balances GetChannel(true), which takes the mutex even when there is no owner, so this has to
    // run on every path.
    ReleaseChannel();
}

bool IDirectVelotraceBuffer::WaitForRequest() {
    std::array<Waitable*, 3> objects{&stopEvent_, &requestEvent_, &refreshEvent_};
    const auto r = zarn::sync::waitAny(objects, kInfinite);
    if (r.status != WaitStatus::Signaled || r.index == 0)
        return false;
    // A refresh that arrived together with a request is absorbed here, as the cycle about to run
    // serves both.
    refreshEvent_.reset();
    return true;
}

void IDirectVelotraceBuffer::SignalRequest() {
    refreshEvent_.set();
}

bool IDirectVelotraceBuffer::StartFill() {
    // The count is the number of handles plus one, so 1 means there is nothing to wait for.
    sourceCount_ = 1;
    VTMutexHold fill(fillMutex_);
    if (control_ != nullptr) {
        Key key;
        bool asked = false;
        {
            std::lock_guard guard(requestLock_);
            // The key is read and noted as asked under one hold of the lock, so TakeControlKey
            // cannot slip in between. The lock is dropped before the control is called, because
            // the control can come back through TakeControlKey, which takes the same non-recursive
            // lock.
            key = requestedKey_;
            asked = askedKey_ == key;
            askedKey_ = key;
        }
        // A fill of a key the control has already had (asked for by this stage before, or
        // handed to it by the control) reads what the control holds once its capture is done.
        // Asking for it again would take the control back from a newer key another stage has
        // asked for since: the control would wait for a capture of its own, and the newer key,
        // asked for once more, would reset the done event of the capture that has ended.
        sourceHandles_[0] =
            asked ? &control_->DoneEvent() : &control_->RequestCapture(key.record, key.segment);
        sourceCount_ = 2;
    }
    return true;
}

void IDirectVelotraceBuffer::TakeControlKey(int32_t record, int32_t segment) {
    std::lock_guard guard(requestLock_);
    const Key key{record, segment};
    // Noting the key as asked makes StartFill wait on the control's done event instead of
    // requesting another capture.
    askedKey_ = key;
    if (!(key == requestedKey_)) {
        requestedKey_ = key;
        doneEvent_.reset();
        requestEvent_.set();
    }
}

bool IDirectVelotraceBuffer::WaitForSources() {
    // Read before StartFill on purpose: if the key changes in between, the comparison in the loop
    // sees a difference and asks again. Read afterwards, that change could go unnoticed.
    Key asked = RequestedKey();
    StartFill();
    if (sourceCount_ <= 1)
        return !stopEvent_.isSet();
    for (;;) {
        const auto r =
            zarn::sync::waitAll(std::span<Waitable* const>(
                                    sourceHandles_, static_cast<size_t>(sourceCount_.load() - 1)),
                                200);
        // Stop is tested before success, so a capture that ends during shutdown does not start
        // another fill.
        if (stopEvent_.isSet())
            return false;
        if (r.status == WaitStatus::Signaled)
            return true;
        if (r.status != WaitStatus::Timeout)
            return false;
        // A newer key while the source still waits for the old one (a refill of the same
        // key that the capture control has not taken up): ask the source for the new key,
        // or nothing would ever wake this fill.
        if (const Key now = RequestedKey(); !(now == asked)) {
            asked = now;
            StartFill();
        }
    }
}

bool IDirectVelotraceBuffer::SignalReady() {
    if (control_ != nullptr)
        FillFromCard();
    else if (!HasWorker())
        CompleteFill(); // a stage without a worker holds what it holds
    // Set whatever FillFromCard returns: done means that the attempt has ended, and HasData or the
    // filled key tells what the stage holds.
    doneEvent_.set();
    return true;
}

void IDirectVelotraceBuffer::ClearPending() {
    lastRecordFilled_ = 0;
}

void IDirectVelotraceBuffer::MarkPublished() {
    // The keys and the count are updated before the object announces the change, so a listener
    // that reads FilledGeneration sees the new value. The request lock is free again by then, so
    // such a read does not block.
    CompletePublication();
    if (object_)
        object_->BufferChanged();
    hasData_ = true;
}

// Wakes the worker and also fills at once on the caller's thread, without waiting for a capture to
// finish.
void IDirectVelotraceBuffer::RefreshNow() {
    SignalRequest();
    SignalReady();
}

void IDirectVelotraceBuffer::SetColor(uint32_t colour) {
    if (object_)
        object_->put_Color(colour);
}

void IDirectVelotraceBuffer::SetName(const std::string& name) {
    if (object_)
        object_->put_Name(VTBstr(name).get());
}

bool IDirectVelotraceBuffer::AllocateSamples(int32_t records, int64_t length, int64_t pre,
                                             int64_t periodPs) {
    // Waits without limit, so a caller that holds a shared lock on this stage would block itself.
    // A stopped stage returns false.
    if (!Lock(kLockExclusive, kInfinite))
        return false;
    if (!object_) { // no waveform object: the stage keeps the samples itself
        bool ok = true;
        try {
            // Both factors are widened before multiplying, so large products do not overflow 32
            // bits. The samples start at zero.
            ownSamples_.assign(static_cast<size_t>(records) * static_cast<size_t>(length), 0);
        } catch (...) {
            ok = false;
        }
        if (ok) {
            header_.Data = ownSamples_.data();
            header_.RecordCount = records;
            header_.RecordLength = length;
            header_.PreTrigger = pre;
            header_.SamplePeriodPs = periodPs;
            hasData_ = true;
        }
        Unlock(kLockExclusive);
        return ok;
    }
    // The chain stops at the first failure, and the address is fetched after sizing because sizing
    // may move the memory. The header is written only when every step has succeeded.
    bool ok = SUCCEEDED(object_->put_Records(records)) &&
              SUCCEEDED(object_->put_MultiSampleCount(1)) && SUCCEEDED(object_->put_Size(length));
    LONG_PTR base = 0;
    ok = ok && SUCCEEDED(object_->get_BaseData(&base)) && base != 0;
    if (ok) {
        header_.Data = reinterpret_cast<int32_t*>(base);
        header_.RecordCount = records;
        header_.RecordLength = length;
        header_.PreTrigger = pre;
        header_.SamplePeriodPs = periodPs;
        const double dt = static_cast<double>(periodPs) * 1e-12;
        // Start and finish are seconds around the trigger: 1000 samples of 1000 ps with
        // pre-trigger 100 span -1e-7 to 9e-7. LoadFromFile's formula turns these back into 100.
        object_->put_Start(-static_cast<double>(pre) * dt);
        object_->put_Finish((static_cast<double>(length) - static_cast<double>(pre)) * dt);
        // Marks data as present without counting a publication, so FilledGeneration stays the same
        // until MarkPublished is called.
        hasData_ = true;
    }
    Unlock(kLockExclusive);
    return ok;
}
