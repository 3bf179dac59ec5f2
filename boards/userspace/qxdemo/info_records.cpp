/*
 * Builds the information records from a few inputs: sample width, channel count, board name,
 * registry overrides and a date word. Each builder starts from a zero-filled record, so a field it
 * does not set reads as 0, and stores the record's own size. The pieces chain:
 * ReadRegistryOverrides feeds MakeSystemInfo, a date word from VersionDateWord suits
 * MakeVersionInfo, and MakeFirmwareInfo copies the two FPGA versions out of that result so that
 * both records agree.
 */
#include "boards/userspace/qxdemo/info_records.h"

#include "platform/registry/registry.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zarn::qxdemo {
namespace {

constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\QxDemo";

// Returns 0 for a missing value as well as for a stored 0; MakeSystemInfo takes both as no
// override.
uint32_t ReadDword(const char* name) {
    const auto value =
        reg::Registry::instance().getValue(reg::Hive::LocalMachine, kServiceKey, name);
    if (!value)
        return 0;
    if (auto dword = value->asDword())
        return *dword;
    if (value->data.size() >= 4) { // read as a 4-byte number whatever its type
        uint32_t v = 0;
        // Starts at the highest byte, so the data is taken as little-endian: 05 00 00 00 gives 5.
        // Bytes after the fourth are ignored.
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | value->data[static_cast<size_t>(i)];
        return v;
    }
    return 0;
}

} // namespace

RegistryOverrides ReadRegistryOverrides() {
    return RegistryOverrides{ReadDword("BoardCount"), ReadDword("TriggerCount")};
}

QXSYSTEMINFO MakeSystemInfo(uint32_t sampleBits, uint32_t channelCount, std::string_view boardName,
                            const RegistryOverrides& overrides) {
    QXSYSTEMINFO info{};
    info.Size = sizeof(QXSYSTEMINFO);
    info.MaxMemory = kEmulatedMaxMemory;
    info.SampleBits = sampleBits;
    // The four fields of a case belong together. A width of 10 takes the default values, yet
    // SampleBits still reports 10.
    switch (sampleBits) {
    case 8:
        info.SampleResolution = 128;
        info.SampleSize = 1;
        info.SampleOffset = 127;
        info.BoardType = 0x801;
        break;
    case 12:
        info.SampleResolution = -32768;
        info.SampleSize = 2;
        info.SampleOffset = -16;
        info.BoardType = 0x802;
        break;
    case 16:
        info.SampleResolution = 32768;
        info.SampleSize = 2;
        info.SampleOffset = -1;
        info.BoardType = 0x804;
        break;
    default: // 14 and any other width
        info.SampleResolution = -32768;
        info.SampleSize = 2;
        info.SampleOffset = -4;
        info.BoardType = 0x803;
        break;
    }
    // A longer name is cut to 30 bytes; what follows the copy stays 0 from the initialization.
    const size_t nameLength = std::min<size_t>(boardName.size(), 30);
    std::memcpy(info.BoardName, boardName.data(), nameLength);
    info.ChannelCount = channelCount;
    // Without an override, 4 channels give 5 trigger machines.
    info.TriggerMachineCount =
        overrides.triggerCount != 0 ? overrides.triggerCount : channelCount + 1;
    info.BoardCount = overrides.boardCount != 0 ? overrides.boardCount : 1;
    return info;
}

QXBOARDINFO MakeBoardInfo(uint32_t sampleBits, uint32_t position, uint32_t boardType) {
    QXBOARDINFO info{};
    info.Size = sizeof(QXBOARDINFO);
    info.BoardIndex = 1;
    info.BoardType = boardType;
    // The extra zero for 8 bits makes up for the one-digit width: position 1 gives v8000001 for 8
    // bits and v1200001 for 12, both eight characters long.
    std::snprintf(info.SerialNumber, sizeof info.SerialNumber,
                  sampleBits == 8 ? "v%u000%03u" : "v%u00%03u", sampleBits, position);
    info.BaseBoardVersion = 0x101;
    info.AddonBoardVersion = 0x101;
    return info;
}

QXVERSIONINFO MakeVersionInfo(uint32_t dateWord) {
    QXVERSIONINFO info{};
    info.Size = sizeof(QXVERSIONINFO);
    info.BaseBoardCpld = 0x10;
    info.BaseBoardFpga = 0x400000;
    info.AddonFpga = 0x400000;
    info.AddonAnalogCpld = dateWord;
    info.AddonTriggerCpld = dateWord;
    info.AddonConfigCpld = dateWord;
    return info;
}

QX_FFT_FIRMWARE_INFO MakeFirmwareInfo(const QXVERSIONINFO& version) {
    QX_FFT_FIRMWARE_INFO info{};
    info.Size = sizeof(QX_FFT_FIRMWARE_INFO);
    info.BaseBoardFirmwareVersion = version.BaseBoardFpga;
    info.AddonFirmwareVersion = version.AddonFpga;
    return info;
}

// Packs the version above bit 23, the month from bit 11, the day from bit 6 and the years since
// 2000 in the low six bits. "Oct  2 2023" becomes 0x01000000 + 0x5000 + 0x80 + 0x17 = 0x01005097.
uint32_t VersionDateWord(std::string_view buildDate) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    uint32_t month = 1; // an unknown month name counts as January
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (buildDate.substr(0, 3) == kMonths[i])
            month = static_cast<uint32_t>(i + 1);
    }
    const std::string rest(buildDate.size() > 3 ? buildDate.substr(3) : std::string_view{});
    char* end = nullptr;
    // strtoul skips leading blanks, so a day padded with a space parses too, and end is left just
    // before the year for the next call.
    const unsigned long day = std::strtoul(rest.c_str(), &end, 10);
    const unsigned long year = std::strtoul(end, nullptr, 10);
    const uint32_t version = 1u << 24; // 1.0.0
    return version | ((month & 0xF) << 11) | ((day & 0x1F) << 6) | ((year - 2000) & 0x3F);
}

uint32_t BuildDateWord() {
    return VersionDateWord(__DATE__);
}

} // namespace zarn::qxdemo
