#pragma once
// Small emulated-systems files for tests: written into the test's private folder, with
// $ZarnDir pointing at it.

#include "boards/userspace/qxdemo/demo_system.h"
#include "boards/userspace/qxdemo/descriptor_loader.h"

#include <filesystem>
#include <memory>
#include <string>

namespace zarn::qxdemo::test {

// A board element: `channels` is the text of its channel elements.
std::string BoardXml(const std::string& name, int channelCount, const std::string& channels,
                     const std::string& rates = "_1000000000=\"15\" _100000000=\"15\"",
                     const std::string& ranges = "_2000=\"3\" _10000=\"1\" _400=\"2\"");
// A whole file from section elements.
std::string SystemsXml(const std::string& sections);

// Writes the file as Zarn_VS.xml into a fresh folder and points $ZarnDir at it.
std::filesystem::path WriteSystemsFile(const std::string& text);

// The descriptors of a file, as the system manager reads them.
DescriptorTable LoadFixture(const std::string& text);

// A system made from the first descriptor of the file, with its configuration set up.
std::unique_ptr<CDemoSystem> MakeSystem(const std::string& text);

} // namespace zarn::qxdemo::test
