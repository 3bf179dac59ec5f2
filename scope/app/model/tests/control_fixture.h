#pragma once
// A capture control over one system of the scripted fake, and a wait for conditions that
// another thread makes true.

#include "scope/app/model/direct_control.h"
#include "scope/app/model/tests/scripted_api.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace vtcapture::test {

template <typename P> bool waitUntil(P pred, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ControlFixture : public ::testing::Test {
protected:
    void SetUp() override { bindScriptedFake(); }
    void TearDown() override { control.reset(); }

    void make(const QXSYSTEMINFO& info) {
        handle = addLockedSystem(info);
        control =
            std::make_unique<IDirectVelotraceControl>(handle, VTControlOptions{}, settings, ui);
    }

    VTCaptureSettings settings;
    VTHeadlessCaptureUi ui;
    uint32_t handle = 0;
    std::unique_ptr<IDirectVelotraceControl> control;
};

} // namespace vtcapture::test
