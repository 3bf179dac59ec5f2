#pragma once
// The display cases: real file channels (signal files written by a real waveform object,
// loaded through the channel's own stage) in a document of the case's own, shown by a
// display window made offscreen.

#include "scope/app/model/channel.h"
#include "scope/app/model/tests/model_fixture.h"
#include "scope/app/model/trace.h"
#include "scope/app/views/tests/view_fixture.h"
#include "scope/app/views/vt_display.h"

#include <QApplication>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace vtviews::test {

class DisplayTest : public vtmodel::test::ModelTest {
protected:
    void TearDown() override {
        if (display_ != nullptr)
            display_->DestroyWindow();
        display_ = nullptr;
        doc_.channels.clear();
        channels_.clear();
        VTResetViewLinks();
        ModelTest::TearDown();
    }
    // A channel of `records` records of `size` samples 1 us apart, the first `pre` before the
    // trigger, codes(r, i) over +-1000 for +-1 V.
    // Its name is "Channel <number>" and its colour the default of the number.
    VTChannel& addChannel(int number, LONG records, LONGLONG size, LONGLONG pre,
                          const std::function<int32_t(LONG, LONGLONG)>& codes) {
        const std::string path =
            writeSignal("ch" + std::to_string(number) + ".sig", records, size, pre, codes);
        channels_.push_back(std::make_unique<VTChannel>(nullptr, path, nullptr));
        VTChannel& c = *channels_.back();
        c.SetNumber(number);
        doc_.channels.push_back(&c);
        return c;
    }
    // The display over the document's channels, `width` x `height` plot pixels, after its
    // initial update (time base applied, traces arranged, trigger centred).
    VTDisplay& open(int width = 500, int height = 400) {
        display_ = openView(new VTDisplay, doc_, width, height);
        display_->OnInitialUpdate();
        return *display_;
    }
    void pump() { QApplication::processEvents(); }

    TestDocument doc_;
    std::vector<std::unique_ptr<VTChannel>> channels_;
    VTDisplay* display_ = nullptr;
};

} // namespace vtviews::test
