// A channel's numbering, colours, units and comment, and the texts with which bars, tool
// tips and dialogs describe it.

#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/model_strings.h"
#include "scope/app/model/text_codec.h"
#include "scope/app/util/format_values.h"

#include <cstdio>
#include <string>

namespace {

// Screen colours for channels 1 to 6. The table's length must match the modulus in DefaultColour,
// or the index leaves the array or skips entries.
constexpr uint32_t kDefaultColours[6] = {0x51EEEA, 0x00FF00, 0xFFFF00,
                                         0x00B4FF, 0xFF9F9F, 0xFF00FF};
constexpr uint32_t kPrintColours[4] = {0x800000, 0x008000, 0x000080, 0x800080};

// The sign of % follows the dividend in C++, so a plain remainder could be a negative index.
// Adding m first keeps the result in 0..m-1: modulo(-1, 6) gives -1, then 5.
int modulo(int32_t value, int32_t m) {
    return ((value % m) + m) % m;
}

// Text beyond 511 characters is cut off. The arguments go through C varargs, so each must match
// its specifier exactly, and a std::string has to be passed as c_str().
template <typename... A> std::string format(const char* pattern, A... args) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

} // namespace

// Numbers count from 1 and the colours repeat: 1 and 7 both take entry 0, and 0 takes entry 5.
uint32_t VTChannel::DefaultColour(int32_t number) {
    return kDefaultColours[modulo(number - 1, 6)];
}
uint32_t VTChannel::DefaultPrintColour(int32_t number) {
    return kPrintColours[modulo(number - 1, 4)];
}

// Name and both colours are derived from the number, so a colour chosen earlier is replaced.
// SetColor runs without refresh because the views are told once, at the end, when everything is in
// place.
void VTChannel::SetNumber(int32_t n) {
    name_ = format(VTLoadString(IDS_CHANNEL_NAME).c_str(), n);
    displayNumber_ = n;
    SetColor(DefaultColour(n), false);
    printColour_ = DefaultPrintColour(n);
    if (stage_ != nullptr)
        stage_->SetName(name_);
    if (system_ != nullptr)
        system_->UpdateAllViews(11, this);
}

// The stage receives the colour even when refresh is false; only the property bar and the views
// are skipped. previousColour_ reaches back a single step, so setting the same colour twice loses
// the older one.
void VTChannel::SetColor(uint32_t colour, bool refresh) {
    if (stage_ != nullptr)
        stage_->SetColor(colour);
    previousColour_ = colour_;
    colour_ = colour;
    if (!refresh)
        return;
    if (PropertyBar != nullptr)
        PropertyBar->RefreshFromActiveDisplay();
    // A channel on a card takes the system from its card; one without a card uses its own link.
    VTSystemLink* system = card_ ? card_->System() : system_;
    if (system != nullptr)
        system->UpdateAllViews(12, this);
}

// The factor is kept even without a buffer object. InUnits takes text and factor together, so this
// setter and SetEngUnits each resend the other's value.
void VTChannel::SetUnitsFactor(double factor) {
    unitsFactor_ = factor;
    if (IZarnBuffer* object = GetBufferObject())
        object->InUnits(VTBstr(unitsText_).get(), unitsFactor_);
}

void VTChannel::SetEngUnits(const std::string& units) {
    unitsText_ = units;
    if (IZarnBuffer* object = GetBufferObject())
        object->InUnits(VTBstr(unitsText_).get(), unitsFactor_);
}

// The comment is held by the buffer object alone; the channel keeps no copy, so without an object
// GetComment returns an empty string.
void VTChannel::SetComment(const std::string& comment) {
    if (IZarnBuffer* object = GetBufferObject())
        object->put_Comment(VTBstr(comment).get());
}

std::string VTChannel::GetComment() const {
    IZarnBuffer* object = GetBufferObject();
    if (object == nullptr)
        return {};
    zarn::com::Bstr text;
    if (FAILED(object->get_Comment(text.out())))
        return {};
    return VTFromBstr(text.get());
}

std::string VTChannel::FormatImpedanceOrCoupling(bool impedance) const {
    if (!impedance)
        return headerCoupling_ == 1 ? "DC" : "AC";
    const std::string text = headerImpedance_ == 50 ? "50 OHm" : "1 MOhm";
    return differential_ ? "Diff " + text : text;
}

// Returns the packed date and time word, or 0 when there is no stage, the lock is not obtained or
// the header cannot be copied.
uint32_t VTChannel::GetTriggerDateTime() {
    VTBufferHeader h{};
    if (stage_ == nullptr || !stage_->Lock(kLockShared, zarn::sync::kInfinite))
        return 0;
    const bool ok = stage_->CopyHeader(&h);
    stage_->Unlock(kLockShared);
    return ok ? h.TriggerDateTime : 0;
}

std::string VTChannel::FormatTriggerDateTime(uint32_t flags) {
    VTBufferHeader h{};
    bool ok = stage_ != nullptr && stage_->Lock(kLockShared, zarn::sync::kInfinite);
    if (ok) {
        ok = stage_->CopyHeader(&h);
        stage_->Unlock(kLockShared);
    }
    std::string date, time;
    if (ok) {
        // The word uses the DOS layout: time in the low half, with seconds halved, and date in the
        // high half, with years from 1980. For example, 0x586F73C5 gives 15/03/2024 and 14:30:10.
        const uint32_t w = h.TriggerDateTime;
        if (w == 0)
            return "Not even once !";
        date = format("%02d/%02d/%d", (w >> 16) & 0x1F, (w >> 21) & 0xF, ((w >> 25) & 0x7F) + 1980);
        if (flags & 0x80)
            time = format("%02d:%02d", (w >> 11) & 0x1F, (w >> 5) & 0x3F);
        else
            time = format("%02d:%02d:%02d", (w >> 11) & 0x1F, (w >> 5) & 0x3F, (w & 0x1F) * 2);
    }
    // The low two bits choose the parts, and 0x80 above drops the seconds. If the header could not
    // be read both parts are empty, and case 3 yields a single space.
    switch (flags & 3) {
    case 1:
        return time;
    case 2:
        return date;
    case 3:
        return date + " " + time;
    default:
        return {};
    }
}

std::string VTChannel::FormatSampleRate() const {
    // A period of 1e-12 or less, zero included, counts as 1e12 Hz, which avoids the division by
    // zero. The thresholds below keep three significant digits: 2.5e6 reads 2.50 MHz, 25e6 reads
    // 25.0 MHz.
    const double rate = samplePeriod_ > 1e-12 ? 1.0 / samplePeriod_ : 1e12;
    if (rate >= 1e9)
        return format("%3.2f GHz", rate / 1e9);
    if (rate >= 1e8)
        return format("%3.0f MHz", rate / 1e6);
    if (rate >= 1e7)
        return format("%3.1f MHz", rate / 1e6);
    if (rate >= 1e6)
        return format("%3.2f MHz", rate / 1e6);
    if (rate >= 1e5)
        return format("%3.0f kHz", rate / 1e3);
    if (rate >= 1e4)
        return format("%3.1f kHz", rate / 1e3);
    if (rate >= 1e3)
        return format("%3.2f kHz", rate / 1e3);
    if (rate >= 100)
        return format("%3.0f Hz", rate);
    if (rate >= 1)
        return format("%3.2f Hz", rate);
    return "Rate";
}

std::string VTChannel::FormatInputRange() {
    VTBufferHeader h{};
    if (stage_ == nullptr || !stage_->Lock(kLockShared, zarn::sync::kInfinite))
        return {};
    const bool ok = stage_->CopyHeader(&h);
    stage_->Unlock(kLockShared);
    if (!ok)
        return {};
    // The header is a private copy, so the text is built after the lock is released. 999 reads as
    // 999 mV and 1000 as 1.000 V.
    const uint32_t r = h.InputRangeMv;
    if (r >= 1000)
        return format("%.3f V pk-pk", r / 1000.0);
    return format("%.0f mV pk-pk", static_cast<double>(r));
}

std::string VTChannel::FormatDcOffset() {
    VTBufferHeader h{};
    if (stage_ == nullptr || !stage_->Lock(kLockShared, zarn::sync::kInfinite))
        return {};
    const bool ok = stage_->CopyHeader(&h);
    stage_->Unlock(kLockShared);
    if (!ok)
        return {};
    // The stored offset is scaled by the input range: range 2000 and offset 500 give 50 mV. The
    // cast makes the product a double, so it cannot overflow an integer.
    const double x = static_cast<double>(h.InputRangeMv) * h.DcOffsetMv / 20000.0;
    if (x >= 1000)
        return format("%.2f V", x / 1000);
    return format("%.0f mV", x);
}

// Shares its opcodes with FunctionName: 7 is '#' between two sources but autocorrelation of one.
char VTChannel::OperatorCharacter(int32_t opcode) {
    switch (opcode) {
    case 1:
        return '+';
    case 2:
        return '-';
    case 3:
        return '*';
    case 4:
        return '/';
    case 7:
        return '#';
    case 8:
        return '@';
    default:
        return ' ';
    }
}

std::string VTChannel::FunctionName(int32_t opcode) {
    switch (opcode) {
    case 5:
        return VTLoadString(IDS_DERIVATIVE);
    case 6:
        return VTLoadString(IDS_INTEGRAL);
    case 7:
        return VTLoadString(IDS_AUTOCORRELATION);
    default:
        return VTLoadString(IDS_AVERAGE);
    }
}

// The origin is tested in a fixed order: card, then file, then source channels. A channel with a
// card is therefore described by it even if it also has a file name.
std::string VTChannel::FormatDescription(bool shortForm) {
    if (card_ != nullptr)
        return format(zoom_ ? "Subset of Ch %d of %s" : "Ch %d of %s", cardChannel_,
                      card_->GetName().c_str());
    if (!fileName_.empty()) {
        const size_t slash = fileName_.find_last_of("/\\");
        const std::string part =
            slash == std::string::npos ? fileName_ : fileName_.substr(slash + 1);
        if (shortForm)
            return part;
        return part + "\n\"" + GetComment() + "\"\n" +
               format("%i bits", static_cast<int>(sampleBits_)) + "\n" +
               format("%i samples", static_cast<int>(recordLength_)) + "\n" +
               format("%i records", GetRecordCountVirtual());
    }
    // A source's name is read only after IsValidSource has accepted it.
    if (source1_ == nullptr || !IsValidSource(1))
        return "Unknown";
    if (Type == kChannelSub)
        return VTLoadString(IDS_SUBSET_OF) + source1_->GetName();
    if (Type == kChannelMath && source2_ != nullptr && IsValidSource(2))
        return source1_->GetName() + " " + OperatorCharacter(opcode_) + " " + source2_->GetName();
    return FunctionName(opcode_) + " of " + source1_->GetName();
}

std::string VTChannel::FormatPartialLoad(int32_t which) const {
    if (stage_ == nullptr)
        return " ";
    int64_t value = 0;
    switch (which) {
    case 0:
        value = stage_->PartialTrigger;
        break;
    case 1:
        value = stage_->PartialFirst;
        break;
    case 2:
        // The end is one past the last sample: first 100 and length 50 give 150.
        value = stage_->PartialFirst + stage_->PartialLength;
        break;
    default:
        value = stage_->PartialLength;
        break;
    }
    return format("%i", static_cast<int>(value));
}

std::string VTChannel::FormatWfpReference(int32_t referenceType, int32_t cookie) const {
    const char* prefix = referenceType == 1 ? "Low: " : referenceType == 2 ? "Mid: " : "High: ";
    IZarnBuffer* object = GetBufferObject();
    zarn::com::ComPtr<IRange> range;
    if (object == nullptr || FAILED(object->get_Range(cookie, range.out())) || !range)
        return prefix;
    double reference = 0, value = 0;
    range->get_Reference(static_cast<enumRefType>(referenceType), &reference);
    range->get_ReferenceValue(static_cast<enumRefType>(referenceType), &value);
    // The reference is a fraction, so 0.1 reads 10%. The value is scaled by the channel's units
    // factor before its units are appended.
    return prefix + format("%.0f%%,\n", reference * 100) +
           FormatAutoPrecision(value * unitsFactor_, unitsText_);
}
