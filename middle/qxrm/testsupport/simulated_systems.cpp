/*
 * Brings up simulated boards and the resource-manager service on top of them for one test case.
 * Each step returns its failure at once, and whatever already runs is left for stop() to end.
 */
#include "middle/qxrm/testsupport/simulated_systems.h"

#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"

#include <fstream>
#include <sstream>

namespace zarn::test {
namespace fs = std::filesystem;

namespace {
// A file that cannot be opened gives an empty text, not an error.
std::string textOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

::testing::AssertionResult SimulatedSystemsUnderTest::start() {
    freshCaseState();
    const fs::path config = sourceDir() / "config";
    host_ = std::make_unique<ksim::test::HostProcess>(textOf(config / "simulated_boards.bus"));
    if (!host_->ready())
        return ::testing::AssertionFailure() << "kernel host: " << host_->errorOutput();
    const fs::path demo = sourceDir() / "boards/userspace/qxdemo/config";
    if (auto configured = ServiceUnderTest::configure(demo / "Zarn_VS.xml", demo / "qxdemo.reg");
        !configured)
        return configured;
    // Imported on top of the registry file that configure() loaded, and before the service starts,
    // so that it finds all three sets of values.
    for (const char* file : {"simulated_boards.reg", "quadralynx.reg"}) {
        std::string why;
        if (reg::Registry::instance().importFile(config / file, why) != reg::Result::Success)
            return ::testing::AssertionFailure() << file << ": " << why;
    }
    return service_.start(ServiceProgram::debugService(binDir() / "QxRm"));
}

void SimulatedSystemsUnderTest::stop() {
    service_.stop();
    host_.reset();
}

} // namespace zarn::test
