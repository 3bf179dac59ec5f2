// Drawing scripts against golden pictures, pixel for pixel.
#include "platform/testsupport/test_environment.h"
#include "platform/ui/gdi/draw_script.h"

#include <QImage>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Checks the drawing script runner from both sides: good scripts must reproduce stored pictures
// exactly, and bad ones must fail with a message naming the line. For a picture, the script text
// is read from the data directory, run on a white image through a CDC, and compared with the PNG
// of the same base name. When pixels differ, the drawn image is saved under the test root for
// viewing.
std::filesystem::path dataDir() {
    return zarn::test::sourceDir() / "platform/ui/gdi/tests/data";
}

// Reads in binary mode, so line ends reach the script runner unchanged. A file that cannot be
// opened gives an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Uses EXPECT because gtest's ASSERT macros return without a value, which a function returning
// QImage cannot do. After a script error the caller still gets the image as far as it was drawn.
QImage draw(const std::string& script, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    CDC dc;
    EXPECT_TRUE(dc.AttachImage(&image));
    std::string error;
    EXPECT_TRUE(zarn::gdi::runDrawScript(dc, script, error)) << error;
    return image;
}

// The name is the base of both the .txt and the .png file. The size must equal the golden
// picture's, which is asserted before pixels are compared.
struct GoldenCase {
    const char* name;
    int width;
    int height;
};

TEST(GdiGolden, ScriptsDrawTheirGoldenPictures) {
    const GoldenCase cases[] = {{"pens", 64, 48},  {"figures", 72, 68}, {"rop", 64, 48},
                                {"blit", 80, 64},  {"clip", 64, 48},    {"mapping", 112, 48},
                                {"text", 120, 104}};
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path base = dataDir() / c.name;
        const QImage golden = QImage(QString::fromStdString(base.string() + ".png"))
                                  .convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(golden.isNull());
        const QImage actual = draw(readFile(base.string() + ".txt"), c.width, c.height);
        ASSERT_EQ(actual.size(), golden.size());
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x) {
                // The counter rises only on a difference, and its old value is 0 just once, so the
                // first point in row order is kept.
                if (actual.pixel(x, y) != golden.pixel(x, y) && differing++ == 0)
                    first = QPoint(x, y);
            }
        }
        if (differing) {
            const auto out = zarn::test::testRoot() / (std::string(c.name) + ".actual.png");
            actual.save(QString::fromStdString(out.string()));
            ADD_FAILURE() << differing << " pixels differ, first at (" << first.x() << ","
                          << first.y() << "); actual picture in " << out;
        }
    }
}

TEST(GdiGolden, BadScriptLinesAreReportedWithTheirNumber) {
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"MoveTo 1 1\nFrobnicate 2\n", "line 2: unknown call"},
        {"LineTo 1\n", "line 1: wrong arguments"},
        {"LineTo 1 2 3\n", "line 1: too many arguments"},
        {"Polyline 1 2 3\n", "line 1: wrong arguments"},
        {"CreatePen PS_BOGUS 1 0\n", "line 1: wrong arguments"},
        {"CreateHatchBrush 99 0\n", "line 1: the call failed"},
    };
    for (const auto& c : cases) {
        QImage image(8, 8, QImage::Format_RGB32);
        CDC dc;
        dc.AttachImage(&image);
        std::string error;
        EXPECT_FALSE(zarn::gdi::runDrawScript(dc, c.script, error)) << c.script;
        // Searching backwards from position 0 can match only at the start, so the message may go
        // on after the expected text.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    }
}

} // namespace
