#pragma once
// Control of libQxFlashApiFake.so: the acquisition API's flash parameters over a flash image
// in this process's memory, for the firmware components' table tests. Flash parameters of a
// configured system (layout 52, sector size 84, reads 7/29, writes 30, next boot image 82)
// are served here; every other call goes on to libQxSsmFake.so, whose canned systems the
// test sets up as usual. The variant libQxFlashApiNoGetFake.so exports no QxGet.

#include <cstdint>
#include <vector>

struct FlashFakeAccess {
    char Kind; // 'R' read (7/29), 'W' write (30), 'B' next boot image (82)
    uint32_t Handle;
    uint32_t Length; // bytes of the call; the slot for 'B'
    uint32_t Offset;
    bool HasBuffer;
};

extern "C" {
// Forgets every flash and script.
void FlashFakeReset();
// Gives a system a flash of `bytes` (erased to 0xFF), its layout (nine words) and sector
// size; a negative `sectorStatus` makes the sector-size query fail with it.
void FlashFakeAddFlash(uint32_t handle, uint32_t bytes, const uint32_t layout[9],
                       uint32_t sectorSize, int32_t sectorStatus);
// The `nth` (from 0) later call of kind 'R', 'W' or 'B' on any system answers `status`
// and moves nothing.
void FlashFakeFailCall(char kind, uint32_t nth, int32_t status);
// The `nth` later read returns its bytes with the first one inverted.
void FlashFakeCorruptRead(uint32_t nth);
// The layout query answers `status`.
void FlashFakeFailLayout(uint32_t handle, int32_t status);
// Every flash read and write takes at least this long.
void FlashFakeSetCallDelay(uint32_t microseconds);
uint32_t FlashFakeAccessCount();
int32_t FlashFakeGetAccess(uint32_t index, FlashFakeAccess* access);
// Copies flash bytes out or in (no log entry).
int32_t FlashFakePeek(uint32_t handle, uint32_t offset, void* data, uint32_t bytes);
int32_t FlashFakePoke(uint32_t handle, uint32_t offset, const void* data, uint32_t bytes);
int32_t FlashFakeNextBoot(uint32_t handle);
}

inline std::vector<FlashFakeAccess> flashFakeAccesses() {
    std::vector<FlashFakeAccess> out(FlashFakeAccessCount());
    for (uint32_t i = 0; i < out.size(); ++i)
        FlashFakeGetAccess(i, &out[i]);
    return out;
}
