/*
 * Holds the board side of a card: the constructor reads the capability tables once, and the
 * setters then bound user values and write them into the control's edited configuration. Callers
 * use displayed samples while the configuration holds raw ones, so setters multiply by the
 * decimation and getters divide by it. Depth and pre-trigger share one channel's memory, and each
 * is bounded by the current value of the other, so the order in which they are set matters. The
 * rate index is a row in the table of the current mode and has to be renewed whenever the mode
 * changes.
 */
#include "scope/app/model/card_acquisition.h"

#include "scope/app/model/acquisition_api_table.h"

#include <algorithm>
#include <cstring>

// valid_ is set last, so the early return for a digital board leaves it false and control_ null.
// Except for GetControlStatus, methods that use the control do not test for null, so Valid() has
// to be checked first.
VTCardAcquisition::VTCardAcquisition(int16_t cardNumber, uint32_t handle,
                                     const VTCardOptions& options,
                                     const VTCaptureSettings& settings, VTCaptureUi& ui)
    : ui_(ui), handle_(handle), cardNumber_(cardNumber) {
    // Kept as a member because each later pre-trigger write passes it on again.
    holdoffDefault_ = !options.Dept;
    extClkOption_ = settings.ExtClk;
    VTControlOptions controlOptions;
    controlOptions.CardIndex = uint32_t(cardNumber);
    controlOptions.EnablePreTrigger = holdoffDefault_;
    control_ = std::make_unique<IDirectVelotraceControl>(handle, controlOptions, settings, ui);
    info_ = control_->Info();
    if (IsDigital(info_.BoardType) && !options.Digital) {
        // Not usable as a scope: the system is given up, not built again.
        control_.reset();
        // The control was built on this handle, so it is destroyed before the system is freed.
        VTAcq().FreeSystem(handle_);
        return;
    }
    startUp_ = std::make_unique<VTCaptureConfig>(info_, settings.HwTimeout);
    // A copy, so later edits leave the start-up values as they were.
    startUp_->CopyFrom(control_->Edited());
    referenceClock_ = IsReferenceClockAvailable(handle) > 0;
    triggerType_ = GetTriggerType(handle);
    ptm_ = IsPTMSupported(handle, info_.BoardType) || options.Ptm;

    uint32_t modes = 0, size = 4;
    if (VTAcq().GetSystemCaps(handle, 0x50000, &modes, &size) < 0)
        throw 0;
    const bool flip = IsFlipClockAvailable(handle) > 0;
    std::vector<_SampleRateTable> tables;
    // One table per available mode bit, plus a second one marked 0x800 when the flip clock exists.
    // Modes 0x3 with flip give 0x1, 0x801, 0x2 and 0x802, in that order.
    for (uint32_t bit : {1u, 2u, 4u, 8u})
        if (modes & bit) {
            tables.push_back({bit, 0, nullptr});
            if (flip)
                tables.push_back({bit | 0x800, 0, nullptr});
        }
    // First of two passes: with null entry pointers it only delivers the row counts, from which
    // the buffers for the second pass are sized.
    GetSRTable(handle, tables, 1);
    rates_.resize(tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        rates_[i].mode = tables[i].Mode;
        rates_[i].rows.resize(tables[i].Count);
        tables[i].Entries = rates_[i].rows.empty() ? nullptr : rates_[i].rows.data();
    }
    // After a failed fill the rows hold nothing usable, so all lists are emptied. The setters and
    // getters treat an empty list as having no rates.
    if (!tables.empty() && GetSRTable(handle, tables, 0) < 0)
        for (RateTable& t : rates_)
            t.rows.clear();
    // The second pass may report fewer rows than the first. The minimum cuts off the unfilled ones
    // and never adds any.
    for (size_t i = 0; i < tables.size(); ++i)
        rates_[i].rows.resize(std::min<size_t>(rates_[i].rows.size(), tables[i].Count));

    const int64_t rate = control_->Edited().Acquisition().SampleRate;
    // The conditional yields a temporary vector, which the const reference keeps alive until the
    // constructor ends.
    const auto& rows =
        rates_.empty() ? std::vector<_SampleRateEntry>{} : rates_[GetRateTableIndex()].rows;
    rateIndex_ = 0;
    // Picks the first row at or above the configured rate, or row 0 if there is none. With rows
    // 1000, 2000 and 5000, a rate of 1500 selects row 1.
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].Rate >= rate) {
            rateIndex_ = int16_t(r);
            break;
        }
    for (uint32_t bit : {1u, 2u, 4u, 8u})
        if (modes & bit)
            factors_.push_back({bit, 0});
    if (!factors_.empty())
        GetSkipCountTable(handle, factors_);

    // The name ends at the first blank. Both searches are limited to the array size, so a name
    // that fills the array without a terminator is still read correctly. With two boards, "ABC
    // rev" becomes "ABC(2)".
    const char* space =
        static_cast<const char*>(std::memchr(info_.BoardName, ' ', sizeof info_.BoardName));
    name_.assign(info_.BoardName, space != nullptr
                                      ? size_t(space - info_.BoardName)
                                      : strnlen(info_.BoardName, sizeof info_.BoardName));
    if (info_.BoardCount != 1)
        name_ += "(" + std::to_string(info_.BoardCount) + ")";
    multipleRecord_ = IsMultipleRecordAvailable(handle, info_.BoardType) != 0;
    valid_ = true;
}

VTCardAcquisition::~VTCardAcquisition() = default;

void VTCardAcquisition::beep() {
    ui_.Beep(1000, 100);
}

uint32_t VTCardAcquisition::GetControlStatus() const {
    if (!control_)
        return 4;
    // Bit 0x100000 is added on top of the control's own status while transfers are in progress.
    return control_->Status() | (control_->TransfersInProgress() > 0 ? 0x100000u : 0u);
}

uint32_t VTCardAcquisition::GetMode() const {
    VTCaptureConfig& e = control_->Edited();
    // The same lock that SetExternalClock holds across its group of writes.
    e.Lock();
    const uint32_t mode = e.Acquisition().Mode;
    e.Unlock();
    return mode;
}

uint32_t VTCardAcquisition::modeChannels() const {
    const uint32_t m = GetMode() & 0xF;
    // The result is used as a divisor, so a mode without channel bits counts as one channel.
    return m == 0 ? 1 : m;
}

size_t VTCardAcquisition::FindRateTable(uint32_t mode) const {
    // Only the bits in 0x80F identify a table, so the reference clock bit 0x400 has no influence.
    // No match gives 0, which is a valid index only if rates_ is not empty; callers check that.
    for (size_t i = 0; i < rates_.size(); ++i)
        if (rates_[i].mode == (mode & 0x80F))
            return i;
    return 0;
}

uint32_t VTCardAcquisition::GetModeFactor() const {
    const uint32_t mode = GetMode();
    // The first entry that shares a bit with the mode wins; 1000 is the fallback.
    for (const _SkipCountTable& f : factors_)
        if (f.Mode & mode)
            return f.SkipCount;
    return 1000;
}

long double VTCardAcquisition::GetSamplePeriodNs() const {
    if (rates_.empty())
        return 1000.0L;
    const auto& rows = rates_[GetRateTableIndex()].rows;
    // A negative index becomes a huge one through the cast and fails the range test as well. A
    // rate of 100000000 gives 10 ns; without a usable rate the answer is 1000 ns.
    if (rows.empty() || size_t(rateIndex_) >= rows.size() || rows[size_t(rateIndex_)].Rate <= 0)
        return 1000.0L;
    return 1e9L / rows[size_t(rateIndex_)].Rate;
}

bool VTCardAcquisition::SetSampleRateIndex(int32_t row, bool force) {
    if (row == -1)
        row = 0;
    if (rates_.empty())
        return false;
    const auto& rows = rates_[GetRateTableIndex()].rows;
    if (row < 0 || size_t(row) >= rows.size())
        return false;
    // Selecting the current row again writes nothing unless forced.
    if (row == rateIndex_ && !force)
        return true;
    // The external clock row has no rate of its own to apply, so the configured rate stays and
    // only the index moves.
    if (std::strcmp(rows[size_t(row)].Text, "ExtClk") != 0)
        control_->Edited().SetSampleRate(rows[size_t(row)].Rate);
    rateIndex_ = int16_t(row);
    control_->UpdateRecordLimit();
    return true;
}

bool VTCardAcquisition::SetMode(uint32_t mode, int32_t row) {
    const int32_t available = GetAvailableModes(handle_);
    // Refused when the available modes cannot be read or share no bit with the requested one.
    if (available < 0 || ((mode & 0x80F) & uint32_t(available)) == 0)
        return false;
    const uint32_t old = GetMode();
    if ((old & 0x80F) == (mode & 0x80F))
        return true;
    const auto& rows =
        rates_.empty() ? std::vector<_SampleRateEntry>{} : rates_[FindRateTable(mode)].rows;
    // A row that does not exist in the new mode's table falls back to the first.
    if (row < 0 || size_t(row) >= rows.size())
        row = 0;
    // Taken before the switch, because a new mode changes the memory per channel and the limits
    // that depend on it.
    const int64_t preSamples = GetPreTriggerSamples(), depthSamples = GetDepthSamples();
    // Only the 0x80F bits are replaced. Old mode 0x401 with a request for 0x2 gives 0x402, so the
    // reference clock stays on.
    control_->Edited().SetMode((old & ~0x80Fu) | (mode & 0x80F));
    if (!rows.empty())
        control_->Edited().SetSampleRate(std::strcmp(rows[size_t(row)].Text, "ExtClk") == 0
                                             ? externalRate_
                                             : rows[size_t(row)].Rate);
    rateIndex_ = int16_t(row);
    control_->UpdateRecordLimit();
    // Sets both again so that they meet the new mode's bounds. Their results are dropped: the mode
    // change counts as done even if a value had to be shortened.
    SetPreTriggerSize(preSamples);
    SetDepth(depthSamples);
    return true;
}

bool VTCardAcquisition::SetExternalClock(int64_t rate, uint32_t factor) {
    // A rate of zero or less is accepted as nothing to do; the clock stays as it is.
    if (rate <= 0)
        return true;
    // The check receives a pointer to a copy, so the rate stored below is the caller's own.
    int64_t checked = rate;
    if (CheckExtRateLimitEx(handle_, &checked) == 0)
        return false;
    if (!IsExtClkAvailableEx(handle_) && !extClkOption_)
        return false;
    VTCaptureConfig& e = control_->Edited();
    // Held over all three writes, so that no other holder of the lock sees the clock switched
    // without its rate and skip.
    e.Lock();
    e.SetExternalClock(true);
    e.SetSampleRate(rate);
    e.SetExtClockSkip(factor);
    e.Unlock();
    // SetMode applies this rate when the row chosen in the new mode is the external clock.
    externalRate_ = rate;
    return true;
}

bool VTCardAcquisition::IsExternalClock() const {
    return control_->Edited().GetExternalClock() != 0;
}

bool VTCardAcquisition::SetReferenceClock(bool on) {
    if (!referenceClock_)
        return false;
    const uint32_t mode = GetMode();
    control_->Edited().SetMode(on ? (mode | 0x400) : (mode & ~0x400u));
    return true;
}

int64_t VTCardAcquisition::GetDepthSamples() const {
    return control_->Edited().Acquisition().Depth / control_->Edited().Decimation();
}

int64_t VTCardAcquisition::GetPreTriggerSamples() const {
    return control_->Edited().GetPreTriggerSize() / control_->Edited().Decimation();
}

int64_t VTCardAcquisition::GetMaxSamplesPerChannel() const {
    const int64_t d = control_->Edited().Decimation();
    const int64_t perChannel = int64_t(uint64_t(info_.MaxMemory) / modeChannels());
    // Takes the tail off the channel's share and divides by the decimation, rounding up. With 4096
    // samples of memory, channel mode 2, a tail of 64 and decimation 4, this is (2048 + 4 - 64 -
    // 1) / 4 = 496.
    return (perChannel + d - control_->Tail() - 1) / d;
}

uint32_t VTCardAcquisition::GetTriggerResolution() const {
    return GetTriggerResEx(handle_);
}

bool VTCardAcquisition::SetDepth(int64_t value) {
    const int64_t d = control_->Edited().Decimation();
    const int64_t asked = value * d;
    int64_t raw = asked;
    const int64_t r = GetTriggerResolution();
    // With a resolution of 32, 100 becomes 128. The doubled remainder makes negative values round
    // upwards too: -10 becomes 0, which then has to pass the minimum below.
    if (r > 0 && raw % r != 0)
        raw += r - ((raw % r) + r) % r; // up to the next multiple (no rounding when 0)
    const int64_t minimum =
        GetMinDepthEx(handle_, GetMode() & 0xF, info_.ChannelCount, IsMultipleRecord() ? 1 : 0);
    // What the current pre-trigger leaves of the channel's memory, turned back into raw samples.
    const int64_t maximum = (GetMaxSamplesPerChannel() - GetPreTriggerSamples()) * d;
    bool bounded = false;
    if (raw > maximum) {
        beep();
        raw = maximum;
        bounded = true;
    } else if (raw < 0 || raw < minimum) {
        beep();
        raw = minimum;
        bounded = true;
    }
    control_->Edited().SetDepth(raw);
    control_->UpdateRecordLimit();
    // Rounding alone also gives false, but without a beep.
    return !bounded && raw == asked;
}

bool VTCardAcquisition::SetPreTriggerSize(int64_t value) {
    const int64_t d = control_->Edited().Decimation();
    const int64_t asked = value * d;
    int64_t raw = asked;
    bool changed = false;
    // What the current depth leaves over. This can be negative, which is why the test for values
    // below 0 follows as a separate step.
    const int64_t maximum = (GetMaxSamplesPerChannel() - GetDepthSamples()) * d;
    if (raw > maximum) {
        beep();
        raw = maximum;
        changed = true;
    }
    if (raw < 0) {
        beep();
        raw = 0;
        changed = true;
    }
    const int64_t r = GetTriggerResolution();
    if (r != 0) {
        // raw is not negative at this point, so the plain remainder is enough to round up.
        if (raw % r != 0)
            raw += r - raw % r;
        // Multiple recording has its own pre-trigger ceiling, and some boards are held to it even
        // with a single record.
        if (IsMultipleRecord() || IsAlwaysSquareMulRec(info_.BoardType)) {
            const int64_t mulRec = GetMaxPreMulRec(info_.BoardType, GetMode() & 0xF);
            if (raw > mulRec)
                raw = mulRec;
        }
        // The last bound compares raw samples.
        const int64_t last = GetMaxSamplesPerChannel() * d - r;
        // Rounding up may have passed the earlier bound, so at least one resolution step of the
        // memory is kept free. This cut is silent, but the comparison in the return still reports
        // it.
        if (raw > last)
            raw = last;
    } else {
        // Without a trigger resolution no pre-trigger is possible, so it is forced to 0.
        beep();
        raw = 0;
        changed = true;
    }
    control_->Edited().SetPreTrigger(raw, holdoffDefault_);
    control_->UpdateRecordLimit();
    return !changed && raw == asked;
}

bool VTCardAcquisition::SetRecordCount(int64_t n) {
    const int64_t limit = control_->RecordLimit();
    // Bounded in 64 bits before the value is narrowed for the configuration. With a limit of 500,
    // a request for 800 stores 500 and one for 0 stores 1; both beep and return false.
    int64_t count = std::min(n, limit);
    if (count < 1)
        count = 1;
    const bool taken = n > 0 && n <= limit;
    if (!taken)
        beep();
    control_->Edited().SetSegmentCount(uint32_t(count));
    return taken;
}

bool VTCardAcquisition::IsMultipleRecord() const {
    return control_->Edited().Acquisition().SegmentCount > 1;
}

// Finds the record and changes it under one lock. The configuration counts triggers from 1, hence
// the + 1; for an unknown trigger the edit is not run and the result is false. The edit must not
// throw, since Unlock is a plain call after it.
template <typename F> bool VTCardAcquisition::editTrigger(uint32_t trigger, F edit) {
    VTCaptureConfig& e = control_->Edited();
    e.Lock();
    QXTRIGGERCONFIG* t = e.Trigger(trigger + 1);
    const bool result = t != nullptr && edit(*t);
    e.Unlock();
    return result;
}

bool VTCardAcquisition::SetTriggerSource(uint32_t trigger, int32_t source) {
    // Only channel numbers are checked; 0 and negative codes pass straight through.
    if (source > 0 && (GetCardTriggerChannelSource(info_.BoardType) == 0 ||
                       uint32_t(source) > info_.ChannelCount))
        return false;
    return editTrigger(trigger, [&](QXTRIGGERCONFIG& t) {
        t.Source = source;
        return true;
    });
}

int32_t VTCardAcquisition::GetTriggerSource(uint32_t trigger) const {
    VTCaptureConfig& e = control_->Edited();
    e.Lock();
    const QXTRIGGERCONFIG* t = e.Trigger(trigger + 1);
    const int32_t s = t == nullptr ? 0 : t->Source;
    e.Unlock();
    // With two channels, a stored 5 reads as 0, while 1, 2 and negative codes come back unchanged.
    return (s >= 1 && uint32_t(s) <= info_.ChannelCount) || s < 0 ? s : 0;
}

bool VTCardAcquisition::SetTriggerCondition(uint32_t trigger, uint32_t condition) {
    return editTrigger(trigger, [&](QXTRIGGERCONFIG& t) {
        t.Condition = condition;
        return true;
    });
}

bool VTCardAcquisition::SetTriggerLevel(int32_t level, uint32_t trigger) {
    bool unchanged = true;
    const bool ok = editTrigger(trigger, [&](QXTRIGGERCONFIG& t) {
        // An external input that is unipolar cannot trigger below zero. level is captured by
        // reference, so the clamp below works on the corrected value: -20 is stored as 0, and the
        // call returns false.
        if (t.Source < 0 && level < 0 && IsUnipolar(handle_)) {
            level = 0;
            unchanged = false;
        }
        // Levels run from -100 to 100; 150 is stored as 100 and reported as changed.
        const int32_t clamped = std::clamp(level, -100, 100);
        unchanged = unchanged && clamped == level;
        t.Level = clamped;
        return true;
    });
    return ok && unchanged;
}

bool VTCardAcquisition::SetTriggerExtRange(uint32_t trigger, uint32_t mV) {
    // Each external setting is gated by its own capability bit, here 0x8. The value itself is
    // stored without a range check.
    if ((GetExtTrigCapsEx(handle_) & 0x8) == 0)
        return false;
    return editTrigger(trigger, [&](QXTRIGGERCONFIG& t) {
        t.ExtRange = mV;
        return true;
    });
}

bool VTCardAcquisition::SetTriggerExtCoupling(uint32_t trigger, uint32_t coupling) {
    if ((GetExtTrigCapsEx(handle_) & 0x4) == 0)
        return false;
    return editTrigger(trigger, [&](QXTRIGGERCONFIG& t) {
        t.ExtCoupling = coupling;
        return true;
    });
}

bool VTCardAcquisition::SetTriggerExtImpedance(uint32_t trigger, uint32_t ohms) {
    if ((GetExtTrigCapsEx(handle_) & 0x10) == 0)
        return false;
    return editTrigger(trigger, [&](QXTRIGGERCONFIG& t) {
        t.ExtImpedance = ohms;
        return true;
    });
}

std::vector<std::pair<std::string, int32_t>>
VTCardAcquisition::TriggerSources(uint32_t trigger,
                                  const std::function<std::string(uint32_t)>& channelName,
                                  size_t* selected) const {
    std::vector<std::pair<std::string, int32_t>> list;
    uint32_t channels = info_.ChannelCount;
    // For other trigger types only one board's share of the channels is listed, so 8 channels on 2
    // boards give 4. A board count of 0 is treated as 1 to avoid dividing by zero.
    if (triggerType_ != 100 && triggerType_ != 101 && triggerType_ != 1)
        channels = info_.ChannelCount / (info_.BoardCount == 0 ? 1 : info_.BoardCount);
    const uint32_t step =
        IDirectVelotraceControl::ComputeChannelSkip(GetMode() & 0xF, info_.BoardCount, channels);
    const int32_t current = GetTriggerSource(trigger);
    size_t match = size_t(-1);
    // The list position is noted before the entry is added, so it is the entry's own index. A step
    // of 2 over 4 channels lists 1 and 3.
    for (uint32_t ch = 1; ch <= channels; ch += step) {
        if (int32_t(ch) == current)
            match = list.size();
        list.emplace_back(channelName(ch), int32_t(ch));
    }
    // Only the first trigger can use the external input, and only if the board reports
    // capabilities for it.
    if (trigger == 0 && GetExtTrigCapsEx(handle_) != 0) {
        if (current == -1)
            match = list.size();
        list.emplace_back("External", -1);
    }
    if (current == 0)
        match = list.size();
    list.emplace_back("Disable", 0);
    // A current source that is not listed, such as a channel passed over by the step, selects the
    // first entry.
    if (selected != nullptr)
        *selected = match == size_t(-1) ? 0 : match;
    return list;
}
