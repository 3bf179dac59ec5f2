/*
 * Runs the byte-wide chip as a state machine: writes step it through unlock cycles, commands and
 * their arguments, and reads answer cells, identifiers or status according to the mode. Time is
 * counted in status reads, so a busy chip moves on only when somebody polls it. A program changes
 * its cell at once, while an erase changes the cells on the last busy read.
 */
#include "platform/boardsim/flash_chips.h"

namespace zarn::boardsim {

// An empty note is replaced by one that does nothing, so the operations call note_ without testing
// it.
ByteFlash::ByteFlash(FlashFault fault, FlashNote note)
    : fault_(fault), note_(note ? std::move(note) : ignoreNotes()) {}

void ByteFlash::powerOn() {
    mode_ = Mode::Cells;
    unlock_ = 0;
    eraseSetUp_ = programNext_ = bypass_ = bypassExit_ = erasing_ = false;
}

void ByteFlash::program(uint32_t address, uint8_t data) {
    address %= kBytes;
    note_("flash-program", address, data);
    programmed_ = data;
    erasing_ = false;
    // The chip fails when a bit would have to go from 0 to 1: programming 0xF0 over 0x0F leaves
    // 0x00, which is not the value asked for.
    const bool set = cells_.program(address, data);
    if (fault_ == FlashFault::StuckProgram) {
        mode_ = Mode::Busy;
        busyReads_ = 0;
        return;
    }
    mode_ = set ? Mode::Cells : Mode::Failed;
}

void ByteFlash::startErase(uint32_t first, uint32_t bytes) {
    note_("flash-erase", first, bytes);
    erasing_ = true;
    eraseFirst_ = first;
    eraseBytes_ = bytes;
    busyReads_ = 0;
    mode_ = Mode::Busy;
}

uint8_t ByteFlash::status(uint32_t address) {
    // The subtraction is unsigned, so one comparison checks both ends: with a sector at 0x20000,
    // address 0x1FFFF wraps to 0xFFFFFFFF and counts as outside.
    const bool inside = erasing_ && address - eraseFirst_ < eraseBytes_;
    toggle6_ ^= 0x40;
    if (inside)
        toggle2_ ^= 0x04;
    uint8_t value = toggle6_ | (inside ? toggle2_ : 0);
    if (erasing_)
        value |= 0x08;
    else
        value |= ~programmed_ & 0x80;
    // A failed program returns before the count below, so polling never ends this state; write()
    // leaves it on F0.
    if (mode_ == Mode::Failed)
        return value | 0x20;
    const bool stuck =
        erasing_ ? fault_ == FlashFault::StuckErase : fault_ == FlashFault::StuckProgram;
    // With three busy reads, the third still answers status but erases the cells, and the fourth
    // reads 0xFF.
    if (!stuck && ++busyReads_ >= kFlashBusyReads) {
        if (erasing_)
            cells_.erase(eraseFirst_, eraseBytes_);
        erasing_ = false;
        mode_ = Mode::Cells;
    }
    return value;
}

uint8_t ByteFlash::read(uint32_t address) {
    address %= kBytes;
    if (fault_ == FlashFault::Dead)
        return 0xFF;
    switch (mode_) {
    case Mode::Cells:
        return cells_.read(address);
    case Mode::Autoselect:
        return (address & 0xFF) == 0 ? kManufacturer : (address & 0xFF) == 1 ? kDevice : 0;
    case Mode::Busy:
    case Mode::Failed:
        return status(address);
    case Mode::Suspended:
        if (address - eraseFirst_ < eraseBytes_) {
            toggle2_ ^= 0x04;
            return 0x80 | toggle2_;
        }
        return cells_.read(address);
    }
    return 0xFF;
}

void ByteFlash::write(uint32_t address, uint8_t data) {
    address %= kBytes;
    if (fault_ == FlashFault::Dead)
        return;
    switch (mode_) {
    case Mode::Busy:
        // erasing_ and the range stay set while suspended, because reads still need them and the
        // resume goes on with the same erase.
        if (erasing_ && data == 0xB0 && eraseBytes_ == kSectorBytes)
            mode_ = Mode::Suspended;
        return; // an embedded operation ignores other cycles
    case Mode::Suspended:
        if (data == 0x30) {
            mode_ = Mode::Busy;
            busyReads_ = 0;
        }
        return;
    case Mode::Failed:
        if (data == 0xF0)
            powerOn();
        return;
    default:
        break;
    }
    // This comes before any decoding, so that a data byte such as 0xF0 or 0xAA is programmed and
    // not taken for a command.
    if (programNext_) {
        programNext_ = false;
        program(address, data);
        return;
    }
    if (bypass_) {
        if (bypassExit_) {
            bypassExit_ = false;
            bypass_ = data != 0x00;
        } else if (data == 0xA0) {
            programNext_ = true;
        } else if (data == 0x90) {
            bypassExit_ = true;
        }
        return;
    }
    if (data == 0xF0) {
        powerOn();
        return;
    }
    if (unlock_ == 0) {
        unlock_ = data == 0xAA ? 1 : 0;
        return;
    }
    if (unlock_ == 1) {
        unlock_ = data == 0x55 ? 2 : 0;
        return;
    }
    unlock_ = 0;
    // The set-up flag outlasts the second AA 55 pair and is used up here whatever the byte. A
    // sector erase rounds down, so 0x12345 erases from 0x10000.
    if (eraseSetUp_) {
        eraseSetUp_ = false;
        if (data == 0x10)
            startErase(0, kBytes);
        else if (data == 0x30)
            startErase(address / kSectorBytes * kSectorBytes, kSectorBytes);
        return;
    }
    switch (data) {
    case 0xA0:
        programNext_ = true;
        break;
    case 0x90:
        mode_ = Mode::Autoselect;
        break;
    case 0x80:
        eraseSetUp_ = true;
        break;
    case 0x20:
        bypass_ = true;
        break;
    default:
        break; // an unknown command leaves the chip reading cells
    }
}

} // namespace zarn::boardsim
