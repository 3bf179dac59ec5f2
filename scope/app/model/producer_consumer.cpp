/*
 * Runs the consumer thread of a derived stage and keeps its list of sources. RunConsumer sleeps
 * until a stop, a request or a refresh, passes the requested key up to the sources, waits for
 * them, and normally calls Consume and AfterConsume only when SourcesChanged reports something
 * new. Where locks nest, the order is the stage's own shared or exclusive lock, then
 * producersLock_, then the registry lock. The registry leads from a source to the stages reading
 * it, which lets ForgetProducer detach a source from them before it goes.
 */
#include "scope/app/model/producer_consumer.h"

#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "scope/app/model/autosave_info.h"
#include "scope/app/model/channel.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>

using zarn::sync::kInfinite;
using zarn::sync::Waitable;
using zarn::sync::WaitStatus;

namespace {

constexpr uint32_t kPassTimeoutMs = 200;
constexpr uint32_t kStopTimeoutMs = 5000;
// Size of the fixed handle array in RunConsumer; the count is checked against it before a handle
// is stored.
constexpr size_t kMaxWaitHandles = 64;

// Below-normal priority for the calling thread (a higher nice value for it alone).
void lowerPriority() {
    ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + 1);
}

// Which derived stages read which sources, so that a source that goes is let go first.
std::mutex& consumerRegistryLock() {
    static std::mutex lock;
    return lock;
}
// A multimap, because one source can feed several stages and each pair needs its own entry.
std::multimap<IDirectVelotraceBuffer*, VTProducerConsumer*>& consumersOf() {
    static std::multimap<IDirectVelotraceBuffer*, VTProducerConsumer*> map;
    return map;
}
void unregisterConsumer(IDirectVelotraceBuffer* source, VTProducerConsumer* consumer) {
    std::lock_guard guard(consumerRegistryLock());
    auto [first, last] = consumersOf().equal_range(source);
    // Erasing from a multimap invalidates only the erased element, so last stays a valid end while
    // the loop removes entries.
    for (auto it = first; it != last;)
        it = it->second == consumer ? consumersOf().erase(it) : std::next(it);
}

} // namespace

// Takes the consumers out of the registry first and calls them only after the registry lock is
// released. AddProducer takes that lock while holding a stage's exclusive lock, so waiting for the
// exclusive lock in DropProducer with the registry still locked could deadlock.
void VTProducerConsumer::ForgetProducer(IDirectVelotraceBuffer* source) {
    std::vector<VTProducerConsumer*> consumers;
    {
        std::lock_guard guard(consumerRegistryLock());
        auto [first, last] = consumersOf().equal_range(source);
        for (auto it = first; it != last; ++it)
            consumers.push_back(it->second);
        consumersOf().erase(source);
    }
    for (VTProducerConsumer* consumer : consumers)
        consumer->DropProducer(source);
}

void VTProducerConsumer::DropProducer(IDirectVelotraceBuffer* source) {
    // The exclusive lock waits until the consumer thread holds no reference to its sources;
    // a stopping stage refuses it, and then its thread is let end first.
    const bool locked = Lock(kLockExclusive, kInfinite);
    if (!locked)
        JoinConsumer(kInfinite);
    {
        std::lock_guard guard(producersLock_);
        // producers_ and consumedKeys_ are parallel lists, so both lose the same index. The index
        // moves on only when nothing was erased: dropping A from A, B, A erases at 0, keeps B,
        // then erases at 1 and leaves B.
        for (size_t i = 0; i < producers_.size();) {
            if (producers_[i] == source) {
                producers_.erase(producers_.begin() + static_cast<ptrdiff_t>(i));
                consumedKeys_.erase(consumedKeys_.begin() + static_cast<ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    if (locked)
        Unlock(kLockExclusive);
}

VTProducerConsumer::VTProducerConsumer() {
    hasWorker_ = true; // requests wake the consumer thread rather than answer at once
    // Lets the thread's first wait end at once, so a new stage makes its first pass without being
    // asked.
    requestEvent_.set();
    firstPass_ = true;
}

VTProducerConsumer::~VTProducerConsumer() {
    EndConsumer(); // never leave a thread behind that still reads this stage
    {
        std::lock_guard guard(consumerRegistryLock());
        // The registry is keyed by source, so finding this stage's entries takes a walk over the
        // whole map. An entry left behind would make ForgetProducer call a destroyed stage.
        for (auto it = consumersOf().begin(); it != consumersOf().end();)
            it = it->second == this ? consumersOf().erase(it) : std::next(it);
    }
    consumedKeys_.clear();
    producers_.clear();
}

// Balances the CoInitializeEx of VTPCBuffer::ThreadInit. RunConsumer skips it when ThreadInit
// fails, as a failed initialisation must not be undone.
void VTProducerConsumer::ThreadExit() {
    CoUninitialize();
}

// A thread that has ended by itself, for example for lack of sources, is still joinable. It is
// joined before thread_ is assigned again, because assigning over a joinable std::thread
// terminates the program.
bool VTProducerConsumer::StartConsumer() {
    if (thread_.joinable()) {
        if (!threadEnded_.isSet())
            return true;
        thread_.join();
    }
    threadEnded_.reset();
    running_.store(true);
    try {
        thread_ = std::thread(&VTProducerConsumer::ConsumerThread, this);
    } catch (...) {
        // No thread was started, so both flags go back to the ended state.
        running_.store(false);
        threadEnded_.set();
        return false;
    }
    return true;
}

// When the time runs out the thread stays joinable, and a later EndConsumer or StartConsumer can
// still join it.
void VTProducerConsumer::StopWorker() {
    IDirectZarnBuffer::StopWorker();
    JoinConsumer(kStopTimeoutMs);
}

// The thread calls virtual methods, and the derived overrides are gone once ~VTProducerConsumer
// runs. That is why a concrete destructor has to call this itself; the repeated call in the base
// destructor then finds nothing left to join.
void VTProducerConsumer::EndConsumer() {
    IDirectZarnBuffer::StopWorker();
    JoinConsumer(kInfinite);
}

void VTProducerConsumer::JoinConsumer(uint32_t timeoutMs) {
    // The consumer thread may get here itself, and a thread cannot join itself.
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id())
        return;
    if (zarn::sync::waitOne(threadEnded_, timeoutMs).status == WaitStatus::Signaled)
        thread_.join();
}

void VTProducerConsumer::ConsumerThread(VTProducerConsumer* stage) {
    lowerPriority();
    stage->RunConsumer();
    stage->running_.store(false);
    // Must stay the last access to the stage: once this event is set, JoinConsumer goes on to join
    // and the owner may destroy the stage.
    stage->threadEnded_.set();
}

int VTProducerConsumer::RunConsumer() {
    if (!ThreadInit())
        return 0;
    bool selfFed = false;
    for (;;) {
        PostAutoSaveWaiting();
        // Idle: wait for a stop, a request or a refresh.
        std::array<Waitable*, 3> wake{&stopEvent_, &requestEvent_, &refreshEvent_};
        const auto woke = zarn::sync::waitAny(wake, kInfinite);
        if (woke.status != WaitStatus::Signaled && woke.status != WaitStatus::Abandoned) {
            ThreadExit();
            return 1;
        }
        if (woke.index == 0) {
            // The stop is used up here, so a thread started later does not end on the old signal.
            stopEvent_.reset();
            ThreadExit();
            return 0;
        }
        for (;;) { // one pass; a first pass runs twice
            // Set once the stage has been found among its own sources. From then on a wake
            // computes directly, without forwarding requests or comparing generations.
            if (selfFed) {
                doneEvent_.reset();
                Consume();
                AfterConsume();
                doneEvent_.set();
                if (firstPass_) {
                    firstPass_ = false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(kPassTimeoutMs));
                }
                break;
            }
            const auto stop = zarn::sync::waitOne(stopEvent_, 0);
            if (stop.status == WaitStatus::Signaled || stop.status == WaitStatus::Abandoned) {
                stopEvent_.reset();
                ThreadExit();
                return 0;
            }
            // A refused lock leads back to the stop check above, which is where a stopping stage
            // leaves the loop.
            if (!Lock(kLockShared, kInfinite))
                continue;
            std::vector<IDirectVelotraceBuffer*> producers;
            {
                std::lock_guard guard(producersLock_);
                // Works on a copy, so producersLock_ is not held during the wait. The shared stage
                // lock stays held until the wait is over and keeps RemoveProducer and DropProducer
                // from taking a source away meanwhile.
                producers = producers_;
            }
            if (producers.empty()) {
                Unlock(kLockShared);
                ThreadExit();
                return 1; // a stage without sources ends its thread
            }
            const int64_t key = RequestedKeyValue();
            // The key packs two 32-bit numbers: the low half is the record, the high half the
            // segment. A key of 0x0000000200000005 gives record 5 and segment 2, and -1 gives -1
            // for both.
            const auto record = static_cast<int32_t>(static_cast<uint32_t>(key));
            const auto segment = static_cast<int32_t>(static_cast<uint64_t>(key) >> 32);
            std::array<Waitable*, kMaxWaitHandles> handles{};
            size_t count = 0;
            for (IDirectVelotraceBuffer* p : producers) {
                if (p == this) {
                    selfFed = true;
                    continue;
                }
                if (count < kMaxWaitHandles)
                    handles[count++] = &p->RequestData(record, segment);
            }
            bool done = true;
            if (count > 0) {
                const auto r =
                    zarn::sync::waitAll(std::span(handles.data(), count), kPassTimeoutMs);
                // Stays true without a wait when the stage itself is the only source.
                done = r.status == WaitStatus::Signaled || r.status == WaitStatus::Abandoned;
            }
            // Released before SourcesChanged, which waits without limit for the exclusive lock.
            Unlock(kLockShared);
            // After 200 ms without an answer the loop checks for a stop and reads the requested
            // key afresh. A first pass or a stale stage goes on with what the sources hold now.
            if (!done && !firstPass_ && !IsStale())
                continue; // the sources are not done yet: ask again
            doneEvent_.reset();
            bool produced = false;
            // Consume is not called when nothing changed. When it returns false the generations
            // are not remembered, so the same data count as new at the next pass.
            if (SourcesChanged() && Consume()) {
                computedPasses_.fetch_add(1);
                produced = AfterConsume();
                // The sources were consumed even when nothing was published (an average
                // still collecting): the same data are never taken twice.
                RememberSourceGenerations();
            }
            // Saving comes before doneEvent_ is set, so whoever waits for that event also waits
            // for the file and the delay after it.
            if (produced)
                AutoSaveResult();
            doneEvent_.set();
            finishedPasses_.fetch_add(1);
            if (!producedEvent_.isSet())
                producedEvent_.set();
            if (!firstPass_)
                break;
            firstPass_ = false; // the first pass runs once more at once
        }
    }
}

// Does nothing for a null source, a source already listed, or a stage that refuses its exclusive
// lock.
void VTProducerConsumer::AddProducer(IDirectVelotraceBuffer* source) {
    if (source == nullptr || !Lock(kLockExclusive, kInfinite))
        return;
    {
        std::lock_guard guard(producersLock_);
        if (std::find(producers_.begin(), producers_.end(), source) == producers_.end()) {
            producers_.push_back(source);
            // With a requested key of 7 the remembered key is 6, so a source filled at key 7
            // counts as changed at the first comparison.
            consumedKeys_.push_back(std::make_unique<Generation>(Generation{
                source->RequestedKeyValue() - 1, source->FilledGeneration().publications}));
            std::lock_guard registry(consumerRegistryLock());
            consumersOf().emplace(source, this);
        }
    }
    Unlock(kLockExclusive);
}

// Leaves the source both listed and registered when the exclusive lock is refused, so
// ForgetProducer can still find this stage.
void VTProducerConsumer::RemoveProducer(IDirectVelotraceBuffer* source) {
    if (!Lock(kLockExclusive, kInfinite))
        return;
    unregisterConsumer(source, this);
    {
        std::lock_guard guard(producersLock_);
        for (size_t i = 0; i < producers_.size();) {
            if (producers_[i] == source) {
                producers_.erase(producers_.begin() + static_cast<ptrdiff_t>(i));
                consumedKeys_.erase(consumedKeys_.begin() + static_cast<ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    Unlock(kLockExclusive);
}

bool VTProducerConsumer::SourcesChanged() {
    if (!Lock(kLockExclusive, kInfinite)) {
        std::lock_guard guard(producersLock_);
        seenGenerations_.clear(); // nothing compared, nothing to remember
        return IsStale();
    }
    bool changed = IsStale();
    {
        std::lock_guard guard(producersLock_);
        seenGenerations_.clear();
        for (size_t i = 0; i < producers_.size(); ++i) {
            const Generation now = producers_[i]->FilledGeneration();
            // Each source is recorded, even after a change is known, because
            // RememberSourceGenerations needs them all. Entries are keyed by pointer, since
            // indexes can shift if the list is edited in between.
            seenGenerations_.emplace_back(producers_[i], now);
            changed = changed || !(now == *consumedKeys_[i]);
        }
    }
    Unlock(kLockExclusive);
    return changed;
}

// Stores what SourcesChanged saw, not the present state. If a source had 4 publications then and
// makes a fifth during Consume, 4 is remembered and the next pass computes again.
void VTProducerConsumer::RememberSourceGenerations() {
    if (!Lock(kLockExclusive, kInfinite))
        return;
    {
        std::lock_guard guard(producersLock_);
        // A source added since SourcesChanged keeps its entry: it was not compared, nor
        // necessarily consumed.
        for (size_t i = 0; i < producers_.size(); ++i) {
            const auto seen =
                std::find_if(seenGenerations_.begin(), seenGenerations_.end(),
                             [&](const auto& entry) { return entry.first == producers_[i]; });
            if (seen != seenGenerations_.end())
                *consumedKeys_[i] = seen->second;
        }
    }
    Unlock(kLockExclusive);
}

namespace {

// The channel's autosave record while it runs, or null.
ChannelAutoSaveInfo* runningRecord(VTChannel* channel) {
    ChannelAutoSaveInfo* record = channel != nullptr ? channel->AutoSave() : nullptr;
    return record != nullptr && record->IsRunning() ? record : nullptr;
}

} // namespace

void VTProducerConsumer::PostAutoSaveWaiting() {
    // The record is used only between GetChannel and ReleaseChannel, and the release also runs
    // when there is no channel or running record.
    if (ChannelAutoSaveInfo* record = runningRecord(GetChannel(true)))
        record->PostState(2);
    ReleaseChannel();
}

void VTProducerConsumer::AutoSaveResult() {
    ChannelAutoSaveInfo* record = runningRecord(GetChannel(true));
    if (record != nullptr && object_) {
        record->PostState(3);
        const std::string folder = record->GetPath();
        const std::string sub = record->GetSubFolder();
        // The parts are joined as they are, so any separator has to come from the folder and
        // subfolder strings.
        const std::string path = folder + sub + record->MakeFileName();
        if (Lock(kLockShared, kInfinite)) {
            object_->SaveAs(zarn::com::Bstr(path).get());
            Unlock(kLockShared);
        }
        // Counts the file and waits the inter-sample delay, which a stop of the record ends.
        record->OnFileSaved();
    }
    ReleaseChannel();
}

void VTProducerConsumer::MarkPublished() {
    // Completed before BufferChanged, so those who are told find the publication already finished.
    CompletePublication();
    if (object_)
        object_->BufferChanged();
    hasData_ = true;
}

IDirectVelotraceBuffer* VTProducerConsumer::GetSourceStage() {
    std::lock_guard guard(producersLock_);
    return producers_.empty() ? nullptr : producers_.front();
}

// The caller owns the stream. The receiving thread normally turns it back with
// CoGetInterfaceAndReleaseStream, which also releases it.
IStream* VTProducerConsumer::MarshalBufferInterface() {
    if (!object_ || !Lock(kLockShared, kInfinite))
        return nullptr;
    IStream* stream = nullptr;
    if (FAILED(
            CoMarshalInterThreadInterfaceInStream(__uuidof(IZarnBuffer), object_.get(), &stream)))
        stream = nullptr;
    Unlock(kLockShared);
    return stream;
}

// ---- Stages with a kind mutex

VTPCBuffer::VTPCBuffer(const std::string& mutexName)
    : kindMutex_(zarn::sync::Mutex::named(mutexName)) {}

VTPCBuffer::~VTPCBuffer() {
    EndConsumer(); // the consumer thread may hold the kind mutex: it ends before the mutex
}

bool VTPCBuffer::ThreadInit() {
    // S_FALSE, for a thread already initialised, passes as success too and likewise needs its
    // CoUninitialize.
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

VTPCBuffer::KindLock::KindLock(zarn::sync::Mutex& m) : mutex_(m) {
    if (!mutex_.valid()) {
        held = true; // an unusable name: the stages of the kind are not serialised
        return;
    }
    const auto r = mutex_.lock(kInfinite);
    // An abandoned mutex now belongs to this thread although its last holder ended without
    // releasing it, so it counts as held and must be released.
    held = r.status == WaitStatus::Signaled || r.status == WaitStatus::Abandoned;
}

VTPCBuffer::KindLock::~KindLock() {
    // held is also true for an unusable mutex, which was never locked, so valid() is asked again
    // before the release.
    if (held && mutex_.valid())
        mutex_.release();
}
