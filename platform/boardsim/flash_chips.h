#pragma once
// The flash chips of the boards, each reached by plain bus cycles (a read or a write at a
// chip address); the ports that carry those cycles live in flash_ports.h.
//
// Every chip starts erased (all bits set); an erase sets every bit of its sector or block,
// a program only clears bits. Embedded operations (program, erase) take kFlashBusyReads
// status reads, during which reads answer status instead of cells. Faults: stuck-erase and
// stuck-program keep the chip busy for ever once such an operation starts; dead (handled by
// the ports) keeps a register port from ever showing ready or done, and makes the byte-wide
// chip ignore its cycles (reads float to 0xFF).
//
// Chips note the operations they run into the board's test log: "flash-program ADDRESS
// VALUE", "flash-buffer FIRST COUNT" (a buffered program: first word address and words, or
// bytes on the add-on), "flash-erase ADDRESS BYTES".

#include "platform/boardsim/boardsim.h"
#include "platform/boardsim/flash_array.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace zarn::boardsim {

using FlashFault = BoardOptions::FlashFault;
using FlashNote = std::function<void(const char* what, uint32_t a, uint32_t b)>;

inline constexpr unsigned kFlashBusyReads = 3;
inline FlashNote ignoreNotes() {
    return [](const char*, uint32_t, uint32_t) {};
}

// Byte-wide flash, JEDEC command set, 16 MiB in 64 KiB sectors. The chip decodes commands
// by their data alone, so the unlock cycles may go to any address (the drivers send them to
// the sector's base). Commands: F0 reset; AA 55 90 autoselect (cell 0 manufacturer, 1
// device); AA 55 A0 then data at its address; AA 55 80 AA 55 10 chip erase; AA 55 80 AA 55
// 30 at an address: sector erase; B0 suspends a sector erase, 30 resumes it; AA 55 20 unlock
// bypass, then A0 and data programs, 90 00 leaves it.
// Status while busy: DQ7 the complement of the programmed data's bit 7 (0 while erasing), DQ6
// toggles on every read, DQ3 set while erasing, DQ2 toggles on reads inside the erasing
// sector. Suspended: reads inside that sector toggle DQ2 only, others read cells. A program
// that cannot set its bits (cell not erased) fails: DQ5 set, DQ6 toggling, until F0.
class ByteFlash {
public:
    static constexpr uint32_t kBytes = 16u << 20;
    static constexpr uint32_t kSectorBytes = 0x10000;
    static constexpr uint8_t kManufacturer = 0x01, kDevice = 0x7E;

    ByteFlash(FlashFault fault, FlashNote note);
    uint8_t read(uint32_t address);
    void write(uint32_t address, uint8_t data);
    void powerOn(); // back to reading cells; contents kept
    const FlashArray& cells() const { return cells_; }

private:
    enum class Mode { Cells, Autoselect, Busy, Failed, Suspended };
    void program(uint32_t address, uint8_t data);
    void startErase(uint32_t first, uint32_t bytes);
    uint8_t status(uint32_t address);

    FlashFault fault_;
    FlashNote note_;
    FlashArray cells_{kBytes};
    Mode mode_ = Mode::Cells;
    unsigned unlock_ = 0;
    bool eraseSetUp_ = false, programNext_ = false, bypass_ = false, bypassExit_ = false;
    bool erasing_ = false;
    uint32_t eraseFirst_ = 0, eraseBytes_ = 0;
    uint8_t programmed_ = 0;
    unsigned busyReads_ = 0;
    uint8_t toggle6_ = 0, toggle2_ = 0;
};

// 16-bit flash of 32 MiB with the same command family and a 32-word write buffer, addressed
// in words; 262 sectors: 4 of 32 KiB, 254 of 128 KiB, 4 of 32 KiB. Unlock cycles are AA at
// word 0x555 and 55 at word 0x2AA. Commands after them: A0 at 0x555 then the word at its
// address; 25 at a word of the sector, the word count - 1 (at most 31), that many words at
// addresses inside the sector, then 29 at the sector programs the buffer (any other cycle
// aborts it: DQ1 and DQ5 set until F0); 80 at 0x555, unlock again, then 30 at the sector
// erases it (10 at 0x555: the whole chip). F0 resets. Status as the byte-wide chip's, but
// DQ3 (erase timer started) shows from the second status read of an erase on.
class WordFlash {
public:
    static constexpr uint32_t kBytes = 32u << 20;
    static constexpr uint32_t kSectors = 262;
    static constexpr unsigned kBufferWords = 32;
    // The byte address and size of a sector; false for an index beyond the map.
    static bool sectorRange(uint32_t index, uint32_t& address, uint32_t& bytes);
    // The sector holding a byte address.
    static uint32_t sectorOf(uint32_t byteAddress);

    WordFlash(FlashFault fault, FlashNote note);
    uint16_t read(uint32_t wordAddress);
    void write(uint32_t wordAddress, uint16_t data);
    void powerOn();
    const FlashArray& cells() const { return cells_; }

private:
    enum class Mode { Cells, Busy, Failed };
    enum class Buffer { None, Count, Words };
    uint16_t cell(uint32_t word) const;
    bool programWord(uint32_t word, uint16_t value); // false when a bit would not set
    void finishBuffer();
    uint16_t status(uint32_t word);

    FlashFault fault_;
    FlashNote note_;
    FlashArray cells_{kBytes};
    Mode mode_ = Mode::Cells;
    Buffer buffer_ = Buffer::None;
    unsigned unlock_ = 0;
    bool eraseSetUp_ = false, programNext_ = false, erasing_ = false, failed_ = false;
    uint32_t bufferSector_ = 0, bufferCount_ = 0;
    std::vector<std::pair<uint32_t, uint16_t>> loaded_;
    uint32_t eraseFirst_ = 0, eraseBytes_ = 0;
    uint16_t programmed_ = 0;
    unsigned busyReads_ = 0;
    uint16_t toggle6_ = 0, toggle2_ = 0;
};

// Two 16-bit flash devices side by side as one 32-bit flash of 128 MiB, addressed in 32-bit
// words: the low half of every word is device 0, the high half device 1, and each device
// runs the commands of its half. Intel-style commands per device: FF read cells, 70 read
// status, 50 clears the status and returns to reading cells, 90 read identifier (word 0 0x0089, word 1 0x8919, word 2 the
// block's lock bit), 60 then D0 unlocks the block (01 locks it), 20 then D0 erases it, E9
// then the word count - 1 (at most 511), the words (inside the block) and D0 programs the
// buffer, 40 then a word programs it. Blocks are 0x20000 words and start locked. Status
// register: bit 7 ready, 5 erase error, 4 program error, 1 the block was locked; after a
// program or erase the device reads status until FF.
class DualFlash {
public:
    static constexpr uint64_t kBytes = 128ull << 20;
    static constexpr uint32_t kBlockWords = 0x20000;
    static constexpr unsigned kBufferWords = 512;

    DualFlash(FlashFault fault, FlashNote note);
    uint32_t read(uint32_t wordAddress);
    void write(uint32_t wordAddress, uint32_t data);
    void powerOn();
    const FlashArray& cells() const { return cells_; }

private:
    enum class Event { None, Buffer, Erase, Word };
    struct Device {
        enum class Mode { Cells, Status, Identifier, Count, Words, Lock, Erase, Program, Busy };
        Mode mode = Mode::Cells;
        uint8_t errors = 0;
        unsigned busyReads = 0;
        uint32_t bufferStart = 0, bufferCount = 0;
        std::vector<std::pair<uint32_t, uint16_t>> loaded;
        uint32_t block = 0;
        std::vector<bool> locked;
    };
    uint16_t readDevice(Device& d, unsigned lane, uint32_t word);
    Event writeDevice(Device& d, unsigned lane, uint32_t word, uint16_t data);
    uint16_t cell(unsigned lane, uint32_t word) const;
    bool program(unsigned lane, uint32_t word, uint16_t value);

    FlashFault fault_;
    FlashNote note_;
    FlashArray cells_{kBytes};
    Device devices_[2];
};

// The add-on's flash in its indirect memory, 2 MiB in 128 KiB sectors, bytes. Two kinds:
// the byte-program kind (40 then a byte programs it; 20 then D0 erases the sector) shows
// ready in bit 5 of its status (add-on register 20); the buffer kind (E8 at any address,
// the byte count - 1, at most 31, the bytes inside one sector, then D0) shows busy in bit 0.
// Both: after a command the indirect reads answer the status register (bit 7 ready, bit 4
// program error, bit 5 erase error) until FF, 50 clears the errors, and `readCells` (add-on
// register 16 = 1) returns to reading cells.
class AddonFlash {
public:
    enum class Kind { ByteProgram, BufferProgram };
    static constexpr uint32_t kBytes = 2u << 20;
    static constexpr uint32_t kSectorBytes = 0x20000;
    static constexpr uint32_t kReadyBit = 0x20, kBusyBit = 0x01;
    static constexpr unsigned kBufferBytes = 32;

    AddonFlash(Kind kind, FlashFault fault, FlashNote note);
    uint8_t read(uint32_t address);
    void write(uint32_t address, uint8_t data);
    uint32_t status(); // add-on register 20
    void readCells();
    void powerOn();
    const FlashArray& cells() const { return cells_; }

private:
    enum class Mode { Cells, Status, Program, Erase, Count, Bytes, Busy };
    enum class Work { Program, Erase, Buffer }; // what keeps the chip busy
    bool busy();

    Kind kind_;
    FlashFault fault_;
    FlashNote note_;
    FlashArray cells_{kBytes};
    Mode mode_ = Mode::Cells;
    Work work_ = Work::Program;
    uint8_t errors_ = 0;
    unsigned busyReads_ = 0;
    uint32_t sector_ = 0, count_ = 0;
    std::vector<std::pair<uint32_t, uint8_t>> loaded_;
};

} // namespace zarn::boardsim
