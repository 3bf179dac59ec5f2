/*
 * Turns option bits into names, either by asking the acquisition library or from a fixed table.
 * Constructing an OptionNames loads the library and looks up its function, and the outcome stays
 * in source_ for the object's life. A single lookup answers nullopt on failure, while
 * reportOptionNames turns each failure into text, so a report can still be written without the
 * library.
 */
#include "manager/qxoptionsinfo/option_names.h"

#include "manager/qxoptionsinfo/module_inventory.h"
#include "platform/system/module.h"
#include "standins/qxssm/qxssm.h"

#include <cstring>

namespace zarn::info {

namespace {

// The index is the bit number, so the order must not change: bit 0 is "Multiple Record" and bit 31
// is "Extended".
constexpr const char* kFixedHardwareOptions[32] = {"Multiple Record",
                                                   "Master Card",
                                                   "Slave Card",
                                                   "One Channel Only",
                                                   "Two Channel Only",
                                                   "Normal Oscillator",
                                                   "Min/Max",
                                                   "Independant Trigger",
                                                   "Pre Trigger",
                                                   "Gated Capture",
                                                   "Software Clock",
                                                   "External Clock",
                                                   "Ets",
                                                   "Calibrated Dual",
                                                   "Mulrec Adjust",
                                                   "Direct Input",
                                                   "Mulrec Count",
                                                   "x1 Clock",
                                                   "DIM Select 0",
                                                   "DIM Select 1",
                                                   "Disable Channel Trigger",
                                                   "EIB Capable",
                                                   "Special Mulrec",
                                                   "Alternate Config",
                                                   "Single Caltable",
                                                   "Dual Caltable",
                                                   "Active Bridge",
                                                   "PCI Memory Only",
                                                   "Position Control",
                                                   "Unknown Option",
                                                   "CPCI Card",
                                                   "Extended"};

} // namespace

// The function pointer is only good while its library stays loaded, so the two are kept together.
struct OptionNames::Binding {
    sys::Module library;
    QxGetOptionTextFn* getOptionText = nullptr;
};

// source_ starts as NoLibrary, so the early return leaves the right answer for a failed load.
OptionNames::OptionNames() : binding_(std::make_unique<Binding>()) {
    binding_->library = sys::Module::load(inventoryLibraries().acquisitionApi);
    if (!binding_->library.valid())
        return;
    binding_->getOptionText = binding_->library.entry<QxGetOptionTextFn*>("QxGetOptionText");
    source_ = binding_->getOptionText != nullptr ? OptionSource::Ready : OptionSource::NoFunction;
}

// Defined here because unique_ptr needs the complete Binding to delete it, and the header only
// declares that type.
OptionNames::~OptionNames() = default;

std::optional<std::string> OptionNames::name(uint32_t boardType, int32_t kind, uint8_t part,
                                             uint8_t bit) const {
    if (source_ != OptionSource::Ready)
        return std::nullopt;
    // Zeroed so that fields not set here hold no stray data. The structure's Kind field takes the
    // option word's part, while the kind itself is passed as a separate argument.
    QXOPTIONTEXT option{};
    option.Size = sizeof option;
    option.Kind = part;
    option.Bit = bit;
    if (binding_->getOptionText(boardType, kind, &option) < 0)
        return std::nullopt;
    // The length is bounded by the field, so a text that fills it without a terminator is not read
    // past its end.
    std::string text(option.Text, strnlen(option.Text, sizeof option.Text));
    if (text == "??")
        return std::nullopt;
    return text;
}

std::string reportOptionNames(const OptionNames& names, uint32_t boardType, uint32_t options) {
    // Tested before the library's state, so an empty option word reads the same whether or not the
    // library could be loaded.
    if (options == 0)
        return "No options present";
    if (names.source() == OptionSource::NoLibrary)
        return "Could not load DLL";
    if (names.source() == OptionSource::NoFunction)
        return "Could not get function pointer";
    std::string out;
    // Names come out from the lowest bit up. For options 0x5, bits 0 and 2 are asked for; if only
    // bit 0 has a name, the result is that name followed by ", Unknown Option".
    for (unsigned bit = 0; bit < 32; ++bit) {
        if ((options & (1u << bit)) == 0)
            continue;
        if (!out.empty())
            out += ", ";
        out +=
            names.name(boardType, QX_OPTION_FIRMWARE, 1, uint8_t(bit)).value_or("Unknown Option");
    }
    return out;
}

const char* fixedHardwareOptionName(unsigned bit) {
    return bit < 32 ? kFixedHardwareOptions[bit] : "Unknown Option";
}

} // namespace zarn::info
