/*
 * Collects facts about the machine from Linux files and calls, turns them into display strings and
 * gives them to a dialog and to a plain-text report section. readSystemFacts does the gathering,
 * and a source it cannot read gets a placeholder or leaves its strings empty, so the rest is still
 * filled. The dialog and the report each call it afresh, so changing values such as available
 * memory can differ between them. registerSystemInfoResources lays out the controls by id and
 * OnInitDialog fills the same ids, so a new fact needs a place in both, and in systemReportText if
 * it belongs in the report.
 */
#include "manager/qxoptionsinfo/system_info.h"

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/ui/core/resources.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace zarn::info {

namespace {

// The result is cut at 319 characters. The arguments travel as C varargs, so each must match its
// conversion exactly and a std::string cannot be passed.
std::string format(const char* fmt, auto... args) {
    char text[320];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// nullopt means the file could not be opened; an empty file comes back as an empty string.
std::optional<std::string> readFile(const char* path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // Streams to the end instead of asking for the size first, because files under /proc report a
    // size of zero.
    text << in.rdbuf();
    return text.str();
}

std::string trim(std::string_view text) {
    size_t start = 0, end = text.size();
    // The cast matters: std::isspace is undefined for negative char values, which bytes above 0x7F
    // can be.
    while (start < end && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(start, end - start));
}

// The value of the first "key : value" line of /proc/cpuinfo with this key.
std::optional<std::string> cpuField(const std::string& cpuinfo, std::string_view key) {
    std::istringstream lines(cpuinfo);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        // The key is padded with tabs before the colon, so it is trimmed and then compared whole;
        // "model" does not match a "model name" line.
        if (colon != std::string::npos && trim(std::string_view(line).substr(0, colon)) == key)
            return line.substr(colon + 1 + (colon + 1 < line.size() && line[colon + 1] == ' '));
    }
    return std::nullopt;
}

int processorCount(const std::optional<std::string>& cpuinfo) {
    int count = 0;
    if (cpuinfo) {
        std::istringstream lines(*cpuinfo);
        for (std::string line; std::getline(lines, line);) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos &&
                trim(std::string_view(line).substr(0, colon)) == "processor")
                ++count;
        }
    }
    // Falls back to the count of online processors when the file was unreadable or held no
    // "processor" line.
    return count > 0 ? count : int(sysconf(_SC_NPROCESSORS_ONLN));
}

std::string osReleaseValue(std::string_view text, std::string_view key) {
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        // The key must start the line and be followed by '=', so asking for NAME does not hit
        // PRETTY_NAME=.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == '=') {
            std::string value = line.substr(key.size() + 1);
            // Quotes go only as a matching pair; the length check keeps a value that is one lone
            // quote from being treated as a pair. Escapes inside the value stay as written.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

} // namespace

std::string processorTypeText(std::string_view raw) {
    std::string text;
    int run = 0;
    for (char c : raw) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            // The first two white-space characters of a run are kept as they are and the rest
            // dropped, so four blanks become two.
            if (++run > 2)
                continue;
        } else {
            run = 0;
        }
        text += c;
    }
    const size_t at = text.find('@');
    if (at != std::string::npos)
        text.erase(at);
    // Trimming comes after the cut, which removes the blank left in front of '@'.
    return trim(text);
}

std::string processorSpeedText(uint32_t m) {
    // 999 gives "999 MHz" and 1000 gives "1.000 GHz".
    if (m >= 1000)
        return format("%.3f GHz", double(m) / 1000.0);
    if (m >= 1)
        return format("%i MHz", int(m));
    return format("%i KHz", 0);
}

// Both units round down: 1048575 bytes show as "1023 KB", and anything under 1024 bytes as "0 KB".
std::string installedMemoryText(uint64_t bytes) {
    if (bytes >= (uint64_t(1) << 20))
        return format("%" PRIu64 " MB", bytes >> 20);
    return format("%" PRIu64 " KB", bytes >> 10);
}

// Unlike installedMemoryText this goes down to single bytes, so 512 shows as "512 Bytes".
std::string availableMemoryText(uint64_t bytes) {
    if (bytes >= (uint64_t(1) << 20))
        return format("%" PRIu64 " MB", bytes >> 20);
    if (bytes >= 1024)
        return format("%" PRIu64 " KB", bytes >> 10);
    return format("%" PRIu64 " Bytes", bytes);
}

std::string operatingSystemText(std::string_view osRelease, std::string_view machine,
                                std::string_view kernelRelease) {
    std::string name = osReleaseValue(osRelease, "PRETTY_NAME");
    if (name.empty())
        name = osReleaseValue(osRelease, "NAME");
    if (name.empty())
        return "Unknown";
    if (machine == "x86_64" || machine == "aarch64")
        name += ", 64-bit";
    else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        name += ", 32-bit";
    if (!kernelRelease.empty())
        name += " (build " + std::string(kernelRelease) + ")";
    return name;
}

SystemFacts readSystemFacts() {
    SystemFacts facts;
    utsname uts{};
    // If uname fails, empty strings are passed on and the text loses its bitness and build parts
    // but keeps the system name.
    const bool haveUts = uname(&uts) == 0;
    if (auto osRelease = readFile("/etc/os-release")) {
        facts.operatingSystem =
            operatingSystemText(*osRelease, haveUts ? uts.machine : "", haveUts ? uts.release : "");
        facts.servicePack = "Unknown or None";
    } else {
        facts.operatingSystem = facts.servicePack = "Unknown";
    }
    facts.windowsFolder = paths::windowsFolder().string().substr(0, 260);
    facts.systemFolder = paths::systemFolder().string().substr(0, 260);

    // The fallback stands unless the registry value exists, holds at most 80 bytes and reads as a
    // string.
    facts.browserVersion = "Cannot find version number of Internet Explorer";
    auto browser = reg::Registry::instance().getValue(
        reg::Hive::LocalMachine, "Software\\Microsoft\\Internet Explorer", "Version");
    if (browser && browser->data.size() <= 80) {
        if (auto text = browser->asString())
            facts.browserVersion = *text;
    }
    // Without the variable the field stays unset: the dialog then leaves its control alone and the
    // report prints an empty value.
    if (const char* dir = std::getenv("ZarnDir"))
        facts.zarnDir = dir;

    const auto cpuinfo = readFile("/proc/cpuinfo");
    facts.processorCount = processorCount(cpuinfo);
    if (!cpuinfo) {
        // These marks stand for an unreadable file, while "N/A" below means the file was read but
        // lacks the field.
        facts.processorType = "===";
        facts.processorSpeed = "~~~";
    } else {
        auto name = cpuField(*cpuinfo, "model name");
        facts.processorType = name ? processorTypeText(name->substr(0, 259)) : "N/A";
        auto mhz = cpuField(*cpuinfo, "cpu MHz");
        // strtoul stops at the decimal point, so "3191.998" becomes 3191 and shows as "3.191 GHz";
        // text without leading digits becomes 0 and shows as "0 KHz".
        facts.processorSpeed =
            mhz ? processorSpeedText(uint32_t(std::strtoul(mhz->c_str(), nullptr, 10))) : "N/A";
    }

    // The struct keyword is required because the function sysinfo hides the type of the same name.
    // If the call fails, the three memory strings stay empty.
    struct sysinfo memory {};
    if (sysinfo(&memory) == 0) {
        // The counts are in units of mem_unit bytes and are widened first, so the product does not
        // overflow a 32-bit long.
        const uint64_t total = uint64_t(memory.totalram) * memory.mem_unit;
        const uint64_t available = uint64_t(memory.freeram) * memory.mem_unit;
        // Percentage in use, rounded down, so the free share rounds up: with 1000 total and 255
        // available, load is 74 and free is 26. The min keeps the unsigned subtraction from
        // wrapping, and a zero total counts as no load.
        const uint64_t load = total == 0 ? 0 : (total - std::min(total, available)) * 100 / total;
        facts.memoryInstalled = installedMemoryText(total);
        facts.memoryAvailable = availableMemoryText(available);
        facts.memoryFree = format("%" PRIu64, 100 - load);
    }
    return facts;
}

// Lines end in a bare "\n" here.
std::string systemReportText(const SystemFacts& f, const std::string& dateText) {
    std::string out = "System Infomation\n-----------------\n\n";
    out += dateText + "\n\n";
    out += "Operating System: " + f.operatingSystem + "\n";
    out += "Service Pack: " + f.servicePack + "\n";
    out += "Windows Dir: " + f.windowsFolder + "\n";
    out += "System Dir: " + f.systemFolder + "\n";
    out += "IE Version: " + f.browserVersion + "\n";
    out += "ZarnDir Dir: " + f.zarnDir.value_or("") + "\n";
    out += "\nCPU\n\n";
    out += format("# of processors: %d\n", f.processorCount);
    out += "Processor Type: " + f.processorType + "\n";
    out += "Processor Speed: " + f.processorSpeed + "\n";
    out += "\nMemory\n\n";
    out += "Installed ram: " + f.memoryInstalled + "\n";
    out += "Available ram: " + f.memoryAvailable + "\n";
    out += "Percent Free: " + f.memoryFree + "%\n";
    out += "\n\n";
    return out;
}

} // namespace zarn::info

void registerSystemInfoResources(HINSTANCE module) {
    auto& r = zarn::ui::ResourceTable::of(module);
    // Each row is a fixed caption under the shared id 0xFFFF and an empty label whose own id lets
    // OnInitDialog fill it.
    auto row = [](const char* label, UINT id) {
        return std::pair{ControlTemplate::label(0xFFFF, label), ControlTemplate::label(id, "")};
    };
    std::vector<ControlTemplate> controls;
    // Only the first entry spells out std::pair: the list's element type is deduced from it, and
    // the others convert to that type.
    for (auto [label, id] : {std::pair{"Operating System:", IDC_SI_OS},
                             {"Service Pack:", IDC_SI_SERVICE_PACK},
                             {"Windows Directory:", IDC_SI_WINDOWS_DIR},
                             {"System Directory:", IDC_SI_SYSTEM_DIR},
                             {"Internet Explorer Version:", IDC_SI_BROWSER},
                             {"ZarnDir Directory:", IDC_SI_ZARNDIR}}) {
        auto [l, v] = row(label, id);
        controls.push_back(l);
        controls.push_back(v);
    }
    controls.push_back(ControlTemplate::groupBox(0xFFFF, "CPU"));
    for (auto [label, id] : {std::pair{"CPUs:", IDC_SI_CPUS},
                             {"Type:", IDC_SI_CPU_TYPE},
                             {"Speed:", IDC_SI_CPU_SPEED}}) {
        auto [l, v] = row(label, id);
        controls.push_back(l);
        controls.push_back(v);
    }
    controls.push_back(ControlTemplate::groupBox(0xFFFF, "Memory"));
    for (auto [label, id] : {std::pair{"Installed:", IDC_SI_MEM_INSTALLED},
                             {"Available:", IDC_SI_MEM_AVAILABLE},
                             {"% Free:", IDC_SI_MEM_FREE}}) {
        auto [l, v] = row(label, id);
        controls.push_back(l);
        controls.push_back(v);
    }
    controls.push_back(ControlTemplate::pushButton(IDOK, "OK", true));
    r.addDialog(IDD_SYSTEM_INFO, DialogTemplate{"System Information",
                                                WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                                std::move(controls), 420, 0});
}

BOOL CSystemInfo::OnInitDialog() {
    CDialog::OnInitDialog();
    const zarn::info::SystemFacts f = zarn::info::readSystemFacts();
    SetDlgItemText(IDC_SI_OS, f.operatingSystem.c_str());
    SetDlgItemText(IDC_SI_SERVICE_PACK, f.servicePack.c_str());
    SetDlgItemText(IDC_SI_WINDOWS_DIR, f.windowsFolder.c_str());
    SetDlgItemText(IDC_SI_SYSTEM_DIR, f.systemFolder.c_str());
    SetDlgItemText(IDC_SI_BROWSER, f.browserVersion.c_str());
    if (f.zarnDir)
        SetDlgItemText(IDC_SI_ZARNDIR, f.zarnDir->c_str());
    SetDlgItemText(IDC_SI_CPUS, std::to_string(f.processorCount).c_str());
    SetDlgItemText(IDC_SI_CPU_TYPE, f.processorType.c_str());
    SetDlgItemText(IDC_SI_CPU_SPEED, f.processorSpeed.c_str());
    SetDlgItemText(IDC_SI_MEM_INSTALLED, f.memoryInstalled.c_str());
    SetDlgItemText(IDC_SI_MEM_AVAILABLE, f.memoryAvailable.c_str());
    SetDlgItemText(IDC_SI_MEM_FREE, f.memoryFree.c_str());
    return TRUE;
}

void CSystemInfo::WriteSystemReport(std::string& target) const {
    // The date as the default locale writes "dddd',' MMM d yyyy".
    std::string date;
    const time_t now = time(nullptr);
    std::tm local{};
    char text[32];
    // %-d is a glibc extension that drops the padding, giving 7 and not 07. When strftime returns
    // 0 the buffer's contents are unspecified, so the date then stays empty.
    if (localtime_r(&now, &local) != nullptr &&
        std::strftime(text, sizeof text, "%A, %b %-d %Y", &local))
        date = text;
    target = zarn::info::systemReportText(zarn::info::readSystemFacts(), date);
}
