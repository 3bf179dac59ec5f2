/*
 * Answers questions about inventory records from fixed tables, number ranges and the text the
 * records carry. Both group lookups walk one table, so a kind and its text convert back and forth
 * the same way. The other functions classify a board type or pull a number out of a name or
 * description. Nothing is kept between calls, and input that matches nothing gives an empty text,
 * -1, false or 0.
 */
#include "manager/qxoptionsinfo/module_record.h"

#include <cctype>
#include <cstdlib>

namespace zarn::info {

namespace {

constexpr std::pair<int32_t, std::string_view> kGroups[] = {
    {kKindManager, "Quadralynx Manager"},
    {kKindHighLevel, "High-level"},
    {kKindMidLevel, "Mid-level"},
    {kKindBoardLevel, "Board-level"},
    {kKindDriver, "Driver"},
    {kKindFirmware, "Firmware"},
    {kKindQxi, "Qxi"},
    {kKindFwl, "Fwl"},
    {kKindHardware, "Hardware"},
};

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower is undefined for a negative char, which a byte above 0x7F can be.
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

std::string_view groupText(int32_t kind) {
    for (const auto& [k, text] : kGroups) {
        if (k == kind)
            return text;
    }
    return {};
}

int32_t kindFromGroupText(std::string_view text) {
    for (const auto& [k, group] : kGroups) {
        if (equalNoCase(group, text))
            return k;
    }
    return kKindUnknown;
}

bool hasNoBaseBoard(uint32_t boardType) {
    if (boardType >= 1 && boardType <= 12)
        return true;
    switch (boardType) {
    case 0x8000:
    case 0x8002:
    case 0x8007:
    case 0x8009:
    case 0x800B:
    case 0x800C:
        return true;
    default:
        return false;
    }
}

bool isPcieBoardType(uint32_t boardType) {
    // The 0x2000 bit decides alone, whatever the other bits are; types without it must be in the
    // listed ranges.
    return (boardType & 0x2000) != 0 || boardType == 0x600 || boardType == 0x601 ||
           (boardType >= 0x701 && boardType <= 0x7C4) ||
           (boardType >= 0x901 && boardType <= 0x903) || boardType == 0xA01 || boardType == 0xA02;
}

uint32_t recordHandle(const ModuleRecord& record) {
    // Without a blank, find gives npos and substr keeps the whole name.
    const std::string head = record.name.substr(0, record.name.find(' '));
    char* end = nullptr;
    const unsigned long value = std::strtoul(head.c_str(), &end, 10);
    return end == head.c_str() ? 0 : uint32_t(value);
}

uint32_t optionWordOf(std::string_view description) {
    const size_t at = description.find("0x");
    if (at == std::string_view::npos)
        return 0;
    // The copy supplies the terminator strtoul needs, which a string_view need not have.
    const std::string digits(description.substr(at + 2));
    return uint32_t(std::strtoul(digits.c_str(), nullptr, 16));
}

} // namespace zarn::info
