#pragma once
// The FPGA configuration port of the boards whose logic is loaded at run time (QxFendraWdf's),
// in the board window: register 16 takes control words (bits 27:20 a data byte; low bits
// 0xA0000 clock low, 0xE0000 clock high, 0xB0000 program, 0 idle), register 28 reports in
// bits 25 (configuration done), 26 (initialising) and 27 (busy).
//
// Program clears the configuration and raises initialising; the first clock-low word after it
// ends the clearing. Each clock rising edge then takes one byte; once `fpga-size` bytes came,
// done is set. With fpga=stuck the FPGA never ends its clearing: initialising stays set.

#include <cstdint>

namespace zarn::boardsim {

class FpgaPort {
public:
    static constexpr uint32_t kDone = 1u << 25, kInitialising = 1u << 26, kBusy = 1u << 27;

    FpgaPort(uint32_t sizeBytes, bool stuck) : size_(sizeBytes), stuck_(stuck) {}

    void reset() {
        state_ = State::Unconfigured;
        received_ = 0;
        clockHigh_ = false;
    }
    uint32_t status() const {
        switch (state_) {
        case State::Clearing:
            return kInitialising;
        case State::Configured:
            return kDone;
        default:
            return 0;
        }
    }
    void control(uint32_t word) {
        const uint32_t low = word & 0xFFFFF;
        if (low == 0xB0000) {
            state_ = State::Clearing;
            received_ = 0;
            clockHigh_ = false;
            return;
        }
        if (low == 0xA0000) {
            if (state_ == State::Clearing && !stuck_)
                state_ = State::Loading;
            clockHigh_ = false;
            return;
        }
        if (low == 0xE0000) {
            if (!clockHigh_ && state_ == State::Loading && ++received_ >= size_)
                state_ = State::Configured;
            clockHigh_ = true;
        }
    }

private:
    enum class State { Unconfigured, Clearing, Loading, Configured };
    uint32_t size_;
    bool stuck_;
    State state_ = State::Unconfigured;
    uint32_t received_ = 0;
    bool clockHigh_ = false;
};

} // namespace zarn::boardsim
