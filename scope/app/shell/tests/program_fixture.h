#pragma once
// Velotrace as a user starts it: a process of its own, offscreen, over the resource-manager
// service (a child of the test) with three emulated systems, the waveform server's and the
// FFT component's classes in the case's registry, prompts answered from a script and the
// window driven through the automation socket.

#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/automation_client.h"
#include "platform/testsupport/test_environment.h"
#include "platform/testsupport/testhelper/child_process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vtshell::test {

namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        root_ = zarn::test::testRoot();
        std::string why;
        for (const char* classes : {STDZARN_CLASSES, FFT_CLASSES})
            ASSERT_EQ(zarn::reg::Registry::instance().importFile(classes, why),
                      zarn::reg::Result::Success)
                << why;
        ASSERT_TRUE(
            zarn::test::ServiceUnderTest::configure(fs::path(VT_SHELL_TEST_DATA) / "Zarn_VS.xml",
                                                    fs::path(VT_SHELL_DEMO_CONFIG) / "qxdemo.reg"));
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("ZARN_UI_PROMPT_LOG", (root_ / "prompts.log").c_str(), 1);
        setenv("ZARN_UI_PROMPT_ANSWERS", (root_ / "answers.log").c_str(), 1);
        socket_ = (root_ / "velotrace.sock").string();
        setenv("ZARN_UI_AUTOMATION", socket_.c_str(), 1);
        std::ofstream(root_ / "answers.log").flush();
    }
    void TearDown() override { service_.stop(); }

    ::testing::AssertionResult startService() {
        return service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm"));
    }
    static fs::path program() { return zarn::test::binDir() / "Velotrace"; }

    // A scripted answer for the next prompt of `kind` ("save", "open", "message").
    void answer(const std::string& kind, const std::string& text) {
        std::ofstream(root_ / "answers.log", std::ios::app)
            << "{\"kind\":\"" << kind << "\",\"answer\":\"" << text << "\"}\n";
    }
    // The texts of the prompts shown so far, as "kind: text".
    std::vector<std::string> prompts() const {
        std::vector<std::string> lines;
        std::ifstream in(root_ / "prompts.log");
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }
    bool prompted(const std::string& fragment) const {
        for (const std::string& line : prompts())
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    std::string ask(const std::string& request) const {
        return zarn::test::askAutomation(socket_, request);
    }
    // Waits for the main window and keeps its id (its title grows by the maximized child's
    // name); false when it never came.
    bool waitForWindow() {
        const std::string found = ask(R"({"op":"wait","title":"Velotrace","ms":30000})");
        const size_t at = found.find("\"id\":");
        if (found.find("\"ok\":true") == std::string::npos || at == std::string::npos)
            return false;
        main_ = std::to_string(std::stoll(found.substr(at + 5)));
        return true;
    }
    // The main window as a request names it: `"window":<id>`.
    std::string mainWindow() const { return "\"window\":" + main_; }
    // Posts the command to the main window; true once it was posted and the program is idle
    // with no restore in progress.
    bool command(int id) const {
        const std::string posted =
            ask(R"({"op":"command",)" + mainWindow() + R"(,"id":)" + std::to_string(id) + "}");
        return posted.find("\"ok\":true") != std::string::npos && settle();
    }

public:
    // Asks `done` every 20 ms until it holds, at most `limit`: true once it held. The
    // program's answers come as soon as it has done the work, so the case goes on then.
    static bool waitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

protected:
    // A restore pumps the messages while it runs, so the program answers "idle" inside it;
    // settled is idle with the restore-progress dialog gone (at most 30 s).
    bool settle() const {
        bool answered = true;
        const bool settled = waitUntil([&] {
            answered = ask(R"({"op":"idle"})").find("\"ok\":true") != std::string::npos;
            return !answered || ask(R"({"op":"windows"})").find("Restore Configuration Progress") ==
                                    std::string::npos;
        });
        return settled && answered;
    }
    // Waits (at most 30 s) until a prompt holding `fragment` was shown.
    bool waitForPrompt(const std::string& fragment) const {
        return waitUntil([&] { return prompted(fragment); });
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The content of a setup the program writes, once it is whole (at most 30 s).
    static std::string waitForSetup(const fs::path& path) {
        std::string text;
        waitUntil([&] {
            text = readFile(path);
            return text.find("Signature=Velotrace") != std::string::npos;
        });
        return text;
    }
    static std::optional<std::string> userValue(const std::string& key, const std::string& name) {
        const auto v =
            zarn::reg::Registry::instance().getValue(zarn::reg::Hive::CurrentUser, key, name);
        return v ? v->asString() : std::nullopt;
    }

    fs::path root_;
    std::string socket_;
    std::string main_ = "\"Velotrace\"";
    zarn::test::ServiceUnderTest service_;
};

} // namespace vtshell::test
