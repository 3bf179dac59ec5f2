// Velotrace in a process of its own over the service and the emulated systems: a setup file
// holding an "FFT View 00" group opens an FFT view of the system's first channel, and the
// view shows that channel's spectrum, its peak at the emulated sine's frequency.

#include "scope/app/shell/tests/program_fixture.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

using namespace vtshell::test;

namespace {

// Sections of a setup file in their order: "[Application\System 00\Card]" -> lines.
struct Section {
    std::string name;
    std::map<std::string, std::string> keys;
};
std::vector<Section> parseSetup(const std::string& text) {
    std::vector<Section> setup;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            setup.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        if (const size_t eq = line.find('='); eq != std::string::npos && !setup.empty())
            setup.back().keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return setup;
}

const Section* sectionOf(const std::vector<Section>& setup, const std::string& name) {
    for (const Section& s : setup)
        if (s.name == name)
            return &s;
    return nullptr;
}

// The group of the system whose card has the name, e.g. "Application\System 01".
std::string systemGroup(const std::vector<Section>& setup, const std::string& name) {
    for (const Section& s : setup) {
        const auto card = s.keys.find("CardName");
        if (card != s.keys.end() && card->second == name)
            return s.name;
    }
    return {};
}

QRgb rgbOf(uint32_t colour) {
    return qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

// The bounding box of the pixels of a colour, or nothing when it shows nowhere.
std::optional<QRect> boxOf(const QImage& image, QRgb colour) {
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return std::nullopt;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The plot inside the grid colour's box: the control writes its axis texts in the grid colour
// too, so the plot runs from the first to the last dotted vertical grid line, a column whose
// grid pixels follow each other closely over a good part of the box (a text's strokes never
// do).
std::optional<QRect> plotOf(const QImage& image, const QRect& box, QRgb colour) {
    int left = -1, right = -1;
    for (int x = box.left(); x <= box.right(); ++x) {
        int chain = 0, first = -1, last = -1;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            if ((image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF))
                continue;
            if (last < 0 || y - last > 4)
                first = y;
            last = y;
            chain = std::max(chain, last - first);
        }
        if (chain >= box.height() / 4) {
            left = left < 0 ? x : left;
            right = x;
        }
    }
    if (right <= left)
        return std::nullopt;
    return QRect(QPoint(left, box.top()), QPoint(right, box.bottom()));
}

// The FFT view's own colours (COLORREF), found nowhere else in the picture.
constexpr uint32_t kGrid = 0x00FF40;
constexpr uint32_t kBackground = 0x301808;
// The emulated sine of Bench-1's first input.
constexpr const char* kSine = R"(<Chan01 Type="sine" Amplitude="1600" Frequency="20000000"/>)";

class ProgramFftViewTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        // The display control, registered into the case's registry as an installer does.
        const auto r = zarn::test::runProgram(
            zarn::test::binDir() / "zarncom",
            {"register", (zarn::test::libDir() / "libZarnView.so").string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The test's systems with Bench-1's sine at 20 MHz.
        std::string systems = readFile(fs::path(VT_SHELL_TEST_DATA) / "Zarn_VS.xml");
        const std::string one = R"(<Chan01 Type="sine" Amplitude="1600" Frequency="1000000"/>)";
        const size_t at = systems.find(one);
        ASSERT_NE(at, std::string::npos);
        systems.replace(at, one.size(), kSine);
        std::ofstream(root_ / "Zarn_VS.xml") << systems;
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            root_ / "Zarn_VS.xml", fs::path(VT_SHELL_DEMO_CONFIG) / "qxdemo.reg"));
    }
    void startAndLoad(std::string& fft) {
        ASSERT_TRUE(waitForWindow()) << readFile(root_ / "prompts.log");
        ASSERT_TRUE(settle());

        // The setup as the program writes it, with an FFT view of Bench-1's first channel added:
        // colours of its own, so that its plot is told from the time displays in the picture.
        const fs::path saved = root_ / "saved.ini";
        answer("save", saved.string());
        ASSERT_TRUE(command(32966));
        const std::string text = waitForSetup(saved);
        const std::vector<Section> setup = parseSetup(text);
        const std::string group = systemGroup(setup, "Bench-1");
        ASSERT_FALSE(group.empty()) << text;
        const Section* first = sectionOf(setup, group + "\\Channel 00");
        ASSERT_NE(first, nullptr) << text;
        const std::string channel = "Ch 01"; // the name a saved view gives its trace's channel
        channelColour_ = uint32_t(std::stoul(first->keys.at("Color")));
        fft = group + "\\FFT View 00";
        const std::string added = "[" + fft +
                                  "]\nPersist=0\nGridLines=1\nGridColor=" + std::to_string(kGrid) +
                                  "\nBackgroundColor=" + std::to_string(kBackground) + "\n[" + fft +
                                  "\\FFT Trace 00]\nChannelName=" + channel +
                                  "\nNumPoint=1024\nOffset=0\nFFT_Type=0\nWindowType=5\n"
                                  "FftAverageCount=1\nFftRunningAverage=1\nVisible=1\n";
        const size_t signature = text.find("[Zarn Applied]");
        ASSERT_NE(signature, std::string::npos);
        const fs::path withFft = root_ / "with-fft.ini";
        std::ofstream(withFft) << text.substr(0, signature) << added << text.substr(signature);

        answer("open", withFft.string());
        ASSERT_TRUE(command(32967)) << readFile(root_ / "prompts.log");
        EXPECT_FALSE(prompted("Restoring default values")) << readFile(root_ / "prompts.log");
    }
    QImage grab(const std::string& name) const {
        const fs::path shot = root_ / name;
        fs::remove(shot);
        ask(R"({"op":"grab",)" + mainWindow() + R"(,"path":")" + shot.string() + "\"}");
        return QImage(QString::fromStdString(shot.string())).convertToFormat(QImage::Format_RGB32);
    }
    uint32_t channelColour_ = 0;
};

TEST_F(ProgramFftViewTest, ASetupWithAnFftViewRestoresTheViewAndItsTraceAndSavesThemAgain) {
    ASSERT_TRUE(startService());
    zarn::test::ChildProcess velotrace(program(), {});
    std::string fft;
    ASSERT_NO_FATAL_FAILURE(startAndLoad(fft));
    const std::string channel = "Ch 01";
    // The view's window in the picture: its grid in the setup's colour.
    std::optional<QRect> plot;
    for (int i = 0; i < 300 && !plot; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        plot = boxOf(grab("fft.png"), rgbOf(kGrid));
    }
    ASSERT_TRUE(plot) << "no FFT view in the picture; " << readFile(root_ / "prompts.log");
    EXPECT_GT(plot->width(), 100);

    // The view is part of the system's setup: saved again, its group holds the trace.
    const fs::path again = root_ / "again.ini";
    answer("save", again.string());
    ASSERT_TRUE(command(32966));
    const std::vector<Section> resaved = parseSetup(waitForSetup(again));
    const Section* view = sectionOf(resaved, fft);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->keys.at("BackgroundColor"), std::to_string(kBackground));
    const Section* trace = sectionOf(resaved, fft + "\\FFT Trace 00");
    ASSERT_NE(trace, nullptr) << readFile(again);
    EXPECT_EQ(trace->keys.at("ChannelName"), channel);
    EXPECT_EQ(trace->keys.at("NumPoint"), "1024");
    EXPECT_EQ(trace->keys.at("Visible"), "1");

    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(velotrace.wait(), 0);
}

// The restored view is drawn before its stage's first spectrum: the control's scales must
// follow once the spectrum is there.
TEST_F(ProgramFftViewTest, TheFftViewShowsTheChannelsSpectrumPeakingAtItsFrequency) {
    ASSERT_TRUE(startService());
    zarn::test::ChildProcess velotrace(program(), {});
    std::string fft;
    ASSERT_NO_FATAL_FAILURE(startAndLoad(fft));
    const uint32_t colour = channelColour_;
    // The spectrum in the view's plot (the grid's box), once a capture has reached it.
    QImage shot;
    std::optional<QRect> plot;
    int peakX = -1, peakY = 0, lit = 0;
    for (int i = 0; i < 300 && lit < 20; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shot = grab("fft.png");
        plot = boxOf(shot, rgbOf(kGrid));
        if (plot)
            plot = plotOf(shot, *plot, rgbOf(kGrid));
        if (!plot || plot->width() < 100)
            continue;
        peakX = -1;
        lit = 0;
        for (int x = plot->left(); x <= plot->right(); ++x)
            for (int y = plot->top(); y <= plot->bottom(); ++y)
                if ((shot.pixel(x, y) & 0xFFFFFF) == (rgbOf(colour) & 0xFFFFFF)) {
                    ++lit;
                    if (peakX < 0 || y < peakY) {
                        peakX = x;
                        peakY = y;
                    }
                    break;
                }
    }
    if (const char* shots = std::getenv("ZARN_VELOTRACE_SHOTS"))
        shot.save(QString::fromStdString((fs::path(shots) / "velotrace_fft_view.png").string()));
    ASSERT_TRUE(plot) << "no FFT view in the picture; " << readFile(root_ / "prompts.log");
    ASSERT_GE(lit, 20) << "no spectrum in the view";
    // Dual mode at 200 MS/s: the axis ends at 100 MHz, the sine's 20 MHz a fifth of the way.
    const double expected = plot->left() + 0.2 * plot->width();
    EXPECT_NEAR(peakX, expected, 0.03 * plot->width())
        << "plot " << plot->left() << ".." << plot->right() << ", peak at " << peakX << ","
        << peakY;

    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(velotrace.wait(), 0);
}

} // namespace
