#pragma once
// The flash transfer record of the driver parameters 20/21 and 29/30: a block of board flash
// read into or written from a host buffer. The resource manager, the firmware writer and
// the board libraries share this one definition.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct QxImageTransferRecord {
    uint32_t Size;   // 16, as the 32-bit form of the record counts it
    uint32_t Length; // bytes; 0 on a write is the board's notice of an FPGA update
    uint32_t Offset; // byte offset in the board's flash
    uint8_t* Buffer; // `Length` bytes: the source of a write, the target of a read
};

#pragma pack(pop)

inline constexpr uint32_t kQxImageTransferRecordSize = 16;
static_assert(sizeof(QxImageTransferRecord) == 12 + sizeof(void*));
static_assert(offsetof(QxImageTransferRecord, Buffer) == 12);
