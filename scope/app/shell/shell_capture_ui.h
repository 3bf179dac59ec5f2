#pragma once
// The capture controls' messages in the running application: message boxes and the
// capture-done message reach the user-interface thread, beeps sound.

#include "scope/app/model/capture_environment.h"

#include <functional>

class VTShellCaptureUi : public VTCaptureUi {
public:
    explicit VTShellCaptureUi(std::function<void(uint32_t)> captureDone)
        : captureDone_(std::move(captureDone)) {}
    void PostMessageBox(const std::string& text) override;
    void PostCaptureDone(uint32_t cardIndex) override;
    void Beep(uint32_t hz, uint32_t ms) override;

private:
    std::function<void(uint32_t)> captureDone_;
};
