#pragma once
// The names of what earlier installations left behind, and the device setup classes.

#include <string>
#include <vector>

namespace zarn::scourvex {

// The first driver generation's files in the system folder.
const std::vector<std::string>& oldSystemFiles();
// The detection program, boot image, old kernel drivers and FPGA images in its drivers folder.
const std::vector<std::string>& oldDriversFiles();
const std::vector<std::string>& sdkFiles();
const std::vector<std::string>& oldInstallFiles();
const std::vector<std::string>& shortcutNames();
// Every board driver's base name, old and current.
const std::vector<std::string>& boardDriverNames();
const std::vector<std::string>& productFiles();

inline constexpr const char* kGeneratorDriver = "Windrvr6";
inline constexpr const char* kGeneratorSupportLibrary = "ZarnSkCISupport.dll";

inline constexpr const char* kLegacyDeviceClass = "{FDD32DA6-3AF5-4E3A-A82E-745650E56CE3}";
inline constexpr const char* kDigitizerDeviceClass = "{FF646F80-8DEF-11D2-9449-00105A075F6B}";
inline constexpr const char* kDigitizerDeviceClass2 = "{419E519E-FB52-4A48-BA1A-399F20BF7543}";
inline constexpr const char* kGeneratorDeviceClass = "{C671678C-82C1-43F3-D700-0049433E9A4B}";

} // namespace zarn::scourvex
