/*
 * Writes the page's inventory as one plain text report. pageReportText puts the driver version,
 * secure-boot state and status first, then passes each record, in inventory order, to the
 * formatter for its kind. Firmware and hardware formatters take the handle from the record's name
 * and use it to fetch the system state through the caller's lookup, while driver records add their
 * service's registry parameters. Data that cannot be had shortens the report or shows as a fixed
 * word; it does not stop it.
 */
#include "manager/qxoptionsinfo/page_report.h"

#include "manager/qxoptionsinfo/option_names.h"
#include "platform/registry/registry.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace zarn::info {

namespace {

// Formats twice: the first pass only measures, the second writes into a string of that size. The
// extra 1 lets snprintf put its terminator on the string's own. A format error gives an empty
// text.
std::string format(const char* fmt, auto... args) {
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string text(size_t(std::max(n, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, fmt, args...);
    return text;
}

uint32_t baseImageOptions(const QXSYSTEMSTATE& state, int image) {
    uint32_t v;
    // Reads the 32-bit word at byte 916 plus 4 per image, so image 2 is at 924. The caller must
    // keep image within 0 to 2. Copying the bytes avoids alignment and aliasing trouble.
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&state) + 916 + 4 * image, sizeof v);
    return v;
}

std::string bootImageText(const OptionNames& names, const QXSYSTEMSTATE& state, int32_t image) {
    if (image == -1)
        return "Safe";
    if (image == 0)
        return "Default";
    // The state holds the options of base-board images 0 to 2 only.
    if (image < 0 || image > 2)
        return "Unknown";
    return reportOptionNames(names, state.BoardType, baseImageOptions(state, image));
}

std::string fileRecordText(const ModuleRecord& r) {
    std::string out;
    if (r.platform.empty())
        out = format("File name: %s\nPath: %s\nDate: %s\nVersion: %s\nBuild: %s\nSize: %u bytes\n",
                     r.name.c_str(), r.path.c_str(), r.dates[0].c_str(), r.versions[0].c_str(),
                     r.build.c_str(), r.size);
    else
        out = format("File name: %s\nPath: %s\nPlatform: %s\nDate: %s\nVersion: %s\nBuild: "
                     "%s\nSize: %u bytes\n",
                     r.name.c_str(), r.path.c_str(), r.platform.c_str(), r.dates[0].c_str(),
                     r.versions[0].c_str(), r.build.c_str(), r.size);
    // Read from the registry while the report is written, not taken from the record.
    if (r.kind == kKindDriver)
        out += driverParametersText(r.name);
    return out + "\n\n";
}

std::string firmwareRecordText(const ModuleRecord& r, const OptionNames& names,
                               const StateLookup& stateOf) {
    // Indexed by version slot: 1 to 3 are base-board images and 4 to 6 add-on images, which is why
    // the image names repeat.
    static constexpr const char* kItems[] = {"BaseBoard CPLD", "Image 0",       "Image 1",
                                             "Image 2",        "Image 0",       "Image 1",
                                             "Image 2",        "Configure CPLD"};
    std::string out = format("Handle: %s\n\tBoard: %s\n", r.name.c_str(), r.path.c_str());
    for (size_t slot = 0; slot < 8; ++slot) {
        if (slot == 1)
            out += "\t\tBaseBoard FPGA Images\n";
        if (slot == 4 && !r.versions[4].empty())
            out += "\t\tAddon FPGA Images\n";
        // The two CPLD slots have no options line and are printed even when their version is
        // empty; empty image slots are left out.
        if (slot == 0 || slot == 7) {
            out += format("\t\t%s\n\t\t\tVersion: %s\n", kItems[slot], r.versions[slot].c_str());
            out += "\n";
            continue;
        }
        if (r.versions[slot].empty())
            continue;
        const uint32_t options = optionWordOf(r.descriptions[slot]);
        out += format("\t\t\t%s\n\t\t\t\tVersion: %s\n\t\t\t\tOptions: 0x%08X (%s)", kItems[slot],
                      r.versions[slot].c_str(), options,
                      reportOptionNames(names, r.boardType, options).c_str());
        out += "\n";
    }
    const uint32_t handle = recordHandle(r);
    // Handle 0 means the name held no number, so no state is asked for. The boot section also
    // needs a nonzero low byte in CapsSupported.
    if (auto state = handle != 0 ? stateOf(handle) : std::nullopt;
        state && (state->CapsSupported & 0xFF) != 0) {
        // The signed conversion lets a stored 0xFFFFFFFF arrive as -1, which bootImageText shows
        // as "Safe".
        const auto current = int32_t(state->Param81), next = int32_t(state->Param82);
        out += "\t\tBoot Image\n";
        out += format("\t\t\tCurrent:    %d (%s)\n", current,
                      bootImageText(names, *state, current).c_str());
        out +=
            format("\t\t\tConfigured: %d (%s)\n", next, bootImageText(names, *state, next).c_str());
    }
    out += "\n";
    return out + "\n";
}

std::string hardwareRecordText(const ModuleRecord& r, const StateLookup& stateOf) {
    std::string out = format("\nHandle: %s\n\n\tBoard: %s\n", r.name.c_str(), r.path.c_str());
    const uint32_t handle = recordHandle(r);
    auto state = handle != 0 ? stateOf(handle) : std::nullopt;
    // Without a state, or with a memory size of 0, the line is left out and the rest of the record
    // still prints.
    if (state && state->MaxMemory != 0)
        out += "\n\t" + memoryLineText(state->MaxMemory);
    out += "\n";
    out += format("\t%s\n", r.dates[0].c_str());
    out += "\n";
    for (size_t slot = 0; slot < 2; ++slot) {
        out += "\t";
        if (!r.versions[slot].empty())
            out += format("%s\n\t\tVersion: %s\n\t\tOptions: %08X\n\n",
                          slot == 0 ? "BaseBoard" : "AddOn Board", r.versions[slot].c_str(),
                          optionWordOf(r.descriptions[slot]));
    }
    out += "\tSerial Numbers\n";
    const bool pcie = isPcieBoardType(r.boardType);
    for (size_t b = 0; b < r.serialNumbers.size(); ++b) {
        out += format("\t\tBoard %d: SN #: %s\n", int(b + 1), r.serialNumbers[b].c_str());
        // link and maxPayload are read at the same index, so they must be at least as long as
        // maxLink. Boards beyond maxLink get their serial number only.
        if (pcie && b < r.maxLink.size()) {
            out += format("\t\t\t Max PCIe Link:\t\t%s\n", r.maxLink[b].c_str());
            out += format("\t\t\t PCIe Link:\t\t%s\n", r.link[b].c_str());
            out += format("\t\t\t Max PCIe Payload Size:\t%s bytes\n", r.maxPayload[b].c_str());
        }
    }
    return out;
}

std::string registryValueText(const reg::Value& value) {
    switch (value.type) {
    case reg::ValueType::Dword:
    case reg::ValueType::Binary: {
        // The first four bytes as a signed number; a shorter value gives what it has.
        uint8_t bytes[4] = {};
        std::memcpy(bytes, value.data.data(), std::min<size_t>(4, value.data.size()));
        int32_t number;
        std::memcpy(&number, bytes, sizeof number);
        return format("\t%s: %d\n", value.name.c_str(), number);
    }
    case reg::ValueType::Qword: {
        uint8_t bytes[8] = {};
        std::memcpy(bytes, value.data.data(), std::min<size_t>(8, value.data.size()));
        int64_t number;
        std::memcpy(&number, bytes, sizeof number);
        return format("\t%s: %" PRId64 "\n", value.name.c_str(), number);
    }
    default: {
        // The text up to its terminator, or all the bytes there are when it has none.
        const char* data = reinterpret_cast<const char*>(value.data.data());
        // Stops at the first zero byte, so of several strings separated by zeros only the first is
        // shown.
        const std::string text(data, strnlen(data, value.data.size()));
        return format("\t%s: %s\n", value.name.c_str(), text.c_str());
    }
    }
}

} // namespace

// Picks the largest binary unit that fits and drops the remainder: 1610612736 samples, one and a
// half times 2^30, give "1 GS", and 1023 stay "1023 Samples".
std::string memoryLineText(int64_t samples) {
    if (samples >= (int64_t(1) << 30))
        return format("Memory Size: %" PRId64 " GS\n", samples / (int64_t(1) << 30));
    if (samples >= (int64_t(1) << 20))
        return format("Memory Size: %" PRId64 " MS\n", samples / (int64_t(1) << 20));
    if (samples >= 1024)
        return format("Memory Size: %" PRId64 " KS\n", samples / 1024);
    return format("Memory Size: %" PRId64 " Samples\n", samples);
}

std::string driverParametersText(const std::string& driverName) {
    std::string service = driverName;
    // The longer endings must come first, since ".sys" matches them too: "AbcWdm.sys" gives the
    // service "Abc", but trying ".sys" first would give "AbcWdm". A name with none of them is used
    // whole.
    for (const char* ending : {"Wdm.sys", "Wdf.sys", ".sys"}) {
        const size_t at = driverName.find(ending);
        if (at != std::string::npos) {
            service = driverName.substr(0, at);
            break;
        }
    }
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + service + "\\Parameters";
    // The fixed parts of the key take 45 characters, so a service name over 82 gives no
    // parameters.
    if (key.size() > 127)
        return {};
    std::vector<reg::Value> values;
    // A key that cannot be read and one without values both give an empty text, so no heading
    // appears without a reason.
    if (reg::Registry::instance().values(reg::Hive::LocalMachine, key, values) !=
            reg::Result::Success ||
        values.empty())
        return {};
    std::string out = "Registry Parameters\n";
    for (const reg::Value& value : values) {
        // The key's default value has no name and is skipped.
        if (!value.name.empty())
            out += registryValueText(value);
    }
    return out;
}

std::string pageReportText(const Inventory& inventory, const PageReportFields& fields,
                           const OptionNames& names, const StateLookup& stateOf) {
    std::string out;
    out += "Zarn Driver Version: " +
           (fields.driverVersion.empty() ? std::string("Unknown") : fields.driverVersion) + "\n\n";
    out +=
        "Secure Boot: " + (fields.secureBoot.empty() ? std::string("Unknown") : fields.secureBoot) +
        "\n\n";
    out += "Zarn Files\n" + fields.status + "\n\n";
    // Each heading is printed once, before the first record of its kind. Records are not
    // regrouped, so sections stay together only if the inventory keeps its firmware and hardware
    // records in runs.
    bool firmwareSeen = false, hardwareSeen = false;
    for (const ModuleRecord& r : inventory) {
        if (r.kind == kKindFirmware) {
            if (!firmwareSeen)
                out += "Firmware\n\n";
            firmwareSeen = true;
            out += firmwareRecordText(r, names, stateOf);
        } else if (r.kind == kKindHardware) {
            if (!hardwareSeen)
                out += "Hardware\n";
            hardwareSeen = true;
            out += hardwareRecordText(r, stateOf);
        } else {
            out += fileRecordText(r);
        }
    }
    return out;
}

} // namespace zarn::info
