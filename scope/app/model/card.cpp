/*
 * Builds a card on top of one capture control and answers questions about it. Every constructor
 * ends in build(), which creates the control first, because the triggers and channels made after
 * it take their number and start values from it. Later calls are answered by the control, by its
 * acquisition side, or by capability functions that take the system handle. Positions are 0-based
 * in the card's own lists, while trigger records and channel numbers count from 1.
 */
#include "scope/app/model/card.h"

#include "scope/app/model/capture_control.h"
#include "scope/app/model/channel.h"
#include "scope/qxzarnex/qxzarnex.h"

#include <cctype>
#include <cstring>

namespace {

// The option words of a command line, each without a leading "-" or "/".
std::vector<std::string> optionWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // Runs one step past the end and reads a blank there, so the last word is stored too.
    // "-ptm,/Dept" gives "ptm" and "dept".
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (c == ' ' || c == ',' || c == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else if (!(word.empty() && (c == '-' || c == '/'))) {
            // Dashes and slashes are dropped only while the word is empty, so "a-b" keeps its
            // dash. The cast matters because tolower is undefined for negative char values.
            word += char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return words;
}

} // namespace

VTCard::VTCard(uint32_t systemHandle, VTSystemLink* system, const VTCaptureSettings& settings,
               VTCaptureUi* ui)
    : system_(system) {
    build(systemHandle, VTCardOptions{}, settings, ui);
}

VTCard::VTCard(int16_t cardNumber, const std::string& options, uint32_t systemHandle,
               VTSystemLink* system, VTCaptureUi* ui)
    : cardNumber_(cardNumber), system_(system) {
    VTCardOptions card;
    VTCaptureSettings settings;
    // Each flag is or-ed with its old value, so a later word cannot clear it. Unknown words are
    // ignored.
    for (const std::string& w : optionWords(options)) {
        card.Dept = card.Dept || w == "dept";
        card.Ptm = card.Ptm || w == "ptm";
        card.Digital = card.Digital || w == "digital";
        settings.ExtClk = settings.ExtClk || w == "extclk";
        settings.OvertimeAbort = settings.OvertimeAbort || w == "btoe";
        settings.DisplayAborted = settings.DisplayAborted || w == "display_aborted";
        settings.HwTimeout = settings.HwTimeout || w == "hwtimeout";
        settings.PerfMeas = settings.PerfMeas || w == "perfmeas";
        settings.AltSync = settings.AltSync || w == "altsync";
    }
    build(systemHandle, card, settings, ui);
}

VTCard::VTCard(int16_t cardNumber, uint32_t systemHandle, const VTCardOptions& options,
               const VTCaptureSettings& settings, VTCaptureUi* ui)
    : cardNumber_(cardNumber) {
    build(systemHandle, options, settings, ui);
}

void VTCard::build(uint32_t systemHandle, const VTCardOptions& options,
                   const VTCaptureSettings& settings, VTCaptureUi* ui) {
    ImageIndex = 4;
    if (ui == nullptr) {
        // The control is given this object by reference. ownUi_ is declared before control_ and is
        // therefore destroyed after it.
        ownUi_ = std::make_unique<VTHeadlessCaptureUi>();
        ui = ownUi_.get();
    }
    control_ =
        std::make_unique<VTCaptureControl>(cardNumber_, systemHandle, options, settings, *ui);
    const QXSYSTEMINFO& info = control_->Info();
    name_ = control_->Acquisition().GetName();
    // The t == 0 condition creates one trigger even when the system reports none. A missing record
    // gives source 0.
    for (uint32_t t = 0; t < info.TriggerMachineCount || t == 0; ++t)
        triggers_.push_back(std::make_unique<VTTrigger>(
            this,
            control_->Edited().Trigger(t + 1) ? control_->Edited().Trigger(t + 1)->Source : 0));
    // Each input gets its number, and with it its name and colour.
    for (uint32_t i = 0; i < info.ChannelCount; ++i) {
        Channels.push_back(std::make_unique<VTChannel>(this, static_cast<int32_t>(i)));
        Channels.back()->SetNumber(static_cast<int32_t>(i) + 1);
    }
}

VTCard::~VTCard() {
    // Channels is declared ahead of control_, so implicit destruction would reach it only after
    // the control was gone.
    Channels.clear(); // before the control that owns their stages
}

void VTCard::SetSystem(VTSystemLink* system) {
    system_ = system;
    for (auto& channel : Channels)
        channel->SetSystem(system);
}

uint32_t VTCard::SystemHandle() const {
    return control_->SystemHandle();
}

VTChannel* VTCard::GetChannel(int32_t index) const {
    // Rejecting negatives first keeps the casts from turning them into huge indexes.
    if (index < 0 || static_cast<uint32_t>(index) >= control_->ChannelCount() ||
        static_cast<size_t>(index) >= Channels.size())
        return nullptr;
    return Channels[static_cast<size_t>(index)].get();
}

bool VTCard::IsMultipleRecordAvailable() const {
    // The leading :: selects the library function; without it the name would find this member.
    return ::IsMultipleRecordAvailable(control_->SystemHandle(), control_->BoardType()) != 0;
}

void VTCard::SetDecimation(int32_t factor) {
    // Bounded while still signed, since -1 converted first would become 4294967295.
    control_->Acquisition().SetDecimation(factor < 1 ? 1u : static_cast<uint32_t>(factor));
}

uint32_t VTCard::GetMode() const {
    return control_->Acquisition().GetMode();
}

bool VTCard::IsDirectAdcSelectable() const {
    if (IsDirectAdcAvailable(control_->SystemHandle()) == 0 || Channels.empty())
        return false;
    // There is something to select only if a range table of the first channel has more than one
    // entry.
    for (const _InputRangeTable& t : Channels[0]->RangeTables())
        if (t.Count > 1)
            return true;
    return false;
}

bool VTCard::HasOffsetAdjust() const {
    float minimum = 0, maximum = 0;
    return IsChannelOffsetAvailable(control_->SystemHandle(), &minimum, &maximum);
}

bool VTCard::IsChannelAvailable(const VTChannel* channel) const {
    const int32_t input = channel->CardChannel();
    // Input 1 counts as available in every mode; the others depend on what the control has active.
    return input == 1 || control_->IsActiveChannel(static_cast<uint32_t>(input));
}
