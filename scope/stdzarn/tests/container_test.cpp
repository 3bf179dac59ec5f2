// The graphics collection in a real container: zarnaxhost sites it, adds a signal file and
// takes a screenshot; every pixel column shows the min/max bar of its samples in the buffer's
// colour over the container's ambient background.
#include "scope/stdzarn/tests/fixture.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace stdzarn::test {
namespace {

using ContainerTest = StdZarnTest;

constexpr int kWidth = 200, kHeight = 100, kPerColumn = 100, kSamples = kWidth * kPerColumn;

int16_t codeAt(int i) {
    if (i >= 5000 && i < 6000)
        return 0; // flat columns: bars of one pixel
    return static_cast<int16_t>(700 * std::sin(i * 2e-3) + 150 * std::sin(i * 0.9));
}

// The row of a code: -1..1 V at resolution 1024, a positive code below the middle.
int rowOf(int code) {
    const double level = -code / 1024.0;
    double q = (1 - level) / 2 * kHeight;
    q = std::clamp(q, 0.0, double(kHeight));
    return static_cast<int>(q);
}

TEST_F(ContainerTest, ZarnaxhostShowsEachColumnsMinMaxBar) {
    ComPtr<IZarnBuffer> b = buffer();
    b->put_Finish(1e-3);
    b->put_Min(-1);
    b->put_Max(1);
    ASSERT_EQ(b->CreateEmpty(dtInt16, kSamples), S_OK);
    LONG_PTR data = 0;
    b->get_Data(&data);
    auto* codes = reinterpret_cast<int16_t*>(data);
    for (int i = 0; i < kSamples; ++i)
        codes[i] = codeAt(i);
    const std::string file = (zarn::test::testRoot() / "wave").string();
    ASSERT_EQ(b->SaveAs(Bstr(file).get()), S_OK);
    const std::string shot = (zarn::test::testRoot() / "shot.png").string();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto r = zarn::test::runProgram(zarn::test::binDir() / "zarnaxhost",
                                    {"StdZarn.ZarnGraphics", "--size",
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                     "--back-color", "0x00402010", "--call", "AddFromFile",
                                     file + ".sig", "--screenshot", shot});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    QImage image(QString::fromStdString(shot));
    ASSERT_EQ(image.width(), kWidth);
    ASSERT_EQ(image.height(), kHeight);
    const QRgb back = qRgb(0x10, 0x20, 0x40);
    const QRgb trace = qRgb(0xFF, 0xFF, 0x00); // the first colour of a new process's buffers
    for (int c = 0; c < kWidth; ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        const int first = c * kPerColumn, last = std::min(first + kPerColumn, kSamples - 1);
        const auto [lo, hi] = std::minmax_element(codes + first, codes + last + 1);
        const int y0 = rowOf(*lo);
        int y1 = rowOf(*hi);
        if (y1 == y0)
            ++y1;
        // The bar runs from the first point toward the second, which it leaves out.
        const int top = y0 < y1 ? y0 : y1 + 1, bottom = y0 < y1 ? y1 - 1 : y0;
        for (int y = 0; y < kHeight; ++y) {
            const bool in = y >= top && y <= bottom;
            ASSERT_EQ(image.pixel(c, y), in ? trace : back) << "row " << y;
        }
    }
}

} // namespace
} // namespace stdzarn::test
