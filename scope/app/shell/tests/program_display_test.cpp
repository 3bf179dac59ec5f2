// Velotrace as a user sees it: the display of each emulated system draws the traces its
// continuous capture brings, and the About box opens through the program's command.
#include "scope/app/model/channel.h"
#include "scope/app/shell/tests/program_fixture.h"

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

using namespace vtshell::test;

namespace {

// Pixels of the colour (a COLORREF) in the picture, and the rows they lie in.
struct Drawn {
    int pixels = 0;
    std::set<int> rows;
};
Drawn drawnIn(const QImage& image, uint32_t colour) {
    const QRgb wanted = qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int(colour >> 16));
    Drawn d;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF)) {
                ++d.pixels;
                d.rows.insert(y);
            }
    return d;
}

} // namespace

TEST_F(ProgramTest, EachSystemsDisplayDrawsTheTracesItsCaptureBrings) {
    ASSERT_TRUE(startService());
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow()) << readFile(root_ / "prompts.log");
    // The inputs' first colours: before the first record the displays draw none of them.
    const uint32_t first = VTChannel::DefaultColour(1), second = VTChannel::DefaultColour(2);
    const fs::path shot = root_ / "velotrace.png";
    Drawn traces;
    QImage image;
    for (int i = 0; i < 100 && traces.rows.size() <= 20; ++i) {
        ask(R"({"op":"grab",)" + mainWindow() + R"(,"path":")" + shot.string() + "\"}");
        image = QImage(QString::fromStdString(shot.string()));
        traces = drawnIn(image, first);
        if (traces.rows.size() <= 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (const char* shots = std::getenv("ZARN_VELOTRACE_SHOTS"))
        image.save(QString::fromStdString((fs::path(shots) / "velotrace_program.png").string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(traces.pixels, 300) << "the first input's trace is drawn";
    // A captured record, not a flat line: the trace crosses many rows.
    EXPECT_GT(traces.rows.size(), 20u);
    EXPECT_GT(drawnIn(image, second).pixels, 100) << "the second input's trace too";

    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(velotrace.wait(), 0);
}

TEST_F(ProgramTest, TheAboutBoxOpensThroughItsCommand) {
    ASSERT_TRUE(startService());
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow());
    ASSERT_NE(ask(R"({"op":"command",)" + mainWindow() + R"(,"id":57664})").find("\"ok\":true"),
              std::string::npos);
    const std::string about = ask(R"({"op":"wait","title":"About Velotrace","ms":30000})");
    ASSERT_NE(about.find("\"ok\":true"), std::string::npos) << about;
    const std::string version =
        ask(R"({"op":"control","window":"About Velotrace","control":1162})");
    EXPECT_NE(version.find("Velotrace"), std::string::npos) << version;
    EXPECT_NE(ask(R"({"op":"click","window":"About Velotrace","control":1})").find("\"ok\":true"),
              std::string::npos);
    waitUntil(
        [&] { return ask(R"({"op":"windows"})").find("About Velotrace") == std::string::npos; },
        std::chrono::seconds(10));
    EXPECT_EQ(ask(R"({"op":"windows"})").find("About Velotrace"), std::string::npos);
    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(velotrace.wait(), 0);
}
