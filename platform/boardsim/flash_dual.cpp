/*
 * Models two 16-bit devices that share each 32-bit bus cycle. A read or write is split into
 * halves, each half drives its own device's state machine, and the lane number picks that device's
 * bytes in the common cell array. Programs reach the cells inside writeDevice(), whereas an erase
 * is only reported as an event, so that write() can see whether both devices erase together. Busy
 * time is counted in reads, separately for each device.
 */
#include "platform/boardsim/flash_chips.h"

namespace zarn::boardsim {
namespace {
// 128 MiB makes 0x2000000 words, and at 0x20000 words a block that is 256 blocks.
constexpr uint32_t kWords = uint32_t(DualFlash::kBytes / 4);
constexpr uint32_t kBlocks = kWords / DualFlash::kBlockWords;
constexpr uint8_t kReady = 0x80, kEraseError = 0x20, kProgramError = 0x10, kLockedError = 0x02;
constexpr uint8_t kSequenceError = kEraseError | kProgramError;
} // namespace

DualFlash::DualFlash(FlashFault fault, FlashNote note)
    : fault_(fault), note_(note ? std::move(note) : ignoreNotes()) {
    for (auto& d : devices_)
        d.locked.assign(kBlocks, true);
}

void DualFlash::powerOn() {
    for (auto& d : devices_) {
        d.mode = Device::Mode::Cells;
        d.errors = 0;
        d.loaded.clear();
        d.locked.assign(kBlocks, true);
    }
}

// Each word takes four bytes, two per lane, low byte first: word 3 of lane 1 lies at bytes 14 and
// 15.
uint16_t DualFlash::cell(unsigned lane, uint32_t word) const {
    const uint64_t at = 4ull * word + 2 * lane;
    return uint16_t(cells_.read(at) | cells_.read(at + 1) << 8);
}

bool DualFlash::program(unsigned lane, uint32_t word, uint16_t value) {
    const uint64_t at = 4ull * word + 2 * lane;
    const bool low = cells_.program(at, uint8_t(value));
    // The high byte is programmed before `low` is tested; with the operands swapped, a failed low
    // byte would leave the high byte unwritten.
    return cells_.program(at + 1, uint8_t(value >> 8)) && low;
}

uint16_t DualFlash::readDevice(Device& d, unsigned lane, uint32_t word) {
    using Mode = Device::Mode;
    switch (d.mode) {
    case Mode::Cells:
        return cell(lane, word);
    case Mode::Identifier:
        // The identifier repeats in every block, so word 0xA0002 answers the lock bit of block 5.
        switch (word % kBlockWords) {
        case 0:
            return 0x0089;
        case 1:
            return 0x8919;
        case 2:
            return d.locked[word / kBlockWords] ? 1 : 0;
        default:
            return 0;
        }
    case Mode::Busy: {
        // A block of UINT32_MAX marks a program as the running operation, so each stuck fault
        // holds only its own kind.
        const bool stuck = d.block != UINT32_MAX ? fault_ == FlashFault::StuckErase
                                                 : fault_ == FlashFault::StuckProgram;
        // The first two reads lack the ready bit and the third shows it. A stuck device never gets
        // as far as counting.
        if (stuck || ++d.busyReads < kFlashBusyReads)
            return d.errors;
        d.mode = Mode::Status;
        return kReady | d.errors;
    }
    default:
        return kReady | d.errors;
    }
}

DualFlash::Event DualFlash::writeDevice(Device& d, unsigned lane, uint32_t word, uint16_t data) {
    using Mode = Device::Mode;
    const uint32_t block = word / kBlockWords;
    // Error bits add up over failed commands until a 50 or a power-on clears them; reading status
    // or going back to cells with FF keeps them.
    const auto fail = [&](uint8_t bits) {
        d.errors |= bits;
        d.loaded.clear();
        d.mode = Mode::Status;
        return Event::None;
    };
    const auto busy = [&](uint32_t erasedBlock) {
        d.block = erasedBlock;
        d.busyReads = 0;
        d.mode = Mode::Busy;
    };
    switch (d.mode) {
    case Mode::Busy:
        return Event::None;
    case Mode::Count:
        // The sum is made in 32 bits, so 0xFFFF becomes 65536 and is refused, where a 16-bit sum
        // would wrap to 0. 0x1FF gives the full 512 words.
        d.bufferCount = uint32_t(data) + 1;
        d.loaded.clear();
        d.mode = Mode::Words;
        return d.bufferCount > kBufferWords ? fail(kSequenceError) : Event::None;
    case Mode::Words:
        // This also holds for the confirming D0, which must therefore be written to an address
        // inside the block.
        if (word / kBlockWords != d.bufferStart / kBlockWords)
            return fail(kSequenceError);
        // Until the count is reached every value is data, even 0xD0; the next write after that has
        // to be the confirmation.
        if (d.loaded.size() < d.bufferCount) {
            d.loaded.emplace_back(word, data);
            return Event::None;
        }
        if (data != 0xD0)
            return fail(kSequenceError);
        if (d.locked[block])
            return fail(kProgramError | kLockedError);
        // The cells take the words now, before the busy reads. A word that does not set leaves an
        // error bit, but the remaining words are still programmed.
        for (const auto& [at, value] : d.loaded)
            if (!program(lane, at, value))
                d.errors |= kProgramError;
        d.loaded.clear();
        busy(UINT32_MAX);
        return Event::Buffer;
    case Mode::Lock:
        d.mode = Mode::Status;
        if (data == 0xD0)
            d.locked[block] = false;
        else if (data == 0x01)
            d.locked[block] = true;
        else
            d.errors |= kSequenceError;
        return Event::None;
    case Mode::Erase:
        if (data != 0xD0)
            return fail(kSequenceError);
        if (d.locked[block])
            return fail(kEraseError | kLockedError);
        // Only the state changes here; write() erases the cells when it gets the event.
        busy(block);
        return Event::Erase;
    case Mode::Program:
        if (d.locked[block])
            return fail(kProgramError | kLockedError);
        if (!program(lane, word, data))
            d.errors |= kProgramError;
        busy(UINT32_MAX);
        return Event::Word;
    default:
        break;
    }
    switch (data) {
    case 0xFF:
        d.mode = Mode::Cells;
        break;
    case 0x70:
        d.mode = Mode::Status;
        break;
    case 0x50:
        d.errors = 0;
        d.mode = Mode::Cells;
        break;
    case 0x90:
        d.mode = Mode::Identifier;
        break;
    case 0x60:
        d.mode = Mode::Lock;
        break;
    case 0x20:
        d.mode = Mode::Erase;
        break;
    case 0xE9:
        // The address of the E9 cycle fixes the block that all the words must fall in.
        d.bufferStart = word;
        d.mode = Mode::Count;
        break;
    case 0x40:
    case 0x10:
        d.mode = Mode::Program;
        break;
    default:
        break;
    }
    return Event::None;
}

uint32_t DualFlash::read(uint32_t wordAddress) {
    // The wrap also keeps the block number below 256, the size of each device's lock table.
    wordAddress %= kWords;
    return readDevice(devices_[0], 0, wordAddress) |
           uint32_t(readDevice(devices_[1], 1, wordAddress)) << 16;
}

void DualFlash::write(uint32_t wordAddress, uint32_t data) {
    wordAddress %= kWords;
    // Both are copied before the devices run, because the confirming cycle empties the loaded
    // words that the note describes.
    const uint32_t start = devices_[0].bufferStart;
    const uint32_t words = uint32_t(devices_[0].loaded.size());
    const Event low = writeDevice(devices_[0], 0, wordAddress, uint16_t(data));
    const Event high = writeDevice(devices_[1], 1, wordAddress, uint16_t(data >> 16));
    const uint64_t block = 4ull * (wordAddress / kBlockWords * kBlockWords);
    // Both halves together make one unbroken range of 0x80000 bytes, which the array can erase by
    // dropping whole pages.
    if (low == Event::Erase && high == Event::Erase) {
        cells_.erase(block, 4ull * kBlockWords);
    } else if (low == Event::Erase || high == Event::Erase) {
        const unsigned lane = low == Event::Erase ? 0 : 1;
        // When one device erases alone, its bytes are two out of every four: lane 1 clears bytes 2
        // and 3, then 6 and 7, and leaves the other lane's data intact.
        for (uint64_t at = block + 2 * lane; at < block + 4ull * kBlockWords; at += 4)
            cells_.erase(at, 2);
    }
    if (low == Event::Buffer)
        note_("flash-buffer", start, 4 * words);
    else if (low == Event::Erase)
        note_("flash-erase", wordAddress / kBlockWords * kBlockWords, 4 * kBlockWords);
    else if (low == Event::Word)
        note_("flash-program", wordAddress, data);
}

} // namespace zarn::boardsim
