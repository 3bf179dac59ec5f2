// The recording fake of the acquisition API: canned systems, scripted answers, a call log.

#include "standins/qxssm/fake/qxssm_fake.h"

#include "platform/sync/waitable.h"
#include "standins/qxssm/error_texts.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/uio.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace qxdrv;
using Bytes = std::vector<uint8_t>;

// Key of a canned record: selector (0 for parameters), id, channel or trigger index.
using RecordKey = std::tuple<int32_t, int32_t, uint32_t>;

// One canned system. locked is true from a successful QxGetSystem until QxFreeSystem; in between,
// the API calls that take a handle find it. The QxSsmFake functions that look a system up do so
// whether it is locked or not, so a test can prepare it beforehand.
struct FakeSystem {
    uint32_t handle = 0;
    QXSYSTEMINFO info{};
    bool locked = false;
    std::map<RecordKey, Bytes> records;
    // Capability id to its bytes and the status QxGetSystemCaps answers once it has copied them.
    std::map<uint32_t, std::pair<Bytes, int32_t>> caps;
    // Answers that hold only for one pending mode and channel-1 impedance (0: any).
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::pair<Bytes, int32_t>> modeCaps;
    std::map<uint32_t, int32_t> rejectedModes; // acquisition mode -> status of QxSet
    std::map<uint16_t, Bytes> samples;
    // Indexed by event type and created at the first QxGetEventHandle. The system owns them, so
    // handles given out become invalid at QxFreeSystem and at a reset.
    std::unique_ptr<zarn::sync::Event> events[2];
    int32_t transfers = 0;
    // The number the next streamed sample carries; it runs on from one transfer to the next, so a
    // reader can notice lost data.
    uint64_t streamCount = 0;
    // Calls made so far, scripted ones included. They give the call numbers, counted from 0, that
    // streamScript is searched with.
    uint32_t streamTransfers = 0, streamStatusCalls = 0;
    std::map<std::pair<std::string, uint32_t>, int32_t> streamScript;
};

// The answer for one transfer mode. actualStart and actualLength are reported just as scripted and
// need not agree with the number of bytes in data.
struct TransferAnswer {
    Bytes data;
    int64_t actualStart = 0, actualLength = 0;
    uint32_t reserved20 = 0;
    int32_t status = 0;
};

// Copies the object bytes, so Record must be trivially copyable.
template <typename Record> Bytes bytesOf(const Record& r) {
    Bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

// Reads all n bytes directly, so the caller has to vouch for both pointer and length;
// copyOfCallerBytes is for lengths that cannot be relied on.
Bytes bytesOf(const void* p, size_t n) {
    const auto* begin = static_cast<const uint8_t*>(p);
    return Bytes(begin, begin + n);
}

// Copied with memcpy, so the record needs no alignment. The four bytes at offset must be readable.
// The API functions use offset 0 for a record's size and 4 for its channel or trigger index.
uint32_t wordAt(const void* record, size_t offset) {
    uint32_t w = 0;
    std::memcpy(&w, static_cast<const uint8_t*>(record) + offset, sizeof w);
    return w;
}

// The configuration a fresh system reports, pending and committed alike.
void addDefaultRecords(FakeSystem& s) {
    // The sample fields and the counts below come from s.info, which must therefore be filled in
    // before this runs.
    QXACQUISITIONCONFIG acq{};
    acq.Size = sizeof acq;
    acq.SampleRate = 100000000;
    acq.Mode = kModeSingle;
    acq.SampleBits = s.info.SampleBits;
    acq.SampleResolution = s.info.SampleResolution;
    acq.SampleSize = s.info.SampleSize;
    acq.SegmentCount = 1;
    acq.Depth = 8192;
    acq.SegmentSize = 8192;
    acq.TriggerTimeout = -1;
    acq.SampleOffset = s.info.SampleOffset;
    // Channels and triggers count from 1; the acquisition record uses index 0. A system with two
    // channels and one trigger machine gets 1 + 2 + 1 = 4 records per id, 8 in all. QxSet accepts
    // just the channel and trigger indices that have a pending record, so this also decides which
    // exist.
    for (int32_t id : {QX_CONFIG_PENDING, QX_CONFIG_COMMITTED}) {
        s.records[{QX_GET_ACQUISITION, id, 0}] = bytesOf(acq);
        for (uint32_t c = 1; c <= s.info.ChannelCount; ++c) {
            QXCHANNELCONFIG ch{};
            ch.Size = sizeof ch;
            ch.ChannelIndex = c;
            ch.Coupling = kCouplingDc;
            ch.InputRange = 2000;
            ch.Impedance = 50;
            s.records[{QX_GET_CHANNEL, id, c}] = bytesOf(ch);
        }
        for (uint32_t t = 1; t <= s.info.TriggerMachineCount; ++t) {
            QXTRIGGERCONFIG tr{};
            tr.Size = sizeof tr;
            tr.TriggerIndex = t;
            tr.Condition = 1;
            tr.Source = 1;
            tr.ExtCoupling = 1;
            tr.ExtRange = 2000;
            tr.ExtImpedance = 1000000;
            s.records[{QX_GET_TRIGGER, id, t}] = bytesOf(tr);
        }
    }
}

// A copy of a caller's record whose length the caller's own words give: the kernel copies,
// so a wrong length yields fewer bytes instead of a crash.
Bytes copyOfCallerBytes(const void* p, size_t n) {
    // Bounds the allocation when the size word holds nonsense, for instance 0xFFFFFFFF.
    constexpr size_t kMostKept = 64 * 1024;
    Bytes b(std::min(n, kMostKept));
    if (p == nullptr || b.empty())
        return {};
    iovec local{b.data(), b.size()};
    // iovec has no const pointer, hence the cast; this side of the call is just read from.
    iovec remote{const_cast<void*>(p), b.size()};
    const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    // A failed read answers -1, which leaves an empty copy, so an unreadable record is logged as
    // having no bytes.
    b.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return b;
}

// data is written into the caller's record from byte offset onwards, and status is what the call
// answers.
struct ExpertAnswer {
    uint32_t offset = 0;
    Bytes data;
    int32_t status = 0;
};

struct TransferExAnswer {
    Bytes data;
    uint32_t dataFormat = 0;
    int32_t status = 0;
};

// The state shared by all the exported functions. Its methods take no lock themselves: each
// exported function locks mutex first and holds it through the lookup, the body and the log entry.
// The mutex is not recursive, so a body must not call another exported function of the fake.
class FakeState {
public:
    std::mutex mutex;
    // Held by pointer so that a FakeSystem keeps its address while the vector grows. The order
    // decides which system an index passed to QxGetSystem means.
    std::vector<std::unique_ptr<FakeSystem>> systems; // in the order they were added
    // Keyed by function name and handle; an entry for handle 0 serves each handle that has none of
    // its own.
    std::map<std::pair<std::string, uint32_t>, int32_t> answers;
    std::vector<QxSsmFakeCall> log;
    std::vector<Bytes> logRecords; // beside log, one per entry
    // How many bytes of a record QxSet logs, by parameter id. An id without an entry uses the
    // record's first word as its length.
    std::map<int32_t, uint32_t> recordSizes;
    std::map<std::pair<uint32_t, uint32_t>, ExpertAnswer> expertAnswers;
    std::map<uint32_t, TransferExAnswer> transferExAnswers;
    // Keyed by the address handed to the caller, which is the vector's own data.
    std::map<void*, Bytes> streamBuffers;
    // Keyed by handle, or 0 for each system, and by transfer mode with the top bit cleared.
    std::map<std::pair<uint32_t, uint32_t>, TransferAnswer> transferAnswers;

    FakeSystem* find(uint32_t handle) {
        for (auto& s : systems)
            if (s->handle == handle)
                return s.get();
        return nullptr;
    }
    // A system that exists but is not locked looks the same as an unknown one to the callers.
    FakeSystem* held(uint32_t handle) {
        FakeSystem* s = find(handle);
        return s != nullptr && s->locked ? s : nullptr;
    }

    std::optional<int32_t> scripted(const char* operation, uint32_t handle) const {
        // The call's own handle is tried before 0. With answers for 0 and for 7, a call on handle
        // 7 gets its own and a call on handle 8 gets the one for 0.
        for (uint32_t h : {handle, 0u}) {
            const auto found = answers.find({operation, h});
            if (found != answers.end())
                return found->second;
        }
        return std::nullopt;
    }

    // Runs `body` unless the call is scripted, logs the call and answers its status.
    template <typename Body>
    int32_t call(const char* operation, uint32_t handle, std::initializer_list<int64_t> args,
                 Body&& body) {
        // A scripted answer skips the body altogether: output arguments stay untouched and no
        // state changes. A QxGetSystem scripted to succeed, for example, locks nothing and writes
        // no handle.
        const std::optional<int32_t> answer = scripted(operation, handle);
        const int32_t status = answer ? *answer : body();
        QxSsmFakeCall entry{};
        // The entry starts zeroed and one byte is left out of the copy, so a name that is too long
        // is cut but still terminated.
        std::strncpy(entry.Operation, operation, sizeof entry.Operation - 1);
        entry.Handle = handle;
        // At most four arguments are kept; unused places stay 0.
        std::copy_n(args.begin(), std::min<size_t>(args.size(), 4), entry.Args);
        entry.Status = status;
        log.push_back(entry);
        // Keeps logRecords as long as log. QxSet, QxTransferEx and QxExpertCall replace this empty
        // record after call returns, still under the same lock.
        logRecords.emplace_back();
        return status;
    }

    // The same for calls that need a held system.
    template <typename Body>
    int32_t withSystem(const char* operation, uint32_t handle, std::initializer_list<int64_t> args,
                       Body&& body) {
        // The handle is checked inside the body, so a scripted answer wins even for a handle that
        // is unknown or not held, and a refused handle is logged like another call.
        return call(operation, handle, args, [&] {
            FakeSystem* s = held(handle);
            return s == nullptr ? kErrUnknownHandle : body(*s);
        });
    }
};

// Built at the first use, which the language makes safe between threads and independent of the
// order in which other static objects start.
FakeState& state() {
    static FakeState fake;
    return fake;
}

int64_t address(const void* p) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
}

// Copies canned samples for one request; the status of a transfer.
int32_t transferFrom(FakeSystem& s, const QXTRANSFERREQUEST& request, QXTRANSFERRESULT* result) {
    const auto found = s.samples.find(request.Channel);
    if (found == s.samples.end())
        return kErrInvalidChannel;
    // At least 1, so that a system described with sample size 0 does not divide by zero below.
    const int64_t sampleSize = std::max<int64_t>(s.info.SampleSize, 1);
    // Whole samples only. Ten bytes of two-byte samples make 5: a request for 10 from address 3
    // gets start 3 and length 2, and one from address 9 gets start 5 and length 0. Both answer
    // kSuccess, so a caller has to look at ActualLength.
    const int64_t canned = static_cast<int64_t>(found->second.size()) / sampleSize;
    const int64_t start = std::clamp<int64_t>(request.StartAddress, 0, canned);
    const int64_t length = std::clamp<int64_t>(request.Length, 0, canned - start);
    result->ActualStart = start;
    result->ActualLength = length;
    // Without a buffer the call still reports which stretch it would have copied.
    if (request.Buffer != nullptr)
        std::memcpy(request.Buffer, found->second.data() + start * sampleSize,
                    static_cast<size_t>(length * sampleSize));
    return kSuccess;
}

// A transfer of a mode with a scripted answer gets it; others copy the canned samples.
int32_t answeredTransfer(FakeState& f, FakeSystem& s, const QXTRANSFERREQUEST& request,
                         QXTRANSFERRESULT* result) {
    // QxSsmFakeSetTransferAnswer clears the same bit before storing, so a request finds its answer
    // whether that bit is set or not.
    const uint32_t mode = request.Mode & 0x7FFFFFFFu;
    auto found = f.transferAnswers.find({s.handle, mode});
    if (found == f.transferAnswers.end())
        found = f.transferAnswers.find({0u, mode});
    if (found == f.transferAnswers.end())
        return transferFrom(s, request, result);
    const TransferAnswer& a = found->second;
    // Bytes per element of the request: 8 in mode 2, 4 in modes with bit 256, else the sample
    // size. In mode 2 a Length of 100 allows 800 bytes; with 50 scripted bytes, 50 are copied. A
    // negative Length counts as 0.
    const int64_t unit = mode == 2 ? 8 : mode & 256 ? 4 : std::max<int64_t>(s.info.SampleSize, 1);
    const int64_t most = std::max<int64_t>(request.Length, 0) * unit;
    const size_t n =
        static_cast<size_t>(std::min<int64_t>(most, static_cast<int64_t>(a.data.size())));
    if (request.Buffer != nullptr && n > 0)
        std::memcpy(request.Buffer, a.data.data(), n);
    // Reported as scripted even if the buffer took fewer bytes, so a test can stage an answer that
    // does not match the request.
    result->ActualStart = a.actualStart;
    result->ActualLength = a.actualLength;
    result->Reserved20 = a.reserved20;
    return a.status;
}

} // namespace

extern "C" {

// ---- Control

void QxSsmFakeReset() {
    // Destroys the systems with their events and the stream buffers, so handles, events and
    // buffers obtained earlier must not be used afterwards. A container added to FakeState needs
    // its own line here, or its contents leak into the next test.
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    f.systems.clear();
    f.answers.clear();
    f.log.clear();
    f.logRecords.clear();
    f.recordSizes.clear();
    f.expertAnswers.clear();
    f.transferExAnswers.clear();
    f.streamBuffers.clear();
    f.transferAnswers.clear();
}

// Handle 0 is refused because it stands for each system in the scripted answers. A handle already
// in use answers kErrUnknownHandle and leaves the existing system as it is.
int32_t QxSsmFakeAddSystem(uint32_t handle, const QXSYSTEMINFO* info) {
    if (info == nullptr || handle == 0)
        return kErrMissingPointer;
    if (info->Size != sizeof(QXSYSTEMINFO))
        return kErrWrongSize;
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    if (f.find(handle) != nullptr)
        return kErrUnknownHandle;
    auto s = std::make_unique<FakeSystem>();
    s->handle = handle;
    s->info = *info;
    // Comes after info is set, since the default records are derived from it.
    addDefaultRecords(*s);
    f.systems.push_back(std::move(s));
    return kSuccess;
}

int32_t QxSsmFakeSetModeCaps(uint32_t handle, uint32_t mode, uint32_t impedance, uint32_t capsId,
                             const void* data, uint32_t bytes, int32_t entries) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    FakeSystem* s = f.find(handle);
    if (s == nullptr)
        return kErrUnknownHandle;
    // Null data gives an answer of the right length filled with zeros. entries becomes the status
    // of QxGetSystemCaps, and an entry here takes precedence over one from QxSsmFakeSetCaps.
    s->modeCaps[{capsId, mode, impedance}] = {
        data != nullptr ? bytesOf(data, bytes) : Bytes(bytes, 0), entries};
    return kSuccess;
}

int32_t QxSsmFakeRejectMode(uint32_t handle, uint32_t mode, int32_t status) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    FakeSystem* s = f.find(handle);
    if (s == nullptr)
        return kErrUnknownHandle;
    // Compared with the whole mode word given to QxSet, without masking, so a mode with one more
    // flag set is not rejected.
    s->rejectedModes[mode] = status;
    return kSuccess;
}

// Replaces one stored record, for the given id alone: a pending record does not change the
// committed one until a commit. QxGet later copies all of these bytes, so bytes must not exceed
// what its callers provide.
int32_t QxSsmFakeSetRecord(uint32_t handle, int32_t selector, int32_t id, uint32_t index,
                           const void* record, uint32_t bytes) {
    if (record == nullptr)
        return kErrMissingPointer;
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    FakeSystem* s = f.find(handle);
    if (s == nullptr)
        return kErrUnknownHandle;
    const bool isRecord = selector == QX_GET_CHANNEL || selector == QX_GET_TRIGGER ||
                          selector == QX_GET_ACQUISITION || selector == QX_GET_BOARDS_INFO;
    // Must build the same key as QxGet: plain parameters go under selector 0, and the boards
    // information ignores id.
    s->records[{isRecord ? selector : 0, selector == QX_GET_BOARDS_INFO ? 0 : id, index}] =
        bytesOf(record, bytes);
    return kSuccess;
}

int32_t QxSsmFakeSetCaps(uint32_t handle, uint32_t capsId, const void* data, uint32_t bytes,
                         int32_t entries) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    FakeSystem* s = f.find(handle);
    if (s == nullptr)
        return kErrUnknownHandle;
    s->caps[capsId] = {data != nullptr ? bytesOf(data, bytes) : Bytes(bytes, 0), entries};
    return kSuccess;
}

int32_t QxSsmFakeSetSamples(uint32_t handle, uint16_t channel, const void* samples,
                            uint64_t bytes) {
    if (samples == nullptr)
        return kErrMissingPointer;
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    FakeSystem* s = f.find(handle);
    if (s == nullptr)
        return kErrUnknownHandle;
    // Kept as bytes; a transfer divides them by the system's SampleSize. A second call for a
    // channel replaces its samples.
    s->samples[channel] = bytesOf(samples, static_cast<size_t>(bytes));
    return kSuccess;
}

void QxSsmFakeSetAnswer(const char* operation, uint32_t handle, int32_t status) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // Stays in force for each later call until it is cleared, replaced or reset. operation has to
    // be the exact function name that the call logs.
    f.answers[{operation, handle}] = status;
}

void QxSsmFakeClearAnswer(const char* operation, uint32_t handle) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // Removes this pair alone, so clearing the answer of one handle can bring the one for handle 0
    // back into effect.
    f.answers.erase({operation, handle});
}

uint32_t QxSsmFakeCallCount() {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return static_cast<uint32_t>(f.log.size());
}

// Index 0 is the oldest call since the log was last cleared.
int32_t QxSsmFakeGetCall(uint32_t index, QxSsmFakeCall* call) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    if (call == nullptr)
        return kErrMissingPointer;
    if (index >= f.log.size())
        return kErrMissingByteCount;
    *call = f.log[index];
    return kSuccess;
}

void QxSsmFakeClearLog() {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // Both lists go together because they share their indices. Systems and scripted answers stay.
    f.log.clear();
    f.logRecords.clear();
}

void QxSsmFakeSetRecordSize(int32_t id, uint32_t bytes) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // Needed for parameters whose record does not begin with its own size; it affects what QxSet
    // logs, not what it accepts.
    f.recordSizes[id] = bytes;
}

uint32_t QxSsmFakeGetCallRecord(uint32_t index, void* record, uint32_t capacity) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    if (index >= f.logRecords.size())
        return 0;
    // The answer is the full kept length even when capacity is smaller, so a caller can pass null
    // first to learn the size. It is 0 for calls that keep no record.
    const Bytes& kept = f.logRecords[index];
    if (record != nullptr)
        std::memcpy(record, kept.data(), std::min<size_t>(capacity, kept.size()));
    return static_cast<uint32_t>(kept.size());
}

int32_t QxSsmFakeSetExpertAnswer(uint32_t handle, uint32_t function, uint32_t offset,
                                 const void* data, uint32_t bytes, int32_t status) {
    if (data == nullptr && bytes != 0)
        return kErrMissingPointer;
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // The handle is not looked up, so the answer may be scripted before the system is added, and
    // handle 0 serves each system.
    f.expertAnswers[{handle, function}] = {offset, data ? bytesOf(data, bytes) : Bytes{}, status};
    return kSuccess;
}

int32_t QxSsmFakeSetTransferExAnswer(uint32_t handle, const void* data, uint64_t bytes,
                                     uint32_t dataFormat, int32_t status) {
    if (data == nullptr && bytes != 0)
        return kErrMissingPointer;
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // One answer per handle, whatever channel or mode the request names.
    f.transferExAnswers[handle] = {data ? bytesOf(data, static_cast<size_t>(bytes)) : Bytes{},
                                   dataFormat, status};
    return kSuccess;
}

int32_t QxSsmFakeSetTransferAnswer(uint32_t handle, uint32_t mode, const void* data, uint64_t bytes,
                                   int64_t actualStart, int64_t actualLength, uint32_t reserved20,
                                   int32_t status) {
    if (data == nullptr && bytes != 0)
        return kErrMissingPointer;
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    f.transferAnswers[{handle, mode & 0x7FFFFFFFu}] = {
        data ? bytesOf(data, static_cast<size_t>(bytes)) : Bytes{}, actualStart, actualLength,
        reserved20, status};
    return kSuccess;
}

// call counts from the calls already made, with 0 for the next one. After three transfers, call 2
// is stored as number 5, which is the sixth transfer of that system.
int32_t QxSsmFakeScriptStream(uint32_t handle, const char* operation, uint32_t call,
                              int32_t status) {
    if (operation == nullptr)
        return kErrMissingPointer;
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    FakeSystem* s = f.find(handle);
    if (s == nullptr)
        return kErrUnknownHandle;
    const uint32_t done = std::string(operation) == "QxStmTransferToBuffer" ? s->streamTransfers
                                                                            : s->streamStatusCalls;
    s->streamScript[{operation, done + call}] = status;
    return kSuccess;
}

uint64_t QxSsmFakeStreamCount(uint32_t handle) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    FakeSystem* s = f.find(handle);
    return s == nullptr ? 0 : s->streamCount;
}

// ---- Systems

int32_t QxInitialize() {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // Counts locked systems as well as free ones.
    return f.call("QxInitialize", 0, {}, [&] { return static_cast<int32_t>(f.systems.size()); });
}

int32_t QxReInitialize(int32_t mode) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.call("QxReInitialize", 0, {mode}, [] { return kSuccess; });
}

int32_t QxGetSystem(uint32_t* handle, uint32_t boardType, uint32_t channelCount,
                    uint32_t sampleBits, int16_t systemIndex) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // No handle is known yet, so the call is logged and scripted under handle 0.
    return f.call("QxGetSystem", 0, {boardType, channelCount, sampleBits, systemIndex}, [&] {
        if (handle == nullptr)
            return kErrMissingPointer;
        int16_t matches = 0;
        for (auto& s : f.systems) {
            const QXSYSTEMINFO& i = s->info;
            // A filter of 0 accepts each value.
            if ((boardType != 0 && i.BoardType != boardType) ||
                (channelCount != 0 && i.ChannelCount != channelCount) ||
                (sampleBits != 0 && i.SampleBits != sampleBits))
                continue;
            ++matches;
            // A positive systemIndex picks that match, counted from 1, locked or not; otherwise
            // the first unlocked match is taken. With the first of two matches locked, index 0
            // gives the second, index 1 answers kErrNoFreeSystem and index 2 gives the second.
            if (systemIndex > 0 ? matches != systemIndex : s->locked)
                continue;
            if (s->locked)
                return kErrNoFreeSystem;
            s->locked = true;
            *handle = s->handle;
            return kSuccess;
        }
        return kErrNoFreeSystem;
    });
}

int32_t QxFreeSystem(uint32_t handle) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.withSystem("QxFreeSystem", handle, {}, [](FakeSystem& s) {
        // Releases the lock and destroys the events, so a caller must stop waiting on them first.
        // Records, samples and stream counters stay for whoever takes the system next.
        s.locked = false;
        s.events[0].reset();
        s.events[1].reset();
        return kSuccess;
    });
}

int32_t QxGetSystemInfo(uint32_t handle, QXSYSTEMINFO* info) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.withSystem("QxGetSystemInfo", handle, {address(info)}, [&](FakeSystem& s) {
        if (info == nullptr)
            return kErrMissingPointer;
        // The caller fills in Size before the call; it is checked before the record is
        // overwritten.
        if (info->Size != sizeof(QXSYSTEMINFO))
            return kErrWrongSize;
        *info = s.info;
        return kSuccess;
    });
}

int32_t QxGetSystemCaps(uint32_t handle, uint32_t capsId, void* buffer, uint32_t* size) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.withSystem(
        "QxGetSystemCaps", handle, {capsId, address(buffer), address(size)}, [&](FakeSystem& s) {
            const std::pair<Bytes, int32_t>* answer = nullptr;
            if (const auto plain = s.caps.find(capsId); plain != s.caps.end())
                answer = &plain->second;
            // A word of a pending record, or 0 if the record is absent or too short to hold it.
            const auto pendingWord = [&](RecordKey key, size_t offset) {
                const auto r = s.records.find(key);
                return r != s.records.end() && r->second.size() >= offset + 4
                           ? wordAt(r->second.data(), offset)
                           : 0u;
            };
            const uint32_t mode = pendingWord({QX_GET_ACQUISITION, QX_CONFIG_PENDING, 0}, 24);
            const uint32_t ohms = pendingWord({QX_GET_CHANNEL, QX_CONFIG_PENDING, 1}, 16);
            // The exact impedance goes before 0, and both go before the plain capability found
            // above. With the default 50 ohms the order is the entry for 50, the entry for 0, then
            // caps.
            for (uint32_t impedance : {ohms, 0u}) {
                const auto scripted = s.modeCaps.find({capsId, mode, impedance});
                if (scripted != s.modeCaps.end()) {
                    answer = &scripted->second;
                    break;
                }
            }
            if (answer == nullptr)
                return kErrUnknownId;
            const Bytes& data = answer->first;
            // With neither pointer the call just tells whether the capability exists.
            if (buffer == nullptr && size == nullptr)
                return kSuccess;
            if (size == nullptr)
                return kErrMissingByteCount;
            // A size query: it answers kSuccess, not the scripted status, which comes with the
            // data.
            if (buffer == nullptr) {
                *size = static_cast<uint32_t>(data.size());
                return kSuccess;
            }
            // Nothing is written in this case, not even the size needed; the caller gets that with
            // a null buffer.
            if (*size < data.size())
                return kErrBufferTooSmall;
            if (!data.empty())
                std::memcpy(buffer, data.data(), data.size());
            *size = static_cast<uint32_t>(data.size()); // the bytes written
            return answer->second;
        });
}

// ---- Configuration and actions

int32_t QxGet(uint32_t handle, int32_t selector, int32_t id, void* record) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.withSystem("QxGet", handle, {selector, id, address(record)}, [&](FakeSystem& s) {
        if (record == nullptr)
            return kErrMissingPointer;
        // The key for plain parameters, used unless the selector names one of the record kinds
        // below.
        RecordKey key{0, id, 0};
        switch (selector) {
        case QX_GET_BOARDS_INFO:
            key = {QX_GET_BOARDS_INFO, 0, 0};
            break;
        case QX_GET_ACQUISITION:
            key = {selector, id, 0};
            break;
        case QX_GET_CHANNEL:
        case QX_GET_TRIGGER:
            // The caller puts the channel or trigger index in the record's second word before the
            // call, so the record is input as well as output.
            key = {selector, id, wordAt(record, 4)};
            break;
        default:
            break;
        }
        const auto found = s.records.find(key);
        if (found == s.records.end()) {
            if (selector == QX_GET_CHANNEL)
                return kErrInvalidChannel;
            if (selector == QX_GET_TRIGGER)
                return kErrInvalidTrigger;
            return kErrUnknownId;
        }
        // The stored length decides how much is written; the caller's own size field is not
        // consulted, so the record must have room for it.
        std::memcpy(record, found->second.data(), found->second.size());
        return kSuccess;
    });
}

int32_t QxSet(uint32_t handle, int32_t id, void* record) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    const auto registered = f.recordSizes.find(id);
    // Copied before the call runs, so the log shows what was handed in even if the call is refused
    // or scripted. Without a registered size the first word of the record is read directly as its
    // length.
    Bytes given = copyOfCallerBytes(record, registered != f.recordSizes.end()
                                                ? registered->second
                                                : (record ? wordAt(record, 0) : 0));
    const int32_t status = f.withSystem("QxSet", handle, {id, address(record)}, [&](FakeSystem& s) {
        struct Shape {
            int32_t id;
            uint32_t size;
            bool indexed;
        };
        // The parameters with a checked layout: id, required size and whether the second word is
        // an index. Other ids succeed without storing a value that QxGet could find.
        for (const Shape& shape : {Shape{6, 112, false}, Shape{4, 32, true}, Shape{5, 48, true}}) {
            if (id != shape.id)
                continue;
            if (record == nullptr)
                return kErrMissingPointer;
            if (wordAt(record, 0) != shape.size)
                return kErrWrongSize;
            const uint32_t index = shape.indexed ? wordAt(record, 4) : 0;
            // The id serves as the selector, so QxGet finds the record as long as 4, 5 and 6 equal
            // its channel, trigger and acquisition selectors. Just the pending record changes;
            // QxDo copies it on commit.
            const RecordKey key{id, QX_CONFIG_PENDING, index};
            if (shape.indexed && s.records.count(key) == 0)
                return id == 4 ? kErrInvalidChannel : kErrInvalidTrigger;
            if (id == 6) {
                // A rejected mode returns before the store, so the earlier pending configuration
                // stays.
                const auto rejected = s.rejectedModes.find(wordAt(record, 24));
                if (rejected != s.rejectedModes.end())
                    return rejected->second;
            }
            s.records[key] = bytesOf(record, shape.size);
            return kSuccess;
        }
        // Other parameters are only kept in the log.
        return kSuccess;
    });
    // The call above has just added its entry and the lock is still held, so the last record is
    // the one of this call.
    f.logRecords.back() = std::move(given);
    return status;
}

int32_t QxDo(uint32_t handle, int32_t action) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.withSystem("QxDo", handle, {action}, [&](FakeSystem& s) {
        if (action == static_cast<int32_t>(kActionCommit) ||
            action == static_cast<int32_t>(kActionCommitCoerce)) {
            // Collected apart and written afterwards, so the map is not changed while it is being
            // walked. Both commit actions do the same here: values are neither checked nor
            // coerced.
            std::map<RecordKey, Bytes> committed;
            for (const auto& [key, bytes] : s.records)
                if (std::get<1>(key) == QX_CONFIG_PENDING && std::get<0>(key) >= QX_GET_CHANNEL)
                    committed[{std::get<0>(key), QX_CONFIG_COMMITTED, std::get<2>(key)}] = bytes;
            for (auto& [key, bytes] : committed)
                s.records[key] = std::move(bytes);
        }
        // A capture ends as soon as it starts. An event fetched after the start is not set by it,
        // so a caller has to fetch its event first.
        if (action == static_cast<int32_t>(kActionStart))
            for (auto& event : s.events)
                if (event)
                    event->set();
        return kSuccess;
    });
}

int32_t QxGetStatus(uint32_t handle) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // Ready whatever was done before, so a polling loop ends at its first look.
    return f.withSystem("QxGetStatus", handle, {},
                        [](FakeSystem&) { return static_cast<int32_t>(kAcqStatusReady); });
}

int32_t QxGetEventHandle(uint32_t handle, uint32_t eventType, QXHANDLE* event) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.withSystem("QxGetEventHandle", handle, {eventType, address(event)},
                        [&](FakeSystem& s) {
                            if (event == nullptr)
                                return kErrMissingPointer;
                            // Also bounds the index into events, which has two slots;
                            // kEventEndOfAcquisition must not exceed 1.
                            if (eventType > kEventEndOfAcquisition)
                                return kErrEventsUnavailable;
                            // Repeated calls answer the same event. The system keeps ownership, so
                            // the caller must not delete it.
                            auto& slot = s.events[eventType];
                            if (!slot)
                                slot = std::make_unique<zarn::sync::Event>(true, false);
                            *event = slot.get();
                            return kSuccess;
                        });
}

// ---- Transfers

int32_t QxTransfer(uint32_t handle, QXTRANSFERREQUEST* request, QXTRANSFERRESULT* result) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // The arguments for the log are evaluated before the body checks for null, hence the guards
    // here.
    return f.withSystem("QxTransfer", handle,
                        {request ? request->Channel : 0, request ? request->StartAddress : 0,
                         request ? request->Length : 0,
                         address(request ? request->Buffer : nullptr)},
                        [&](FakeSystem& s) {
                            if (request == nullptr || result == nullptr)
                                return kErrMissingPointer;
                            return answeredTransfer(f, s, *request, result);
                        });
}

int32_t QxTransferAS(uint32_t handle, QXTRANSFERREQUEST* request, QXTRANSFERRESULT* result,
                     int32_t* token) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.withSystem(
        "QxTransferAS", handle,
        {request ? request->Channel : 0, request ? request->StartAddress : 0,
         request ? request->Length : 0, address(request ? request->Event : nullptr)},
        [&](FakeSystem& s) {
            if (request == nullptr || result == nullptr || request->Event == nullptr)
                return kErrMissingPointer;
            // A failed transfer still answers kSuccess, as AsyncTransfers does; the caller learns
            // of it from an ActualLength of 0.
            if (answeredTransfer(f, s, *request, result) < 0) {
                result->ActualStart = request->StartAddress;
                result->ActualLength = 0;
            }
            if (token != nullptr)
                *token = ++s.transfers;
            // Set last, because a waiting thread may read the result and the number as soon as it
            // wakes, even before this call has returned.
            static_cast<zarn::sync::Event*>(request->Event)->set();
            return kSuccess;
        });
}

int32_t QxTransferEx(uint32_t handle, QXTRANSFERREQUESTEX* request, QXTRANSFERRESULTEX* result) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    Bytes given = copyOfCallerBytes(request, request ? sizeof *request : 0);
    const int32_t status = f.withSystem(
        "QxTransferEx", handle,
        {request ? request->Channel : 0, request ? request->Mode : 0,
         address(request ? request->Buffer : nullptr), request ? request->BufferBytes : 0},
        [&](FakeSystem&) {
            auto found = f.transferExAnswers.find(handle);
            if (found == f.transferExAnswers.end())
                found = f.transferExAnswers.find(0);
            // Without a scripted answer the call is unsupported, and this is decided before the
            // pointers are checked.
            if (found == f.transferExAnswers.end())
                return kErrNotSupported;
            if (request == nullptr || result == nullptr)
                return kErrMissingPointer;
            const TransferExAnswer& answer = found->second;
            // A negative BufferBytes counts as 0. With 40 scripted bytes, a buffer of 100 receives
            // 40 and one of 16 receives 16.
            const size_t n = static_cast<size_t>(std::clamp<int64_t>(
                request->BufferBytes, 0, static_cast<int64_t>(answer.data.size())));
            if (request->Buffer != nullptr && n > 0)
                std::memcpy(request->Buffer, answer.data.data(), n);
            result->DataFormat = answer.dataFormat;
            return answer.status;
        });
    f.logRecords.back() = std::move(given);
    return status;
}

int32_t QxParseAdvMulRecData(const void* buffer, int64_t bufferSize, uint32_t record,
                             uint16_t channel, int64_t start, int64_t length, void* output,
                             int64_t* timeStamp, int64_t* actualStart, int64_t* actualLength) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // The parsing is real, done by RetrieveChannelFromRawBuffer on the caller's buffer; the fake
    // adds just the log entry and the chance to script the status.
    return f.call("QxParseAdvMulRecData", 0, {bufferSize, record, channel, start}, [&] {
        return RetrieveChannelFromRawBuffer(buffer, bufferSize, record, channel, start, length,
                                            output, timeStamp, actualStart, actualLength);
    });
}

int32_t QxExpertCall(uint32_t handle, void* record) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // The second word of the record selects the function, so a record that is not null needs at
    // least 8 readable bytes.
    const uint32_t function = record != nullptr ? wordAt(record, 4) : 0;
    Bytes given = copyOfCallerBytes(record, record ? wordAt(record, 0) : 0);
    const int32_t status =
        f.withSystem("QxExpertCall", handle, {function, address(record)}, [&](FakeSystem&) {
            auto found = f.expertAnswers.find({handle, function});
            if (found == f.expertAnswers.end())
                found = f.expertAnswers.find({0u, function});
            if (found == f.expertAnswers.end())
                return kErrNotSupported;
            const ExpertAnswer& answer = found->second;
            // Written only if it fits in the bytes that the caller's size word covers: 8 bytes at
            // offset 16 need a record of 24. Otherwise the record stays as it was and the scripted
            // status is answered all the same.
            if (record != nullptr && !answer.data.empty() &&
                answer.offset + answer.data.size() <= given.size())
                std::memcpy(static_cast<uint8_t*>(record) + answer.offset, answer.data.data(),
                            answer.data.size());
            return answer.status;
        });
    // The copy was taken before the answer was written, so the log holds the request, not the
    // reply.
    f.logRecords.back() = std::move(given);
    return status;
}

// ---- Texts

int32_t QxGetErrorString(int32_t status, char* text, int32_t bytes) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.call("QxGetErrorString", 0, {status, bytes},
                  [&] { return qxssm::copyErrorText(status, text, bytes); });
}

int32_t QxGetErrorStringW(int32_t status, char16_t* text, int32_t units) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.call("QxGetErrorStringW", 0, {status, units},
                  [&] { return qxssm::copyErrorTextW(status, text, units); });
}

int32_t QxGetOptionText(uint32_t boardType, int32_t kind, QXOPTIONTEXT* option) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.call("QxGetOptionText", 0,
                  {boardType, kind, option != nullptr ? option->Kind : 0,
                   option != nullptr ? option->Bit : 0},
                  [] { return kErrNotSupported; });
}

int32_t QxGetFwlQxiInfo(void* entries, QXFWLQXIINFOSIZE* sizeRecord) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.call("QxGetFwlQxiInfo", 0, {address(entries), address(sizeRecord)},
                  [] { return kErrNotSupported; });
}

// ---- Signal-file headers

int32_t QxConvertToSigHeader(void* header, QXSIGFILEINFO* info, char* comment, char* name) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    // Converted by the real function, so a test can convert a header back and forth through the
    // fake.
    return f.call("QxConvertToSigHeader", 0, {address(header), address(info)},
                  [&] { return ConvertToSigHeader(header, info, comment, name); });
}

int32_t QxConvertFromSigHeader(void* header, QXSIGFILEINFO* info, char* comment, char* name) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.call("QxConvertFromSigHeader", 0, {address(header), address(info)},
                  [&] { return ConvertFromSigHeader(header, info, comment, name); });
}

// ---- Streaming: buffers are real memory of the fake; transfers complete at once.

int32_t QxStmAllocateBuffer(uint32_t handle, uint16_t card, uint32_t bytes, void** buffer) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.withSystem("QxStmAllocateBuffer", handle, {card, bytes}, [&](FakeSystem&) {
        if (buffer == nullptr)
            return kErrMissingPointer;
        Bytes memory(bytes);
        *buffer = memory.data();
        // Moving the vector hands over its storage without copying, so the address taken above
        // stays valid inside the map.
        f.streamBuffers[*buffer] = std::move(memory);
        return kSuccess;
    });
}

int32_t QxStmFreeBuffer(uint32_t handle, uint16_t card, void* buffer) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.withSystem("QxStmFreeBuffer", handle, {card, address(buffer)}, [&](FakeSystem&) {
        // A second free of the same buffer, or an address that was not allocated here, erases
        // nothing and answers kErrMissingPointer.
        return f.streamBuffers.erase(buffer) == 1 ? kSuccess : kErrMissingPointer;
    });
}

int32_t QxStmTransferToBuffer(uint32_t handle, uint16_t card, void* buffer, uint32_t samples) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.withSystem(
        "QxStmTransferToBuffer", handle, {card, address(buffer), samples}, [&](FakeSystem& s) {
            // The counter goes up even if the call turns out to be scripted, so later script
            // entries keep their places. A scripted status leaves the buffer and streamCount
            // alone, even when it is a success.
            const auto scripted =
                s.streamScript.find({"QxStmTransferToBuffer", s.streamTransfers++});
            if (scripted != s.streamScript.end())
                return scripted->second;
            const auto found = f.streamBuffers.find(buffer);
            if (found == f.streamBuffers.end())
                return kErrMissingPointer;
            const size_t sampleSize = std::max<uint32_t>(s.info.SampleSize, 1);
            // Cut to what the buffer holds, without an error: 800 two-byte samples into 1000 bytes
            // become 500.
            const size_t count = std::min<size_t>(samples, found->second.size() / sampleSize);
            uint8_t* out = found->second.data();
            if (sampleSize == 2) {
                // Two turns of the 16-bit count: any stretch of up to one turn is one copy.
                static const std::vector<uint16_t> turns = [] {
                    std::vector<uint16_t> t(2 * 65536);
                    for (size_t i = 0; i < t.size(); ++i)
                        t[i] = static_cast<uint16_t>(i);
                    return t;
                }();
                for (size_t done = 0; done < count;) {
                    // from is at most 65535 and n at most 65536, so the copy ends inside the
                    // 131072 entries. With streamCount 65530 and 10 samples, it yields 65530 to
                    // 65535 and then 0 to 3.
                    const size_t from = (s.streamCount + done) % 65536;
                    const size_t n = std::min<size_t>(count - done, 65536);
                    std::memcpy(out + done * 2, turns.data() + from, n * 2);
                    done += n;
                }
            } else {
                for (size_t i = 0; i < count; ++i) {
                    const uint64_t v = s.streamCount + i;
                    // Copies the first bytes of the count in memory order. On a little-endian
                    // machine a one-byte sample for count 300 is 300 - 256 = 44. In samples wider
                    // than 8 bytes the rest stays as it was.
                    std::memcpy(out + i * sampleSize, &v, std::min<size_t>(sampleSize, 8));
                }
            }
            s.streamCount += count;
            return kSuccess;
        });
}

int32_t QxStmGetTransferStatus(uint32_t handle, uint16_t card, uint32_t timeoutMs,
                               uint32_t* errorFlag, uint32_t* actualLength, uint8_t* endOfData) {
    FakeState& f = state();
    std::lock_guard guard(f.mutex);
    return f.withSystem("QxStmGetTransferStatus", handle, {card, timeoutMs}, [&](FakeSystem& s) {
        // Looked up before the pointer check, so a scripted status is answered with the outputs
        // unwritten, even if errorFlag is null.
        const auto scripted =
            s.streamScript.find({"QxStmGetTransferStatus", s.streamStatusCalls++});
        if (scripted != s.streamScript.end())
            return scripted->second;
        if (errorFlag == nullptr)
            return kErrMissingPointer;
        *errorFlag = 0;
        // The length and the end mark are optional outputs; errorFlag alone is required.
        if (actualLength != nullptr)
            *actualLength = 0;
        if (endOfData != nullptr)
            *endOfData = 1;
        return kSuccess;
    });
}

} // extern "C"
