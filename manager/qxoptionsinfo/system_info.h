#pragma once
// What the computer is: operating system, folders, browser, install folder, processors and
// memory. The same readers fill the "System Information" dialog and head every saved report.

#include "platform/ui/core/dialog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr UINT IDD_SYSTEM_INFO = 18002;
inline constexpr UINT IDC_SI_OS = 18016;
inline constexpr UINT IDC_SI_SERVICE_PACK = 18026;
inline constexpr UINT IDC_SI_WINDOWS_DIR = 18017;
inline constexpr UINT IDC_SI_SYSTEM_DIR = 18018;
inline constexpr UINT IDC_SI_BROWSER = 18019;
inline constexpr UINT IDC_SI_ZARNDIR = 18027;
inline constexpr UINT IDC_SI_CPUS = 18020;
inline constexpr UINT IDC_SI_CPU_TYPE = 18021;
inline constexpr UINT IDC_SI_CPU_SPEED = 18022;
inline constexpr UINT IDC_SI_MEM_INSTALLED = 18023;
inline constexpr UINT IDC_SI_MEM_AVAILABLE = 18024;
inline constexpr UINT IDC_SI_MEM_FREE = 18025;

namespace zarn::info {

// The values as shown.
struct SystemFacts {
    std::string operatingSystem;
    std::string servicePack;
    std::string windowsFolder;
    std::string systemFolder;
    std::string browserVersion;
    std::optional<std::string> zarnDir;
    int processorCount = 0;
    std::string processorType;
    std::string processorSpeed;
    std::string memoryInstalled;
    std::string memoryAvailable;
    std::string memoryFree;
};
SystemFacts readSystemFacts();

// The formatters behind the readers.
// "Name  Model @ 3.2GHz" -> "Name  Model": white-space runs cut to two, cut at '@', trimmed.
std::string processorTypeText(std::string_view rawName);
// 3192 -> "3.192 GHz", 800 -> "800 MHz", 0 -> "0 KHz".
std::string processorSpeedText(uint32_t megahertz);
std::string installedMemoryText(uint64_t bytes);
std::string availableMemoryText(uint64_t bytes);
// "NAME, 64-bit (build RELEASE)" from an os-release text, the machine and the kernel release;
// "Unknown" when the text names no system.
std::string operatingSystemText(std::string_view osRelease, std::string_view machine,
                                std::string_view kernelRelease);

// The report section that heads every saved report.
std::string systemReportText(const SystemFacts& facts, const std::string& dateText);

} // namespace zarn::info

// Registers the dialog's template with `module`.
void registerSystemInfoResources(HINSTANCE module);

class CSystemInfo : public CDialog {
public:
    explicit CSystemInfo(CWnd* parent = nullptr) : CDialog(IDD_SYSTEM_INFO, parent) {}
    BOOL OnInitDialog() override;
    // Replaces `target` with the system report.
    void WriteSystemReport(std::string& target) const;
};
