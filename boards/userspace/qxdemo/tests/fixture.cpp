/*
 * Builds emulated-systems XML from string pieces, writes it to disk and turns it into descriptors
 * or a configured system. Each load goes through WriteSystemsFile, which also sets ZarnDir for the
 * whole process, so the variable names the folder of the latest call.
 */
#include "boards/userspace/qxdemo/tests/fixture.h"

#include "boards/userspace/qxdemo/info_records.h"
#include "platform/testsupport/test_environment.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace zarn::qxdemo::test {

std::string BoardXml(const std::string& name, int channelCount, const std::string& channels,
                     const std::string& rates, const std::string& ranges) {
    return "<" + name + " BoardName=\"" + name + "\" Channels=\"" + std::to_string(channelCount) +
           "\"><Caps><SampleRates " + rates + "/><InputRanges " + ranges +
           "/><Trigger Sensitivity=\"10\"/></Caps>" + channels + "</" + name + ">";
}

std::string SystemsXml(const std::string& sections) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<Systems>" +
           sections + "</Systems>\r\n";
}

std::filesystem::path WriteSystemsFile(const std::string& text) {
    // The counter gives every call its own folder (zarndir-0, zarndir-1), so a later file does not
    // overwrite one that an earlier system was built from.
    static std::atomic<int> serial{0};
    const auto folder = zarn::test::testRoot() / ("zarndir-" + std::to_string(serial++));
    std::filesystem::create_directories(folder);
    // The unnamed stream closes at the end of this statement, so the text is on disk before a
    // caller loads it; binary mode keeps the \r\n as written.
    std::ofstream(folder / kSystemsFileName, std::ios::binary) << text;
    ::setenv("ZarnDir", folder.c_str(), 1);
    return folder / kSystemsFileName;
}

DescriptorTable LoadFixture(const std::string& text) {
    DescriptorTable table;
    LoadDescriptorFile(WriteSystemsFile(text), table, ReadRegistryOverrides(), BuildDateWord());
    return table;
}

std::unique_ptr<CDemoSystem> MakeSystem(const std::string& text) {
    const auto file = WriteSystemsFile(text);
    DescriptorTable table;
    LoadDescriptorFile(file, table, ReadRegistryOverrides(), BuildDateWord());
    // EXPECT only records the failure, so the explicit return below is what keeps begin() from
    // being dereferenced on an empty table.
    EXPECT_FALSE(table.empty());
    if (table.empty())
        return nullptr;
    auto system = std::make_unique<CDemoSystem>(table.begin()->second, file.string(), nullptr);
    EXPECT_EQ(system->InitConfiguration(), 1);
    return system;
}

} // namespace zarn::qxdemo::test
