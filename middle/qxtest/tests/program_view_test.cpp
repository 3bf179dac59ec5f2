// QxTest64's window as a user sees it, offscreen over the running service: the plot after a
// capture, the zoom keys, Acquisition Config and the refusals while capturing continuously.
// The screenshots are kept in screenshots/ beside the tests.

#include "middle/qxtest/tests/automation_client.h"
#include "middle/qxtest/tests/service_fixture.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace zarn::qxtest {
namespace {
namespace fs = std::filesystem;

using test::Automation;

// The message boxes a run showed, each as "caption: text".
std::vector<std::string> promptTexts(const fs::path& log) {
    std::vector<std::string> texts;
    for (const test::Prompt& p : test::promptsIn(log))
        texts.push_back(p.caption + ": " + p.text);
    return texts;
}

// Where a grab is written: the case's own folder, so that a case and the whole program's
// run at the same time never load each other's half-written picture.
fs::path screenshot(const std::string& name) {
    return zarn::test::testRoot() / (name + ".png");
}

// A copy of the picture in the tests' screenshot folder, for looking at it.
void keepScreenshot(const fs::path& path) {
    const fs::path dir = test::testsDir() / "screenshots";
    // The copies are only for looking at, so errors go into this code and are dropped. A folder
    // that cannot be written does not fail a test.
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    fs::copy_file(path, dir / path.filename(), fs::copy_options::overwrite_existing, ignored);
}

// The rows of the plot holding black trace pixels, as [first, last], in band `band` of `n`.
struct Extent {
    int first = -1, last = -1, pixels = 0;
};
// The bottom 16 rows are left out and the rest is split evenly into bands. With a height of 416
// and 4 bands, plot is 400 and half is 50, so band 1 covers rows 100 to 199 with its zero line at
// 150. A band without black keeps first and last at -1.
Extent blackIn(const QImage& image, int band, int bands) {
    const int plot = image.height() - 16;
    const int half = plot / (2 * bands);
    Extent e;
    for (int y = 2 * band * half; y < 2 * (band + 1) * half; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == 0xFF000000) {
                // Rows are scanned from the top, so the first hit fixes the upper edge once, while
                // last moves down with each further hit.
                if (e.first < 0)
                    e.first = y;
                e.last = y;
                ++e.pixels;
            }
    return e;
}

// Times the trace of band 0 crosses its zero line, from left to right.
int zeroCrossings(const QImage& image, int bands) {
    const int plot = image.height() - 16;
    const int half = plot / (2 * bands);
    int crossings = 0, side = 0;
    // Each column votes for the side of the zero line that holds more of its black pixels. This
    // works for steep traces too, where one column has pixels on both sides.
    for (int x = 0; x < image.width(); ++x) {
        int above = 0, below = 0;
        for (int y = 0; y < 2 * half; ++y)
            if (image.pixel(x, y) == 0xFF000000)
                (y < half ? above : below)++;
        // A tie, or a column without any trace, keeps the previous side and so adds no crossing.
        const int now = above > below ? 1 : below > above ? -1 : side;
        // The side is 0 until the first column with a clear majority, so the start of the trace is
        // not counted as a crossing.
        if (side != 0 && now != side)
            ++crossings;
        side = now;
    }
    return crossings;
}

// Drives one program at a time and reads its window back as a picture. The tests rely on start
// setting the socket and log that the automation client and the prompt checks then use.
class QxTestWindow : public test::ServiceTest {
protected:
    void TearDown() override {
        // The child is dropped before the base teardown, as the member itself would live until
        // after TearDown.
        program_.reset();
        test::ServiceTest::TearDown();
    }
    // Starts QxTest64 offscreen, or with `xvfb` on a display of its own under xvfb-run.
    void start(const std::string& name = "view", bool xvfb = false,
               const std::vector<std::string>& args = {}) {
        const test::AutomationPaths paths = test::automateNextProgram(name);
        socket_ = paths.socket;
        prompts_ = paths.prompts;
        const fs::path program = zarn::test::binDir() / "QxTest64";
        if (!xvfb) {
            program_ = std::make_unique<zarn::test::ChildProcess>(program, args);
            return;
        }
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The platform variable is "xcb" only while this process is created and is then set to
        // "offscreen", so later starts do not need a display. The option -a lets xvfb-run pick a
        // free display number. program_ is then the xvfb-run process, which passes on the exit
        // code of the program it ran.
        program_ = std::make_unique<zarn::test::ChildProcess>(
            kXvfbRun, std::vector<std::string>{"-a", program.string()});
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static constexpr const char* kXvfbRun = "/usr/bin/xvfb-run";
    QImage grab(Automation& a, int window, const std::string& name) {
        // The idle request goes first, so that the picture is taken after the window has dealt
        // with the preceding requests.
        a.op({{"op", "idle"}});
        const fs::path path = screenshot(name);
        EXPECT_TRUE(a.op({{"op", "grab"}, {"window", window}, {"path", QString(path.c_str())}})
                        .value("ok")
                        .toBool());
        // In RGB32 the alpha byte reads as 0xFF, so black is exactly 0xFF000000, the value the
        // pixel scans compare with. A file that does not load gives a null image, which callers
        // can test for.
        const QImage image = QImage(QString(path.c_str())).convertToFormat(QImage::Format_RGB32);
        keepScreenshot(path);
        return image;
    }
    std::unique_ptr<zarn::test::ChildProcess> program_;
    fs::path socket_, prompts_;
};

TEST_F(QxTestWindow, AcquirePlotsBothChannelsZoomsAndReconfigures) {
    useSystems(test::dataFile("one_system.xml"));
    startService();
    start();
    Automation a(socket_);
    ASSERT_TRUE(a.connected());
    const int main = a.waitFor("QxDemo 16-bit");
    ASSERT_GE(main, 0);

    a.op({{"op", "key"}, {"window", main}, {"keys", "F1"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const QImage acquired = grab(a, main, "acquire");
    ASSERT_FALSE(acquired.isNull());
    const int bands = 4; // the system starts in quad mode
    // This must stay the same calculation as in blackIn, or the zero lines below would not match
    // the bands that were scanned.
    const int half = (acquired.height() - 16) / (2 * bands);
    for (int band = 0; band < bands; ++band) {
        SCOPED_TRACE(band);
        const Extent e = blackIn(acquired, band, bands);
        // Requiring more black pixels than half the width rules out a few stray dots or a trace
        // that stops early.
        ASSERT_GT(e.pixels, acquired.width() / 2) << "a trace across the band";
        const int zero = (2 * band + 1) * half;
        // Rows count downwards, so a smaller row number is higher on the screen and a first row
        // below zero's number means a swing upwards.
        EXPECT_LT(e.first, zero) << "swings above its zero line";
        EXPECT_GT(e.last, zero) << "and below it";
    }
    const int before = zeroCrossings(acquired, bands);
    // The ratio below needs enough crossings to mean something. With 6 before the zoom only 3
    // afterwards would pass, as 4 / 6 is 0.67 and outside the 0.15 allowed.
    EXPECT_GE(before, 6);

    a.op({{"op", "char"}, {"window", main}, {"text", "+"}});
    const QImage zoomed = grab(a, main, "zoom_in");
    const int after = zeroCrossings(zoomed, bands);
    // One step of "+" shows half as much of the record over the same width, so about half of the
    // crossings remain.
    EXPECT_NEAR(double(after) / before, 0.5, 0.15) << before << " -> " << after;

    // A new depth is shown when the dialog opens again; the strip shows the commit.
    a.op({{"op", "command"}, {"window", main}, {"id", 1250}});
    int dialog = a.waitFor("Acquisition Config");
    ASSERT_GE(dialog, 0);
    grab(a, dialog, "acquisition_config");
    a.op({{"op", "set"}, {"window", dialog}, {"control", 1039}, {"text", "4096"}});
    // Control 1 is the dialog's OK and control 2 its Cancel. Only OK commits the typed depth.
    a.op({{"op", "click"}, {"window", dialog}, {"control", 1}});
    a.op({{"op", "idle"}});
    grab(a, main, "after_commit");
    a.op({{"op", "command"}, {"window", main}, {"id", 1250}});
    dialog = a.waitFor("Acquisition Config");
    ASSERT_GE(dialog, 0);
    // The dialog was closed and opened again, so the text comes from the committed configuration
    // and not from the field that was typed into.
    EXPECT_EQ(
        a.op({{"op", "control"}, {"window", dialog}, {"control", 1039}}).value("text").toString(),
        "4096");
    // Cancel closes the dialog without a second commit, so the depth stays at 4096 for the capture
    // at the end.
    a.op({{"op", "click"}, {"window", dialog}, {"control", 2}});

    a.op({{"op", "command"}, {"window", main}, {"id", 1300}});
    dialog = a.waitFor("Trigger configuration");
    ASSERT_GE(dialog, 0);
    grab(a, dialog, "trigger_config");
    a.op({{"op", "click"}, {"window", dialog}, {"control", 2}});
    a.op({{"op", "command"}, {"window", main}, {"id", 1275}});
    dialog = a.waitFor("Channel Config");
    ASSERT_GE(dialog, 0);
    grab(a, dialog, "channel_config");
    a.op({{"op", "click"}, {"window", dialog}, {"control", 2}});

    a.op({{"op", "key"}, {"window", main}, {"keys", "F1"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    grab(a, main, "acquire_4096");
    // The log covers the whole run, so this also shows that the commit and the three dialogs
    // raised no message.
    EXPECT_TRUE(promptTexts(prompts_).empty()) << promptTexts(prompts_)[0];
    a.op({{"op", "command"}, {"window", main}, {"id", 1150}});
    EXPECT_EQ(program_->wait() & 0xFF, 0);
}

TEST_F(QxTestWindow, UnderXvfbAcquireDrawsEveryChannelAndExitFreesTheSystem) {
    // Without the wrapper there is no display to run on, so the case is skipped and not failed.
    // The check comes before the service is started.
    if (::access(kXvfbRun, X_OK) != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    useSystems(test::dataFile("one_system.xml"));
    startService();
    start("xvfb", true);
    Automation a(socket_);
    ASSERT_TRUE(a.connected());
    const int main = a.waitFor("QxDemo 16-bit");
    ASSERT_GE(main, 0);
    // From here on the checks are those of the offscreen case, now on a real X display, so a
    // difference in drawing between the two platforms would show.
    a.op({{"op", "key"}, {"window", main}, {"keys", "F1"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const QImage acquired = grab(a, main, "xvfb_acquire");
    ASSERT_FALSE(acquired.isNull());
    const int bands = 4;
    const int half = (acquired.height() - 16) / (2 * bands);
    for (int band = 0; band < bands; ++band) {
        SCOPED_TRACE(band);
        const Extent e = blackIn(acquired, band, bands);
        ASSERT_GT(e.pixels, acquired.width() / 2);
        const int zero = (2 * band + 1) * half;
        EXPECT_LT(e.first, zero);
        EXPECT_GT(e.last, zero);
    }
    a.op({{"op", "command"}, {"window", main}, {"id", 1150}});
    // The wait must return before the next start, because a program that is still running would
    // still hold the only system.
    EXPECT_EQ(program_->wait() & 0xFF, 0);

    // The system was freed: the next start locks it without a word.
    start("after_xvfb");
    Automation again(socket_);
    // Had the lock been left behind, this start would meet a taken system and report an error, as
    // a second copy does. A main window and an empty log show that it was free.
    const int next = again.waitFor("QxDemo 16-bit");
    ASSERT_GE(next, 0);
    EXPECT_TRUE(promptTexts(prompts_).empty()) << promptTexts(prompts_)[0];
    again.op({{"op", "command"}, {"window", next}, {"id", 1150}});
    EXPECT_EQ(program_->wait() & 0xFF, 0);
}

TEST_F(QxTestWindow, ContinuousModeRefusesConfiguration) {
    useSystems(test::dataFile("one_system.xml"));
    startService();
    start();
    Automation a(socket_);
    const int main = a.waitFor("QxDemo 16-bit");
    ASSERT_GE(main, 0);
    // F2 starts the continuous mode, and it stays on until F3 below, so every request in between
    // has to be refused.
    a.op({{"op", "key"}, {"window", main}, {"keys", "F2"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The order of the commands is the order of the expected messages: the three configuration
    // dialogs, the performance test, then the two transfer types. Ctrl+F4 gives the seventh.
    for (int id : {1250, 1275, 1300, 131, 125, 156})
        a.op({{"op", "command"}, {"window", main}, {"id", id}});
    a.op({{"op", "key"}, {"window", main}, {"keys", "Ctrl+F4"}});
    a.op({{"op", "key"}, {"window", main}, {"keys", "F3"}});
    a.op({{"op", "idle"}});
    const std::vector<std::string> expected = {
        "QX_test: Stop acquisition before changing any parameters",
        "QX_test: Stop acuisition before changing any parameters",
        "QX_test: Stop acquisition before changing any parameters",
        "QX_test: Stop acquisition before performance test ",
        "QxTest+: Stop acquisition before changing Transfer Type",
        "QxTest+: Stop acquisition before changing Transfer Type",
        "QX_test: Stop acquisition before changing any parameters",
    };
    // The texts are compared character by character, down to a trailing space, and their order and
    // number count as well. F3 must add nothing.
    EXPECT_EQ(promptTexts(prompts_), expected);
    a.op({{"op", "command"}, {"window", main}, {"id", 1150}});
    EXPECT_EQ(program_->wait() & 0xFF, 0);
}

// Waits until control `id` of `window` shows a text that starts with `prefix`.
std::string waitForText(Automation& a, int window, int id, const std::string& prefix,
                        int ms = 60000) {
    std::string text;
    // Only the pauses are counted, so 60000 ms means up to 600 attempts and the requests
    // themselves come on top.
    for (int waited = 0; waited < ms; waited += 100) {
        text = a.op({{"op", "control"}, {"window", window}, {"control", id}})
                   .value("text")
                   .toString()
                   .toStdString();
        if (text.rfind(prefix, 0) == 0)
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // After the time is up the last text seen is returned, so that the caller's check fails and
    // shows what the control held.
    return text;
}

// A performance test of 200 acquisitions as a user runs it: count typed, Start, result line,
// Cancel/Exit.
void runPerformanceTest(Automation& a, int main, const std::function<void(int)>& shot) {
    a.op({{"op", "command"}, {"window", main}, {"id", 131}});
    const int dialog = a.waitFor("Performance test");
    // A failed assertion leaves only this helper. The calling test goes on and meets its own
    // checks afterwards.
    ASSERT_GE(dialog, 0);
    a.op({{"op", "set"}, {"window", dialog}, {"control", 1061}, {"text", "200"}});
    a.op({{"op", "click"}, {"window", dialog}, {"control", 1}});
    // The result line is written when the run is over, so waiting for its start is also the wait
    // for the 200 acquisitions.
    const std::string result = waitForText(a, dialog, 1062, "200 Acquisitions in ");
    EXPECT_EQ(result.rfind("200 Acquisitions in ", 0), 0u) << result;
    EXPECT_NE(result.find(" ms. ("), std::string::npos) << result;
    EXPECT_EQ(
        a.op({{"op", "control"}, {"window", dialog}, {"control", 1069}}).value("text").toString(),
        "200");
    // The caller's function runs while the dialog is still open with its result, as the picture
    // could not be taken after the click below.
    shot(dialog);
    a.op({{"op", "click"}, {"window", dialog}, {"control", 2}});
    a.op({{"op", "idle"}});
}

TEST_F(QxTestWindow, PerformanceTestAboutAndEveryToolDialogOverTheService) {
    useSystems(test::dataFile("one_system.xml"));
    startService();
    // The two options open the expert and the debug menu, whose commands the tables below send.
    start("tools", false, {"/xmode", "/debug"});
    Automation a(socket_);
    ASSERT_TRUE(a.connected());
    const int main = a.waitFor("QxDemo 16-bit");
    ASSERT_GE(main, 0);
    runPerformanceTest(a, main, [&](int dialog) { grab(a, dialog, "service_performance_test"); });

    a.op({{"op", "command"}, {"window", main}, {"id", 1125}});
    const int about = a.waitFor("About QxTest+");
    ASSERT_GE(about, 0);
    const auto textOf = [&](int window, int id) {
        return a.op({{"op", "control"}, {"window", window}, {"control", id}})
            .value("text")
            .toString()
            .toStdString();
    };
    const std::string name = textOf(about, 1017);
    // The whole text must match, for example "QxTest64", a line break and "Version: 1.02.03 (45)".
    // The middle and last parts need exactly two digits.
    EXPECT_TRUE(
        std::regex_match(name, std::regex("QxTest64\\nVersion: \\d+\\.\\d\\d\\.\\d\\d \\(\\d+\\)")))
        << name;
    EXPECT_EQ(textOf(about, 1019), "Quadralynx driver test utility");
    const std::string libraries = textOf(about, 1020);
    // The folders are left open, but the file names are fixed. A dot does not match a line break,
    // so each path has to stay within its own line.
    const std::regex lines(
        "QxSsm path:\\t(.*)/libQxSsm\\.so\\nQxSsm version:\\t\\d+\\.\\d\\d\\.\\d\\d "
        "\\(\\d+\\)\\nQxDisp path:\\t(.*)/libQxDisp\\.so\\nQxDisp "
        "version:\\t\\d+\\.\\d\\d\\.\\d\\d \\(\\d+\\)");
    EXPECT_TRUE(std::regex_match(libraries, lines)) << libraries;
    grab(a, about, "about");
    a.op({{"op", "click"}, {"window", about}, {"control", 1}});

    // Every other dialog of the menus opens; the modal ones close with Cancel.
    const std::pair<int, const char*> modal[] = {
        {141, "Self Test Register"}, {180, "Debug Multiple Records"},
        {150, "Calib Mode Setting"}, {144, "Delay Line"},
        {158, "Save EEPROM"},        {151, "Display Controls"},
        {194, "Go To Sample"},       {153, "FIR parameters"},
        {170, "Envelop Config"},     {178, "FFT Config"},
        {213, "DDC Config"},         {214, "OCT Config"}};
    for (const auto& [command, caption] : modal) {
        // Many dialogs pass through the same lines, so the trace gives the caption of the one that
        // failed.
        SCOPED_TRACE(caption);
        a.op({{"op", "command"}, {"window", main}, {"id", command}});
        const int dialog = a.waitFor(caption);
        ASSERT_GE(dialog, 0);
        std::string file = std::string("service_") + caption;
        // Characters other than letters and digits become underscores, so "Save EEPROM" is stored
        // as "service_Save_EEPROM".
        std::replace_if(
            file.begin(), file.end(), [](char c) { return !std::isalnum(c); }, '_');
        grab(a, dialog, file);
        // A modal dialog blocks the main window, so it is closed and the program left to settle
        // before the next command is sent.
        a.op({{"op", "click"}, {"window", dialog}, {"control", 2}});
        a.op({{"op", "idle"}});
    }
    // These dialogs do not block the main window. They are left open on purpose, so the steps that
    // follow and the final Exit run with all four still there.
    const std::pair<int, const char*> modeless[] = {{212, "Read/Write Registers"},
                                                    {189, "Send Nios/SPI Command"},
                                                    {126, "Debug Send DAC"},
                                                    {155, "Debug Trigger Cal"}};
    for (const auto& [command, caption] : modeless) {
        SCOPED_TRACE(caption);
        a.op({{"op", "command"}, {"window", main}, {"id", command}});
        const int dialog = a.waitFor(caption);
        ASSERT_GE(dialog, 0);
        std::string file = std::string("service_") + caption;
        // The replacement matters here, since the slash in "Read/Write Registers" would otherwise
        // be taken as a folder in the path.
        std::replace_if(
            file.begin(), file.end(), [](char c) { return !std::isalnum(c); }, '_');
        grab(a, dialog, file);
    }

    // The emulated system's refusals of the expert records, each with its caption.
    const std::pair<int, const char*> expert[] = {
        {153, "FIR parameters"}, {170, "Envelop Config"}, {213, "DDC Config"}, {214, "OCT Config"}};
    for (const auto& [command, caption] : expert) {
        a.op({{"op", "command"}, {"window", main}, {"id", command}});
        const int dialog = a.waitFor(caption);
        ASSERT_GE(dialog, 0) << caption;
        // The same dialogs were closed with Cancel above and sent nothing. This time OK is
        // clicked, so their records go to the system and are refused.
        a.op({{"op", "click"}, {"window", dialog}, {"control", 1}});
        a.op({{"op", "idle"}});
    }
    const std::vector<std::string> shown = promptTexts(prompts_);
    std::vector<std::string> captions;
    // promptTexts joins caption and text with a colon, so cutting at the first colon gives the
    // caption back, as long as the caption has none of its own.
    for (const std::string& t : shown)
        captions.push_back(t.substr(0, t.find(':')));
    // Four OK clicks give five captions, so one dialog reports more than one refusal. The log
    // covers the whole run, which also shows that the performance test and the other dialogs
    // raised no message.
    EXPECT_EQ(captions, (std::vector<std::string>{
                            "Error send FIR", "Error send Envelop", "Error Set DDC CORE Params",
                            "Error Set OCT CORE Config Params", "Error Set Record Len Params"}))
        << ::testing::PrintToString(shown);

    a.op({{"op", "command"}, {"window", main}, {"id", 1150}});
    EXPECT_EQ(program_->wait() & 0xFF, 0);
}

TEST_F(QxTestWindow, PerformanceTestThroughTheDispatcher) {
    useSystems(test::dataFile("one_system.xml"));
    startService();
    // With /disp the acquisitions go through the dispatcher and not the API, while the steps and
    // the expected result line are the same as in the test over the service.
    start("tools_disp", false, {"/disp"});
    Automation a(socket_);
    ASSERT_TRUE(a.connected());
    const int main = a.waitFor("QxDemo 16-bit");
    ASSERT_GE(main, 0);
    runPerformanceTest(a, main,
                       [&](int dialog) { grab(a, dialog, "dispatcher_performance_test"); });
    // The direct path shows its board report at start-up, and nothing after it.
    const std::vector<std::string> shown = promptTexts(prompts_);
    // The size is asserted before shown[0] is read, and the full list is printed if another
    // message has appeared.
    ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0].rfind("Board found: ", 0), 0u);
    a.op({{"op", "command"}, {"window", main}, {"id", 1150}});
    EXPECT_EQ(program_->wait() & 0xFF, 0);
}

} // namespace
} // namespace zarn::qxtest
