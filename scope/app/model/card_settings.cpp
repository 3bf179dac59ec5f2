// The card's user-level settings: each goes to the board side, which bounds it against the
// board and edits the edited configuration, and the views and pages are told afterwards.

#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/model_strings.h"
#include "scope/app/util/format_values.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The slot of a mode's remembered rate row: octal, quad, dual (and any other), single.
size_t rememberedSlot(uint32_t mode) {
    // Only the low four bits choose the slot, so modes that differ in higher bits share one
    // remembered row: 0x804 and 0x004 both give slot 1. Values such as 0 or 2 fall to slot 2.
    switch (mode & 0xF) {
    case 8:
        return 0;
    case 4:
        return 1;
    case 1:
        return 3;
    default:
        return 2;
    }
}

bool isExtClkRow(const _SampleRateEntry& row) {
    // The length bound keeps the comparison inside the Text array even when the text fills it
    // without a terminator.
    return std::strncmp(row.Text, "ExtClk", sizeof row.Text) == 0;
}

} // namespace

void VTCard::updateViews(int32_t hint) {
    if (system_ != nullptr)
        system_->UpdateAllViews(hint, this);
}

const VTCaptureConfig& VTCard::StartUpConfig() const {
    return control_->Acquisition().StartUp();
}

// ---- Rates, modes and clocks

int16_t VTCard::GetRateIndex() const {
    return control_->Acquisition().GetRateIndex();
}

bool VTCard::SetSampleRateIndex(int32_t row, bool force) {
    // The row is read before and after, because what counts is whether the index in force has
    // changed, not which row was asked for. A forced call refreshes the level text even when the
    // index stays the same.
    const int16_t before = GetRateIndex();
    if (!control_->Acquisition().SetSampleRateIndex(row, force))
        return false;
    if ((before != GetRateIndex() || force) && TriggerPage != nullptr)
        TriggerPage->UpdateLevelText();
    return true;
}

bool VTCard::SetMode(uint32_t mode, int32_t row) {
    const uint32_t before = GetMode();
    if (!control_->Acquisition().SetMode(mode, row))
        return false;
    // Only the bits in 0x80F matter to the trigger page and the views. Going from 0x001 to 0x002
    // refreshes them, while 0x001 to 0x011 is set on the board side without a refresh. The old
    // mode has to be read before SetMode replaces it.
    if ((before & 0x80F) != (mode & 0x80F)) {
        if (TriggerPage != nullptr)
            TriggerPage->UpdateLevelText();
        updateViews(6);
    }
    return true;
}

bool VTCard::SetExternalClock(int64_t rate, uint32_t factor) {
    return control_->Acquisition().SetExternalClock(rate, factor);
}

bool VTCard::IsExternalClock() const {
    return control_->Acquisition().IsExternalClock();
}

int64_t VTCard::GetExternalRate() const {
    return control_->Acquisition().ExternalRate();
}

bool VTCard::SetReferenceClock(bool on) {
    return control_->Acquisition().SetReferenceClock(on);
}

uint32_t VTCard::GetModeFactor() const {
    return control_->Acquisition().GetModeFactor();
}

long double VTCard::GetSamplePeriodNs() const {
    return control_->Acquisition().GetSamplePeriodNs();
}

long double VTCard::GetSampleIntervalSeconds() const {
    // Decimation keeps one sample in so many, so it stretches the interval: a 2 ns period with
    // decimation 4 gives 8e-9 s. FormatSampleRate divides by the same factor, turning 500000000
    // S/s into 125000000.
    return GetSamplePeriodNs() / 1e9L * control_->Edited().Decimation();
}

std::string VTCard::FormatSampleRate() const {
    const long double period = GetSamplePeriodNs();
    // A period of 0 would divide by zero, so it is shown as a rate of 0.
    const double rate = period > 0 ? static_cast<double>(1e9L / period) : 0.0;
    return FormatAutoPrecision(rate / control_->Edited().Decimation(), "S/s");
}

int32_t VTCard::GetRememberedRateIndex(uint32_t mode) const {
    // -1 stands for no remembered row; FillSampleRateCombo tests for it before using the value.
    return rememberedRate_[rememberedSlot(mode)];
}

void VTCard::SetRememberedRateIndex(uint32_t mode, int32_t row) {
    rememberedRate_[rememberedSlot(mode)] = row;
}

// Lists the rates of the mode's table as they appear after decimation, while matching against the
// undecimated rate of the edited configuration. The first matching row wins, and row 0 is used
// when none matches. False means there was no table or it had no rows, and the combo is left
// empty.
bool VTCard::FillSampleRateCombo(VTComboTarget& combo, uint32_t mode) {
    VTCardAcquisition& a = control_->Acquisition();
    combo.ResetContent();
    if (a.RateTableCount() == 0)
        return false;
    const std::vector<_SampleRateEntry>& rows = a.RateRows(a.FindRateTable(mode));
    const uint32_t decimation = control_->Edited().Decimation();
    const int64_t current = control_->Edited().Acquisition().SampleRate;
    const bool external = IsExternalClock();
    size_t match = 0;
    bool matched = false;
    for (size_t r = 0; r < rows.size(); ++r) {
        const bool ext = isExtClkRow(rows[r]);
        const std::string text =
            ext ? std::string("ExtClk")
                : FormatAutoPrecision(static_cast<double>(rows[r].Rate) / decimation, "S/s");
        const int index = combo.AddString(text);
        // The table row travels with the item, so a selection can be turned back into a row
        // without parsing its text.
        combo.SetItemData(index, r);
        if (!matched && ((external && ext) || (!external && !ext && rows[r].Rate == current))) {
            match = r;
            matched = true;
        }
    }
    // Must come before rows[match] below, which would read past the end of an empty table.
    if (rows.empty())
        return false;
    if (isExtClkRow(rows[match]) && match + 1 < rows.size())
        ++match;
    const int32_t remembered = GetRememberedRateIndex(mode);
    combo.SetCurSel(remembered != -1 ? remembered : static_cast<int>(match));
    a.SetSampleRateIndex(static_cast<int32_t>(match), false);
    return true;
}

// ---- Depth, pre-trigger, records, time-out

int64_t VTCard::GetDepthSamples() const {
    return control_->Acquisition().GetDepthSamples();
}

int64_t VTCard::GetPreTriggerSamples() const {
    return control_->Acquisition().GetPreTriggerSamples();
}

int64_t VTCard::GetMaxSamplesPerChannel() const {
    return control_->Acquisition().GetMaxSamplesPerChannel();
}

bool VTCard::SetDepth(int64_t value) {
    // Both old values are read before the change, since DeepViewCheck stores them as the saved
    // settings when this change enters the deep view. The check has to follow the change because
    // it compares the new edited segment size with the limit.
    const int64_t pre = GetPreTriggerSamples(), depth = GetDepthSamples();
    const bool unchanged = control_->Acquisition().SetDepth(value);
    DeepViewCheck(pre, depth);
    return unchanged;
}

bool VTCard::SetPreTriggerSize(int64_t value) {
    // The segment includes the samples before the trigger, so a larger pre-trigger can also push
    // it over the deep-view limit. That is why the same check follows here as in SetDepth.
    const int64_t pre = GetPreTriggerSamples(), depth = GetDepthSamples();
    const bool unchanged = control_->Acquisition().SetPreTriggerSize(value);
    DeepViewCheck(pre, depth);
    return unchanged;
}

bool VTCard::SetRecordCount(int64_t n) {
    return control_->Acquisition().SetRecordCount(n);
}

int32_t VTCard::GetRecordCount() const {
    VTCaptureConfig& e = control_->Edited();
    e.Lock();
    const uint32_t count = e.Acquisition().SegmentCount;
    e.Unlock();
    return static_cast<int32_t>(count);
}

bool VTCard::IsMultipleRecord() const {
    return control_->Acquisition().IsMultipleRecord();
}

void VTCard::SetTriggerTimeout(uint32_t us) {
    control_->Acquisition().SetTriggerTimeout(us);
}

uint32_t VTCard::GetTriggerTimeout() const {
    return control_->Acquisition().GetTriggerTimeout();
}

std::string VTCard::FormatMemorySize() const {
    // The low four mode bits serve as the number of channels sharing the memory, with 0 taken as 1
    // to avoid dividing by zero.
    const uint32_t channels = (GetMode() & 0xF) == 0 ? 1 : (GetMode() & 0xF);
    const uint64_t perChannel = uint64_t(control_->Info().MaxMemory) / channels;
    const uint32_t decimation = control_->Edited().Decimation();
    // Rounds up, then the unit division truncates. 1073741824 samples shared by 2 channels leave
    // 536870912 each; with decimation 3 that is 178956971, shown as "170 M".
    const uint64_t v = (perChannel + decimation - 1) / decimation;
    char text[32];
    if ((v >> 30) != 0)
        std::snprintf(text, sizeof text, "%d G", int(v >> 30));
    else if ((v >> 20) != 0)
        std::snprintf(text, sizeof text, "%d M", int(v >> 20));
    else if ((v >> 10) != 0)
        std::snprintf(text, sizeof text, "%d k", int(v >> 10));
    else
        std::snprintf(text, sizeof text, "%d", int(v));
    return text;
}

std::string VTCard::FormatTriggerTimeout() const {
    const uint32_t us = GetTriggerTimeout();
    // The largest 32-bit value means wait without limit and is shown as a word. Other values are
    // microseconds: 2500 is formatted as 0.0025 s.
    if (us == 0xFFFFFFFFu)
        return VTLoadString(IDS_INFINITE);
    return FormatAutoPrecision(us / 1000000.0, "s");
}

// ---- Triggers

int32_t VTCard::findTrigger(const VTTrigger* trigger) const {
    // The position is 0-based and is the number the board side is given, while
    // VTCaptureConfig::Trigger counts from 1. Callers must reject -1 before casting to uint32_t,
    // or it would become a huge index.
    for (size_t i = 0; i < triggers_.size(); ++i)
        if (triggers_[i].get() == trigger)
            return static_cast<int32_t>(i);
    return -1;
}

QXTRIGGERCONFIG VTCard::GetTriggerRecord(const VTTrigger* trigger) const {
    QXTRIGGERCONFIG record{};
    // These defaults are the answer for a trigger that does not belong to this card, or whose row
    // is absent from the configuration. The record is returned by value, so callers use it without
    // holding the configuration lock.
    record.Condition = 1;
    record.ExtRange = 2000;
    record.ExtCoupling = 1;
    record.ExtImpedance = 1000000;
    const int32_t index = findTrigger(trigger);
    if (index < 0)
        return record;
    VTCaptureConfig& e = control_->Edited();
    e.Lock();
    if (const QXTRIGGERCONFIG* t = e.Trigger(uint32_t(index) + 1))
        record = *t;
    e.Unlock();
    return record;
}

bool VTCard::SetTriggerSource(VTTrigger* trigger, int32_t source) {
    const int32_t index = findTrigger(trigger);
    if (index < 0)
        return false;
    // When the edited configuration already has this source, the board call and view update are
    // skipped, but the trigger object is still brought into line. If the board side refuses a new
    // source, the object keeps its old one.
    if (GetTriggerRecord(trigger).Source == source) {
        trigger->Source = source;
        return true;
    }
    if (!control_->Acquisition().SetTriggerSource(uint32_t(index), source))
        return false;
    trigger->Source = source;
    updateViews(1);
    return true;
}

void VTCard::ResetTriggerSources() {
    // Goes through the normal setter, so triggers whose source is already 0 cause no board call or
    // view update.
    for (const std::unique_ptr<VTTrigger>& t : triggers_)
        SetTriggerSource(t.get(), 0);
}

bool VTCard::SetTriggerCondition(VTTrigger* trigger, uint32_t condition) {
    const int32_t index = findTrigger(trigger);
    if (index < 0)
        return false;
    if (GetTriggerRecord(trigger).Condition == condition)
        return true;
    const bool ok = control_->Acquisition().SetTriggerCondition(uint32_t(index), condition);
    if (ok)
        updateViews(1);
    return ok;
}

bool VTCard::SetTriggerLevel(int32_t level, VTTrigger* trigger) {
    const int32_t index = findTrigger(trigger);
    if (index < 0)
        return false;
    // The level is compared before and after because the board side bounds the request: a value
    // cut back to the level already set must not update the views. The returned flag is the board
    // side's own answer and does not decide the refresh.
    const int32_t before = GetTriggerRecord(trigger).Level;
    const bool unchanged = control_->Acquisition().SetTriggerLevel(level, uint32_t(index));
    if (GetTriggerRecord(trigger).Level != before)
        updateViews(1);
    return unchanged;
}

bool VTCard::SetTriggerExtRange(VTTrigger* trigger, uint32_t mV) {
    const int32_t index = findTrigger(trigger);
    if (index < 0)
        return false;
    if (GetTriggerRecord(trigger).ExtRange == mV)
        return true;
    const bool ok = control_->Acquisition().SetTriggerExtRange(uint32_t(index), mV);
    if (ok)
        updateViews(1);
    return ok;
}

bool VTCard::SetTriggerExtCoupling(VTTrigger* trigger, uint32_t coupling) {
    const int32_t index = findTrigger(trigger);
    if (index < 0)
        return false;
    if (GetTriggerRecord(trigger).ExtCoupling == coupling)
        return true;
    // Unlike the external range, a new coupling or impedance does not update the views.
    return control_->Acquisition().SetTriggerExtCoupling(uint32_t(index), coupling);
}

bool VTCard::SetTriggerExtImpedance(VTTrigger* trigger, uint32_t ohms) {
    const int32_t index = findTrigger(trigger);
    if (index < 0)
        return false;
    if (GetTriggerRecord(trigger).ExtImpedance == ohms)
        return true;
    return control_->Acquisition().SetTriggerExtImpedance(uint32_t(index), ohms);
}

int32_t VTCard::GetTriggerSource(const VTTrigger* trigger, VTChannel** channel) const {
    *channel = nullptr;
    const int32_t index = findTrigger(trigger);
    if (index < 0)
        return 0;
    const int32_t source = control_->Acquisition().GetTriggerSource(uint32_t(index));
    // Sources from 1 up are channel numbers, while GetChannel counts from 0: source 3 is
    // GetChannel(2). If that channel does not exist the result is 0 with a null channel. Sources
    // of 0 or below are returned as they are, also with a null channel.
    if (source >= 1) {
        *channel = GetChannel(source - 1);
        return *channel != nullptr ? source : 0;
    }
    return source;
}

int32_t VTCard::GetCommittedTriggerLevel(const VTTrigger* trigger) const {
    const int32_t index = findTrigger(trigger);
    // Reads the committed configuration, whereas GetTriggerRecord reads the edited one, so the two
    // can differ while an edit has not been committed.
    return index < 0 ? 0 : control_->Direct().GetCommittedTriggerLevel(uint32_t(index));
}

VTChannel* VTCard::GetCommittedTriggerSourceChannel(const VTTrigger* trigger) const {
    const int32_t index = findTrigger(trigger);
    if (index < 0)
        return nullptr;
    const int32_t source = control_->Direct().GetCommittedTriggerSource(uint32_t(index));
    return source >= 1 ? GetChannel(source - 1) : nullptr;
}

void VTCard::SetPowerOn(bool on) {
    control_->Direct().SetPowerOn(on);
}

bool VTCard::IsPowerOn() const {
    return control_->Direct().IsPowerOn();
}

std::string VTCard::FormatTriggerLevel(const VTTrigger* trigger) const {
    return FormatAutoPrecision(GetTriggerRecord(trigger).Level, "%");
}

void VTCard::FillSourceCombo(VTTrigger* trigger, VTComboTarget& combo) {
    combo.ResetContent();
    const int32_t index = findTrigger(trigger);
    if (index < 0)
        return;
    size_t selected = 0;
    // The board side decides which sources the trigger may use and which entry to select; the
    // callback supplies the channel names, with its 1-based number turned into a 0-based index. A
    // missing channel gives an empty name.
    const auto entries = control_->Acquisition().TriggerSources(
        uint32_t(index),
        [this](uint32_t channel) {
            const VTChannel* c = GetChannel(int32_t(channel) - 1);
            return c != nullptr ? c->GetName() : std::string();
        },
        &selected);
    bool found = false;
    const int32_t current = GetTriggerRecord(trigger).Source;
    for (size_t i = 0; i < entries.size(); ++i) {
        const int item = combo.AddString(entries[i].first);
        // Widening through the signed type keeps a negative source intact, so -1 comes back as -1
        // when the item data is cast to a signed value.
        combo.SetItemData(item, static_cast<uintptr_t>(static_cast<intptr_t>(entries[i].second)));
        found = found || entries[i].second == current;
    }
    combo.SetCurSel(static_cast<int>(selected));
    // If the current source is no longer on offer, the first entry is set through the normal
    // setter, which also updates the trigger object and the views. With an empty list the source
    // is left alone.
    if (!found && !entries.empty())
        SetTriggerSource(trigger, entries.front().second);
}

// ---- Control pass-throughs

uint32_t VTCard::GetControlStatus() const {
    return control_->Acquisition().GetControlStatus();
}

void VTCard::StartCaptureSignal() {
    control_->Direct().SignalStart();
}

void VTCard::ReloadFromBoard() {
    control_->Direct().ReloadFromBoard();
}

void VTCard::GetOffsetLimits(float& minimum, float& maximum, bool& available) const {
    minimum = maximum = 0;
    available = IsChannelOffsetAvailable(control_->SystemHandle(), &minimum, &maximum);
    // Zeroed again because the query was handed both variables; with available false, the caller
    // sees 0 for both limits whatever the query wrote.
    if (!available)
        minimum = maximum = 0;
}
