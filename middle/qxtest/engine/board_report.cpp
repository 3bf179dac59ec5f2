// The "Board found" text the direct path shows for each board of a system.

#include "middle/qxtest/engine/engine.h"

#include <cstdio>
#include <cstring>

namespace zarn::qxtest {
namespace {

// One option: bit is a mask, not a bit number, and line is printed as it stands, with its own
// indent and line break.
struct OptionName {
    uint32_t bit;
    const char* line;
};

// Early board types name their option bits themselves, in this order.
constexpr OptionName kEarlyOptionNames[] = {
    {0x2, "   Master Card\n"},
    {0x4, "   Slave Card\n"},
    {0x1, "   Mulrec\n"},
    {0x8, "   One Channel Only\n"},
    {0x10, "   Two Channel Only\n"},
    {0x20, "   Normal Oscillator\n"},
    {0x40, "   Min/Max\n"},
    {0x80, "   Independant Trigger\n"},
    {0x100, "   Pre Trigger\n"},
    {0x400, "   Software Clock\n"},
    {0x800, "   External Clock\n"},
    {0x1000, "   Ets\n"},
    {0x2000, "   Calibrated Dual\n"},
    {0x4000, "   Mulrec Adjust\n"},
    {0x8000, "   Direct Input\n"},
    {0x10000, "   Mulrec Count\n"},
    {0x20000, "   x1 Clock\n"},
    {0x40000, "   DIM Select 0\n"},
    {0x80000, "   Dim Select 1\n"},
    {0x200000, "   EIB Capable\n"},
    {0x400000, "   Special Mulrec\n"},
    {0x800000, "   Alternate Config\n"},
    {0x1000000, "   Single Caltable\n"},
    {0x2000000, "   Dual Caltable\n"},
    {0x4000000, "   Active Bridge\n"},
    {0x8000000, "   PCI Memory Only\n"},
    {0x10000000, "   Position Control\n"},
    {0x40000000, "   CPCI Card"},
};

// The report is kept within the buffer the message box is built in.
constexpr size_t kReportLimit = 1023;

// Cuts the addition to the space left: at 1020 characters, a 10-character piece adds its first 3.
// Once the limit is reached, further pieces are dropped without an error.
void append(std::string& text, const std::string& more) {
    if (text.size() >= kReportLimit)
        return;
    text += more.substr(0, kReportLimit - text.size());
}

// Patterns with fewer placeholders are fine, since printf-style functions ignore surplus
// arguments. A line over 127 characters would be cut.
std::string format(const char* pattern, unsigned a, unsigned b, unsigned c = 0) {
    char line[128];
    std::snprintf(line, sizeof line, pattern, a, b, c);
    return line;
}

} // namespace

std::string QxTestEngine::boardReport(const QXBOARDINFO& b) const {
    // The extra 33rd byte stays zero, so a board name that fills all 32 bytes is still terminated.
    char name[33] = {};
    std::memcpy(name, systemInfo.BoardName, 32);
    std::string text = name;
    // The high part is the major number and the low byte the minor, both in hexadecimal: 0x0210
    // prints as 2.10.
    append(text,
           format("\nBaseBoardVersion: %x.%x", b.BaseBoardVersion >> 8, b.BaseBoardVersion & 0xFF));
    const uint32_t bb = b.BaseBoardFirmwareVersion;
    append(text, format("\nBBFirmwareVersion: %02d.%02d.%02d", (bb >> 16) & 0xFF, (bb >> 8) & 0xF,
                        bb & 0xF));
    append(text,
           format("\n\nAddOnVersion: %x.%x", b.AddonBoardVersion >> 8, b.AddonBoardVersion & 0xFF));
    const uint32_t ab = b.AddonBoardFirmwareVersion;
    append(text, format("\nAddonFirmwareVersion: %02d.%02d.%02d", (ab >> 16) & 0xFF,
                        (ab >> 8) & 0xFF, ab & 0xF));
    const uint32_t options = b.AddonHwOptions; // the option word at byte 68
    append(text, format("\n\nEEPROM options : 0x%x   \n", options, 0));
    if (isEarlyBoardType(systemInfo.BoardType)) {
        // Lines follow the table's order, not bit order: options 0x5 prints "Slave Card" (0x4)
        // before "Mulrec" (0x1). A set bit without a table entry, such as 0x200, shows only in the
        // hexadecimal word above.
        for (const OptionName& o : kEarlyOptionNames)
            if (options & o.bit)
                append(text, o.line);
        return text;
    }
    for (uint8_t bit = 0; bit < 32; ++bit) {
        // Other board types get their names from the API's text entry, even when the direct path
        // is in use. Without that entry the report ends after the hexadecimal word.
        if ((options & (1u << bit)) == 0 || access_.api().optionText == nullptr)
            continue;
        QXOPTIONTEXT option{};
        option.Size = sizeof option;
        option.Kind = 0;
        // The query takes the bit's number where the early table uses a mask: option 0x8 is asked
        // for as 3.
        option.Bit = bit;
        // A bit whose text cannot be fetched is left out and the loop goes on, so one failure does
        // not lose the remaining names.
        if (access_.api().optionText(systemInfo.BoardType, QX_OPTION_HARDWARE, &option) < 0)
            continue;
        char optionName[33] = {};
        std::memcpy(optionName, option.Text, 32);
        append(text, std::string("    ") + optionName + "\n");
    }
    return text;
}

} // namespace zarn::qxtest
