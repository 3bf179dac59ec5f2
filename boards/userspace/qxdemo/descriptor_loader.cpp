/*
 * Reads the emulated-systems XML file into a table of system descriptors keyed by handle.
 * LoadDescriptorFile goes through the sample-width sections and hands each one it finds to
 * ReadSection, which builds a descriptor per usable board from its channel types, its caps and the
 * info records. The running count of systems is passed from section to section, which keeps the
 * handles consecutive. A board without channels, rates or ranges is left out silently. No state is
 * kept between calls; results go into the caller's table and vectors.
 */
#include "boards/userspace/qxdemo/descriptor_loader.h"

#include "boards/userspace/xmldoc/xml_document.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zarn::qxdemo {
namespace {

constexpr char kPlusMinus = static_cast<char>(0xB1); // in the ANSI code page

struct Section {
    const char* name;
    uint32_t width;
};
// Sections are read in this order, whatever their order in the file, so reordering the rows would
// renumber the systems.
constexpr Section kSections[] = {{"Eight", 8}, {"Twelve", 12}, {"Fourteen", 14}, {"Sixteen", 16}};

void CopyText(char (&destination)[32], const char* text) {
    std::snprintf(destination, sizeof destination, "%s", text);
}

// The text drops any fraction of the unit while Rate stays exact: 2500000 reads "2 MS/s".
DemoRateEntry RateEntry(int64_t rate, uint32_t mask) {
    DemoRateEntry entry{};
    entry.Rate = rate;
    entry.Mask = mask;
    char text[32];
    if (rate >= 1000000000)
        std::snprintf(text, sizeof text, "%u GS/s", static_cast<uint32_t>(rate / 1000000000));
    else if (rate >= 1000000)
        std::snprintf(text, sizeof text, "%u MS/s", static_cast<uint32_t>(rate / 1000000));
    else if (rate >= 1000)
        std::snprintf(text, sizeof text, "%u kS/s", static_cast<uint32_t>(rate / 1000));
    else
        std::snprintf(text, sizeof text, "%u S/s", static_cast<uint32_t>(rate));
    CopyText(entry.Text, text);
    return entry;
}

// The value is the full span and the text shows half of it on either side of zero: 2000 reads as
// plus-minus 1 V, 1000 as plus-minus 500 mV.
QXCAPSVALUEENTRY RangeEntry(uint32_t millivolts, uint32_t flags) {
    QXCAPSVALUEENTRY entry{};
    entry.Value = millivolts;
    entry.Flags = flags;
    char text[32];
    if (millivolts >= 2000)
        std::snprintf(text, sizeof text, "%c%u V", kPlusMinus, millivolts / 2000);
    else
        std::snprintf(text, sizeof text, "%c%u mV", kPlusMinus, millivolts / 2);
    CopyText(entry.Text, text);
    return entry;
}

// The attribute name after its leading "_".
std::string NumberPart(const CXmlAttribute& attribute) {
    // An XML name cannot start with a digit, hence the prefix on names such as "_1000". The empty
    // case is kept apart because substr(1) would throw on it.
    const std::string name = attribute.Name();
    return name.empty() ? name : name.substr(1);
}

int32_t AttributeInt(const CXmlNode& node, const char* name, int32_t missing) {
    CXmlAttribute* attribute = const_cast<CXmlNode&>(node).FindAttribute(name);
    return attribute != nullptr ? attribute->GetValueAsInt() : missing;
}

// `first` is the number of systems made by the earlier sections; the answer counts only the boards
// kept here.
uint32_t ReadSection(const CXmlNode& section, uint32_t width, uint32_t first,
                     DescriptorTable& table, const RegistryOverrides& overrides,
                     uint32_t dateWord) {
    uint32_t made = 0;
    // p also counts skipped boards, so the board record gets the position within the section,
    // while the handle below follows `made`.
    for (size_t p = 1; p <= section.GetChildCount(); ++p) {
        const CXmlNode& board = *section.GetChild(p - 1);
        QXDEMOSYSTEMDESCRIPTOR descriptor;
        const int32_t channels = ReadChannelTypes(board, descriptor.channelTypes);
        // A board without caps is skipped like one with incomplete caps, so the boards after
        // it keep consecutive handles.
        CXmlNode* caps = const_cast<CXmlNode&>(board).FindChild("Caps");
        if (caps == nullptr)
            continue;
        const bool complete =
            ParseCapsElement(*caps, descriptor.rates, descriptor.ranges, descriptor.sensitivity);
        if (channels == 0 || !complete)
            continue;
        // With two systems from earlier sections and one made here, the next handle is 0x123401 +
        // 2 + 1 = 0x123404.
        descriptor.handle = kFirstHandle + first + made;
        descriptor.boardElementName = board.Name();
        const CXmlAttribute* boardName = const_cast<CXmlNode&>(board).FindAttribute("BoardName");
        const std::string shownName = boardName != nullptr ? boardName->Value() : board.Name();
        // The order matters from here on: the board record needs the BoardType set here, and the
        // firmware record is made from the version record.
        descriptor.systemInfo =
            MakeSystemInfo(width, static_cast<uint32_t>(channels), shownName, overrides);
        descriptor.boardInfo =
            MakeBoardInfo(width, static_cast<uint32_t>(p), descriptor.systemInfo.BoardType);
        descriptor.versionInfo = MakeVersionInfo(dateWord);
        descriptor.firmwareInfo = MakeFirmwareInfo(descriptor.versionInfo);
        table[descriptor.handle] = std::move(descriptor);
        ++made;
    }
    return made;
}

} // namespace

std::optional<std::filesystem::path> ZarnDir() {
    const char* value = std::getenv("ZarnDir");
    if (value == nullptr)
        return std::nullopt;
    return std::filesystem::path(value);
}

std::string GeneratorParameterFile() {
    const auto folder = ZarnDir();
    return folder ? (*folder / kSystemsFileName).string() : std::string(kSystemsFileName);
}

std::string SectionNameOfWidth(uint32_t sampleBits) {
    for (const Section& section : kSections) {
        if (section.width == sampleBits)
            return section.name;
    }
    return {};
}

// Appends one kind per channel element found among Chan01 up to the declared count, and answers
// how many were found. Gaps close up: with Channels at 3 and Chan02 absent, Chan03 lands at index
// 1 and the answer is 2.
int32_t ReadChannelTypes(const CXmlNode& board, std::vector<uint32_t>& types) {
    const int32_t declared = AttributeInt(board, "Channels", 0);
    int32_t found = 0;
    for (int32_t c = 1; c <= declared; ++c) {
        char name[16];
        std::snprintf(name, sizeof name, "Chan%02d", c);
        CXmlNode* channel = const_cast<CXmlNode&>(board).FindChild(name);
        if (channel == nullptr)
            continue;
        const CXmlAttribute* typeAttribute = channel->FindAttribute("Type");
        const std::string type = typeAttribute != nullptr ? typeAttribute->Value() : std::string();
        // Only the start of the text is compared, case-sensitively; a missing or unknown type
        // stays a sine.
        uint32_t kind = 0;
        if (type.starts_with("sine"))
            kind = 0;
        else if (type.starts_with("triangle"))
            kind = 2;
        else if (type.starts_with("square"))
            kind = 1;
        else if (type.starts_with("twotone"))
            kind = 3;
        types.push_back(kind);
        ++found;
    }
    return found;
}

// Appends to both vectors, so a false answer can leave rates behind; ReadSection then drops the
// whole descriptor. The sensitivity is written only once rates and ranges are complete.
bool ParseCapsElement(const CXmlNode& caps, std::vector<DemoRateEntry>& rates,
                      std::vector<QXCAPSVALUEENTRY>& ranges, int32_t& sensitivity) {
    auto& node = const_cast<CXmlNode&>(caps);
    CXmlNode* sampleRates = node.FindChild("SampleRates");
    if (sampleRates == nullptr)
        return false;
    for (size_t i = 0; i < sampleRates->GetAttributeCount(); ++i) {
        const CXmlAttribute& attribute = *sampleRates->GetAttribute(i);
        // The attribute's name carries the rate and its value the mode mask. Text that is not a
        // number converts to 0 and is skipped.
        const int64_t rate = std::strtoll(NumberPart(attribute).c_str(), nullptr, 10);
        if (rate == 0)
            continue;
        rates.push_back(RateEntry(rate, static_cast<uint32_t>(attribute.GetValueAsInt())));
    }
    if (rates.empty())
        return false;

    CXmlNode* inputRanges = node.FindChild("InputRanges");
    if (inputRanges == nullptr)
        return false;
    for (size_t i = 0; i < inputRanges->GetAttributeCount(); ++i) {
        const CXmlAttribute& attribute = *inputRanges->GetAttribute(i);
        const auto millivolts = static_cast<uint32_t>(std::atoi(NumberPart(attribute).c_str()));
        if (millivolts == 0)
            continue;
        ranges.push_back(RangeEntry(millivolts, static_cast<uint32_t>(attribute.GetValueAsInt())));
    }
    if (ranges.empty())
        return false;

    // Without a Trigger element the default of 10 holds; a Trigger without Sensitivity gives 20,
    // and a larger value such as 35 is cut to 20.
    sensitivity = kDefaultSensitivity;
    if (CXmlNode* trigger = node.FindChild("Trigger")) {
        sensitivity = AttributeInt(*trigger, "Sensitivity", kMaxSensitivity);
        if (sensitivity > kMaxSensitivity)
            sensitivity = kMaxSensitivity;
    }
    return true;
}

uint32_t LoadDescriptorFile(const std::filesystem::path& file, DescriptorTable& table,
                            const RegistryOverrides& overrides, uint32_t dateWord) {
    // Emptied before any check, so a missing or empty file leaves no systems from an earlier load.
    table.clear();
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as absent.
    if (!std::filesystem::exists(file, ec))
        return 0;
    const CXmlDocument document(file.string());
    const CXmlNode* root = document.GetRoot();
    if (root == nullptr || root->GetChildCount() == 0)
        return 0;
    uint32_t total = 0;
    for (const Section& section : kSections) {
        const CXmlNode* element = const_cast<CXmlNode*>(root)->FindChild(section.name);
        if (element != nullptr)
            total += ReadSection(*element, section.width, total, table, overrides, dateWord);
    }
    return total;
}

} // namespace zarn::qxdemo
