// A polyline of 1 Mi points through the drawing layer, beside QPainter::drawPolyline with a
// cosmetic aliased pen on the same image.
#include "platform/ui/gdi/dc.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

constexpr int kSize = 1024;
constexpr int kPoints = 1 << 20;

// Built on the first call and then shared, so both benchmarks draw the same points. The fixed seed
// repeats the walk from run to run, and the clamp keeps it within 0 to 1023.
const std::vector<POINT>& walk() {
    static const std::vector<POINT> points = [] {
        std::vector<POINT> p(kPoints);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> step(-4, 4);
        int x = kSize / 2, y = kSize / 2;
        for (POINT& pt : p) {
            x = std::clamp(x + step(random), 0, kSize - 1);
            y = std::clamp(y + step(random), 0, kSize - 1);
            pt = {x, y};
        }
        return p;
    }();
    return points;
}

void GdiPolyline(benchmark::State& state) {
    QImage image(kSize, kSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    CDC dc;
    // The context draws into this image, which is declared first and so outlives it.
    dc.AttachImage(&image);
    const auto& points = walk();
    for (auto _ : state) {
        dc.Polyline(points.data(), int(points.size()));
        // Makes the compiler treat the written pixels as used, so the drawing cannot be optimised
        // away.
        benchmark::ClobberMemory();
    }
    // Items are points, so the reported rate is points per second.
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void QPainterPolyline(benchmark::State& state) {
    QImage image(kSize, kSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Converted before the loop, so the copying is not timed.
    std::vector<QPoint> points;
    for (const POINT& p : walk())
        points.emplace_back(p.x, p.y);
    for (auto _ : state) {
        // Created in each iteration, so its setup and end() count towards the time.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::black, 0));
        painter.drawPolyline(points.data(), int(points.size()));
        painter.end();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

BENCHMARK(GdiPolyline)->Unit(benchmark::kMillisecond);
BENCHMARK(QPainterPolyline)->Unit(benchmark::kMillisecond);

} // namespace
