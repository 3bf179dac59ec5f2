/*
 * Gives each test case a fresh scope control and paints it into an in-memory image whose pixels
 * can be read back. The smart pointer owns the reference that creation returns, while the plain
 * pointer beside it borrows the same object to reach members outside the interface. Calling bare()
 * before draw() makes image coordinates equal plot coordinates.
 */
#pragma once
// The control made directly from its own code, drawn into images of a chosen size.

#include "platform/com/ole/ole.h"
#include "util/plenvarui/scope_ctrl.h"
#include "util/plenvarui/tests/scope_fixture.h"

#include <QImage>

namespace plenvarui::test {

class DirectControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        registerServer();
        zarn::ole::ensureGuiApplication();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        IScopePlenvar* raw = nullptr;
        ASSERT_EQ(CScopeCtrl::create<CScopeCtrl>(nullptr, IID_IScopePlenvar,
                                                 reinterpret_cast<void**>(&raw)),
                  S_OK);
        ctrl_ = ComPtr<IScopePlenvar>::attach(raw);
        c = static_cast<CScopeCtrl*>(raw);
    }
    void TearDown() override {
        c = nullptr;
        // The last reference held here has to go while OLE is still initialised, so this comes
        // before OleUninitialize.
        ctrl_ = {};
        OleUninitialize();
    }

    // No labels, margins or grid: the plot area is the whole image.
    void bare() {
        c->put_AutoXLabels(VARIANT_FALSE);
        c->put_AutoYLabels(VARIANT_FALSE);
        for (auto put : {&CScopeCtrl::put_MarginLeft, &CScopeCtrl::put_MarginTop,
                         &CScopeCtrl::put_MarginRight, &CScopeCtrl::put_MarginBottom})
            (c->*put)(0);
        c->put_GridRows(0);
        c->put_GridColumns(0);
        c->put_ScopeBackColor(0x000000);
        c->put_ScopeForeColor(0x404040);
        c->put_HScrollBar(ScrollbarNo);
    }
    QImage draw(int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        // Magenta makes pixels that the control leaves unpainted stand out.
        image.fill(Qt::magenta);
        CDC dc;
        dc.AttachImage(&image);
        EXPECT_EQ(c->OnDraw(dc, RECT{0, 0, w, h}), S_OK);
        dc.DeleteDC();
        return image;
    }
    static COLORREF at(const QImage& img, int x, int y) {
        const QRgb p = img.pixel(x, y);
        // COLORREF keeps red in the low byte, the reverse of QRgb: pure red becomes 0x0000FF.
        return COLORREF(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16));
    }

    ComPtr<IScopePlenvar> ctrl_;
    CScopeCtrl* c = nullptr;
};

} // namespace plenvarui::test
