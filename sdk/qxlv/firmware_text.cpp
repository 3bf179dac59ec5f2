/*
 * Turns packed 32-bit version words into short labelled lines of text. firmwareVersionText picks
 * the word and the format for an item, and two helpers unpack the bit fields, one for plain
 * versions and one for versions with a date. The formats are passed to snprintf as they are, so
 * their placeholders must match the helper's arguments in number, type and order.
 */
#include "sdk/qxlv/firmware_text.h"

#include <cstdio>

namespace qxlv {

namespace {

constexpr const char* kMonths[14] = {"---",     "January",  "February", "March",  "April",
                                     "May",     "June",     "July",     "August", "September",
                                     "October", "November", "December", "###"};

// A version and date word of the add-on's devices.
std::string datedLine(const char* format, uint32_t w) {
    char line[96];
    // For 0x012333D5 the fields are version 1, 2, 3, day 15, month 6 and year 21, printed as "
    // 1.02.03 (15 June 2021)". Six year bits cover 2000 to 2063.
    std::snprintf(line, sizeof line, format, static_cast<int>((w >> 24) & 0x7F),
                  static_cast<int>((w >> 20) & 0xF), static_cast<int>((w >> 16) & 0xF),
                  static_cast<int>((w >> 6) & 0x1F), monthName((w >> 11) & 0xF),
                  static_cast<int>((w & 0x3F) + 2000));
    return line;
}

std::string fpgaLine(const char* format, uint32_t w) {
    char line[96];
    // 0x00400403 gives 1, 2 and 3, printed as " 1.02.03"; bits 14 to 21 are ignored.
    std::snprintf(line, sizeof line, format, static_cast<int>((w >> 22) & 0x1FF),
                  static_cast<int>((w >> 9) & 0x1F), static_cast<int>(w & 0x1FF));
    return line;
}

} // namespace

const char* monthName(uint32_t code) {
    // The table is indexed by the code itself, with 13 as the fallback that keeps larger codes
    // inside it.
    return code < 14 ? kMonths[code] : kMonths[13];
}

std::string firmwareVersionText(const QXVERSIONINFO& v, int16_t item) {
    switch (item) {
    case 0:
        return fpgaLine("Baseboard fpga\t%2d.%02d.%02d\n", v.BaseBoardFpga);
    case 1: {
        char line[64];
        // Only the low byte counts, one digit group per half: 0x25 prints " 2.05".
        std::snprintf(line, sizeof line, "Baseboard cpld\t%2d.%02d\n",
                      static_cast<int>((v.BaseBoardCpld >> 4) & 0xF),
                      static_cast<int>(v.BaseBoardCpld & 0xF));
        return line;
    }
    case 2:
        return fpgaLine("Addonboard fpga\t%2d.%02d.%02d \n", v.AddonFpga);
    case 3:
        return datedLine("Addon config cpld\t%2d.%02d.%02d (%d %s %d)\n", v.AddonConfigCpld);
    case 4:
        return datedLine("Addon analog cpld\t%2d.%02d.%02d (%d %s %d)\n", v.AddonAnalogCpld);
    case 5:
        return datedLine("Addon trigger cpld\t%2d.%02d.%02d (%d %s %d)", v.AddonTriggerCpld);
    default:
        return {};
    }
}

} // namespace qxlv
