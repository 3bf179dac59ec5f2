// The whole picture painted offscreen: grid rows, segment lines and their limit, the frames
// the X labels name, the Y label texts, the trigger level line, the inverted selection band,
// and a repaint without changes that reads nothing and shows the same pixels.
#include "util/plenvarui/radix_format.h"
#include "util/plenvarui/system_metrics.h"
#include "util/plenvarui/tests/control_fixture.h"

#include <clocale>

namespace plenvarui::test {
namespace {

constexpr COLORREF kFore = 0x404040;

// Notes every frame the X labels are asked for and answers no text for the rest.
class RecordingProvider final : public zarn::com::ObjectBase<IScopePlenvarCustomLabelProvider> {
public:
    HRESULT GetXAxisLabel(uint64_t x, BSTR* out) override {
        xs.push_back(x);
        *out = Bstr("x" + std::to_string(x)).detach();
        return S_OK;
    }
    HRESULT GetYAxisLabel(double, BSTR* out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetXSelLabel(uint64_t, BSTR* out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetXSelSpanLabel(uint64_t a, uint64_t b, BSTR* out) override {
        spans.emplace_back(a, b);
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetSampleTipLabel(uint32_t, uint64_t, VARIANT, BSTR* out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    std::vector<uint64_t> xs;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
};

// A client site whose ambient UserMode is the given value, as a form designer's is FALSE.
class UserModeSite final : public zarn::com::ObjectBase<IOleClientSite, IDispatch> {
public:
    HRESULT SaveObject() override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT GetContainer(IOleContainer**) override { return E_NOINTERFACE; }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        if (id != DISPID_AMBIENT_USERMODE || !result)
            return DISP_E_MEMBERNOTFOUND;
        VariantInit(result);
        result->vt = VT_BOOL;
        result->boolVal = userMode ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    bool userMode = true;
};

class PaintTest : public DirectControlTest {
protected:
    int countInRow(const QImage& img, int y, COLORREF colour) {
        int n = 0;
        for (int x = 0; x < img.width(); ++x)
            n += at(img, x, y) == colour;
        return n;
    }
    int countInColumn(const QImage& img, int x, COLORREF colour) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            n += at(img, x, y) == colour;
        return n;
    }
};

TEST_F(PaintTest, EmptyBoundsDrawNothing) {
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    CDC dc;
    dc.AttachImage(&image);
    EXPECT_EQ(c->OnDraw(dc, RECT{0, 0, 0, 10}), S_OK);
    EXPECT_EQ(image.pixel(5, 5), QColor(Qt::magenta).rgb());
}

TEST_F(PaintTest, GridRowsFallOnQuartersOfThePlot) {
    bare();
    c->put_GridRows(4);
    c->put_GridLineStyle(LineSolid);
    QImage img = draw(100, 200);
    for (int y = 1; y < 199; ++y) {
        const bool line = y == 50 || y == 100 || y == 150;
        EXPECT_EQ(countInRow(img, y, kFore) > 50, line) << y;
    }
    c->put_GridRows(1);
    c->put_GridColumns(1);
    img = draw(100, 200);
    EXPECT_EQ(countInRow(img, 50, kFore), 2); // only the frame's two sides
}

TEST_F(PaintTest, SegmentLinesOnTheBoundariesWithinAtMost64Segments) {
    ASSERT_EQ(
        ctrl_->AddChannelSource(makeSource(std::vector<int16_t>(10000, -100), 1).get(), nullptr),
        S_OK);
    bare();
    c->put_SegmentLineStyle(LineSolid);
    c->put_SegmentLineColor(0x0000FF);
    c->put_SegmentSize(1000);
    c->put_PageWidth(3000);
    ASSERT_EQ(c->put_StartSample(1000), S_OK);
    QImage img = draw(300, 50);
    std::vector<int> columns;
    for (int x = 0; x < 300; ++x)
        if (countInColumn(img, x, 0x0000FF) > 40)
            columns.push_back(x);
    EXPECT_EQ(columns, (std::vector<int>{int(1000 * c->xScale()), int(2000 * c->xScale())}));

    ctrl_->put_StartSample(0);
    c->put_SegmentSize(100);
    c->put_PageWidth(6500);
    img = draw(300, 50);
    EXPECT_EQ(countInColumn(img, int(100 * c->xScale()), 0x0000FF), 0);
    c->put_PageWidth(6499);
    img = draw(300, 50);
    EXPECT_GT(countInColumn(img, int(100 * c->xScale()), 0x0000FF), 40);
}

TEST_F(PaintTest, XLabelsNameTheFirstMiddleAndLastFrame) {
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(std::vector<int16_t>(20000, 0), 1).get(), nullptr),
              S_OK);
    ComPtr<RecordingProvider> provider = makeSink<RecordingProvider>();
    ctrl_->SetCustomLabelProvider(provider.get());
    ctrl_->put_PageWidth(8192);
    ASSERT_EQ(ctrl_->put_StartSample(1000), S_OK);
    draw(400, 200);
    EXPECT_EQ(provider->xs, (std::vector<uint64_t>{1000, 5096, 9191}));
}

TEST_F(PaintTest, YLabelsAreTheRangeAndItsMiddle) {
    std::setlocale(LC_NUMERIC, "C");
    ctrl_->put_MinSampleValue(-16);
    ctrl_->put_MaxSampleValue(271);
    // Left of the plot, right-aligned: the band is as wide as the widest of the three texts.
    QImage img = draw(300, 200);
    QImage probe(10, 10, QImage::Format_RGB32);
    CDC dc;
    dc.AttachImage(&probe);
    RECT ext{};
    c->MeasureLabelMargins(&dc, ext);
    EXPECT_EQ(FormatRadixValue((271 + -16) / 2, 10), "127");
    EXPECT_EQ(c->plotRect().left, ext.left + 4);
    // Text was drawn in the band, in the foreground colour (black) over the background.
    int dark = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < c->plotRect().left - 2; ++x)
            dark += at(img, x, y) == 0;
    EXPECT_GT(dark, 10);
}

TEST_F(PaintTest, TriggerLevelOneIsTheTopRowAndAboveOneDrawsNothing) {
    bare();
    c->put_TriggerMarkStyle1(TrigMarkLine);
    c->put_TrigMarkLineColor1(0x00FFFF);
    c->put_TrigMarkLevel1(1.0f);
    QImage img = draw(100, 80);
    EXPECT_GT(countInRow(img, 0, 0x00FFFF), 10);
    EXPECT_EQ(countInRow(img, 1, 0x00FFFF), 0);
    EXPECT_EQ(c->put_TrigMarkLevel1(1.01f), E_INVALIDARG);
    c->put_TrigMarkLevel1(0.5f);
    img = draw(100, 80);
    EXPECT_GT(countInRow(img, 80 - 40, 0x00FFFF), 10);
}

TEST_F(PaintTest, ABandBeginningLeftOfThePageStartsOnePixelIn) {
    ASSERT_EQ(
        ctrl_->AddChannelSource(makeSource(std::vector<int16_t>(1000, -50), 1).get(), nullptr),
        S_OK);
    bare();
    c->put_PageWidth(101);
    ASSERT_EQ(c->put_StartSample(100), S_OK);
    ctrl_->SetSelection(10, 150);
    QImage img = draw(101, 50);
    // Inside the band the black plot turns white; the frame column stays.
    EXPECT_EQ(at(img, 1, 25), 0xFFFFFFu);
    EXPECT_NE(at(img, 0, 25), 0xFFFFFFu);
    const int end = int(50 * c->xScale());
    EXPECT_EQ(at(img, end - 1, 25), 0xFFFFFFu);
    EXPECT_NE(at(img, end + 3, 25), 0xFFFFFFu);
}

TEST_F(PaintTest, SelectionLabelsNameBothEndsAndTheSpan) {
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(std::vector<int16_t>(5000, 0), 1).get(), nullptr),
              S_OK);
    ComPtr<RecordingProvider> provider = makeSink<RecordingProvider>();
    ctrl_->SetCustomLabelProvider(provider.get());
    ctrl_->put_PageWidth(4000);
    ctrl_->SetSelection(1000, 1999);
    draw(800, 200);
    EXPECT_EQ(provider->spans, (std::vector<std::pair<uint64_t, uint64_t>>{{1000, 1999}}));
}

TEST_F(PaintTest, AnUnchangedRepaintReadsNothingAndShowsTheSamePixels) {
    MemorySource<int16_t>* raw = nullptr;
    ASSERT_EQ(ctrl_->AddChannelSource(makeSource(std::vector<int16_t>(3000, 100), 1, &raw).get(),
                                      nullptr),
              S_OK);
    ctrl_->SetSelection(100, 900);
    QImage first = draw(400, 200);
    const size_t reads = raw->reads.size();
    ASSERT_GT(reads, 0u);
    QImage second = draw(400, 200);
    EXPECT_EQ(raw->reads.size(), reads);
    EXPECT_EQ(first, second);
    // While the host holds updates back, a change shows the last picture.
    ctrl_->put_Redraw(VARIANT_FALSE);
    ctrl_->put_ScopeBackColor(0x0000FF);
    EXPECT_EQ(draw(400, 200), first);
    EXPECT_EQ(raw->reads.size(), reads);
    ctrl_->put_Redraw(VARIANT_TRUE);
    EXPECT_NE(draw(400, 200), first);
}

TEST_F(PaintTest, BorderStylesDrawInsideTheBoundsWhichStayTheKey) {
    c->put_BorderStyle(1);
    c->put_BorderColor(0x0000FF);
    QImage img = draw(120, 80);
    EXPECT_EQ(at(img, 0, 0), 0x0000FFu);
    EXPECT_EQ(at(img, 119, 79), 0x0000FFu);
    EXPECT_EQ(c->scopeRect().right, 120);
    img = draw(120, 80);
    EXPECT_EQ(at(img, 119, 79), 0x0000FFu);
    c->put_BorderStyle(2);
    img = draw(120, 80);
    EXPECT_NE(at(img, 0, 0), 0x0000FFu);
}

// The built-in image is 24 pixels wide: the plot moves right to make room for it, and the image
// is blended at half strength into the margin at the level row.
TEST_F(PaintTest, ATriggerImageTakesTheLeftMarginAtItsLevel) {
    bare();
    c->put_MarginLeft(4);
    c->put_BackColor(0x000000);
    c->put_TriggerMarkStyle1(TrigMarkImage);
    c->put_TrigMarkLevel1(0.5f);
    QImage img = draw(200, 100);
    EXPECT_EQ(c->plotRect().left, 24 + 2 + 4);
    // The arrow's yellow body over black at alpha 0.5.
    EXPECT_EQ(at(img, 10, 50), RGB(127, 127, 0));
    EXPECT_EQ(at(img, 10, 50 - 7 - 3), 0u);
    c->put_TrigMarkImageAlpha1(1.0);
    img = draw(200, 100);
    EXPECT_EQ(at(img, 10, 50), RGB(255, 255, 0));
}

TEST_F(PaintTest, ADesignerSeesAPlaceholderWhereTheScrollBarWillBe) {
    bare();
    ASSERT_EQ(c->put_HScrollBar(ScrollbarYes), S_OK);
    auto site = makeSink<UserModeSite>();
    ComPtr<IOleObject> object = ctrl_.query<IOleObject>();
    ASSERT_TRUE(object);
    ASSERT_EQ(object->SetClientSite(site.get()), S_OK);
    // The band is the bottom 17 rows; between the two arrow boxes, each 2 x 17 pixels wide,
    // lies the bar's own colour inside its outline.
    const int w = 300;
    for (bool userMode : {false, true}) {
        site->userMode = userMode;
        const int h = userMode ? 81 : 80; // a new size lays the picture out afresh
        QImage img = draw(w, h);
        EXPECT_EQ(at(img, 2 * kScrollArrowWidth + 3, h - 2) == kScrollBarColour, !userMode)
            << userMode;
        EXPECT_EQ(at(img, w - 2 * kScrollArrowWidth - 3, h - 2) == kScrollBarColour, !userMode)
            << userMode;
    }
    object->SetClientSite(nullptr);
}

} // namespace
} // namespace plenvarui::test
