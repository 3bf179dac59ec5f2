// The automatic firmware update over a scripted driver, with the probe program standing in
// for the update program so that its start, end and the wait for it can be seen.

#include "middle/qxrm/service/firmware_update.h"
#include "middle/qxrm/service/tests/service_fixture.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace zarn::qxrm::service::test {
namespace {
namespace fs = std::filesystem;

// Answers of the update and of the count, one per call; the last one repeats.
class ScriptedDriver : public FirmwareDriver {
public:
    std::vector<int32_t> updates{qxdrv::kSuccess};
    std::vector<int32_t> counts{qxdrv::kSuccess};
    uint16_t systems = 3;
    bool bound = true;
    bool awaitPopup = true; // an update program runs during the update
    int updateCalls = 0;
    int countCalls = 0;

    // False stands for a driver library without the update entry; the updater must then leave both
    // calls below alone.
    bool canUpdate() override { return bound; }
    // Like a real update it takes a while: until the update program is up.
    int32_t autoFirmwareUpdate() override {
        // Without this wait the updater could end the update program before it had noted its
        // start, and the exact log texts expected in the tests would depend on timing. On a second
        // attempt the log already has text, so the wait returns at once.
        waitForPopupStart();
        return pick(updates, updateCalls++);
    }
    int32_t systemCount(uint32_t, uint16_t& count) override {
        const int32_t answer = pick(counts, countCalls++);
        // A failed count hands out 0 systems. With counts {-63, 1} the first call leaves 0 and the
        // second gives 3, which is the answer run() is then expected to return.
        count = answer >= 0 ? systems : 0;
        return answer;
    }

private:
    void waitForPopupStart() const;
    static int32_t pick(const std::vector<int32_t>& list, int call) {
        // The index stops at the last entry: with {-1, 1}, call 0 gives -1 and calls 1, 2 and
        // later give 1. A list needs at least one entry, since size() - 1 wraps around for an
        // empty one.
        return list[std::min(static_cast<size_t>(call), list.size() - 1)];
    }
};

class TestHost : public UpdateHost {
public:
    fs::path program = testsDir() / "qxrm_service_popup_probe";
    bool userPresent = true;
    bool answerUpdate = true;
    int progressShown = 0;
    int progressClosed = 0;

    fs::path popupProgram() const override { return program; }
    // The user is the one running the tests, but with a home in the scratch folder. The probe
    // writes its log below $HOME and popupLog() reads it below home(), so the tests rely on this
    // home reaching the started program.
    std::optional<SessionUser> consoleUser() const override {
        if (!userPresent)
            return std::nullopt;
        SessionUser user;
        user.uid = ::getuid();
        user.gid = ::getgid();
        user.name = "tester";
        user.home = home();
        user.shell = "/bin/sh";
        return user;
    }
    bool askToUpdate() override { return answerUpdate; }
    void showProgress() override { ++progressShown; }
    void closeProgress() override { ++progressClosed; }

    static fs::path home() { return zarn::test::testRoot() / "home"; }
};

// A log that does not exist reads as an empty string, which the tests take as "no program has
// noted anything".
std::string popupLog() {
    std::ifstream in(TestHost::home() / "popup.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ScriptedDriver::waitForPopupStart() const {
    if (!awaitPopup)
        return;
    // The bound turns a program that never starts into a failed expectation instead of a test that
    // hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (popupLog().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// No limit deletes the value, which is not the same as storing 0: the tests expect one update call
// without the value and none with 0.
void setLimit(std::optional<uint32_t> limit) {
    auto& registry = reg::Registry::instance();
    if (limit)
        registry.setValue(reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\ResourceManager",
                          reg::Value::dword("FirmwareUpdateCount", *limit));
    else
        registry.deleteValue(reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\ResourceManager",
                             "FirmwareUpdateCount");
}

// A record without inserts still adds an empty text, so comparing the whole list also checks the
// number of records.
std::vector<std::string> loggedTexts() {
    std::vector<std::string> texts;
    for (const auto& record : serviceEvents())
        texts.push_back(record.inserts.empty() ? "" : record.inserts[0]);
    return texts;
}

class QxRmServiceFirmwareUpdate : public QxRmServiceTest {
protected:
    void SetUp() override {
        QxRmServiceTest::SetUp();
        // This has to follow the base SetUp, which deletes "home". The probe can create its log
        // but not the folder, so without it every note would be lost.
        fs::create_directories(TestHost::home());
        fs::remove(TestHost::home() / "popup.log");
    }

    ScriptedDriver driver;
    TestHost host;
    EventWriter log{false};
};

TEST_F(QxRmServiceFirmwareUpdate, AttemptsAnswersAndTheUpdateProgramInServiceMode) {
    struct Case {
        const char* name;
        std::optional<uint32_t> limit;
        std::vector<int32_t> updates;
        std::vector<int32_t> counts;
        int updateCalls;
        int countCalls;
        uint16_t answer;
        // A null pointer means that the log may be either empty or hold a complete start and end.
        const char* popup;
    };
    // In the second row the first attempt gets -1 and -63, the second 1 and 1, so two calls of
    // each lead to 3 systems. 0x100 has the low byte 0 and acts like limit 0. The restart answer
    // ends the run after one of three attempts, without a count.
    const Case cases[] = {
        {"first attempt works", std::nullopt, {1}, {1}, 1, 1, 3, "start update\nended\n"},
        {"second attempt works", 2, {-1, 1}, {-63, 1}, 2, 2, 3, "start update\nended\n"},
        {"every attempt fails", 2, {-1}, {-63}, 2, 2, 0, "start update\nended\n"},
        // Ended at once: it may be gone before it could note its start.
        {"limit 0", 0, {1}, {1}, 0, 0, 0, nullptr},
        {"only the low 8 bits count", 0x100, {1}, {1}, 0, 0, 0, nullptr},
        {"restart needed",
         3,
         {-412},
         {1},
         1,
         0,
         0,
         "start update\nended\nstart restart\ndone restart\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp once for the whole test, but the probe appends to its log, so
        // each row needs the state cleared again.
        SetUp();
        setLimit(c.limit);
        // A driver for each row starts its call counters at 0 and its answers at the first entry.
        ScriptedDriver scripted;
        scripted.updates = c.updates;
        scripted.counts = c.counts;
        FirmwareUpdater updater(scripted, host, log, false);
        EXPECT_EQ(updater.lastResult(), qxdrv::kSuccess);
        // The restart program has ended when the update answers: it was waited for.
        EXPECT_EQ(updater.run(0), c.answer);
        EXPECT_EQ(scripted.updateCalls, c.updateCalls);
        EXPECT_EQ(scripted.countCalls, c.countCalls);
        if (c.popup != nullptr) {
            EXPECT_EQ(popupLog(), c.popup);
        } else {
            EXPECT_THAT(popupLog(), ::testing::AnyOf("", "start update\nended\n"));
        }
    }
    // The host is shared by the rows, so this covers them all: with a console user present the
    // update program takes the place of the progress display.
    EXPECT_EQ(host.progressShown, 0);
}

TEST_F(QxRmServiceFirmwareUpdate, WithoutAConsoleUserTheProgressIsShownAndTheFailureLogged) {
    // No program can start here, and waiting for one would use up the full two seconds.
    driver.awaitPopup = false;
    host.userPresent = false;
    driver.updates = {qxdrv::kErrRestartNeeded};
    FirmwareUpdater updater(driver, host, log, false);
    EXPECT_EQ(updater.run(0), 0);
    EXPECT_EQ(driver.updateCalls, 1);
    EXPECT_EQ(updater.lastResult(), qxdrv::kErrRestartNeeded);
    EXPECT_EQ(host.progressShown, 1);
    EXPECT_EQ(host.progressClosed, 1);
    EXPECT_EQ(loggedTexts(), (std::vector<std::string>{"GetSessionUserToken failed",
                                                       "GetSessionUserToken failed"}));
    EXPECT_EQ(popupLog(), "");
}

TEST_F(QxRmServiceFirmwareUpdate, AnUpdateProgramThatCannotStartIsLoggedAndNoRestartIsAsked) {
    driver.awaitPopup = false;
    // A user is present this time, so it is the start itself that fails; the 2 in the logged text
    // is ENOENT for the missing path.
    host.program = zarn::test::testRoot() / "missing-program";
    driver.updates = {qxdrv::kErrRestartNeeded};
    FirmwareUpdater updater(driver, host, log, false);
    EXPECT_EQ(updater.run(0), 0);
    EXPECT_EQ(driver.updateCalls, 1);
    // The list must hold exactly this one text: although the driver answers that a restart is
    // needed, no second start is tried and logged.
    EXPECT_EQ(loggedTexts(),
              (std::vector<std::string>{"Error: (2) on auto-update " + host.program.string()}));
    const auto records = serviceEvents();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].eventId, kMsgUpdateError);
    EXPECT_EQ(records[0].type, evlog::EventType::Error);
}

TEST_F(QxRmServiceFirmwareUpdate, ConsoleRunAsksFirst) {
    driver.awaitPopup = false;
    // Postponed: no attempt and nothing started.
    host.answerUpdate = false;
    // The last argument selects the console run. Both updaters share the driver and the host, so
    // the zero counts here and the ones further down show that only the second run did anything.
    FirmwareUpdater postponed(driver, host, log, true);
    EXPECT_EQ(postponed.run(1), 0);
    EXPECT_EQ(driver.updateCalls, 0);
    EXPECT_EQ(host.progressShown, 0);
    EXPECT_EQ(popupLog(), "");

    // Update now: the progress is shown, and a restart is asked through the update program.
    host.answerUpdate = true;
    driver.updates = {qxdrv::kErrRestartNeeded};
    FirmwareUpdater updater(driver, host, log, true);
    EXPECT_EQ(updater.run(1), 0);
    EXPECT_EQ(driver.updateCalls, 1);
    EXPECT_EQ(host.progressShown, 1);
    EXPECT_EQ(host.progressClosed, 1);
    // There is no "start update" line, as the progress display replaces that program here. "done
    // restart" is noted 300 ms after the start, so run() must have waited for it.
    EXPECT_EQ(popupLog(), "start restart\ndone restart\n");
}

TEST_F(QxRmServiceFirmwareUpdate, WithoutTheUpdateEntryNothingHappens) {
    driver.bound = false;
    FirmwareUpdater updater(driver, host, log, false);
    EXPECT_EQ(updater.run(0), 0);
    // The scripted answers would report 3 systems if asked, so the 0 above also depends on neither
    // call being made.
    EXPECT_EQ(driver.updateCalls + driver.countCalls, 0);
    EXPECT_EQ(popupLog(), "");
}

} // namespace
} // namespace zarn::qxrm::service::test
