// The library for real: the resource-manager service runs as a child of the test over the
// emulated systems of the default configuration, with its own registry, namespace and port;
// client processes that load only libQxLv.so lock, configure, capture and transfer.

#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Each line's first word and the rest of the line.
std::map<std::string, std::string> stepsOf(const std::string& output) {
    std::map<std::string, std::string> steps;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t blank = line.find(' ');
        steps[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return steps;
}

std::vector<double> numbersOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> numbers;
    for (double n = 0; in >> n;)
        numbers.push_back(n);
    return numbers;
}

// Least-squares fit of a + b cos(wt) + c sin(wt) at a known frequency: the amplitude and the
// residual's RMS, in sample codes.
std::pair<double, double> fitSine(const std::vector<double>& x, double frequency,
                                  double sampleRate) {
    double m[3][3] = {}, v[3] = {};
    const double w = 2 * M_PI * frequency / sampleRate;
    for (size_t k = 0; k < x.size(); ++k) {
        const double basis[3] = {1.0, std::cos(w * k), std::sin(w * k)};
        for (int i = 0; i < 3; ++i) {
            v[i] += basis[i] * x[k];
            for (int j = 0; j < 3; ++j)
                m[i][j] += basis[i] * basis[j];
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int r = i + 1; r < 3; ++r) {
            const double f = m[r][i] / m[i][i];
            for (int c = i; c < 3; ++c)
                m[r][c] -= f * m[i][c];
            v[r] -= f * v[i];
        }
    double p[3];
    for (int i = 2; i >= 0; --i) {
        p[i] = v[i];
        for (int c = i + 1; c < 3; ++c)
            p[i] -= m[i][c] * p[c];
        p[i] /= m[i][i];
    }
    double sum = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        const double e = x[k] - (p[0] + p[1] * std::cos(w * k) + p[2] * std::sin(w * k));
        sum += e * e;
    }
    return {std::hypot(p[1], p[2]), std::sqrt(sum / static_cast<double>(x.size()))};
}

class QxLvEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        const fs::path zarnDir = zarn::test::testRoot() / "zarn";
        fs::create_directories(zarnDir);
        fs::copy_file(fs::path(QXLV_DEMO_CONFIG) / "Zarn_VS.xml", zarnDir / "Zarn_VS.xml",
                      fs::copy_options::overwrite_existing);
        ::setenv("ZarnDir", zarnDir.c_str(), 1);
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(
                      fs::path(QXLV_DEMO_CONFIG) / "qxdemo.reg", why),
                  zarn::reg::Result::Success)
            << why;
        ::setenv("ZARN_RM_PORT", std::to_string(freePort()).c_str(), 1);

        service_ = std::make_unique<zarn::test::ChildProcess>(zarn::test::binDir() / "QxRm",
                                                              std::vector<std::string>{"-debug"});
        for (;;) {
            const auto line = service_->readLine(std::chrono::seconds(30));
            ASSERT_TRUE(line) << "the resource manager did not start";
            if (line->find("has started") != std::string::npos)
                break;
        }
    }

    void TearDown() override {
        if (!service_)
            return;
        service_->kill(SIGTERM);
        std::atomic<bool> ended{false};
        std::thread deadline([&] {
            for (int i = 0; i < 100 && !ended; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!ended)
                service_->kill(SIGKILL);
        });
        service_->wait();
        ended = true;
        deadline.join();
    }

    std::unique_ptr<zarn::test::ChildProcess> service_;
};

TEST_F(QxLvEndToEnd, ConfiguresCapturesAndTransfersTheSineWhileAnotherProcessHoldsASystem) {
    zarn::test::ChildProcess holder(QXLV_CLIENT, {"hold"});
    const auto init = holder.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(init);
    EXPECT_EQ(*init, "init 4");
    const auto got = holder.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(got);
    const std::vector<double> held = numbersOf(got->substr(4));
    ASSERT_EQ(held.size(), 2u) << *got;
    EXPECT_EQ(held[0], 1);

    const fs::path sampleFile = zarn::test::testRoot() / "channel1.bin";
    const auto run = zarn::test::runProgram(QXLV_CLIENT, {"capture", sampleFile.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto steps = stepsOf(run.output);
    SCOPED_TRACE(run.output);

    EXPECT_EQ(steps["init"], "4");
    const auto mine = numbersOf(steps["get"]);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0], 1);
    EXPECT_NE(mine[1], held[1]) << "the second process gets another system";
    EXPECT_EQ(steps["name"], "1 QxDemo 16-bit");
    const auto info = numbersOf(steps["info"]);
    ASSERT_EQ(info.size(), 7u);
    EXPECT_EQ(info[0], 1);
    EXPECT_GT(info[1], 0) << "memory";
    EXPECT_EQ(info[2], 0x804) << "board type";
    EXPECT_EQ(info[4], 4) << "channels";
    EXPECT_EQ(info[6], 16) << "sample bits";
    const auto sample = numbersOf(steps["sample"]);
    ASSERT_EQ(sample.size(), 4u);
    EXPECT_EQ(sample[1], 2);
    const double resolution = sample[2];
    EXPECT_EQ(steps["serial"].substr(0, 2), "1 ");
    EXPECT_EQ(steps["badboard"], "-68");
    const auto rates = numbersOf(steps["rates"]);
    ASSERT_EQ(rates.size(), 8u);
    EXPECT_EQ(rates[0], 1);
    EXPECT_EQ(rates[1], 1);
    EXPECT_EQ(rates[2], 5) << "the five rates of the 16-bit system";
    EXPECT_EQ(rates[3], 200e6);
    // Both libraries carry version records: neither text is "Unknown".
    EXPECT_EQ(steps["versions"].find("Unknown"), std::string::npos) << steps["versions"];
    EXPECT_EQ(steps["versions"].substr(0, 2), "1 ");

    EXPECT_EQ(steps["acquisition"], "1");
    EXPECT_EQ(steps["channel"], "1");
    EXPECT_EQ(steps["changed"], "1 1");
    EXPECT_EQ(steps["unchanged"], "1 0") << "equal now: no commit";
    const auto query = numbersOf(steps["query"]);
    ASSERT_EQ(query.size(), 5u);
    EXPECT_EQ(query[0], 1);
    EXPECT_EQ(query[1], 100e6);
    EXPECT_EQ(query[2], 8192);
    EXPECT_EQ(query[4], -1);
    EXPECT_EQ(steps["querych"], "1 10000 1000000") << "the committed channel";
    EXPECT_EQ(steps["start"], "1");
    EXPECT_EQ(steps["status"], "0");
    EXPECT_EQ(steps["transfer"], "1 0 8192");
    EXPECT_EQ(steps["freeall"], "1");
    EXPECT_EQ(steps["gone"], "-6");

    // Channel 1 of the 16-bit system: a 1 MHz sine of 1600 mV, on the 10 V range.
    std::ifstream in(sampleFile, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 8192u * 2);
    std::vector<double> codes(8192);
    for (size_t k = 0; k < codes.size(); ++k) {
        int16_t v = 0;
        std::memcpy(&v, &bytes[2 * k], 2);
        codes[k] = v;
    }
    const auto [amplitude, residual] = fitSine(codes, 1e6, 100e6);
    const double mvPerCode = 5000.0 / std::abs(resolution);
    EXPECT_NEAR(amplitude * mvPerCode, 1600.0, 80.0);
    EXPECT_LT(residual * mvPerCode, 40.0);

    holder.closeInput();
    const auto freed = holder.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(freed);
    EXPECT_EQ(*freed, "free 1");
    EXPECT_EQ(holder.wait(), 0);
}

} // namespace
