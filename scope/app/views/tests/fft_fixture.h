#pragma once
// The FFT view cases: the waveform server, the FFT computation component and the display
// control registered into the case's own registry with the zarncom tool, a channel played
// from a signal file of a known sine, and FFT views over it made offscreen.

#include "platform/com/ole/ole.h"
#include "platform/testsupport/test_environment.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/tests/chain_fixture.h"
#include "scope/app/model/tests/model_fixture.h"
#include "scope/app/views/fft_trace.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/fft_view_links.h"
#include "scope/app/views/tests/view_fixture.h"

#include <QApplication>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace vtviews::test {

using zarn::com::ComPtr;

// Counts the update semaphore the way the system does: one per visible live trace.
class CountingSystem : public VTSystemLink {
public:
    void UpdateAllViews(int32_t, VTObject*) override {}
    void CountVisibleTrace(bool visible) override { count += visible ? 1 : -1; }
    bool IsDisplayNumberUsed(int32_t) const override { return false; }
    int count = 0;
};

// Records what the FFT frame's status bar is told.
class RecordingStatusBar : public VTFftStatusBarLink {
public:
    struct Readout {
        int index;
        uint32_t colour;
        double position;
        double value;
    };
    void UpdateSpanAndCenter(VTAxView*) override { ++spanUpdates; }
    void SetCursorReadout(VTAxView*, int index, uint32_t colour, double position,
                          double value) override {
        readouts.push_back({index, colour, position, value});
    }
    int spanUpdates = 0;
    std::vector<Readout> readouts;
};

class FftViewTest : public vtmodel::test::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(FFT_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        std::vector<std::filesystem::path> libs;
        if (registerView_)
            libs.push_back(zarn::test::libDir() / "libZarnView.so");
        for (const auto& lib : libs) {
            auto r = zarn::test::runProgram(zarn::test::binDir() / "zarncom",
                                            {"register", lib.string()});
            ASSERT_EQ(r.exitCode, 0) << r.output;
        }
        zarn::ole::ensureGuiApplication();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        VTGetFftViewLinks().statusBar = &status_;
    }
    void TearDown() override {
        for (VTAxView* v : views_)
            if (v->m_hWnd != nullptr)
                v->DestroyWindow();
        views_.clear();
        doc_.channels.clear();
        channels_.clear();
        VTResetFftViewLinks();
        OleUninitialize();
        ModelTest::TearDown();
    }

    // A channel of `size` samples `period` s apart: amplitude x sin(2 pi f t), 1 V = 1000.
    VTChannel& addSine(int number, int64_t size, double period, double frequency,
                       double amplitude) {
        const std::string path =
            writeSpaced("sine" + std::to_string(number) + ".sig", size, period, [&](int64_t i) {
                return int32_t(
                    std::lround(1000 * amplitude *
                                std::sin(2 * std::numbers::pi * frequency * double(i) * period)));
            });
        channels_.push_back(std::make_unique<VTChannel>(nullptr, path, nullptr));
        VTChannel& c = *channels_.back();
        c.SetNumber(number);
        c.SetSystem(&system_);
        doc_.channels.push_back(&c);
        return c;
    }

    // A signal file of `size` 16-bit codes, sample i at i x period seconds, +-1 V over +-1000.
    std::string writeSpaced(const std::string& name, int64_t size, double period,
                            const std::function<int32_t(int64_t)>& codes) {
        ComPtr<IZarnBuffer> b;
        EXPECT_EQ(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IZarnBuffer), b.outVoid()),
                  S_OK);
        EXPECT_EQ(b->CreateEmpty(dtInt16, static_cast<LONG>(size)), S_OK);
        LONG_PTR base = 0;
        b->get_BaseData(&base);
        auto* samples = reinterpret_cast<int16_t*>(base);
        for (int64_t i = 0; i < size; ++i)
            samples[i] = static_cast<int16_t>(codes(i));
        b->put_Start(0);
        b->put_Finish(double(size) * period);
        b->put_Resolution(1000);
        b->put_Min(-1);
        b->put_Max(1);
        const std::string path = (dir_ / name).string();
        EXPECT_EQ(b->SaveAs(zarn::com::Bstr(path).get()), S_OK);
        return path;
    }

    // An FFT view of the document, `width` x `height`, after its initial update.
    VTAxView& open(int width = 400, int height = 300) {
        auto* v = new VTAxView;
        doc_.AddView(v);
        EXPECT_TRUE(v->CreateEx(0, "AfxView", "fft", WS_OVERLAPPED | WS_VISIBLE,
                                RECT{0, 0, width, height}, nullptr, 0));
        v->OnInitialUpdate();
        views_.push_back(v);
        pump();
        return *v;
    }
    void pump() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // Asks the trace's stage for the spectrum of the source's only record and waits until it
    // is published.
    bool publish(CAxTrace& trace) {
        return vtchain::test::requestPublished(*trace.GetFftBuffer(), 0);
    }
    ComPtr<IZarnGraphics> graphicsOf(VTAxView& v) {
        CAxDispatch d(v.Control());
        return d.Valid() ? ComPtr<IZarnGraphics>::attach(d.Graphics()) : ComPtr<IZarnGraphics>();
    }
    bool prompted(const std::string& fragment) const {
        for (const std::string& line : prompts_->log)
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }

    bool registerView_ = true;
    TestDocument doc_;
    CountingSystem system_;
    RecordingStatusBar status_;
    std::vector<std::unique_ptr<VTChannel>> channels_;
    std::vector<VTAxView*> views_;
};

} // namespace vtviews::test
