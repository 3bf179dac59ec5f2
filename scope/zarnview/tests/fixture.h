/*
 * Lets a test drive the control with plain C++ calls: get, put and call all go through invoke,
 * which builds the IDispatch arguments. SetUp registers both libraries and starts OLE before a
 * test creates its first object. A test then takes a bare control from makeControl, or calls
 * siteControl, which keeps the site in site_ and records its events in events_ and cursorEvents_.
 * controlWindow and shot give nothing without that site. makeBuffer and writeSignal supply the
 * sample data.
 */
#pragma once
// Registers the waveform server and the display control into the case's own registry with
// the zarncom tool, and sites the control offscreen in a control site, as a container does.

#include "platform/com/client.h"
#include "platform/com/ole/control_site.h"
#include "platform/com/ole/ole.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/wnd.h"
#include "scope/stdzarn/stdzarn.h"
#include "scope/zarnview/zarnview.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>
#include <memory>

namespace zarnview::test {

using zarn::com::Bstr;
using zarn::com::ComPtr;
using zarn::com::Variant;

inline std::filesystem::path viewPath() {
    return zarn::test::libDir() / "libZarnView.so";
}
inline std::filesystem::path stdZarnPath() {
    return zarn::test::libDir() / "libStdZarn.so";
}

// Invoke with arguments in their natural order.
inline HRESULT invoke(IDispatch* d, DISPID id, WORD flags, std::vector<Variant> args,
                      VARIANT* result = nullptr) {
    // DISPPARAMS holds the arguments last first, so {0, 1, graphic} is passed as {graphic, 1, 0}.
    // The by-value args keeps the values alive until Invoke returns.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // Automation expects the new value of a property put as one named argument with this id; the
    // other calls pass no named arguments.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                 static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    return d->Invoke(id, GUID_NULL, 0, flags, &p, result, nullptr, nullptr);
}

// A buffer of `size` 16-bit samples over start..finish (values -1..1 as codes of +-1024, the
// buffer's default resolution).
template <typename F>
ComPtr<IZarnBuffer> makeBuffer(int size, double start, double finish, F sample,
                               OLE_COLOR colour = 0x0000FF00) {
    ComPtr<IZarnBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IZarnBuffer,
                               b.outVoid()),
              S_OK);
    // EXPECT_EQ does not end the function, so a failed creation must return here before the null
    // pointer is used.
    if (!b)
        return b;
    EXPECT_EQ(b->CreateEmpty(dtInt16, size), S_OK);
    b->put_Start(start);
    b->put_Finish(finish);
    b->put_Min(-1);
    b->put_Max(1);
    b->put_Color(colour);
    LONG_PTR data = 0;
    b->get_Data(&data);
    auto* codes = reinterpret_cast<int16_t*>(data);
    // A sample of 0.5 becomes code 512 and -1 becomes -1024; the cast drops fractions toward zero.
    // If get_Data leaves the pointer null, nothing is written.
    for (int i = 0; i < size && codes; ++i)
        codes[i] = int16_t(sample(i) * 1024);
    return b;
}

// Writes such a buffer as a signal file.
template <typename F>
std::string writeSignal(const std::string& name, int size, double start, double finish, F sample) {
    const std::string path = (zarn::test::testRoot() / name).string();
    ComPtr<IZarnBuffer> b = makeBuffer(size, start, finish, sample);
    // A failed save marks the test as failed, but the path is still returned.
    EXPECT_TRUE(b && SUCCEEDED(b->SaveAs(Bstr(path).get()))) << path;
    return path;
}

class ZarnViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        // The waveform server and the control are registered by a separate program, so its exit
        // code is the check, and its output is shown on failure.
        for (const auto& lib : {stdZarnPath(), viewPath()}) {
            auto r = zarn::test::runProgram(zarn::test::binDir() / "zarncom",
                                            {"register", lib.string()});
            ASSERT_EQ(r.exitCode, 0) << r.output;
        }
        // Qt needs its application object before the first widget, and siteControl creates
        // widgets.
        zarn::ole::ensureGuiApplication();
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    }
    void TearDown() override {
        // The site lets go of the control and is destroyed before OLE shuts down; the other way
        // round, COM objects would outlive it.
        if (site_)
            site_->release();
        site_.reset();
        OleUninitialize();
    }

    // The control without a site or window, as a script drives it.
    ComPtr<IDispatch> makeControl() {
        ComPtr<IDispatch> d;
        EXPECT_EQ(CoCreateInstance(CLSID_ZarnView, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   d.outVoid()),
                  S_OK);
        return d;
    }

    // The control sited and activated in a shown widget of `w` x `h`.
    IDispatch* siteControl(int w, int h) {
        site_ = std::make_unique<zarn::ole::ControlSite>();
        site_->resize(w, h);
        // Set before create, so events fired during creation are recorded too. For
        // CursorPositionChanged the first argument, the cursor's index, is also kept on its own.
        site_->setEventHandler([this](const std::string& name, const std::vector<Variant>& args) {
            events_.push_back(name);
            if (name == "CursorPositionChanged" && !args.empty())
                cursorEvents_.push_back(args[0].lVal);
        });
        EXPECT_EQ(site_->create(kZarnViewProgId), S_OK);
        EXPECT_EQ(site_->initNew(), S_OK);
        site_->show();
        EXPECT_EQ(site_->activate(), S_OK);
        settle();
        return site_->dispatch();
    }
    void settle() {
        // Handling one event can post another, so a single pass may leave work behind; the fixed
        // count also ends the loop if events keep coming.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // The control's own window.
    CWnd* controlWindow() {
        ComPtr<IOleInPlaceObject> inPlace;
        if (!site_ ||
            FAILED(site_->control()->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid())))
            return nullptr;
        HWND h = nullptr;
        inPlace->GetWindow(&h);
        return CWnd::FromHandle(h);
    }
    // What the control shows now, drawn through its window.
    QImage shot() {
        // Waits for pending events first, so the picture includes changes just made. RGB32 gives
        // pixels with an alpha of 0xFF, which the tests compare as whole values. Without a window
        // the image is null.
        settle();
        CWnd* w = controlWindow();
        return w ? w->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    }

    Variant get(IDispatch* d, DISPID id) {
        Variant v;
        EXPECT_EQ(invoke(d, id, DISPATCH_PROPERTYGET, {}, &v), S_OK) << id;
        return v;
    }
    // Returns the HRESULT unchecked, unlike get, because tests also put values that must be
    // refused.
    HRESULT put(IDispatch* d, DISPID id, Variant v) {
        return invoke(d, id, DISPATCH_PROPERTYPUT, {std::move(v)});
    }
    HRESULT call(IDispatch* d, DISPID id, std::vector<Variant> args, Variant* result = nullptr) {
        return invoke(d, id, DISPATCH_METHOD, std::move(args), result);
    }
    // Null when the property holds no object or the object lacks the interface, so callers assert
    // on it before use.
    ComPtr<IZarnGraphics> graphicsOf(IDispatch* d) {
        Variant v = get(d, kGraphics);
        ComPtr<IZarnGraphics> g;
        if (v.vt == VT_DISPATCH && v.pdispVal)
            v.pdispVal->QueryInterface(IID_IZarnGraphics, g.outVoid());
        return g;
    }

    std::unique_ptr<zarn::ole::ControlSite> site_;
    std::vector<std::string> events_;
    std::vector<int> cursorEvents_;
};

} // namespace zarnview::test
