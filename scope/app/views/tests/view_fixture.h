#pragma once
// What the view cases share: a document of the case's own that lends its drawing mutex and
// channels, a view window made offscreen, and paints into an image as a window would get.

#include "platform/system/clock.h"
#include "platform/ui/core/docview.h"
#include "platform/ui/core/messages.h"
#include "platform/ui/gdi/dc.h"
#include "scope/app/views/view_links.h"

#include <QImage>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vtviews::test {

class TestDocument : public CDocument, public VTViewDocument {
public:
    TestDocument() { m_bAutoDelete = false; }
    zarn::sync::Mutex* DrawingMutex() override { return &mutex; }
    uint32_t StateWord() const override { return state; }
    std::vector<VTChannel*> ChannelList() const override { return channels; }
    void SetCurrentChannel(VTChannel* c) override { current = c; }
    std::vector<double> TriggerLevelsOf(const VTChannel* c) const override {
        return c == triggerSource ? triggerLevels : std::vector<double>{};
    }
    bool RecordsTimeStamps() const override { return timeStamps; }
    zarn::sync::Mutex mutex;
    uint32_t state = 1;
    bool timeStamps = false;
    std::vector<VTChannel*> channels;
    VTChannel* current = nullptr;
    const VTChannel* triggerSource = nullptr;
    std::vector<double> triggerLevels;
};

// COLORREF of a pixel of a 32-bit image.
inline COLORREF pixel(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

// Makes `view` a top-level window of the document, `width` x `height` client pixels, and
// gives its plot exactly that size (the scroll bars aside).
template <class View> View* openView(View* view, TestDocument& doc, int width, int height) {
    doc.AddView(view);
    EXPECT_TRUE(view->CreateEx(0, "AfxView", "view", WS_OVERLAPPED | WS_VISIBLE,
                               RECT{0, 0, width + 40, height + 40}, nullptr, 0));
    view->ResizePlot(height, width, nullptr);
    return view;
}

// A paint of the view into an image of its plot size.
template <class View> QImage paint(View& view) {
    QImage image(view.GetPlotWidth(), view.GetPlotHeight(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    CDC dc;
    EXPECT_TRUE(dc.AttachImage(&image));
    view.OnDraw(&dc);
    return image;
}

// Ticks for the cases: a clock that only moves when told.
class ManualTick {
public:
    ManualTick() {
        zarn::sys::Tick::inject([this] { return now; });
    }
    ~ManualTick() { zarn::sys::Tick::inject({}); }
    uint64_t now = 1000;
};

} // namespace vtviews::test
