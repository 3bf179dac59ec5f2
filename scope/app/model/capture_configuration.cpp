/*
 * Holds one system's acquisition set-up, keeps its sizes within the board's memory and exchanges
 * it with the driver. Channel and trigger records sit in page blocks that start with a count word,
 * and the record accessors and copy loops take their bounds from that word. Setters change the
 * in-memory records; only ResetAcquisition also writes to the driver, while ReadCommitted fills
 * the records from it. Methods that lock call each other freely, which relies on the mutex being
 * recursive.
 */
#include "scope/app/model/capture_configuration.h"

#include "platform/system/page_alloc.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <array>
#include <chrono>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kInfiniteTimeout = 0xFFFFFFFFu;

// Holds a configuration's mutex for a scope.
class Held {
public:
    // Nested holders on one thread are normal: SetDepth holds the mutex while GetMemoryPerChannel
    // takes it again. Each holder releases once, so the mutex becomes free when the outermost one
    // ends.
    explicit Held(zarn::sync::Mutex& m) : mutex_(m) { mutex_.lock(); }
    ~Held() { mutex_.release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    zarn::sync::Mutex& mutex_;
};

// Returns a zeroed block or throws int 0, never null. A request for 0 bytes, as for the flags of a
// system with no channels, still allocates 4 so that the table pointer is valid.
uint32_t* allocTable(uint64_t bytes) {
    void* block = ZarnPageAlloc(bytes == 0 ? 4 : bytes);
    if (block == nullptr)
        throw 0;
    std::memset(block, 0, bytes);
    return static_cast<uint32_t*>(block);
}

} // namespace

int64_t VTPerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Must match the unit of VTPerformanceCounter: that counts nanoseconds, so there are 1,000,000,000
// ticks per second.
int64_t VTPerformanceFrequency() {
    return 1000000000;
}

VTCaptureConfig::VTCaptureConfig(const QXSYSTEMINFO& info, bool hwTimeoutOption) : mutex_(false) {
    info_ = info;
    acq_.Size = sizeof(QXACQUISITIONCONFIG);
    const uint32_t channels = info.ChannelCount;
    const uint32_t triggers = info.TriggerMachineCount;
    try {
        channelTable_ = allocTable(4 + uint64_t(channels) * sizeof(QXCHANNELCONFIG));
        triggerTable_ = allocTable(4 + uint64_t(triggers) * sizeof(QXTRIGGERCONFIG));
        channelFlags_ = allocTable(uint64_t(channels) * 4);
    } catch (int) {
        // The destructor does not run when a constructor throws, so the tables already allocated
        // have to be freed here.
        Release();
        throw 0;
    }
    channelTable_[0] = channels;
    triggerTable_[0] = triggers;
    // The counter frequency and the hardware choice must be set before SetTriggerTimeout, which
    // derives the wait limit from both.
    counterFrequency_ = VTPerformanceFrequency();
    hardwareTimeout_ = IsHwSupportTimeout(info.BoardType) && hwTimeoutOption;
    SetTriggerTimeout(10000);
}

VTCaptureConfig::~VTCaptureConfig() {
    Release();
}

// Each pointer is nulled after the free, so a second call, such as the destructor's after an
// explicit Release, finds nothing left to free.
void VTCaptureConfig::Release() {
    for (uint32_t** table : {&channelTable_, &triggerTable_, &channelFlags_}) {
        if (*table != nullptr)
            ZarnPageFree(*table);
        *table = nullptr;
    }
}

void VTCaptureConfig::Lock() const {
    mutex_.lock();
}
void VTCaptureConfig::Unlock() const {
    mutex_.release();
}

// Does not lock: the setters call it with the mutex held, and an outside caller that uses the
// pointer needs Lock() around that use.
QXCHANNELCONFIG* VTCaptureConfig::Channel(uint32_t channel) {
    if (channelTable_ == nullptr || channel < 1 || channel > channelTable_[0])
        return nullptr;
    // Adding 1 to the uint32_t pointer steps over the 4-byte count. Channel 3 is then two whole
    // records further on.
    return reinterpret_cast<QXCHANNELCONFIG*>(channelTable_ + 1) + (channel - 1);
}
const QXCHANNELCONFIG* VTCaptureConfig::Channel(uint32_t channel) const {
    return const_cast<VTCaptureConfig*>(this)->Channel(channel);
}
QXTRIGGERCONFIG* VTCaptureConfig::Trigger(uint32_t trigger) {
    if (triggerTable_ == nullptr || trigger < 1 || trigger > triggerTable_[0])
        return nullptr;
    return reinterpret_cast<QXTRIGGERCONFIG*>(triggerTable_ + 1) + (trigger - 1);
}
const QXTRIGGERCONFIG* VTCaptureConfig::Trigger(uint32_t trigger) const {
    return const_cast<VTCaptureConfig*>(this)->Trigger(trigger);
}

uint32_t VTCaptureConfig::ChannelFlag(uint32_t channel) const {
    Held h(mutex_);
    return channel >= 1 && channel <= info_.ChannelCount ? channelFlags_[channel - 1] : 0;
}
uint32_t VTCaptureConfig::Decimation() const {
    Held h(mutex_);
    return decimation_;
}
uint32_t VTCaptureConfig::TriggerTimeoutUs() const {
    Held h(mutex_);
    return triggerTimeoutUs_;
}
double VTCaptureConfig::TickPeriod() const {
    Held h(mutex_);
    return tickPeriod_;
}
uint32_t VTCaptureConfig::TimeStampKind() const {
    Held h(mutex_);
    return timeStampKind_;
}
int64_t VTCaptureConfig::WaitLimit() const {
    Held h(mutex_);
    return waitLimit_;
}

void VTCaptureConfig::CopyFrom(const VTCaptureConfig& other) {
    if (&other == this)
        return;
    // Source first, then this one: the same order as Equals.
    Held source(other.mutex_);
    Held own(mutex_);
    info_ = other.info_;
    acq_ = other.acq_;
    // The blocks keep the size they got at construction, so records are copied only between tables
    // of equal count; otherwise this object's channel records and flags stay as they were. The
    // count word itself is not copied.
    if (channelTable_[0] == other.channelTable_[0]) {
        std::memcpy(channelFlags_, other.channelFlags_, uint64_t(channelTable_[0]) * 4);
        std::memcpy(channelTable_ + 1, other.channelTable_ + 1,
                    uint64_t(channelTable_[0]) * sizeof(QXCHANNELCONFIG));
    }
    if (triggerTable_[0] != 0 && triggerTable_[0] == other.triggerTable_[0])
        std::memcpy(triggerTable_ + 1, other.triggerTable_ + 1,
                    uint64_t(triggerTable_[0]) * sizeof(QXTRIGGERCONFIG));
    decimation_ = other.decimation_;
    triggerTimeoutUs_ = other.triggerTimeoutUs_;
    counterFrequency_ = other.counterFrequency_;
    waitLimit_ = other.waitLimit_;
    hardwareTimeout_ = other.hardwareTimeout_;
}

bool VTCaptureConfig::Equals(const VTCaptureConfig& other) const {
    if (&other == this)
        return true;
    // Both mutexes in one wait, so two threads comparing in opposite directions cannot
    // deadlock.
    std::array<zarn::sync::Waitable*, 2> both{&other.mutex_, &mutex_};
    zarn::sync::waitAll(both, zarn::sync::kInfinite);
    // The counts are compared before any table, because the lengths of the table compares below
    // come from this object's counts and would overrun a smaller table in the other one. The wait
    // limit, tick period and time stamp kind play no part in equality.
    bool equal =
        decimation_ == other.decimation_ && std::memcmp(&info_, &other.info_, sizeof(info_)) == 0 &&
        std::memcmp(&acq_, &other.acq_, sizeof(acq_)) == 0 &&
        channelTable_[0] == other.channelTable_[0] && triggerTable_[0] == other.triggerTable_[0] &&
        triggerTimeoutUs_ == other.triggerTimeoutUs_;
    if (equal)
        equal =
            std::memcmp(channelFlags_, other.channelFlags_, uint64_t(channelTable_[0]) * 4) == 0 &&
            std::memcmp(channelTable_ + 1, other.channelTable_ + 1,
                        uint64_t(channelTable_[0]) * sizeof(QXCHANNELCONFIG)) == 0 &&
            std::memcmp(triggerTable_ + 1, other.triggerTable_ + 1,
                        uint64_t(triggerTable_[0]) * sizeof(QXTRIGGERCONFIG)) == 0;
    mutex_.release();
    other.mutex_.release();
    return equal;
}

void VTCaptureConfig::SetMode(uint32_t mode) {
    Held h(mutex_);
    acq_.Mode = mode;
}
void VTCaptureConfig::SetSampleRate(int64_t rate) {
    Held h(mutex_);
    acq_.SampleRate = rate;
}
void VTCaptureConfig::SetExternalClock(bool on) {
    Held h(mutex_);
    acq_.ExternalClock = on ? 1 : 0;
}
void VTCaptureConfig::SetExtClockSkip(uint32_t skip) {
    Held h(mutex_);
    acq_.ExtClockSampleSkip = skip;
}
void VTCaptureConfig::SetSegmentCount(uint32_t count) {
    Held h(mutex_);
    acq_.SegmentCount = count;
}
void VTCaptureConfig::SetChannelDcOffset(uint32_t channel, int32_t offset) {
    Held h(mutex_);
    if (QXCHANNELCONFIG* c = Channel(channel))
        c->DcOffset = offset;
}
void VTCaptureConfig::SetChannelCoupling(uint32_t channel, uint32_t coupling) {
    Held h(mutex_);
    if (QXCHANNELCONFIG* c = Channel(channel))
        c->Coupling = coupling;
}
void VTCaptureConfig::SetChannelInputRange(uint32_t channel, uint32_t range) {
    Held h(mutex_);
    if (QXCHANNELCONFIG* c = Channel(channel))
        c->InputRange = range;
}
void VTCaptureConfig::SetChannelImpedance(uint32_t channel, uint32_t impedance) {
    Held h(mutex_);
    if (QXCHANNELCONFIG* c = Channel(channel))
        c->Impedance = impedance;
}
void VTCaptureConfig::SetChannelFilter(uint32_t channel, uint32_t filter) {
    Held h(mutex_);
    if (QXCHANNELCONFIG* c = Channel(channel))
        c->Filter = filter;
}
void VTCaptureConfig::SetChannelFlag(uint32_t channel, uint32_t value) {
    Held h(mutex_);
    if (channel >= 1 && channel <= channelTable_[0])
        channelFlags_[channel - 1] = value;
}
void VTCaptureConfig::SetDecimation(uint32_t decimation) {
    Held h(mutex_);
    decimation_ = decimation < 2 ? 1 : decimation;
}

// Expects the caller to hold the mutex. Only the low four mode bits count, so flags higher in the
// mode do not change the result, and the result is never 0, which makes it usable as a divisor.
uint32_t VTCaptureConfig::modeChannels() const {
    const uint32_t m = acq_.Mode & 0xF;
    return m == 0 ? 1 : m; // no mode bits count as one channel
}

// The running channels share the board memory: a MaxMemory of 1000 with mode 2 gives 500 for each.
uint64_t VTCaptureConfig::GetMemoryPerChannel() const {
    Held h(mutex_);
    return uint64_t(info_.MaxMemory) / modeChannels();
}

// Keeps the pre-trigger part, SegmentSize minus Depth, while the depth changes, then fits the sum
// into the memory per channel. With 1000 available and a pre-trigger part of 300, depth 800 asks
// for 1100 and is cut to segment 1000 with holdoff 200. Depth 1200 would leave a holdoff of -200,
// so the holdoff becomes 0 and the depth 1000. If the segment fits, the holdoff is left alone.
void VTCaptureConfig::SetDepth(int64_t depth) {
    Held h(mutex_);
    acq_.SegmentSize = depth + (acq_.SegmentSize - acq_.Depth);
    acq_.Depth = depth;
    const int64_t perChannel = int64_t(GetMemoryPerChannel());
    if (acq_.SegmentSize > perChannel) {
        acq_.SegmentSize = perChannel;
        acq_.TriggerHoldoff = perChannel - depth;
        if (acq_.TriggerHoldoff < 0) {
            acq_.TriggerHoldoff = 0;
            acq_.Depth = perChannel;
        }
    }
}

// Here the depth has priority and the pre-trigger part gives way. With 1000 per channel and depth
// 800, a request for 300 becomes 200; the depth is cut only when it alone exceeds the memory.
// Negative requests count as 0.
void VTCaptureConfig::SetPreTrigger(int64_t pre, bool enableHoldoff) {
    Held h(mutex_);
    if (pre < 0)
        pre = 0;
    acq_.SegmentSize = acq_.Depth + pre;
    const int64_t perChannel = int64_t(GetMemoryPerChannel());
    if (acq_.SegmentSize > perChannel) {
        acq_.SegmentSize = perChannel;
        pre = perChannel - acq_.Depth;
        if (pre < 0) {
            acq_.Depth = perChannel;
            pre = 0;
        }
    }
    // Without holdoff the segment still keeps the room for the pre-trigger part, so
    // GetPreTriggerSize reports it either way.
    acq_.TriggerHoldoff = enableHoldoff ? pre : 0;
}

long double VTCaptureConfig::GetSamplePeriodNs() const {
    Held h(mutex_);
    // A rate of 0 or below stands for 1000 ns, which also avoids a division by zero.
    long double ns =
        acq_.SampleRate > 0 ? 1e9L / static_cast<long double>(acq_.SampleRate) : 1000.0L;
    // The skip scales the period in thousandths: at 100,000,000 samples per second the period is
    // 10 ns, and a skip of 500 makes it 5 ns.
    if (acq_.ExternalClock != 0)
        ns = ns * acq_.ExtClockSampleSkip / 1000.0L;
    return ns;
}

// Chooses who ends a wait for a trigger. With hardware time-out and less than one second, the
// board gets the time in tenths of a microsecond, so 10000 becomes 100000, and the wait limit is a
// fixed two seconds of ticks. Otherwise the board gets -1 and the wait limit carries the time:
// 10000 µs at 1,000,000,000 ticks per second is 10,000,000 ticks.
void VTCaptureConfig::SetTriggerTimeout(uint32_t microseconds) {
    Held h(mutex_);
    triggerTimeoutUs_ = microseconds;
    // Unsigned compare: the infinite value never counts as short.
    if (hardwareTimeout_ && microseconds < 1000000u) {
        acq_.TriggerTimeout = int64_t(microseconds) * 10;
        waitLimit_ = 2 * counterFrequency_;
    } else {
        acq_.TriggerTimeout = -1;
        waitLimit_ = microseconds == kInfiniteTimeout
                         ? std::numeric_limits<int64_t>::max()
                         : int64_t(__int128(counterFrequency_) * microseconds / 1000000);
    }
}

void VTCaptureConfig::ResetAcquisition(uint32_t handle, bool enablePreTrigger) {
    Held h(mutex_);
    acq_.Size = sizeof(QXACQUISITIONCONFIG);
    if (VTAcq().Get(handle, 6, 2, &acq_) < 0) {
        // The failed call was handed this record, so the size is stamped again along with the
        // defaults.
        acq_.Size = sizeof(QXACQUISITIONCONFIG);
        acq_.SampleRate = 10000000;
        acq_.ExternalClock = 0;
        acq_.ExtClockSampleSkip = 1;
        acq_.Mode = 2;
        acq_.SampleBits = 14;
        acq_.SampleResolution = -32768;
        acq_.SampleSize = 2;
        acq_.SegmentCount = 1;
        acq_.TriggerTimeout = -1;
        acq_.AcquisitionFlag = 1;
        acq_.TriggerDelay = 0;
        acq_.SampleOffset = -4;
        acq_.TimeStampConfig = 16;
    }
    const uint32_t type = info_.BoardType;
    acq_.Depth = (type == 1536 || type == 1537) ? 8160 : 8192;
    // The pre-trigger part is capped at the depth. With depth 8192 and a maximum of 4096, the
    // segment becomes 12288 and the holdoff 4096, or 0 when pre-trigger is off.
    int64_t pre = GetMaxPreMulRec(type, acq_.Mode);
    if (pre >= acq_.Depth)
        pre = acq_.Depth;
    acq_.SegmentSize = acq_.Depth + pre;
    acq_.TriggerHoldoff = enablePreTrigger ? pre : 0;
    // On these boards the segment must not contain room that the holdoff does not use: with
    // pre-trigger off it shrinks back to the depth.
    if (IsAlwaysSquareMulRec(type))
        acq_.SegmentSize = acq_.Depth + acq_.TriggerHoldoff;
    // Has to come before the Set, since it replaces the record's TriggerTimeout, including the -1
    // from the defaults.
    SetTriggerTimeout(10000);
    VTAcq().Set(handle, 6, &acq_);
}

// Reads straight into the live records, so a false result can leave some of them new and the rest
// old. The time stamp values are updated only after all records were read.
bool VTCaptureConfig::ReadCommitted(uint32_t handle) {
    Held h(mutex_);
    const VTAcquisitionApi& api = VTAcq();
    acq_.Size = sizeof(QXACQUISITIONCONFIG);
    if (api.Get(handle, 6, 2, &acq_) < 0)
        return false;
    for (uint32_t i = 1; i <= channelTable_[0]; ++i) {
        QXCHANNELCONFIG* c = Channel(i);
        // Size and index go in before the query because the record is also its input: the index
        // tells the driver which channel is meant.
        c->Size = sizeof(QXCHANNELCONFIG);
        c->ChannelIndex = i;
        if (api.Get(handle, 4, 2, c) < 0)
            return false;
    }
    for (uint32_t i = 1; i <= triggerTable_[0]; ++i) {
        QXTRIGGERCONFIG* t = Trigger(i);
        t->Size = sizeof(QXTRIGGERCONFIG);
        t->TriggerIndex = i;
        if (api.Get(handle, 5, 2, t) < 0)
            return false;
    }
    // A failed or non-positive answer is not an error; the tick period then falls back to that of
    // a 133 MHz clock, about 7.5 ns.
    int64_t ticksPerSecond = 0;
    if (api.Get(handle, 10, 10, &ticksPerSecond) >= 0 && ticksPerSecond > 0) {
        tickPeriod_ = 1.0 / double(ticksPerSecond);
        timeStampKind_ = 44;
    } else {
        tickPeriod_ = 1.0 / 133000000.0;
        timeStampKind_ = 0;
    }
    return true;
}
