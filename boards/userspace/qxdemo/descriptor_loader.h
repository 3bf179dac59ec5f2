#pragma once
// Turns the emulated-systems file into system descriptors: one per complete board element,
// with consecutive handles across the sections of the four sample widths.

#include "boards/userspace/qxdemo/descriptor.h"
#include "boards/userspace/qxdemo/info_records.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CXmlNode;

namespace zarn::qxdemo {

inline constexpr const char* kSystemsFileName = "Zarn_VS.xml";

using DescriptorTable = std::map<uint32_t, QXDEMOSYSTEMDESCRIPTOR>;

// The folder named by $ZarnDir, or nothing when the variable is not set.
std::optional<std::filesystem::path> ZarnDir();
// The file the generators read: in $ZarnDir, else in the current folder.
std::string GeneratorParameterFile();

// Section element name of a sample width ("Eight", ...), empty for other widths.
std::string SectionNameOfWidth(uint32_t sampleBits);

int32_t ReadChannelTypes(const CXmlNode& board, std::vector<uint32_t>& types);
// False when the caps are not complete (no usable sample rate or input range).
bool ParseCapsElement(const CXmlNode& caps, std::vector<DemoRateEntry>& rates,
                      std::vector<QXCAPSVALUEENTRY>& ranges, int32_t& sensitivity);

// Reads the file into `table` (emptied first) and answers the number of systems.
uint32_t LoadDescriptorFile(const std::filesystem::path& file, DescriptorTable& table,
                            const RegistryOverrides& overrides, uint32_t dateWord);

} // namespace zarn::qxdemo
