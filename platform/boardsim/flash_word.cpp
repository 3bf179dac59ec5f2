/*
 * Behaves like a word-wide NOR flash with a command set, over the bytes kept in `cells_`. A write
 * changes cells only after the right sequence of unlock, command and data writes; starting a
 * program, buffer program or erase puts the chip in Busy. From then on reads return status words
 * instead of cells, and these reads are what carries the operation to its end, back to Cells or on
 * to Failed. Failed lasts until 0xF0 is written or power comes on again.
 */
#include "platform/boardsim/flash_chips.h"

namespace zarn::boardsim {
namespace {
constexpr uint32_t kWords = WordFlash::kBytes / 2;
constexpr uint32_t kSmallSector = 0x8000, kLargeSector = 0x20000;
constexpr uint32_t kLargeFirst = 0x20000, kLargeEnd = 0x1FE0000;
} // namespace

// Four small sectors, 254 large ones, then small ones again. The offsets make the pieces join:
// index 4 starts at (4 - 3) * 0x20000 = 0x20000, index 258 at (258 + 762) * 0x8000 = 0x1FE0000. An
// index past the end leaves both outputs untouched.
bool WordFlash::sectorRange(uint32_t index, uint32_t& address, uint32_t& bytes) {
    if (index < 4) {
        address = index * kSmallSector;
        bytes = kSmallSector;
    } else if (index < 258) {
        address = (index - 3) * kLargeSector;
        bytes = kLargeSector;
    } else if (index < kSectors) {
        address = (index + 762) * kSmallSector;
        bytes = kSmallSector;
    } else {
        return false;
    }
    return true;
}

// Inverse of sectorRange: 0x1FE0000 / 0x8000 - 762 = 258. Addresses beyond the chip wrap round.
uint32_t WordFlash::sectorOf(uint32_t byteAddress) {
    byteAddress %= kBytes;
    if (byteAddress < kLargeFirst)
        return byteAddress / kSmallSector;
    if (byteAddress < kLargeEnd)
        return byteAddress / kLargeSector + 3;
    return byteAddress / kSmallSector - 762;
}

WordFlash::WordFlash(FlashFault fault, FlashNote note)
    : fault_(fault), note_(note ? std::move(note) : ignoreNotes()) {}

// Also serves as the 0xF0 reset: it drops a half-entered command and leaves the cells alone.
void WordFlash::powerOn() {
    mode_ = Mode::Cells;
    buffer_ = Buffer::None;
    unlock_ = 0;
    eraseSetUp_ = programNext_ = erasing_ = failed_ = false;
    loaded_.clear();
}

uint16_t WordFlash::cell(uint32_t word) const {
    return uint16_t(cells_.read(2ull * word) | cells_.read(2ull * word + 1) << 8);
}

bool WordFlash::programWord(uint32_t word, uint16_t value) {
    // Both halves are programmed before the results are combined, so a failing low byte does not
    // skip the high one.
    const bool low = cells_.program(2ull * word, uint8_t(value));
    const bool high = cells_.program(2ull * word + 1, uint8_t(value >> 8));
    programmed_ = value;
    return low && high;
}

void WordFlash::finishBuffer() {
    bool set = true;
    // The call stands left of && so that the words after a failed one are still programmed.
    for (const auto& [word, value] : loaded_)
        set = programWord(word, value) && set;
    note_("flash-buffer", loaded_.empty() ? 0 : loaded_.front().first, uint32_t(loaded_.size()));
    loaded_.clear();
    buffer_ = Buffer::None;
    erasing_ = false;
    failed_ = !set;
    mode_ = Mode::Busy;
    busyReads_ = 0;
}

uint16_t WordFlash::status(uint32_t word) {
    // Unsigned wrap makes one comparison enough: a word below eraseFirst_ gives a huge difference.
    const bool inside = erasing_ && 2 * word - eraseFirst_ < eraseBytes_;
    toggle6_ ^= 0x40;
    if (inside)
        toggle2_ ^= 0x04;
    uint16_t value = toggle6_ | (inside ? toggle2_ : 0);
    if (erasing_ && busyReads_ > 0)
        value |= 0x08;
    // Bit 7 is the inverse of the programmed word's: after 0x0080 it reads 0, after 0x0000 it
    // reads 1.
    if (!erasing_)
        value |= ~programmed_ & 0x80;
    if (mode_ == Mode::Failed)
        return value | 0x22;
    const bool stuck =
        erasing_ ? fault_ == FlashFault::StuckErase : fault_ == FlashFault::StuckProgram;
    // The read that reaches the limit still returns status; only the next one sees the outcome. An
    // erase touches the cells here, at its end, while programming changed them at once, hidden by
    // Busy.
    if (!stuck && ++busyReads_ >= kFlashBusyReads) {
        if (erasing_)
            cells_.erase(eraseFirst_, eraseBytes_);
        erasing_ = false;
        mode_ = failed_ ? Mode::Failed : Mode::Cells;
    } else if (stuck) {
        busyReads_ = 1;
    }
    return value;
}

uint16_t WordFlash::read(uint32_t wordAddress) {
    wordAddress %= kWords;
    if (mode_ == Mode::Cells)
        return cell(wordAddress);
    return status(wordAddress);
}

void WordFlash::write(uint32_t wordAddress, uint16_t data) {
    wordAddress %= kWords;
    if (mode_ == Mode::Busy)
        return;
    if (mode_ == Mode::Failed) {
        if (data == 0xF0)
            powerOn();
        return;
    }
    const auto abortBuffer = [this] {
        loaded_.clear();
        buffer_ = Buffer::None;
        mode_ = Mode::Failed;
    };
    // Buffer and program data are handled before the 0xF0 check below, because there 0xF0 is an
    // ordinary value and not a reset.
    if (buffer_ == Buffer::Count) {
        // The count arrives as words minus one: 0 announces one word.
        bufferCount_ = uint32_t(data) + 1;
        buffer_ = Buffer::Words;
        if (bufferCount_ > kBufferWords)
            abortBuffer();
        return;
    }
    if (buffer_ == Buffer::Words) {
        // The confirming 0x29 must fall in the same sector too; before the announced count is
        // reached, 0x29 is stored as data.
        if (sectorOf(2 * wordAddress) != bufferSector_) {
            abortBuffer();
        } else if (loaded_.size() < bufferCount_) {
            loaded_.emplace_back(wordAddress, data);
        } else if (data == 0x29) {
            finishBuffer();
        } else {
            abortBuffer();
        }
        return;
    }
    if (programNext_) {
        programNext_ = false;
        note_("flash-program", wordAddress, data);
        erasing_ = false;
        failed_ = !programWord(wordAddress, data);
        mode_ = Mode::Busy;
        busyReads_ = 0;
        return;
    }
    if (data == 0xF0) {
        powerOn();
        return;
    }
    if (unlock_ == 0) {
        unlock_ = wordAddress == 0x555 && data == 0xAA ? 1 : 0;
        return;
    }
    if (unlock_ == 1) {
        unlock_ = wordAddress == 0x2AA && data == 0x55 ? 2 : 0;
        return;
    }
    unlock_ = 0;
    // The erase command follows 0x80 only after two more unlock writes. Any other command here
    // drops the set-up.
    if (eraseSetUp_) {
        eraseSetUp_ = false;
        uint32_t first = 0, bytes = kBytes;
        if (data == 0x30)
            sectorRange(sectorOf(2 * wordAddress), first, bytes);
        else if (data != 0x10 || wordAddress != 0x555)
            return;
        note_("flash-erase", first, bytes);
        erasing_ = true;
        failed_ = false;
        eraseFirst_ = first;
        eraseBytes_ = bytes;
        mode_ = Mode::Busy;
        busyReads_ = 0;
        return;
    }
    if (data == 0xA0 && wordAddress == 0x555) {
        programNext_ = true;
    } else if (data == 0x25) {
        buffer_ = Buffer::Count;
        bufferSector_ = sectorOf(2 * wordAddress);
        loaded_.clear();
    } else if (data == 0x80 && wordAddress == 0x555) {
        eraseSetUp_ = true;
    }
}

} // namespace zarn::boardsim
