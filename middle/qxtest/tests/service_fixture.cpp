/*
 * Builds the surroundings of an end-to-end case, handing settings to child processes through
 * environment variables and the registry. SetUp gives the case fresh state and a port,
 * registerSystems() names the board library and puts the description where ZarnDir points, and
 * launchService() starts QxRm and waits for its ready line. Port and systems must therefore be set
 * before the service starts. TearDown stops the child.
 */
#include "middle/qxtest/tests/service_fixture.h"

#include "platform/registry/registry.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::qxtest::test {
namespace fs = std::filesystem;

namespace {

uint16_t freePort() {
    // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads it
    // back. Closing the socket leaves the port for the service to bind.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

fs::path defaultSystems() {
    return zarn::test::sourceDir() / "boards/userspace/qxdemo/config/Zarn_VS.xml";
}

fs::path dataFile(const std::string& name) {
    return zarn::test::sourceDir() / "middle/qxtest/tests/data" / name;
}

fs::path testsDir() {
    return zarn::test::binDir().parent_path() / "tests";
}

void usePrivatePort() {
    ::setenv("ZARN_RM_PORT", std::to_string(freePort()).c_str(), 1);
}

void ServiceTest::SetUp() {
    zarn::test::freshCaseState();
    usePrivatePort();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void ServiceTest::TearDown() {
    stopService();
}

void ServiceTest::useSystems(const fs::path& description) {
    registerSystems(description);
}

void registerSystems(const fs::path& description) {
    namespace reg = zarn::reg;
    ASSERT_EQ(reg::Registry::instance().setValue(reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers",
                                                 reg::Value::dword("QxDemo.dll", 1)),
              reg::Result::Success)
        << std::getenv("ZARN_REGISTRY");
    const fs::path zarnDir = zarn::test::testRoot() / "zarn";
    fs::create_directories(zarnDir);
    // Whatever the source is called, the copy gets this fixed name, and a second call replaces the
    // first description.
    fs::copy_file(description, zarnDir / "Zarn_VS.xml", fs::copy_options::overwrite_existing);
    ::setenv("ZarnDir", zarnDir.c_str(), 1);
}

std::unique_ptr<zarn::test::ChildProcess> launchService() {
    auto service = std::make_unique<zarn::test::ChildProcess>(zarn::test::binDir() / "QxRm",
                                                              std::vector<std::string>{"-debug"});
    std::string seen;
    // The 20 seconds apply to each line, not to the whole start.
    while (const auto line = service->readLine(std::chrono::seconds(20))) {
        if (*line == "Zarn Resource Manager has started.")
            return service;
        seen += *line + "\n";
    }
    ADD_FAILURE() << "the resource manager did not start:\n" << seen;
    return nullptr;
}

void stopService(std::unique_ptr<zarn::test::ChildProcess>& service) {
    if (!service)
        return;
    // Waiting after the signal ensures the child has ended before its object goes. The null check
    // lets TearDown run after a case has stopped the service itself.
    service->kill(SIGTERM);
    service->wait();
    service.reset();
}

void ServiceTest::startService() {
    service_ = launchService();
    ASSERT_TRUE(service_);
}

void ServiceTest::stopService() {
    // Qualified because the member hides the free function of the same name.
    test::stopService(service_);
}

} // namespace zarn::qxtest::test
