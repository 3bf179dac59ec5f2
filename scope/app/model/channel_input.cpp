// The card-side input settings of a channel: the per-mode range tables with their
// availability masks, and the setters that check them and edit the card's configuration.

#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"

#include <cstring>

namespace {

// Each range entry's Mask holds one bit per offered combination, and these constants pick the bits
// that share a property. Impedance goes by nibble, coupling by even or odd bit, differential input
// by the upper byte. Two ANDed together select one pairing: 50 ohm with DC is 0xF0F0 & 0x5555 =
// 0x5050.
constexpr uint32_t kMask50Ohm = 0xF0F0;
constexpr uint32_t kMask1MOhm = 0x0F0F;
constexpr uint32_t kMaskDc = 0x5555;
constexpr uint32_t kMaskAc = 0xAAAA;
constexpr uint32_t kMaskDifferential = 0xFF00;

} // namespace

// The setters rely on this: a non-null record also proves that card_ is set, so they use card_
// without checking it again.
const QXCHANNELCONFIG* VTChannel::EditedRecord() const {
    return card_ ? card_->Control().Edited().Channel(static_cast<uint32_t>(cardChannel_)) : nullptr;
}

int32_t VTChannel::GetRangeTableIndex() const {
    if (card_ == nullptr)
        return 0;
    const uint32_t mode = card_->GetMode();
    for (size_t i = 0; i < rangeTables_.size(); ++i)
        if (rangeTables_[i].Mode == mode)
            return static_cast<int32_t>(i);
    return 0;
}

// Only the low four bits of the mode are compared here, while GetRangeTableIndex compares the
// whole value. Both answer 0 when nothing matches, so 0 does not prove that a table was found.
int32_t VTChannel::GetRangeTableIndexForMode(uint32_t mode) const {
    for (size_t i = 0; i < rangeTables_.size(); ++i)
        if (rangeTables_[i].Mode == (mode & 0xF))
            return static_cast<int32_t>(i);
    return 0;
}

const _InputRangeTable* VTChannel::CurrentTable() const {
    // The index lookup also answers 0 for an empty list, so emptiness must be ruled out before
    // indexing.
    if (rangeTables_.empty())
        return nullptr;
    return &rangeTables_[static_cast<size_t>(GetRangeTableIndex())];
}

bool VTChannel::SetRangeIndex(int32_t index) {
    const QXCHANNELCONFIG* record = EditedRecord();
    if (record == nullptr)
        return false;
    const _InputRangeTable* table = CurrentTable();
    if (table != nullptr && table->Count > 0 && table->Entries != nullptr) {
        // An index outside the table is pulled to its nearest end, not refused: with a Count of 8,
        // index 12 becomes 7 and -3 becomes 0.
        if (index < 0)
            index = 0;
        if (static_cast<uint32_t>(index) >= table->Count)
            index = static_cast<int32_t>(table->Count) - 1;
        const _InputRangeEntry& entry = table->Entries[index];
        if (entry.Range != record->InputRange) {
            card_->Control().Edited().SetChannelInputRange(static_cast<uint32_t>(cardChannel_),
                                                           entry.Range);
            configuredRange_ = entry.Range;
            // This points into the table's own entries, so they must stay in place while it is
            // held. SetImpedance and SetCoupling check against its Mask, which is why a range has
            // to be chosen before them.
            currentRange_ = &entry;
        }
    }
    const VTTrigger* trigger = card_->FirstTrigger();
    if (trigger != nullptr && trigger->Source == cardChannel_ && card_->TriggerPage != nullptr)
        card_->TriggerPage->UpdateLevelText();
    return true;
}

bool VTChannel::SetImpedance(uint32_t ohms) {
    const QXCHANNELCONFIG* record = EditedRecord();
    if (record == nullptr)
        return false;
    // Without a current range the mask is 0, so both 50 and 1000000 are refused. With a Mask of
    // 0x0505, 1000000 passes and 50 does not.
    const uint32_t mask = currentRange_ ? currentRange_->Mask : 0;
    if ((ohms == 50 && (mask & kMask50Ohm) == 0) || (ohms == 1000000 && (mask & kMask1MOhm) == 0))
        return false;
    if (record->Impedance != ohms)
        card_->Control().Edited().SetChannelImpedance(static_cast<uint32_t>(cardChannel_), ohms);
    configuredImpedance_ = ohms;
    return true;
}

bool VTChannel::SetCoupling(uint32_t coupling) {
    const QXCHANNELCONFIG* record = EditedRecord();
    if (record == nullptr)
        return false;
    const uint32_t mask = currentRange_ ? currentRange_->Mask : 0;
    if ((coupling == 1 && (mask & kMaskDc) == 0) || (coupling == 2 && (mask & kMaskAc) == 0))
        return false;
    // The coupling word is shared: the low two bits hold the coupling, 4 the differential input
    // and 8 direct ADC. Only the low two are replaced, so 6 with a coupling of 1 becomes 5 and
    // stays differential.
    const uint32_t word = (record->Coupling & ~3u) | (coupling & 3u);
    if (word != record->Coupling)
        card_->Control().Edited().SetChannelCoupling(static_cast<uint32_t>(cardChannel_), word);
    configuredCoupling_ = coupling & 3u;
    return true;
}

bool VTChannel::SetDiffInput(bool on) {
    const QXCHANNELCONFIG* record = EditedRecord();
    if (record == nullptr)
        return false;
    // Switching on needs at least one entry of the mode's table with a bit in the upper byte of
    // its Mask. Switching off is accepted without looking at the table.
    if (on) {
        bool offered = false;
        if (!rangeTables_.empty()) {
            const _InputRangeTable& t =
                rangeTables_[static_cast<size_t>(GetRangeTableIndexForMode(card_->GetMode()))];
            for (uint32_t i = 0; i < t.Count && t.Entries; ++i)
                offered = offered || (t.Entries[i].Mask & kMaskDifferential) != 0;
        }
        if (!offered)
            return false;
    }
    const uint32_t word = on ? record->Coupling | 4u : record->Coupling & ~4u;
    if (word != record->Coupling)
        card_->Control().Edited().SetChannelCoupling(static_cast<uint32_t>(cardChannel_), word);
    differential_ = on;
    return true;
}

bool VTChannel::SetFilter(bool on) {
    const QXCHANNELCONFIG* record = EditedRecord();
    if (record == nullptr)
        return false;
    if (on && IsChannelFilterAvailable(card_->SystemHandle()) == 0)
        return false;
    const uint32_t value = on ? 1 : 0;
    if (record->Filter != value)
        card_->Control().Edited().SetChannelFilter(static_cast<uint32_t>(cardChannel_), value);
    filter_ = on;
    return true;
}

bool VTChannel::SetDirectAdc(bool on) {
    const QXCHANNELCONFIG* record = EditedRecord();
    if (record == nullptr)
        return false;
    if (on && !card_->IsDirectAdcSelectable())
        return false;
    VTCaptureConfig& edited = card_->Control().Edited();
    const uint32_t input = static_cast<uint32_t>(cardChannel_);
    // Range and impedance are remembered before the direct ADC bit is set, so that switching off
    // can write them back.
    if (on) {
        savedRange_ = record->InputRange;
        savedImpedance_ = record->Impedance;
        if ((record->Coupling & 8u) == 0)
            edited.SetChannelCoupling(input, record->Coupling | 8u);
        return true;
    }
    if (record->InputRange != savedRange_)
        edited.SetChannelInputRange(input, savedRange_);
    if (record->Impedance != savedImpedance_)
        edited.SetChannelImpedance(input, savedImpedance_);
    // The configured impedance follows the restored one because GetCouplingMask and FillRangeCombo
    // filter by it, not by the record.
    configuredImpedance_ = savedImpedance_;
    if (record->Coupling & 8u)
        edited.SetChannelCoupling(input, record->Coupling & ~8u);
    return true;
}

bool VTChannel::IsDirectAdc() const {
    const QXCHANNELCONFIG* record = EditedRecord();
    return record != nullptr && IsDirectAdcAvailable(card_->SystemHandle()) != 0 &&
           (record->Coupling & 8u) != 0;
}

bool VTChannel::SetDcOffset(int32_t offset) {
    if (card_ == nullptr)
        return false;
    // A card without offset adjustment ignores the value but still reports success, so restoring a
    // setup does not treat the offset as a refused setting.
    if (card_->HasOffsetAdjust())
        card_->Control().SetDcOffset(static_cast<uint32_t>(cardChannel_), offset);
    return true;
}

int32_t VTChannel::GetConfiguredDcOffset() const {
    if (card_ == nullptr || !card_->HasOffsetAdjust())
        return 0;
    return card_->Control().GetEditedDcOffset(static_cast<uint32_t>(cardChannel_));
}

void VTChannel::SetInvert(bool invert) {
    if (card_ == nullptr)
        return;
    card_->Control().SetInvert(static_cast<uint32_t>(cardChannel_), invert);
    invert_ = invert;
    if (PropertyBar != nullptr)
        PropertyBar->SetInvertCheck(invert);
}

uint32_t VTChannel::GetCouplingMask() const {
    if (currentRange_ == nullptr)
        return 0;
    // An impedance other than 50 is handled as 1 MOhm. With a Mask of 0x0005 and 1 MOhm only the
    // DC test hits, giving 0x55555555; a range offering both couplings gives all bits set.
    const bool fifty = configuredImpedance_ == 50;
    const uint32_t dc = fifty ? 0x5050 : 0x0505;
    const uint32_t ac = fifty ? 0xA0A0 : 0x0A0A;
    uint32_t result = 0;
    if (currentRange_->Mask & dc)
        result |= 0x55555555u;
    if (currentRange_->Mask & ac)
        result |= 0xAAAAAAAAu;
    return result;
}

void VTChannel::FillRangeCombo(VTComboTarget& combo) const {
    combo.ResetContent();
    const _InputRangeTable* table = CurrentTable();
    if (table == nullptr || table->Entries == nullptr || table->Count == 0) {
        combo.SetCurSel(0);
        return;
    }
    // The 16-bit impedance mask cuts the coupling pattern down to one pairing: 1 MOhm with DC
    // leaves 0x0505, 50 ohm with AC leaves 0xA0A0. Entries without a bit in it are not listed.
    const uint32_t filter = (configuredImpedance_ == 1000000 ? kMask1MOhm : kMask50Ohm) &
                            (configuredCoupling_ == 1 ? 0x55555555u : 0xAAAAAAAAu);
    int listed = 0, above = 0, selected = -1;
    for (uint32_t i = 0; i < table->Count; ++i) {
        const _InputRangeEntry& e = table->Entries[i];
        if ((e.Mask & filter) == 0)
            continue;
        std::string text(e.Text, strnlen(e.Text, sizeof e.Text));
        // The casts matter where char is signed: a byte of 0xB5 would otherwise compare as a
        // negative number and never match.
        for (char& c : text) {
            if (static_cast<unsigned char>(c) == 0xB5)
                c = '<';
            else if (static_cast<unsigned char>(c) == 0xB1)
                c = '>';
        }
        const int item = combo.AddString(text);
        // Skipped entries make list positions differ from table positions, so each item carries
        // its table index, the number SetRangeIndex expects.
        combo.SetItemData(item, i);
        if (&e == currentRange_)
            selected = item;
        if (e.Range > configuredRange_)
            ++above;
        ++listed;
    }
    // When the current entry is filtered out, a lone item is taken, else the position after all
    // larger ranges. In a list running 10, 5, 2, 1 a configured range of 3 has two above it, so
    // item 2, the range 2, is selected.
    if (selected < 0)
        selected = listed == 1 ? 0 : above;
    combo.SetCurSel(selected);
}
