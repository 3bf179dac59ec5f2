#pragma once
// The register ports through which the drivers reach a board's flash chip.
//
// Byte port (PCI boards, five u32 registers of which the low byte matters, in the flash
// BAR): 0 data, 4/8/12 address bits 7:0, 15:8, 23:16, 16 control: 0x31 strobes a chip read
// into the data register, 0xA9 strobes a chip write of the data register; other values (1
// idle, 0x81 write set-up) only stay.
//
// Word port (generation-A PCI Express boards, one register): a write of (reg << 8) | byte
// with bit 12 set writes internal register `reg` (0 to 15); without bit 12 it only selects;
// ((reg | 0x20) << 8) selects `reg` for reading, and from the second read of the port on it
// answers that register (the first read still answers the previous selection); 0x4000
// resets the port. Internal registers: 0 to 3 the word address (bits 7:0, 15:8, 23:16, 24),
// 4 and 5 the data's low and high byte, 6 control (1 a read cycle, 2 a write cycle, 0 ends
// the cycle) and status (bit 1 ready for a cycle, bit 2 cycle done). A cycle shows neither
// bit on its first status read, then done until control 0.
//
// Register port (generation-B boards, one register): ((reg | 0x10) << 16) | value16 writes
// internal register `reg`, ((reg | 0x20) << 16) asks for it; the port's reads carry bit 16
// (ready) and the last asked register in bits 15:0, but the first read after each request
// shows the port not ready. 0x400000 resets it. Internal registers: 0 and 1 the word
// address (bits 15:0, 31:16), 4 and 5 the data (15:0, 31:16), 6 as on the word port.
//
// With the `dead` fault the word and register ports never show ready or done.

#include "platform/boardsim/flash_chips.h"

#include <cstdint>
#include <memory>

namespace zarn::boardsim {

class FlashPort {
public:
    virtual ~FlashPort() = default;
    virtual bool covers(unsigned bar, uint32_t offset) const = 0;
    virtual uint32_t read(uint32_t offset) = 0;
    virtual void write(uint32_t offset, uint32_t value) = 0;
    virtual void powerOn() = 0; // the port and chip state; the cells keep their contents
    virtual const FlashArray& cells() const = 0;
};

std::unique_ptr<FlashPort> makeByteFlashPort(unsigned bar, uint32_t base, FlashFault fault,
                                             FlashNote note);
std::unique_ptr<FlashPort> makeWordFlashPort(unsigned bar, uint32_t offset, FlashFault fault,
                                             FlashNote note);
std::unique_ptr<FlashPort> makeRegisterFlashPort(unsigned bar, uint32_t offset, FlashFault fault,
                                                 FlashNote note);

} // namespace zarn::boardsim
