// The acquisition API for real: the resource manager runs as a child process over the
// emulated systems of the default configuration, and client processes lock, configure,
// capture and transfer through libQxSsm.so.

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

// A client's output: each line's first word and the rest of the line.
std::map<std::string, std::string> stepsOf(const std::string& output) {
    std::map<std::string, std::string> steps;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t blank = line.find(' ');
        steps[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return steps;
}

std::vector<long long> numbersOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<long long> numbers;
    for (long long n = 0; in >> n;)
        numbers.push_back(n);
    return numbers;
}

// Channel 1 of each emulated system of the default configuration: a sine of 1600 mV.
double channelOneFrequency(const std::string& boardName) {
    if (boardName == "QxDemo 8-bit")
        return 10e6;
    if (boardName == "QxDemo 14-bit")
        return 2e6;
    return 1e6;
}

struct SineFit {
    double amplitude = 0; // in sample codes
    double residualRms = 0;
};

// Least-squares fit of a + b cos(wt) + c sin(wt) at the known frequency.
SineFit fitSine(const std::vector<double>& x, double frequency, double sampleRate) {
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
    // Gaussian elimination on the 3x3 normal equations.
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

class QxSsmEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path root = zarn::test::testRoot() / "install";
        fs::create_directories(root / "bin");
        fs::create_directories(root / "lib");
        // The dispatcher lends systems only to the resource manager of its own installation.
        for (const char* library :
             {QXSSM_PLATFORM_LIBRARY, QXSSM_DISPATCHER_LIBRARY, QXSSM_DEMO_LIBRARY})
            fs::copy_file(library, root / "lib" / fs::path(library).filename());
        fs::copy_file(QXSSM_RM_HOST, root / "bin" / "QxRm");

        const fs::path zarnDir = zarn::test::testRoot() / "zarn";
        fs::create_directories(zarnDir);
        fs::copy_file(fs::path(QXSSM_DEMO_CONFIG) / "Zarn_VS.xml", zarnDir / "Zarn_VS.xml");
        ::setenv("ZarnDir", zarnDir.c_str(), 1);
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(
                      fs::path(QXSSM_DEMO_CONFIG) / "qxdemo.reg", why),
                  zarn::reg::Result::Success)
            << why;
        ::setenv("ZARN_RM_PORT", std::to_string(freePort()).c_str(), 1);

        service_ = std::make_unique<zarn::test::ChildProcess>(root / "bin" / "QxRm",
                                                              std::vector<std::string>{});
        for (;;) {
            const auto line = service_->readLine();
            ASSERT_TRUE(line) << "the resource manager did not start";
            if (line->rfind("listening", 0) == 0)
                break;
        }
    }

    void TearDown() override {
        if (!service_)
            return;
        // A service that does not stop on SIGTERM must not hang the test.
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

TEST_F(QxSsmEndToEnd, TwoProcessesLockDifferentSystemsAndOneCapturesTheConfiguredSine) {
    zarn::test::ChildProcess holder(QXSSM_CLIENT, {"hold"});
    const auto init = holder.readLine();
    ASSERT_TRUE(init);
    EXPECT_EQ(*init, "init 4") << "QxInitialize counts the four emulated systems";
    const auto got = holder.readLine();
    ASSERT_TRUE(got);
    const std::vector<long long> held = numbersOf(got->substr(4));
    ASSERT_EQ(held.size(), 2u) << *got;
    ASSERT_GE(held[0], 0);
    const long long heldHandle = held[1];

    const fs::path sampleFile = zarn::test::testRoot() / "channel1.bin";
    const auto run = zarn::test::runProgram(
        QXSSM_CLIENT, {"capture", std::to_string(heldHandle), sampleFile.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto steps = stepsOf(run.output);
    SCOPED_TRACE(run.output);

    EXPECT_EQ(steps["init"], "4");
    const auto mine = numbersOf(steps["get"]);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_GE(mine[0], 0);
    EXPECT_NE(mine[1], heldHandle) << "the second process gets another system";

    const auto info = numbersOf(steps["info"]);
    ASSERT_GE(info.size(), 6u);
    EXPECT_EQ(info[0], 1);
    EXPECT_EQ(info[1], 88);
    const long long sampleSize = info[4];
    const long long resolution = info[5];
    const std::string infoText = steps["info"];
    std::string boardName = infoText;
    for (int i = 0; i < 6; ++i)
        boardName = boardName.substr(boardName.find(' ') + 1);

    EXPECT_EQ(steps["foreign"], "-5") << "a system held by another process";
    EXPECT_EQ(steps["unknown"], "-6");
    EXPECT_EQ(steps["setacq"], "1");
    EXPECT_EQ(steps["setch"], "1");
    EXPECT_EQ(steps["before"], "2000") << "set records wait for the commit";
    EXPECT_EQ(steps["commit"], "1");
    const auto after = numbersOf(steps["after"]);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], 1) << "pending equals committed after a commit";
    EXPECT_EQ(after[1], 8192);
    EXPECT_EQ(after[2], 10000);
    const double sampleRate = static_cast<double>(after[3]);
    EXPECT_EQ(steps["event"], "1");
    EXPECT_EQ(steps["start"], "1");
    EXPECT_EQ(steps["wait"], "1") << "the end-of-acquisition event is set";
    EXPECT_EQ(steps["transfer"], "1 0 8192");
    EXPECT_EQ(steps["async"], "1 1 1 8192 1");
    EXPECT_EQ(steps["error"].substr(0, 2), "1 ");
    EXPECT_GT(steps["error"].size(), 10u);
    EXPECT_EQ(steps["free"], "1");
    EXPECT_EQ(steps["gone"], "-6") << "a freed system is no longer the process's";

    // The samples follow the configured sine of channel 1 (1600 mV on the 10 V range).
    std::ifstream in(sampleFile, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), static_cast<size_t>(8192 * sampleSize));
    std::vector<double> codes(8192);
    for (size_t k = 0; k < codes.size(); ++k) {
        if (sampleSize == 1) {
            codes[k] = static_cast<uint8_t>(bytes[k]);
        } else {
            int16_t v = 0;
            std::memcpy(&v, &bytes[2 * k], 2);
            codes[k] = v;
        }
    }
    ASSERT_GT(sampleRate, 0);
    const SineFit fit = fitSine(codes, channelOneFrequency(boardName), sampleRate);
    const double mvPerCode = 5000.0 / std::abs(static_cast<double>(resolution));
    EXPECT_NEAR(fit.amplitude * mvPerCode, 1600.0, 80.0) << boardName;
    EXPECT_LT(fit.residualRms * mvPerCode, 40.0) << boardName;

    holder.closeInput();
    const auto freed = holder.readLine();
    ASSERT_TRUE(freed);
    EXPECT_EQ(*freed, "free 1");
    EXPECT_EQ(holder.wait(), 0) << "the holder ends by itself, its systems torn down";
}

} // namespace
