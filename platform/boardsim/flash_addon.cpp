/*
 * Models a command-driven flash chip as a state machine: write() interprets each byte by the mode
 * the previous one left, and read() and status() show the result. Cells change as soon as an
 * operation is accepted; the busy phase after it is measured in status looks, not in time, so a
 * driver must poll to get out of it. Errors accumulate until a 0x50 command or powerOn() clears
 * them.
 */
#include "platform/boardsim/flash_chips.h"

namespace zarn::boardsim {
namespace {
constexpr uint8_t kReady = 0x80, kEraseError = 0x20, kProgramError = 0x10;
} // namespace

AddonFlash::AddonFlash(Kind kind, FlashFault fault, FlashNote note)
    : kind_(kind), fault_(fault), note_(note ? std::move(note) : ignoreNotes()) {}

// Leaves cells_ alone, so the contents survive a power cycle.
void AddonFlash::powerOn() {
    mode_ = Mode::Cells;
    errors_ = 0;
    loaded_.clear();
}

// A running operation is not cut short by this.
void AddonFlash::readCells() {
    if (mode_ != Mode::Busy)
        mode_ = Mode::Cells;
}

// Counts one status look while an operation runs; answers whether it still runs.
bool AddonFlash::busy() {
    if (mode_ != Mode::Busy)
        return false;
    const bool stuck = (work_ == Work::Erase && fault_ == FlashFault::StuckErase) ||
                       (work_ == Work::Program && fault_ == FlashFault::StuckProgram);
    // The look that brings the count to kFlashBusyReads is the first to find the chip done. A
    // stuck operation never gets there and stays busy until powerOn().
    if (stuck || ++busyReads_ < kFlashBusyReads)
        return true;
    mode_ = work_ == Work::Buffer ? Mode::Count : Mode::Status;
    return false;
}

// The two kinds signal with opposite polarity: one raises a bit when ready, the other while busy.
// Each call counts as a look.
uint32_t AddonFlash::status() {
    const bool running = busy();
    if (kind_ == Kind::ByteProgram)
        return running ? 0 : kReadyBit;
    return running ? kBusyBit : 0;
}

uint8_t AddonFlash::read(uint32_t address) {
    address %= kBytes;
    if (mode_ == Mode::Cells)
        return cells_.read(address);
    // Outside cell mode the address does not matter, and while busy each read advances the
    // operation by one look.
    return busy() ? errors_ : kReady | errors_;
}

void AddonFlash::write(uint32_t address, uint8_t data) {
    address %= kBytes;
    const auto start = [this](Work work) {
        work_ = work;
        busyReads_ = 0;
        mode_ = Mode::Busy;
    };
    // Sets both error bits to mark a broken command sequence and drops the loaded bytes. The next
    // write is taken as a new command.
    const auto fail = [this] {
        errors_ |= kProgramError | kEraseError;
        loaded_.clear();
        mode_ = Mode::Status;
    };
    switch (mode_) {
    case Mode::Busy:
        return;
    case Mode::Program:
        note_("flash-program", address, data);
        if (!cells_.program(address, data))
            errors_ |= kProgramError;
        start(Work::Program);
        return;
    case Mode::Erase:
        if (data != 0xD0) {
            fail();
            return;
        }
        // The sector comes from the address of the confirming write, rounded down to a sector
        // boundary.
        sector_ = address / kSectorBytes * kSectorBytes;
        note_("flash-erase", sector_, kSectorBytes);
        cells_.erase(sector_, kSectorBytes);
        start(Work::Erase);
        return;
    case Mode::Count:
        // The chip is sent the count less one, so 0x0F announces 16 bytes.
        count_ = uint32_t(data) + 1;
        loaded_.clear();
        mode_ = Mode::Bytes;
        if (count_ > kBufferBytes)
            fail();
        return;
    case Mode::Bytes:
        // Bytes are only collected here, and one outside the first byte's sector fails the load
        // before any cell changes. After the last byte, the next write must be the 0xD0
        // confirmation.
        if (loaded_.size() < count_) {
            if (!loaded_.empty() && address / kSectorBytes != loaded_.front().first / kSectorBytes)
                fail();
            else
                loaded_.emplace_back(address, data);
            return;
        }
        if (data != 0xD0) {
            fail();
            return;
        }
        note_("flash-buffer", loaded_.front().first, uint32_t(loaded_.size()));
        for (const auto& [at, value] : loaded_)
            if (!cells_.program(at, value))
                errors_ |= kProgramError;
        loaded_.clear();
        start(Work::Program);
        return;
    default:
        break;
    }
    // Each kind knows only its own program command; an unknown byte leaves the mode as it is.
    const bool bytes = kind_ == Kind::ByteProgram;
    if (data == 0xFF) {
        mode_ = Mode::Cells;
    } else if (data == 0x70) {
        mode_ = Mode::Status;
    } else if (data == 0x50) {
        errors_ = 0;
    } else if (data == 0x20) {
        mode_ = Mode::Erase;
    } else if (bytes && data == 0x40) {
        mode_ = Mode::Program;
    } else if (!bytes && data == 0xE8) {
        // The buffer takes a moment to become free; then the chip wants the count.
        start(Work::Buffer);
        // Starts two looks short of the end: the first look still answers busy, the second moves
        // on to Count. A count written before that is dropped.
        busyReads_ = kFlashBusyReads - 2;
    }
}

} // namespace zarn::boardsim
