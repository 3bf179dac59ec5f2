/*
 * Binds one scope trace to the stage that supplies its samples, whether the trace comes from card
 * hardware, a zoom, a signal file or other channels. Each constructor resets the fields, sets its
 * kind and sources, then attaches a stage. Reads work on a mirror of the stage's header: a refresh
 * locks the stage, copies the header and sample pointer into the channel, and leaves the lock held
 * until Unlock. Derived channels keep raw pointers to their sources plus liveness tokens, which
 * must be checked before a source is followed.
 */
#include "scope/app/model/channel.h"

#include "platform/system/page_alloc.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/autosave_info.h"
#include "scope/app/model/avg_info.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/chain_factory.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/model_strings.h"
#include "scope/app/model/producer_consumer.h"
#include "scope/app/model/sub_condition.h"
#include "scope/app/model/text_codec.h"
#include "scope/app/util/numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>

IMPLEMENT_SERIAL(VTChannel, VTObject, 0)

namespace {

// Returns a reference so the setter can replace the pointer in place. The chain's factory is
// fetched on first use, which avoids depending on the initialisation order of other files.
VTDerivedStageFactory*& derivedStageFactory() {
    static VTDerivedStageFactory* factory = VTChainStageFactory();
    return factory;
}

constexpr uint32_t kModeBits[] = {1, 2, 4, 8};

// Tables whose entries were never allocated are skipped, so this also suits a half-built list.
// Clearing the list makes a second call harmless.
void freeRangeTables(std::vector<_InputRangeTable>& tables) {
    for (_InputRangeTable& t : tables)
        if (t.Entries != nullptr)
            ZarnPageFree(t.Entries);
    tables.clear();
}

} // namespace

// Null is accepted: derived channels built afterwards then get no stage. Existing channels keep
// the stage they have.
void VTSetDerivedStageFactory(VTDerivedStageFactory* factory) {
    derivedStageFactory() = factory;
}

// ---- Construction

VTChannel::VTChannel() {
    Reset();
}

// Common starting state for every constructor. It overwrites pointers without releasing anything,
// so it must not run on a channel that already holds a stage or range tables.
void VTChannel::Reset() {
    ImageIndex = 10;
    Type = kChannelDefault;
    autoSave_ = std::make_unique<ChannelAutoSaveInfo>(this);
    Live = false;
    currentRange_ = nullptr;
    zoom_ = false;
    zoomNumber_ = -1;
    system_ = nullptr;
    source1_ = source2_ = nullptr;
    opcode_ = 0;
    colour_ = previousColour_ = printColour_ = 0;
    card_ = nullptr;
    cardChannel_ = -1;
    displayNumber_ = -1;
    stage_ = nullptr;
    samples_ = nullptr;
    startAddress_ = 0;
    recordLength_ = 0;
    configuredRange_ = headerRange_ = 2000;
    configuredImpedance_ = 0;
    headerImpedance_ = 1000000;
    configuredCoupling_ = headerCoupling_ = 1;
    unitsText_.assign(1, 'V');
    // An existing token is kept, because replacing it would make channels that use this one as a
    // source believe it is gone.
    if (!alive_)
        alive_ = std::make_shared<int>(0);
}

VTChannel::VTChannel(VTCard* card, int32_t index) {
    Reset();
    card_ = card;
    // The caller's index counts from 0 but cardChannel_ counts from 1, so index 0 is stored as 1.
    cardChannel_ = index + 1;
    system_ = card->System();
    Live = true;
    Type = kChannelHardware;
    ImageIndex = 6;
    const uint32_t handle = card->SystemHandle();
    const int32_t modes = GetAvailableModes(handle);
    if (modes < 0)
        throw 0;
    const bool flip = IsFlipClockAvailable(handle) != 0;
    // One table is requested per supported mode, plus a second with 0x800 set when flip is
    // available. For example, modes 5 with flip gives tables for 1, 0x801, 4 and 0x804.
    for (uint32_t bit : kModeBits) {
        if ((static_cast<uint32_t>(modes) & 0xF & bit) == 0)
            continue;
        rangeTables_.push_back({bit, 0, nullptr});
        if (flip)
            rangeTables_.push_back({bit | 0x800, 0, nullptr});
    }
    // The tables are read in two passes: this call supplies each Count, which sizes the
    // allocations below, and the second call fills the entries.
    if (GetRangeTable(handle, rangeTables_, 1) != 1) {
        freeRangeTables(rangeTables_);
        throw 0;
    }
    for (_InputRangeTable& t : rangeTables_)
        t.Entries = t.Count == 0 ? nullptr
                                 : static_cast<_InputRangeEntry*>(
                                       ZarnPageAlloc(uint64_t{t.Count} * sizeof(_InputRangeEntry)));
    if (GetRangeTable(handle, rangeTables_, 0) != 1) {
        // The destructor does not run when a constructor throws, so the entries have to be
        // released here.
        freeRangeTables(rangeTables_);
        throw 0;
    }
    // Must follow the table reads, because the current range is looked up in those tables.
    CopyInputFromCard();
    AttachBuffer(card->Control().CreateScopeStage(static_cast<uint32_t>(index)));
}

// Takes the input settings from the card's edited configuration, not the committed one. Without a
// record for this channel only the sample format is updated, and range, coupling and impedance
// stay as they were.
void VTChannel::CopyInputFromCard() {
    VTCaptureConfig& edited = card_->Control().Edited();
    sampleBits_ = edited.Acquisition().SampleBits;
    resolution_ = edited.Acquisition().SampleResolution;
    sampleOffset_ = edited.Acquisition().SampleOffset;
    const QXCHANNELCONFIG* record = EditedRecord();
    if (record == nullptr)
        return;
    configuredImpedance_ = record->Impedance;
    // The low two bits hold the coupling and bit 4 the differential flag, so a value of 5 gives
    // coupling 1 with differential on.
    configuredCoupling_ = record->Coupling & 3;
    differential_ = (record->Coupling & 4) != 0;
    filter_ = record->Filter != 0;
    SelectCurrentRange(record->InputRange);
}

// Finds the entry matching the range and collects the masks of all entries in the current table.
// currentRange_ points into that table, so it is valid only while the table's entries exist.
// Without a match it stays null and the configured range becomes 1000.
void VTChannel::SelectCurrentRange(uint32_t range) {
    currentRange_ = nullptr;
    rangeMaskUnion_ = 0;
    if (const _InputRangeTable* table = CurrentTable()) {
        for (uint32_t i = 0; i < table->Count && table->Entries; ++i) {
            rangeMaskUnion_ |= table->Entries[i].Mask;
            // The first match wins, but the loop runs on so that the mask union covers the whole
            // table.
            if (currentRange_ == nullptr && table->Entries[i].Range == range)
                currentRange_ = &table->Entries[i];
        }
    }
    configuredRange_ = currentRange_ ? currentRange_->Range : 1000;
}

VTChannel::VTChannel(VTCard* card, int32_t input, int32_t zoomNumber) {
    Reset();
    Type = kChannelZoom;
    zoom_ = true;
    Live = true;
    ImageIndex = 6;
    card_ = card;
    system_ = card->System();
    // Here the input already counts from 1, unlike the index given to the hardware constructor.
    cardChannel_ = input;
    zoomNumber_ = zoomNumber;
    CopyZoomInput();
    IDirectVelotraceBuffer* stage =
        card->Control().ZoomStage(static_cast<uint32_t>(input), zoomNumber);
    // Without a stage the channel stays empty: it takes no display number and no range tables.
    if (stage == nullptr)
        return;
    AttachBuffer(stage);
    RequestRefresh();
    TakeFreeDisplayNumber();
    if (!card->Channels.empty())
        rangeTables_ = card->Channels[0]->rangeTables_; // shared, never freed here
}

// Copies the input settings of the hardware channel being zoomed, and does nothing if the input
// number has no channel on the card. The copied currentRange_ points into the hardware channel's
// tables, so it must not be used after that channel is destroyed.
void VTChannel::CopyZoomInput() {
    if (!zoom_ || card_ == nullptr || cardChannel_ < 1 ||
        static_cast<size_t>(cardChannel_) > card_->Channels.size())
        return;
    const VTChannel& hw = *card_->Channels[static_cast<size_t>(cardChannel_) - 1];
    sampleBits_ = hw.sampleBits_;
    sampleOffset_ = hw.sampleOffset_;
    configuredImpedance_ = hw.configuredImpedance_;
    configuredCoupling_ = hw.configuredCoupling_;
    differential_ = hw.differential_;
    filter_ = hw.filter_;
    currentRange_ = hw.currentRange_;
    rangeMaskUnion_ = hw.rangeMaskUnion_;
    configuredRange_ = hw.configuredRange_;
    resolution_ = hw.resolution_;
}

VTChannel::VTChannel(VTSystemLink* system, const std::string& path, const VTPartialLoad* partial) {
    Reset();
    std::string name = path;
    // A quote is removed from each end independently, so a path quoted on one side only is handled
    // too.
    if (!name.empty() && name.front() == '"')
        name.erase(0, 1);
    if (!name.empty() && name.back() == '"')
        name.pop_back();
    system_ = system;
    Type = kChannelFile;
    ImageIndex = 8;
    fileName_ = name;
    // A default partial load stands for the whole file, so both cases share one stage
    // construction.
    const VTPartialLoad whole;
    const VTPartialLoad& part = partial ? *partial : whole;
    auto* stage =
        new IDirectVelotraceBuffer(name, part.FirstRecord, part.RecordCount, part.Pre, part.Post);
    if (partial != nullptr) {
        stage->PartialLoaded = true;
        // 0x7FFFFFFF is recorded as 0 in the stage's partial-load fields, although the stage
        // itself was constructed with the original value.
        stage->PartialFirst = part.Pre == 0x7FFFFFFF ? 0 : part.Pre;
        stage->PartialLength = part.Post == 0x7FFFFFFF ? 0 : part.Post;
    }
    AttachBuffer(stage);
    // A file that yielded no data leaves the channel attached to its stage but with no records and
    // no display number.
    if (!stage->HasData()) {
        recordCount_ = 0;
        return;
    }
    // Success leaves the shared lock held, which covers the reads from the buffer object below
    // until the matching Unlock.
    if (RefreshFromBuffer(kLockShared)) {
        if (samples_ == nullptr)
            zarn::ui::messageBox(nullptr, QString::fromLatin1(VTLoadString(IDS_OUT_OF_MEMORY)),
                                 "Velotrace", MB_OK | MB_ICONEXCLAMATION);
        if (IZarnBuffer* object = stage->BufferObject()) {
            LONG resolution = 1;
            if (SUCCEEDED(object->get_Resolution(&resolution)))
                resolution_ = resolution;
            zarn::com::Bstr units;
            double factor = 1.0;
            if (SUCCEEDED(object->OutUnits(units.out(), &factor))) {
                unitsText_ = VTFromBstr(units.get());
                unitsFactor_ = factor;
            }
        }
        Unlock(kLockShared);
    }
    TakeFreeDisplayNumber();
    RequestRefresh();
}

// Tells the user when a stage reports data but its header has no sample pointer. The lock is
// released before the message box opens, so the stage is not blocked while the box waits for an
// answer.
void VTChannel::CheckStageMemory() {
    if (stage_ == nullptr || !stage_->HasData())
        return;
    VTBufferHeader h{};
    if (stage_->LockAndReadHeader(&h, kLockShared, zarn::sync::kInfinite)) {
        stage_->Unlock(kLockShared);
        if (h.Data == nullptr)
            zarn::ui::messageBox(nullptr, QString::fromLatin1(VTLoadString(IDS_OUT_OF_MEMORY)),
                                 "Velotrace", MB_OK | MB_ICONEXCLAMATION);
    }
}

VTChannel::VTChannel(VTChannel* source1, VTSystemLink* system, int32_t opcode, VTChannel* source2) {
    Reset();
    system_ = system;
    Type = kChannelMath;
    ImageIndex = 10;
    opcode_ = opcode;
    // Operations 5 and 6 use one source. The second is dropped before the sources are recorded and
    // the stage is made, so the channel does not depend on a channel it never reads.
    if (opcode == 5 || opcode == 6) {
        source2 = nullptr;
        resolution_ = source1 ? source1->resolution_ : 1;
    }
    SetSource(1, source1);
    SetSource(2, source2);
    // One live source is enough to make the result live.
    Live = (source1 && source1->Live) || (source2 && source2->Live);
    // Other opcodes leave the channel without a stage, which the remaining methods tolerate.
    if (opcode >= 1 && opcode <= 8 && derivedStageFactory() != nullptr)
        AttachBuffer(derivedStageFactory()->CreateMathStage(source1, source2, opcode));
    if (opcode >= 5 && opcode <= 7)
        unitsText_ = VTLoadString(IDS_UNITS_UNKNOWN);
    CheckStageMemory();
}

VTChannel::VTChannel(VTChannel* source, VTSystemLink* system, const VTSubChannelCondition* start,
                     const VTSubChannelCondition* finish) {
    Reset();
    system_ = system;
    Type = kChannelSub;
    ImageIndex = 12;
    SetSource(1, source);
    if (source) {
        resolution_ = source->resolution_;
        unitsText_ = source->unitsText_;
        unitsFactor_ = source->unitsFactor_;
        Live = source->Live;
    }
    // The channel keeps its own copies, and the factory gets pointers to those rather than to the
    // caller's objects. A missing condition is passed on as null.
    if (start)
        startCondition_ = std::make_unique<VTSubChannelCondition>(*start);
    if (finish)
        finishCondition_ = std::make_unique<VTSubChannelCondition>(*finish);
    if (derivedStageFactory() != nullptr)
        AttachBuffer(derivedStageFactory()->CreateSubStage(source, startCondition_.get(),
                                                           finishCondition_.get()));
    CheckStageMemory();
}

VTChannel::VTChannel(VTChannel* source, VTSystemLink* system,
                     const VTControlVertAvgInfo* settings) {
    Reset();
    system_ = system;
    Type = kChannelAverage;
    ImageIndex = 14;
    SetSource(1, source);
    if (source) {
        resolution_ = source->resolution_;
        unitsText_ = source->unitsText_;
        unitsFactor_ = source->unitsFactor_;
        Live = source->Live;
    }
    // Null settings become defaults here, so averaging_ is set for every averaged channel.
    averaging_ =
        std::make_unique<VTControlVertAvgInfo>(settings ? *settings : VTControlVertAvgInfo());
    if (derivedStageFactory() != nullptr)
        AttachBuffer(derivedStageFactory()->CreateAverageStage(source, averaging_.get()));
    CheckStageMemory();
}

VTChannel::~VTChannel() {
    delete PropertyBar;
    PropertyBar = nullptr;
    // Card and zoom stages belong to the card; the stages of derived channels and of every
    // kind over signal files belong to the channel.
    const bool ownsStage = source1_ != nullptr || Type == kChannelFile ||
                           Type == kChannelAutoSavePlayback || Type == kChannelMultiFile;
    // Derived channels over this one stop reading its stage before it goes.
    if (stage_ != nullptr && ownsStage)
        VTProducerConsumer::ForgetProducer(stage_);
    // The worker stops and the stage loses its link to this channel before any of the channel's
    // data is released. A zoom stage's worker is left running, since the stage belongs to the
    // card.
    if (stage_ != nullptr) {
        if (!zoom_)
            stage_->StopWorker();
        stage_->SetChannel(nullptr);
    }
    for (VTParameter* p : Parameters)
        delete p;
    Parameters.clear();
    // A zoom channel's tables share their entries with a hardware channel, so only the list is
    // dropped. Freeing them here would release the same pages twice.
    if (!zoom_)
        freeRangeTables(rangeTables_);
    else
        rangeTables_.clear();
    if (stage_ != nullptr && ownsStage)
        delete stage_;
    stage_ = nullptr;
}

// Stores the raw pointer together with a weak reference to the source's token. The token expires
// when the source is destroyed, which lets IsValidSource detect a dangling pointer without
// touching it.
void VTChannel::SetSource(int which, VTChannel* source) {
    (which == 1 ? source1_ : source2_) = source;
    (which == 1 ? source1Alive_ : source2Alive_) =
        source ? std::weak_ptr<int>(source->alive_) : std::weak_ptr<int>();
}

bool VTChannel::IsValidSource(int which) const {
    const VTChannel* source = which == 1 ? source1_ : source2_;
    const std::weak_ptr<int>& alive = which == 1 ? source1Alive_ : source2Alive_;
    return source != nullptr && !alive.expired();
}

// Takes the lowest unused number from 1 to 63. If all are taken, displayNumber_ keeps its value,
// which is -1 after Reset.
void VTChannel::TakeFreeDisplayNumber() {
    for (int32_t n = 1; n <= 63; ++n)
        if (system_ == nullptr || !system_->IsDisplayNumberUsed(n)) {
            displayNumber_ = n;
            return;
        }
}

void VTChannel::AddParameter(int32_t id) {
    Parameters.push_back(new VTParameter(id));
}

// ---- Data access

int64_t VTChannel::ClampPosition(int32_t record, int64_t position, int64_t& base) const {
    // Limits a position to the data and sets base to the start of the record; callers add the two.
    // Record -1 treats all records as one run. With 4 records of 1000 samples and one value per
    // position, record 2 at position 1500 gives base 2000 and position 999, while record -1 at
    // position 5000 gives base 0 and position 3999. Callers must first rule out empty data, as the
    // upper limit would be negative.
    if (position < 0)
        position = 0;
    const int64_t perPosition = valuesPerPosition_ < 1 ? 1 : valuesPerPosition_;
    if (record == -1) {
        base = 0;
        return std::min<int64_t>(position, perPosition * recordCount_ * recordLength_ - 1);
    }
    int64_t r = std::min<int64_t>(record, int64_t{recordCount_} - 1);
    if (r < 0)
        r = 0; // records below -1 read the first record
    base = r * recordLength_;
    return std::min<int64_t>(position, perPosition * recordLength_ - 1);
}

// Out-of-range records and positions are not errors: they read the nearest sample that exists.
// Only missing or empty data fails.
HRESULT VTChannel::GetSample(int32_t record, int64_t position, int32_t* value) {
    if (samples_ == nullptr || recordLength_ <= 0 || recordCount_ == 0)
        return E_FAIL;
    int64_t base = 0;
    const int64_t p = ClampPosition(record, position, base);
    *value = samples_[base + p];
    return S_OK;
}

// Both ends are included. A reversed range shrinks to the single sample at the first position.
HRESULT VTChannel::GetMinMax(int32_t record, int64_t first, int64_t last, int32_t* minimum,
                             int32_t* maximum) {
    if (samples_ == nullptr || recordLength_ <= 0 || recordCount_ == 0)
        return E_FAIL;
    int64_t base = 0;
    const int64_t a = ClampPosition(record, first, base);
    int64_t b = ClampPosition(record, last, base);
    if (b < a)
        b = a;
    const int32_t* p = samples_ + base;
    int32_t lo = p[a], hi = p[a];
    for (int64_t i = a + 1; i <= b; ++i) {
        const int32_t v = p[i];
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    *minimum = lo;
    *maximum = hi;
    return S_OK;
}

// The end is excluded, unlike in GetMinMax: from 2 to 5 averages samples 2, 3 and 4. The first
// sample is always counted, so an empty or reversed range returns it and the count is never zero.
// The division truncates toward zero, so a sum of -7 over 2 samples gives -3.
HRESULT VTChannel::GetMean(int32_t record, int64_t first, int64_t end, int32_t* mean) {
    if (samples_ == nullptr || recordLength_ <= 0 || recordCount_ == 0)
        return E_FAIL;
    int64_t base = 0;
    const int64_t a = ClampPosition(record, first, base);
    const int64_t b = ClampPosition(record, end, base);
    int64_t sum = samples_[base + a];
    int64_t count = 1;
    for (int64_t i = a + 1; i < b; ++i, ++count)
        sum += samples_[base + i];
    *mean = static_cast<int32_t>(sum / count);
    return S_OK;
}

// Writing is stricter than reading: a record or position outside the data is refused, not moved to
// the nearest sample, so a bad index cannot overwrite a neighbour.
HRESULT VTChannel::PutSample(int32_t record, int64_t position, int32_t value) {
    if (samples_ == nullptr || position < 0)
        return E_FAIL;
    int64_t index = 0;
    if (record == -1) {
        if (position >= int64_t{recordCount_} * recordLength_)
            return E_FAIL;
        index = position;
    } else {
        if (record < 0 || static_cast<uint32_t>(record) >= recordCount_ ||
            position >= recordLength_)
            return E_FAIL;
        index = int64_t{record} * recordLength_ + position;
    }
    // The bit count is held to 1 through 32 so that the shift below stays defined. For 8 bits,
    // half is 128.
    const int bits = static_cast<int>(std::clamp<uint32_t>(sampleBits_, 1, 32));
    const int64_t half = int64_t{1} << (bits - 1);
    int64_t v = std::clamp<int64_t>(value, -half, half);
    v = std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max());
    // The write goes through the pointer mirrored from the stage's header, so it changes the data
    // the stage handed out and not a private copy.
    const_cast<int32_t*>(samples_)[index] = static_cast<int32_t>(v);
    return S_OK;
}

// ---- Records and times

bool VTChannel::IsDataAvailable() const {
    // True only for a hardware channel whose stage is the card's live one during multiple-record
    // capture. The record methods use it to choose between asking the card and asking the stage's
    // own buffer.
    return card_ != nullptr && !zoom_ && stage_ != nullptr &&
           stage_ == card_->Control().LiveStage(static_cast<uint32_t>(cardChannel_)) &&
           card_->Control().IsMultipleRecord();
}

bool VTChannel::IsLiveMultiRecord() const {
    return IsDataAvailable() && stage_->IsDecimated();
}

int32_t VTChannel::GetRecordCount() {
    if (stage_ == nullptr)
        return 1;
    // The committed settings are used, because edited ones may not yet describe the captured data.
    if (IsDataAvailable())
        return static_cast<int32_t>(card_->Control().Committed().Acquisition().SegmentCount);
    return GetRecordCountVirtual();
}

void VTChannel::SelectRecord(int32_t record, int32_t flag) {
    if (stage_ == nullptr)
        return;
    // Records count from 0 and card segments from 1, so record 2 is segment 3. The transfer is
    // skipped when that segment is already selected.
    if (IsDataAvailable()) {
        if (card_->Control().SelectedSegment() != record + 1)
            card_->Control().TransferSegment(record + 1, flag);
        return;
    }
    if (IZarnBuffer* object = stage_->BufferObject())
        object->put_CurrentRecord(record);
}

int32_t VTChannel::GetCurrentRecord() {
    if (stage_ == nullptr)
        return 0;
    if (IsDataAvailable())
        return card_->Control().SelectedSegment() - 1;
    // Stays 0 when the stage has no buffer object.
    LONG record = 0;
    if (IZarnBuffer* object = stage_->BufferObject())
        object->get_CurrentRecord(&record);
    return record;
}

// startAddress_ is time zero, so earlier addresses give negative times. With a start of 1000 and a
// 1 ns period, address 1500 is 500 ns.
double VTChannel::AddressToTime(int64_t address) const {
    return static_cast<double>(address - startAddress_) * samplePeriod_;
}

// Inverse of AddressToTime, truncating to a whole sample toward time zero and never returning less
// than 0. With a start of 1000 and a 1 ns period, 2.5 ns gives 1002 and -2.5 ns gives 998.
int64_t VTChannel::TimeToSample(double seconds) const {
    if (samplePeriod_ == 0 || !std::isfinite(seconds / samplePeriod_))
        return 0;
    const double steps = std::trunc(seconds / samplePeriod_);
    // Converting a double beyond the 64-bit range is undefined, so huge values are answered before
    // the cast. The limit also leaves room for adding startAddress_.
    if (steps > 9.0e18 || steps < -9.0e18)
        return steps > 0 ? std::numeric_limits<int64_t>::max() : 0;
    const int64_t address = startAddress_ + static_cast<int64_t>(steps);
    return address < 0 ? 0 : address;
}

int64_t VTChannel::TimeToAddressClamped(double seconds) const {
    const int64_t address = TimeToSample(seconds);
    return address >= recordLength_ ? recordLength_ - 1 : address;
}

// Scales a raw value by half the input range over the resolution, subtracts the DC offset, then
// applies the units factor. With range 2000, resolution -128, offset 0 and factor 1, raw -64 gives
// 500000; an offset of 100 lowers that to 400000. A negative resolution therefore flips the sign.
// The 128-bit product keeps large raw values from overflowing, and a zero resolution counts as 1.
int64_t VTChannel::SampleToUnits(int32_t raw) const {
    const int32_t resolution = resolution_ == 0 ? 1 : resolution_;
    const __int128 q =
        static_cast<__int128>(raw) * static_cast<int64_t>(headerRange_ * 500) / resolution -
        static_cast<__int128>(dcOffset_) * 1000;
    return RoundToInt64(static_cast<double>(q) * unitsFactor_);
}

// ---- Stage binding and locking

void VTChannel::AttachBuffer(IDirectVelotraceBuffer* stage) {
    // Accepts null, which is how a channel ends up without a stage. A previously attached stage is
    // not released.
    stage_ = stage;
    if (stage_ != nullptr)
        stage_->SetChannel(this);
}

IZarnBuffer* VTChannel::GetBufferObject() const {
    return stage_ ? stage_->BufferObject() : nullptr;
}

// Copies the stage's header into the channel's fields. Callers hold the stage lock and must
// release it themselves when this returns false.
bool VTChannel::MirrorHeader(bool ok) {
    if (!ok)
        return false;
    VTBufferHeader h{};
    if (!stage_->CopyHeader(&h))
        return false;
    resolution_ = h.Resolution;
    polarity_ = h.Resolution < 0 ? 0 : 1;
    // The header gives picoseconds, so 1000 becomes 1e-9 seconds.
    samplePeriod_ = static_cast<double>(h.SamplePeriodPs) * 1e-12;
    headerRange_ = h.InputRangeMv;
    // A card channel keeps the range chosen in its settings, which can differ from the one its
    // data was captured with. Others have only the header to go by.
    if (card_ == nullptr)
        configuredRange_ = headerRange_;
    samples_ = h.Data;
    startAddress_ = h.PreTrigger;
    // Without samples the remaining fields keep their earlier values, so a null samples_ has to be
    // checked before they are relied on.
    if (samples_ != nullptr) {
        sampleBits_ = static_cast<uint32_t>(h.SampleBits);
        sampleOffset_ = h.SampleOffset;
        recordLength_ = h.RecordLength;
        dcOffset_ = invert_ ? -h.DcOffsetMv : h.DcOffsetMv;
        recordCount_ = static_cast<uint32_t>(h.RecordCount < 0 ? 0 : h.RecordCount);
        valuesPerPosition_ = h.MultiSampleCount;
        headerCoupling_ = (h.InputFlags & 0x10000) ? 2 : 1;
        headerImpedance_ = (h.InputFlags & 0x20000) ? 50 : 1000000;
    }
    return true;
}

// On success the lock stays held so that samples_ can be read, and the caller must call Unlock
// with the same flags. On failure no lock is held.
bool VTChannel::RefreshFromBuffer(uint32_t flags) {
    if (stage_ == nullptr || !stage_->Lock(flags, zarn::sync::kInfinite))
        return false;
    if (!MirrorHeader(true)) {
        stage_->Unlock(flags); // a refused header leaves no lock behind
        return false;
    }
    return true;
}

// Waits for the lock in slices of 200, checking after each whether the stage has stopped, so a
// stopped stage ends the wait. As in RefreshFromBuffer, success leaves the shared lock held. A
// refused header ends the wait too.
bool VTChannel::WaitRefreshFromBuffer() {
    if (stage_ == nullptr)
        return false;
    for (;;) {
        if (stage_->Lock(kLockShared, 200)) {
            if (MirrorHeader(true))
                return true;
            stage_->Unlock(kLockShared);
            return false;
        }
        if (stage_->IsStopped())
            return false;
    }
}

void VTChannel::Unlock(uint32_t flags) {
    if (stage_ != nullptr)
        stage_->Unlock(flags);
}

void VTChannel::RequestRefresh() {
    if (stage_ != nullptr)
        stage_->RefreshNow();
}

bool VTChannel::HasData() const {
    // The capture thread changes the header under the stage's exclusive lock while the window
    // asks, so the length is read as a reader of the stage; a stopped stage has nothing to read.
    if (stage_ == nullptr || !stage_->Lock(kLockShared, zarn::sync::kInfinite))
        return false;
    const bool filled = stage_->Header().RecordLength != 0;
    stage_->Unlock(kLockShared);
    return filled;
}

void VTChannel::ClearData() {
    // A record length of 0 is what HasData reads as empty. The samples themselves are not
    // released.
    if (stage_ != nullptr)
        stage_->Header().RecordLength = 0;
}

// ---- Relations

bool VTChannel::IsAvailable() const {
    // The card decides for its own channels and a file channel is always available. A derived
    // channel needs every source it has to be both alive and available, checked recursively.
    if (card_ != nullptr)
        return card_->IsChannelAvailable(this);
    if (!fileName_.empty())
        return true;
    if (source1_ == nullptr)
        return false;
    // Must come before the calls below, which would otherwise go through a dangling pointer.
    if (!IsValidSource(1) || (source2_ != nullptr && !IsValidSource(2)))
        return false;
    return source1_->IsAvailable() && (source2_ == nullptr || source2_->IsAvailable());
}

// Follows the sources recursively, and a channel counts as depending on itself.
bool VTChannel::DependsOn(const VTChannel* other) const {
    if (other == this)
        return true;
    if (source1_ != nullptr) {
        // A source that is gone is never followed.
        if (IsValidSource(1) && (source1_ == other || source1_->DependsOn(other)))
            return true;
        // Also reached when the first source is gone, so a surviving second source is still
        // searched.
        if (source2_ == nullptr || !IsValidSource(2))
            return false;
        return source2_ == other || source2_->DependsOn(other);
    }
    // A zoom has no source pointer, so its hardware channel is recognised by having the same card
    // and input number. Channels derived from a zoom reach this test through the recursion.
    return Type == kChannelZoom && other != nullptr && other->card_ != nullptr && !other->zoom_ &&
           other->card_ == card_ && other->cardChannel_ == cardChannel_;
}
