// Controls sited by the real zarnaxhost tool: the test server's windowed and windowless
// controls take the ambient background, log their events, keep their properties through a
// saved stream, and the screenshot shows what they drew.
#include "platform/com/ole/control.h"
#include "platform/testsupport/test_environment.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace zarn::ole {
namespace {

namespace fs = std::filesystem;
using zarn::test::runProgram;

// Runs the host tool as a child process and judges it by its exit code, its printed lines and the
// picture it saves. The arguments act as a script of puts, calls, loads and saves on one control.
// Each run is a new process, so a property can pass from one run to the next just through a file,
// which is how the persistence test proves that the stream carries it. The last test calls
// OleTranslateColor directly, without the tool.
fs::path testServer() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "libZarnComTestServer.so";
}

class ControlHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto r = runProgram(zarn::test::binDir() / "zarncom", {"register", testServer().string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    zarn::test::ProcessResult host(std::vector<std::string> args) {
        return runProgram(zarn::test::binDir() / "zarnaxhost", std::move(args));
    }
    std::string file(const char* name) { return (zarn::test::testRoot() / name).string(); }
};

// A COLORREF 0x00BBGGRR as the pixel of a 32-bit image.
QRgb pixelOf(uint32_t colour) {
    // Red is the low byte of a COLORREF: 0x123456 gives red 0x56, green 0x34 and blue 0x12.
    return qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

TEST_F(ControlHostTest, BothControlsDrawOnTheAmbientBackgroundAndLogTheirEvents) {
    for (const char* progId : {"ZarnComTest.Lamp", "ZarnComTest.Gauge"}) {
        SCOPED_TRACE(progId);
        const std::string shot = file("shot.png");
        // In COLORREF order the background 0xFF0000 is blue, and 65280 is 0x00FF00, green; the two
        // can't be confused in the picture.
        auto r = host({progId, "--size", "120x40", "--back-color", "0xFF0000", "--put", "ForeColor",
                       "65280", "--put", "Value", "50", "--call", "Pulse", "--call", "BackColor",
                       "--screenshot", shot});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The put of Value and the Pulse each raise Changed.
        EXPECT_NE(r.output.find("event Changed(50)\nevent Changed(50)\n"), std::string::npos)
            << r.output;
        // 16711680 is 0xFF0000: the control reports the ambient colour as its own while none has
        // been put on it.
        EXPECT_NE(r.output.find("BackColor = 16711680"), std::string::npos) << r.output;
        QImage image(QString::fromStdString(shot));
        ASSERT_EQ(image.size(), QSize(120, 40));
        EXPECT_EQ(image.pixel(0, 0), pixelOf(0xFF0000));   // the ambient background
        // With a margin of 2 on each side the bar has 120 - 4 = 116 columns. Half of that is 58,
        // so it fills columns 2 to 59 and column 60 shows the background again.
        EXPECT_EQ(image.pixel(2, 20), pixelOf(0x00FF00));  // the bar's first column
        EXPECT_EQ(image.pixel(59, 20), pixelOf(0x00FF00)); // 2 + 116 * 50% - 1
        EXPECT_EQ(image.pixel(60, 20), pixelOf(0xFF0000));
        // Row 1 lies in the margin above the bar, although column 30 is within its filled width.
        EXPECT_EQ(image.pixel(30, 1), pixelOf(0xFF0000));
        // Both controls write to the same name, so a picture left behind could pass for the second
        // one's.
        fs::remove(shot);
    }
}

TEST_F(ControlHostTest, ASystemColourAsAmbientBackgroundReachesTheControl) {
    auto r = host({"ZarnComTest.Lamp", "--back-color", "0x8000000F", "--call", "BackColor",
                   "--screenshot", file("system.png")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // 2147483663 is 0x8000000F: the control holds the system colour as given, not the RGB it
    // stands for.
    EXPECT_NE(r.output.find("BackColor = 2147483663"), std::string::npos) << r.output;
}

TEST_F(ControlHostTest, PropertiesSurviveTheStreamAndAnOwnColourBeatsTheAmbientOne) {
    const std::string saved = file("lamp.bin");
    // 1193046 is 0x123456, different from the ambient green, so the control now has a colour of
    // its own.
    auto r = host({"ZarnComTest.Lamp", "--back-color", "0x00FF00", "--put", "BackColor", "1193046",
                   "--put", "Value", "75", "--put", "Caption", "ready", "--save", saved,
                   "--screenshot", file("saved.png")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(fs::exists(saved));

    const std::string shot = file("loaded.png");
    // The second run uses another ambient colour, red, so a control that ignored the stored one
    // would show it.
    r = host({"ZarnComTest.Lamp", "--size", "104x20", "--back-color", "0x0000FF", "--load", saved,
              "--call", "Value", "--call", "Caption", "--call", "BackColor", "--screenshot", shot});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Value = 75\nCaption = ready\nBackColor = 1193046\n"),
              std::string::npos)
        << r.output;
    // Loading sets properties without raising events.
    EXPECT_EQ(r.output.find("event"), std::string::npos) << r.output;
    QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    // The last column of the top row is outside the bar, so it shows the background.
    EXPECT_EQ(image.pixel(103, 0), pixelOf(0x123456));

    // A cut stream fails to load and says so.
    std::string bytes;
    {
        // The block closes the input stream before the same file is truncated and rewritten.
        std::ifstream in(saved, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(saved, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 3));
    r = host({"ZarnComTest.Lamp", "--load", saved, "--screenshot", shot});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("loading"), std::string::npos) << r.output;
}

TEST_F(ControlHostTest, AFailedStepPrintsItsResultCodeAndEndsWithOne) {
    struct Case {
        std::vector<std::string> args;
        const char* code;
    } cases[] = {
        {{"ZarnComTest.Gauge", "--put", "Value", "101"}, "0x800A017C"},
        {{"ZarnComTest.Gauge", "--put", "BackColor", "16777216"}, "0x800A017C"},
        {{"ZarnComTest.Lamp", "--call", "Nothing", "1"}, "0x80020006"},
        {{"ZarnComTest.Lamp", "--call", "Pulse", "1", "2"}, "0x8002000E"},
        {{"ZarnComTest.Missing"}, "0x800401F3"},
        {{"ZarnComTest.Values", "--screenshot", "x.png"}, "0x80004002"},
    };
    // The codes tell the failures apart: 0x80020006 is an unknown member name, 0x8002000E a wrong
    // argument count, 0x800401F3 an unknown ProgID and 0x80004002 a missing interface. 16777216 is
    // 0x01000000, a form that OleTranslateColor refuses too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        auto r = host(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.code), std::string::npos) << r.output;
    }
    // A bad size ends with 2, which sets a wrong command line apart from a step that failed with
    // 1.
    EXPECT_EQ(host({"ZarnComTest.Lamp", "--size", "0x5"}).exitCode, 2);
}

TEST(OleColour, SystemColoursComeFromThePaletteAndBadOnesAreRefused) {
    ensureGuiApplication();
    COLORREF c = 1;
    EXPECT_EQ(OleTranslateColor(0x00123456, nullptr, &c), S_OK);
    EXPECT_EQ(c, 0x123456u);
    EXPECT_EQ(OleTranslateColor(0x02123456, nullptr, &c), S_OK); // palette-relative
    EXPECT_EQ(c, 0x123456u);
    // The high bit marks a system colour and the low byte its index; index 5, the window
    // background, comes from the palette's Base.
    EXPECT_EQ(OleTranslateColor(0x80000005, nullptr, &c), S_OK);
    QColor base = QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
    EXPECT_EQ(c, RGB(base.red(), base.green(), base.blue()));
    // Index 0x20 is 32, beyond the last system colour.
    EXPECT_EQ(OleTranslateColor(0x80000020, nullptr, &c), E_INVALIDARG);
    EXPECT_EQ(OleTranslateColor(0x01000000, nullptr, &c), E_INVALIDARG);
    EXPECT_EQ(OleTranslateColor(0, nullptr, nullptr), E_POINTER);
}

} // namespace
} // namespace zarn::ole
