// A full draw of a 1200 x 600 display control over a 16 Mi-sample buffer (background cached)
// beside the collection's own draw into a bitmap of the plot's size, in the same run.
#include "platform/com/client.h"
#include "platform/com/ole/control.h"
#include "platform/com/ole/ole.h"
#include "platform/ui/gdi/dc.h"
#include "scope/stdzarn/stdzarn.h"
#include "scope/zarnview/zarnview.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

using zarn::com::ComPtr;

namespace {

// Times two draws of the same data, the whole control and its graphics collection alone. Both
// benchmarks share one Fixture, which registers the two libraries in a temporary registry, creates
// the control, fills a buffer and adds it to the control's graphics. The fixture also draws once,
// so the plot rectangle it then reads can size the bitmap of the collection's draw.
constexpr int kWidth = 1200, kHeight = 600;
constexpr LONG kSamples = 16 * 1024 * 1024;

struct Fixture {
    ComPtr<IDispatch> control;
    ComPtr<IZarnGraphics> graphics;
    ComPtr<IZarnBuffer> buffer;
    RECTL plot{};

    Fixture() {
        std::string dir =
            (std::filesystem::temp_directory_path() / "zarnview-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so dir holds the real directory name
        // afterwards.
        if (!mkdtemp(dir.data()))
            std::abort();
        // Has to be set before the commands below, because the processes started by std::system
        // inherit the environment.
        setenv("ZARN_REGISTRY", dir.c_str(), 1);
        for (const char* lib : {STDZARN_LIB, ZARNVIEW_LIB}) {
            std::string command = std::string(ZARNCOM) + " register " + lib + " >/dev/null";
            if (std::system(command.c_str()) != 0)
                std::abort();
        }
        zarn::ole::ensureGuiApplication();
        OleInitialize(nullptr);
        CoCreateInstance(CLSID_ZarnView, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                         control.outVoid());
        zarn::com::DispatchDriver driver(control.get());
        zarn::com::Variant g;
        driver.getProperty("Graphics", g);
        g.pdispVal->QueryInterface(IID_IZarnGraphics, graphics.outVoid());
        // The background is kept: only the graphics are drawn anew.
        driver.call("SetPersistenceTime", {zarn::com::Variant::i4(-1)}, nullptr);
        CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IZarnBuffer,
                         buffer.outVoid());
        buffer->CreateEmpty(dtInt16, kSamples);
        buffer->put_Start(0);
        buffer->put_Finish(1e6);
        buffer->put_Min(-1);
        buffer->put_Max(1);
        LONG_PTR data = 0;
        buffer->get_Data(&data);
        auto* codes = reinterpret_cast<int16_t*>(data);
        // A sine of amplitude 900 with a period of about 6283 samples, plus a repeatable ripple
        // from -30 to 30, so codes stay within 930 of zero. The product needs 64 bits: the last
        // index times 7919 is about 1.3e11.
        for (LONG i = 0; i < kSamples; ++i)
            codes[i] = int16_t(900 * std::sin(i * 0.001) + (int64_t(i) * 7919 % 61) - 30);
        // The codes were written straight through the data pointer, so this call comes after the
        // loop and before the first draw.
        buffer->BufferChanged();
        ComPtr<IZarnGraphic> graphic;
        graphics->Add(buffer.get(), graphic.out());
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        // This first draw happens outside the timed loops, and the plot rectangle is read only
        // after it.
        drawControl(image);
        ComPtr<IViewObjectEx> view;
        graphic->QueryInterface(IID_IViewObjectEx, view.outVoid());
        view->GetRect(DVASPECT_CONTENT, &plot);
    }
    void drawControl(QImage& image) {
        CDC dc;
        dc.AttachImage(&image);
        ComPtr<IViewObject> view;
        control->QueryInterface(IID_IViewObject, view.outVoid());
        RECTL bounds{0, 0, kWidth, kHeight};
        view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetSafeHdc(), &bounds,
                   nullptr, nullptr, 0);
        dc.DeleteDC();
    }
    // The collection alone into a bitmap of the plot's size, as the control's working image.
    void drawCollection() {
        CDC screen, memory;
        // This image only gives the memory context something to be compatible with; the drawing
        // itself goes into the bitmap.
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        screen.AttachImage(&image);
        memory.CreateCompatibleDC(&screen);
        CBitmap bitmap;
        bitmap.CreateCompatibleBitmap(&screen, plot.right - plot.left, plot.bottom - plot.top);
        CBitmap* old = memory.SelectObject(&bitmap);
        ComPtr<IViewObject> view;
        graphics->QueryInterface(IID_IViewObject, view.outVoid());
        RECTL bounds{0, 0, plot.right - plot.left, plot.bottom - plot.top};
        view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, memory.GetSafeHdc(), &bounds,
                   nullptr, nullptr, 0);
        // The bitmap must be selected out again before it and its context are destroyed, as GDI
        // does not delete a bitmap that is still selected.
        memory.SelectObject(old);
        memory.DeleteDC();
        screen.DeleteDC();
    }
};

Fixture& fixture() {
    // Built on the first call and kept, so repeated runs of a benchmark function do not pay for
    // registration and filling again.
    static Fixture f;
    return f;
}

// The measured time includes creating the image, the contexts and the bitmap on each pass, not
// just the Draw call.
void BM_CollectionDraw(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        f.drawCollection();
}
BENCHMARK(BM_CollectionDraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ControlOnDraw(benchmark::State& state) {
    Fixture& f = fixture();
    // Created once outside the loop, so unlike in the collection benchmark the image allocation is
    // not measured.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state)
        f.drawControl(image);
}
BENCHMARK(BM_ControlOnDraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
