/*
 * Works out the pause between capture starts and provides a user interface without windows that
 * records messages, beeps and completion posts. One mutex guards those records, so workers can
 * post while another thread reads.
 */
#include "scope/app/model/capture_environment.h"

#include <cstdio>

uint32_t VTCaptureSettings::MultiSystemStartDelayMs() const {
    if (StartDelay)
        return StartDelay();
    if (ContinuousSystems <= 1)
        return 0;
    // Two systems wait 80 ms; from three on it is 50 ms per system, so three wait 150.
    if (ContinuousSystems == 2)
        return 80;
    return 50 * ContinuousSystems;
}

void VTHeadlessCaptureUi::PostMessageBox(const std::string& text) {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
    std::fprintf(stderr, "Velotrace: %s\n", text.c_str());
}

void VTHeadlessCaptureUi::PostCaptureDone(uint32_t) {
    std::lock_guard lock(mutex_);
    ++donePosts_;
}

// Returns a copy, so the caller can walk it after the lock is gone.
std::vector<std::string> VTHeadlessCaptureUi::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

uint32_t VTHeadlessCaptureUi::CaptureDonePosts() const {
    std::lock_guard lock(mutex_);
    return donePosts_;
}

void VTHeadlessCaptureUi::Beep(uint32_t, uint32_t) {
    std::lock_guard lock(mutex_);
    ++beeps_;
}

uint32_t VTHeadlessCaptureUi::Beeps() const {
    std::lock_guard lock(mutex_);
    return beeps_;
}
