#include "standins/hwboard/board_flash.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "standins/hwboard/family.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace hwboard {
namespace {

constexpr uint32_t kWriteFlash = 0x821;
constexpr uint32_t kReadFlash = 0x822;

// Generation A: the 16-bit flash of 32 MiB, 32 KiB sectors at both ends, 128 KiB between.
constexpr uint32_t kWordFlashBytes = 32u << 20;
constexpr uint32_t kSmallSector = 0x8000, kLargeSector = 0x20000;
constexpr uint32_t kTopSectorsBase = 0x1FE0000;
// Generation B: two 16-bit devices side by side, 128 MiB in 512 KiB blocks.
constexpr uint32_t kDualFlashBytes = 128u << 20;
constexpr uint32_t kDualBlock = 0x80000;

// The largest range one driver request moves: the largest erase unit.
constexpr uint32_t kLargestRequest = kDualBlock;

constexpr bool generationA() {
    return kGeneration == 'A';
}

// Caller memory the driver can reach: the kernel host's user map.
class UserBuffer {
public:
    explicit UserBuffer(uint32_t bytes) : address_(KsimVirtualAlloc(bytes)) {}
    ~UserBuffer() {
        if (address_ != 0)
            KsimVirtualFree(address_);
    }
    UserBuffer(const UserBuffer&) = delete;
    UserBuffer& operator=(const UserBuffer&) = delete;
    bool valid() const { return address_ != 0; }
    uint32_t address() const { return address_; }
    uint8_t* data() const { return reinterpret_cast<uint8_t*>(uintptr_t{address_}); }

private:
    uint32_t address_;
};

// Holds the board's flash lock; a holder that died leaves it to the next one.
class FlashGuard {
public:
    explicit FlashGuard(zarn::sync::Mutex& lock) : lock_(lock) {
        const auto status = lock_.lock().status;
        held_ = status == zarn::sync::WaitStatus::Signaled ||
                status == zarn::sync::WaitStatus::Abandoned;
    }
    ~FlashGuard() {
        if (held_)
            lock_.release();
    }
    FlashGuard(const FlashGuard&) = delete;
    FlashGuard& operator=(const FlashGuard&) = delete;
    bool held() const { return held_; }

private:
    zarn::sync::Mutex& lock_;
    bool held_ = false;
};

} // namespace

zarn::sync::Mutex BoardFlash::lockFor(const std::string& link) {
    return zarn::sync::Mutex::named("Global\\QxBoardFlash-" + link);
}

uint32_t BoardFlash::chipBytes() {
    return generationA() ? kWordFlashBytes : kDualFlashBytes;
}

EraseUnit BoardFlash::unitAt(uint32_t address) {
    if (!generationA())
        return {address & ~(kDualBlock - 1), kDualBlock, 0};
    if (address < kLargeSector)
        return {address & ~(kSmallSector - 1), kSmallSector, address / kSmallSector};
    if (address >= kTopSectorsBase)
        return {address & ~(kSmallSector - 1), kSmallSector, address / kSmallSector - 762};
    return {address & ~(kLargeSector - 1), kLargeSector, address / kLargeSector + 3};
}

uint32_t BoardFlash::imageUnitBytes() {
    return generationA() ? kLargeSector : kDualBlock;
}

int32_t BoardFlash::read(uint32_t offset, uint32_t length, uint8_t* out) const {
    const FlashGuard guard(lock_);
    if (!guard.held())
        return qxdrv::kErrRefused;
    return readLocked(offset, length, out);
}

int32_t BoardFlash::readLocked(uint32_t offset, uint32_t length, uint8_t* out) const {
    if (uint64_t{offset} + length > chipBytes())
        return qxdrv::kErrFlash92;
    if (length == 0)
        return qxdrv::kSuccess;
    if (out == nullptr)
        return qxdrv::kErrMissingPointer;
    // Generation B reads whole 32-bit words.
    const uint32_t align = generationA() ? 1 : 4;
    const uint32_t first = offset / align * align;
    const uint64_t end = (uint64_t{offset} + length + align - 1) / align * align;
    UserBuffer staging(kLargestRequest);
    if (!staging.valid())
        return qxdrv::kErrOutOfMemory;
    for (uint64_t at = first; at < end; at += kLargestRequest) {
        const auto piece = uint32_t(std::min<uint64_t>(kLargestRequest, end - at));
        std::vector<uint32_t> status(1);
        const int32_t answer = device_.controlStatus(
            kReadFlash, {uint32_t(at), piece, staging.address()}, status, qxdrv::kErrUnknownHandle);
        if (answer < 0)
            return answer;
        // The caller's part of what was read.
        const uint64_t from = std::max<uint64_t>(at, offset);
        const uint64_t to = std::min<uint64_t>(at + piece, uint64_t{offset} + length);
        std::memcpy(out + (from - offset), staging.data() + (from - at), size_t(to - from));
    }
    return qxdrv::kSuccess;
}

int32_t BoardFlash::write(uint32_t offset, uint32_t length, const uint8_t* data) const {
    if (uint64_t{offset} + length > chipBytes())
        return qxdrv::kErrFlash92;
    if (length == 0)
        return qxdrv::kSuccess;
    if (data == nullptr)
        return qxdrv::kErrMissingPointer;
    const FlashGuard guard(lock_);
    if (!guard.held())
        return qxdrv::kErrRefused;
    UserBuffer staging(kLargestRequest);
    if (!staging.valid())
        return qxdrv::kErrOutOfMemory;
    const uint64_t end = uint64_t{offset} + length;
    for (uint64_t at = offset; at < end;) {
        const EraseUnit unit = unitAt(uint32_t(at));
        const uint64_t unitEnd = uint64_t{unit.base} + unit.bytes;
        const uint64_t to = std::min(end, unitEnd);
        // A unit the range covers only in part keeps the rest of its bytes.
        if (at != unit.base || to != unitEnd)
            if (const int32_t status = readLocked(unit.base, unit.bytes, staging.data());
                status < 0)
                return status;
        uint8_t* cells = staging.data();
        std::memcpy(cells + (at - unit.base), data + (at - offset), size_t(to - at));
        // The driver erases the unit and programs one range of it: the range that holds
        // every programmed (not 0xFF) byte, in whole words.
        uint32_t lo = 0, hi = unit.bytes;
        while (lo < hi && cells[lo] == 0xFF)
            ++lo;
        while (hi > lo && cells[hi - 1] == 0xFF)
            --hi;
        lo &= ~3u;
        hi = std::min<uint32_t>((hi + 3) & ~3u, unit.bytes);
        if (hi == lo)
            lo = hi = 0; // an erased unit: erase it with an empty program
        std::vector<uint32_t> status(1);
        const uint32_t first = generationA() ? unit.sector : unit.base + lo;
        const int32_t answer =
            device_.controlStatus(kWriteFlash, {first, lo, hi - lo, staging.address() + lo}, status,
                                  qxdrv::kErrUnknownHandle);
        if (answer < 0)
            return answer;
        at = to;
    }
    return qxdrv::kSuccess;
}

} // namespace hwboard
