/*
 * Turns the drivers' register writes into bus cycles on a flash chip that each port owns. The
 * address, and for a write the data, must be in the internal registers before the control register
 * is written, since that write runs the chip cycle on the spot. The word and register ports share
 * the same cycle control, whose done state only models the delay that a driver polls for. What
 * they answer is a latched copy of a register, taken when the driver selects it.
 */
#include "platform/boardsim/flash_ports.h"

#include <array>

namespace zarn::boardsim {
namespace {

constexpr uint32_t kStatusReady = 0x2, kStatusDone = 0x4;
constexpr unsigned kControlRegister = 6;

// The cycle control of internal register 6.
class Cycle {
public:
    // Asking for the status is what moves the cycle on: after a start the first call answers 0,
    // and later ones answer done until control 0 brings back ready.
    uint32_t status(bool dead) {
        if (dead)
            return 0;
        switch (state_) {
        case State::Idle:
            return kStatusReady;
        case State::Running:
            state_ = State::Done;
            return 0;
        case State::Done:
            return kStatusDone;
        }
        return 0;
    }
    // Answers the cycle to run now: 1 read, 2 write, 0 none.
    uint32_t control(uint32_t value) {
        if (value == 0) {
            state_ = State::Idle;
            return 0;
        }
        // Other values run nothing and leave the state as it is.
        if (value != 1 && value != 2)
            return 0;
        state_ = State::Running;
        return value;
    }
    void reset() { state_ = State::Idle; }

private:
    enum class State { Idle, Running, Done };
    State state_ = State::Idle;
};

// This port has no ready or done bits and so keeps no dead flag; the chip itself ignores its
// cycles under that fault.
class BytePort final : public FlashPort {
public:
    BytePort(unsigned bar, uint32_t base, FlashFault fault, FlashNote note)
        : bar_(bar), base_(base), chip_(fault, std::move(note)) {}

    bool covers(unsigned bar, uint32_t offset) const override {
        // The base is compared first so that the subtraction cannot wrap. The five registers span
        // 20 bytes, and read() and write() index the array without a check, so they rely on an
        // offset accepted here.
        return bar == bar_ && offset >= base_ && offset - base_ < 4 * registers_.size();
    }
    uint32_t read(uint32_t offset) override { return registers_[(offset - base_) / 4]; }
    void write(uint32_t offset, uint32_t value) override {
        const uint32_t index = (offset - base_) / 4;
        // Keeping only the low byte lets the address be joined with plain shifts: 0x34, 0x12 and
        // 0x01 give 0x011234.
        registers_[index] = value & 0xFF;
        // Only a write to the control register strobes the chip, and each such write does so
        // again, even with an unchanged value.
        if (index != 4)
            return;
        const uint32_t address = registers_[1] | registers_[2] << 8 | registers_[3] << 16;
        if (registers_[4] == 0x31)
            registers_[0] = chip_.read(address);
        else if (registers_[4] == 0xA9)
            chip_.write(address, uint8_t(registers_[0]));
    }
    void powerOn() override {
        registers_.fill(0);
        chip_.powerOn();
    }
    const FlashArray& cells() const override { return chip_.cells(); }

private:
    unsigned bar_;
    uint32_t base_;
    ByteFlash chip_;
    std::array<uint32_t, 5> registers_{};
};

class WordPort final : public FlashPort {
public:
    WordPort(unsigned bar, uint32_t offset, FlashFault fault, FlashNote note)
        : bar_(bar), offset_(offset), dead_(fault == FlashFault::Dead),
          chip_(fault, std::move(note)) {}

    bool covers(unsigned bar, uint32_t offset) const override {
        return bar == bar_ && offset == offset_;
    }
    uint32_t read(uint32_t) override {
        // One read after a selection still answers the old latch; further reads repeat the new one
        // until the next selection.
        if (fresh_) {
            fresh_ = false;
            return previous_;
        }
        return latch_;
    }
    void write(uint32_t, uint32_t value) override {
        // The reset is matched as a whole value before the select bits are looked at.
        if (value == 0x4000) {
            reset();
            return;
        }
        const unsigned reg = (value >> 8) & 0xF;
        if (value & 0x2000) {
            previous_ = latch_;
            // The register is copied at this moment, so a driver must select it again to see a
            // change. For register 6 the selection, not the port read, advances the cycle: after a
            // start, writing 0x2600 latches 0 and writing it again latches done.
            latch_ = reg == kControlRegister ? cycle_.status(dead_) : registers_[reg];
            fresh_ = true;
        } else if (value & 0x1000) {
            writeRegister(reg, value & 0xFF);
        }
    }
    void powerOn() override {
        reset();
        chip_.powerOn();
    }
    const FlashArray& cells() const override { return chip_.cells(); }

private:
    // Clears the port alone; the chip keeps its mode, so a running operation or a half-entered
    // command survives.
    void reset() {
        registers_.fill(0);
        cycle_.reset();
        latch_ = previous_ = 0;
        fresh_ = false;
    }
    void writeRegister(unsigned reg, uint32_t byte) {
        if (reg != kControlRegister) {
            registers_[reg] = byte;
            return;
        }
        const uint32_t address =
            registers_[0] | registers_[1] << 8 | registers_[2] << 16 | (registers_[3] & 1) << 24;
        // The chip has finished its cycle before any status is read. A read leaves its word in
        // registers 4 and 5, replacing data loaded there for a write.
        switch (cycle_.control(byte)) {
        case 1: {
            const uint16_t word = chip_.read(address);
            registers_[4] = word & 0xFF;
            registers_[5] = word >> 8;
            break;
        }
        case 2:
            chip_.write(address, uint16_t(registers_[4] | registers_[5] << 8));
            break;
        default:
            break;
        }
    }

    unsigned bar_;
    uint32_t offset_;
    bool dead_;
    WordFlash chip_;
    Cycle cycle_;
    std::array<uint32_t, 16> registers_{};
    uint32_t latch_ = 0, previous_ = 0;
    bool fresh_ = false;
};

class RegisterPort final : public FlashPort {
public:
    RegisterPort(unsigned bar, uint32_t offset, FlashFault fault, FlashNote note)
        : bar_(bar), offset_(offset), dead_(fault == FlashFault::Dead),
          chip_(fault, std::move(note)) {}

    bool covers(unsigned bar, uint32_t offset) const override {
        return bar == bar_ && offset == offset_;
    }
    uint32_t read(uint32_t) override {
        // The not-ready answer is used up by one read, while a dead port gives it every time.
        if (dead_ || pending_) {
            pending_ = false;
            return 0;
        }
        return kPortReady | latch_;
    }
    void write(uint32_t, uint32_t value) override {
        if (value == kReset) {
            reset();
            return;
        }
        // 0x160001, for example, writes 1 to register 6 and 0x260000 asks for that register. With
        // both select bits set, neither branch matches and the write is dropped.
        const unsigned select = (value >> 16) & 0x30;
        const unsigned reg = (value >> 16) & 0xF;
        if (select == 0x10) {
            writeRegister(reg, value & 0xFFFF);
            // A plain register write also makes the next read show not ready, without touching the
            // latch.
            pending_ = true;
        } else if (select == 0x20) {
            // As on the word port, each request takes a new copy and moves the cycle on, so
            // polling means asking again and not just reading again.
            latch_ = reg == kControlRegister ? cycle_.status(dead_) : registers_[reg];
            pending_ = true;
        }
    }
    void powerOn() override {
        reset();
        chip_.powerOn();
    }
    const FlashArray& cells() const override { return chip_.cells(); }

private:
    static constexpr uint32_t kPortReady = 0x10000, kReset = 0x400000;
    void reset() {
        registers_.fill(0);
        cycle_.reset();
        latch_ = 0;
        pending_ = false;
    }
    void writeRegister(unsigned reg, uint32_t value) {
        if (reg != kControlRegister) {
            registers_[reg] = value;
            return;
        }
        // The two 16-bit registers form a 32-bit word address, which the chip wraps to its own
        // size.
        const uint32_t address = registers_[0] | registers_[1] << 16;
        switch (cycle_.control(value)) {
        case 1: {
            // One cycle carries both devices' halves: register 4 gets device 0's and register 5
            // device 1's.
            const uint32_t word = chip_.read(address);
            registers_[4] = word & 0xFFFF;
            registers_[5] = word >> 16;
            break;
        }
        case 2:
            chip_.write(address, registers_[4] | registers_[5] << 16);
            break;
        default:
            break;
        }
    }

    unsigned bar_;
    uint32_t offset_;
    bool dead_;
    DualFlash chip_;
    Cycle cycle_;
    std::array<uint32_t, 16> registers_{};
    uint32_t latch_ = 0;
    bool pending_ = false;
};

} // namespace

// The port classes are private to this source, so callers get one through these functions and own
// it through the interface.
std::unique_ptr<FlashPort> makeByteFlashPort(unsigned bar, uint32_t base, FlashFault fault,
                                             FlashNote note) {
    return std::make_unique<BytePort>(bar, base, fault, std::move(note));
}
std::unique_ptr<FlashPort> makeWordFlashPort(unsigned bar, uint32_t offset, FlashFault fault,
                                             FlashNote note) {
    return std::make_unique<WordPort>(bar, offset, fault, std::move(note));
}
std::unique_ptr<FlashPort> makeRegisterFlashPort(unsigned bar, uint32_t offset, FlashFault fault,
                                                 FlashNote note) {
    return std::make_unique<RegisterPort>(bar, offset, fault, std::move(note));
}

} // namespace zarn::boardsim
