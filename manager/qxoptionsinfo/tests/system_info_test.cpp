// The system facts: their formatters, the values of this computer and the report section.
#include "manager/qxoptionsinfo/system_info.h"
#include "platform/testsupport/test_environment.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace zarn::info;

namespace {

// The text is cut at the '@' and the blanks before it go too. Leading blanks are dropped, and a
// run of three or more inner blanks shrinks to two while a run of two stays: three tabs become
// two, and "EPYC  7B13" keeps both spaces.
TEST(SystemInfoFormat, ProcessorNameIsCutAtTheClockAndItsBlankRunsShortened) {
    const std::pair<const char*, const char*> cases[] = {
        {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "Intel(R) Core(TM) i7-8700 CPU"},
        {"AMD   EPYC  7B13", "AMD  EPYC  7B13"},
        {"  Model\t\t\tX   @ 2GHz", "Model\t\tX"},
        {"Plain", "Plain"},
        {"", ""},
    };
    for (auto [raw, shown] : cases)
        EXPECT_EQ(processorTypeText(raw), shown) << raw;
}

// 1000 is the first value shown in GHz, with three decimals, and zero has a text of its own in
// KHz. Installed memory stops at MB, so 16 * 2^30 bytes print as 16384 MB.
TEST(SystemInfoFormat, SpeedsAndMemorySizes) {
    EXPECT_EQ(processorSpeedText(3192), "3.192 GHz");
    EXPECT_EQ(processorSpeedText(1000), "1.000 GHz");
    EXPECT_EQ(processorSpeedText(800), "800 MHz");
    EXPECT_EQ(processorSpeedText(0), "0 KHz");
    EXPECT_EQ(availableMemoryText(512 * 1024), "512 KB");
    EXPECT_EQ(availableMemoryText(1023), "1023 Bytes");
    EXPECT_EQ(availableMemoryText(uint64_t(3) << 20), "3 MB");
    EXPECT_EQ(installedMemoryText(uint64_t(16) << 30), "16384 MB");
    EXPECT_EQ(installedMemoryText(512 * 1024), "512 KB");
}

// PRETTY_NAME is preferred over NAME, and quotes around the value are removed. With neither key
// the whole text is "Unknown", without the word size or build.
TEST(SystemInfoFormat, OperatingSystemFromTheReleaseFile) {
    const char* release =
        "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
    EXPECT_EQ(operatingSystemText(release, "x86_64", "6.1.0-18-amd64"),
              "Debian GNU/Linux 12 (bookworm), 64-bit (build 6.1.0-18-amd64)");
    EXPECT_EQ(operatingSystemText("NAME=Alpine\n", "i686", "5.0"), "Alpine, 32-bit (build 5.0)");
    EXPECT_EQ(operatingSystemText("ID=x\n", "x86_64", "6.1"), "Unknown");
}

// Answers what follows the colon, leading blanks included, for the first line that starts with the
// key. A missing file or key gives an empty string, on which the caller's number conversion throws
// and so fails the test.
std::string procValue(const char* file, const char* key) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0)
            return line.substr(line.find(':') + 1);
    }
    return {};
}

TEST(SystemInfoFacts, ProcessorsAndMemoryAreThoseOfThisComputer) {
    const SystemFacts facts = readSystemFacts();
    int processors = 0;
    std::ifstream cpuinfo("/proc/cpuinfo");
    // The comparison adds 1 for each line that starts with "processor" and 0 for the others.
    for (std::string line; std::getline(cpuinfo, line);)
        processors += line.rfind("processor", 0) == 0;
    EXPECT_EQ(facts.processorCount, processors);
    // stoull skips the blanks in front of the number and stops at the unit behind it. The shift
    // drops the remainder: 16384000 KB become 16000 MB.
    const uint64_t totalKb = std::stoull(procValue("/proc/meminfo", "MemTotal:"));
    EXPECT_EQ(facts.memoryInstalled, std::to_string(totalKb >> 10) + " MB");
    EXPECT_NE(facts.processorType, "===");
    EXPECT_EQ(facts.servicePack, "Unknown or None");
    EXPECT_EQ(facts.browserVersion, "Cannot find version number of Internet Explorer");
    // The field holds a bare number without a percent sign; the report adds the sign itself.
    const int free = std::stoi(facts.memoryFree);
    EXPECT_GE(free, 0);
    EXPECT_LE(free, 100);
}

// The install folder is the one fact not set here, and its line must still appear with nothing
// behind the colon. The expected text fixes every blank line and the heading's spelling, so a
// change to the report's layout has to be made here as well.
TEST(SystemInfoReport, SectionsInOrderAndAnEmptyInstallFolderLine) {
    SystemFacts f;
    f.operatingSystem = "OS";
    f.servicePack = "Unknown or None";
    f.windowsFolder = "/w";
    f.systemFolder = "/s";
    f.browserVersion = "B";
    f.processorCount = 4;
    f.processorType = "T";
    f.processorSpeed = "800 MHz";
    f.memoryInstalled = "16384 MB";
    f.memoryAvailable = "512 KB";
    f.memoryFree = "42";
    EXPECT_EQ(systemReportText(f, "Thursday, Dec 17 2026"),
              "System Infomation\n-----------------\n\nThursday, Dec 17 2026\n\n"
              "Operating System: OS\nService Pack: Unknown or None\n"
              "Windows Dir: /w\nSystem Dir: /s\nIE Version: B\nZarnDir Dir: \n"
              "\nCPU\n\n# of processors: 4\nProcessor Type: T\nProcessor Speed: 800 MHz\n"
              "\nMemory\n\nInstalled ram: 16384 MB\nAvailable ram: 512 KB\nPercent Free: 42%\n"
              "\n\n");
}

} // namespace
