/*
 * Defines the contract between the board drivers and the programs that call them: control codes,
 * result values and the fixed layouts of the records. A code is built from a function number by
 * one helper and taken apart again by another. A handler's own result travels in the output
 * buffer, apart from the request's status. Sizes and offsets are checked at compile time, because
 * both sides must agree on them byte for byte.
 */
#pragma once
// The device-control codes of the board drivers and the records they answer with.

#include "platform/ksim/wdf.h"

#include <cstddef>
#include <cstdint>

namespace qxk {

// Function 0x800 gives 0x222000: device type 0x22 in the high word and the function shifted left
// by two, with method and access both 0. Buffered means the system copies input and output through
// one kernel buffer.
constexpr ULONG QxIoctl(ULONG function) {
    return CTL_CODE(FILE_DEVICE_UNKNOWN, function, METHOD_BUFFERED, FILE_ANY_ACCESS);
}
// The function number of a code of this interface.
constexpr ULONG QxFunction(ULONG code) {
    // Shifting drops the two method bits, so the direct I/O code decodes as well: 0x222075 gives
    // 0x81D.
    return (code >> 2) & 0xFFF;
}

// The codes are not listed in numeric order, so search the whole list for a number before adding
// one. Changing a number breaks programs already built with it.
inline constexpr ULONG QX_IOCTL_GET_BOARD_COUNT = QxIoctl(0x800);
inline constexpr ULONG QX_IOCTL_GET_BOARD_LIST = QxIoctl(0x801);
inline constexpr ULONG QX_IOCTL_WRITE_BRIDGE_REGISTER = QxIoctl(0x802);
inline constexpr ULONG QX_IOCTL_READ_BRIDGE_REGISTER = QxIoctl(0x803);
inline constexpr ULONG QX_IOCTL_WRITE_BOARD_REGISTER = QxIoctl(0x804);
inline constexpr ULONG QX_IOCTL_READ_BOARD_REGISTER = QxIoctl(0x805);
inline constexpr ULONG QX_IOCTL_WRITE_AUX_REGISTER = QxIoctl(0x806);
inline constexpr ULONG QX_IOCTL_READ_AUX_REGISTER = QxIoctl(0x807);
inline constexpr ULONG QX_IOCTL_READ_PCI_CONFIG = QxIoctl(0x80A);
inline constexpr ULONG QX_IOCTL_WRITE_PCI_CONFIG = QxIoctl(0x80B);
inline constexpr ULONG QX_IOCTL_REGISTER_EVENT = QxIoctl(0x80D);
inline constexpr ULONG QX_IOCTL_WRITE_COMMAND = QxIoctl(0x808);
inline constexpr ULONG QX_IOCTL_READ_COMMAND = QxIoctl(0x809);
inline constexpr ULONG QX_IOCTL_START_ACQUISITION = QxIoctl(0x80C);
inline constexpr ULONG QX_IOCTL_SET_BOARD_CONFIG = QxIoctl(0x80E);
inline constexpr ULONG QX_IOCTL_BUILD_SYSTEM = QxIoctl(0x80F);
inline constexpr ULONG QX_IOCTL_SET_MASTER = QxIoctl(0x810);
inline constexpr ULONG QX_IOCTL_PREPARE_TRANSFER = QxIoctl(0x811);
inline constexpr ULONG QX_IOCTL_SET_SLAVE_VALUES = QxIoctl(0x812);
inline constexpr ULONG QX_IOCTL_WRITE_ADDON_REGISTER = QxIoctl(0x813);
inline constexpr ULONG QX_IOCTL_READ_ADDON_REGISTER = QxIoctl(0x814);
inline constexpr ULONG QX_IOCTL_WRITE_ADDON_INDIRECT = QxIoctl(0x818);
inline constexpr ULONG QX_IOCTL_READ_ADDON_INDIRECT = QxIoctl(0x819);
inline constexpr ULONG QX_IOCTL_WRITE_COMMAND_READBACK = QxIoctl(0x81C);
inline constexpr ULONG QX_IOCTL_GET_TRANSFER_STATUS = QxIoctl(0x81B);
inline constexpr ULONG QX_IOCTL_SET_BOARD_STATE = QxIoctl(0x81F);
inline constexpr ULONG QX_IOCTL_GET_BOARD_STATE = QxIoctl(0x820);
inline constexpr ULONG QX_IOCTL_ABORT = QxIoctl(0x826);
inline constexpr ULONG QX_IOCTL_GET_LINK_INFO = QxIoctl(0x827);
inline constexpr ULONG QX_IOCTL_ALLOCATE_BUFFER = QxIoctl(0x833);
inline constexpr ULONG QX_IOCTL_FREE_BUFFER = QxIoctl(0x834);
inline constexpr ULONG QX_IOCTL_TRANSFER_TO_BUFFER = QxIoctl(0x835);
inline constexpr ULONG QX_IOCTL_SET_STREAM_MODE = QxIoctl(0x836);
inline constexpr ULONG QX_IOCTL_WAIT_TRANSFER = QxIoctl(0x837);
inline constexpr ULONG QX_IOCTL_MAP_BOARD_STATE = QxIoctl(0x838);
inline constexpr ULONG QX_IOCTL_RESERVED_853 = QxIoctl(0x853);
inline constexpr ULONG QX_IOCTL_END_ACQUISITION = QxIoctl(0x828);
inline constexpr ULONG QX_IOCTL_WRITE_PORT_BYTE = QxIoctl(0x831);
inline constexpr ULONG QX_IOCTL_GET_STATUS_WORD = QxIoctl(0x840);
inline constexpr ULONG QX_IOCTL_SET_STATUS_WORD = QxIoctl(0x841);
// The one code whose data reaches the driver by direct I/O: the FPGA's bit stream.
inline constexpr ULONG QX_IOCTL_CONFIGURE_FPGA =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x81D, METHOD_IN_DIRECT, FILE_ANY_ACCESS);

// Written to the output as a handler's result. A request can complete with STATUS_SUCCESS and
// still carry a negative result, as a failed FPGA load does with -306.
inline constexpr int32_t kQxSuccess = 1;
inline constexpr ULONG kTransferSetupBytes = 52;
inline constexpr ULONG kTransferPositionBytes = 72;

// The padding is spelled out so that the layout does not rest on the compiler: 2 + 2 + 4 + 4 + 50
// + 2 = 64 bytes. The board with index 3 has boardId 0x403.
struct QXBOARDENTRY {
    uint16_t deviceId;
    uint8_t padding0[2];
    uint32_t bridgeKind; // 1: PCI board behind a PCI bridge; 2: PCI Express board
    uint32_t boardId;    // 0x400 + board index
    char name[50];
    uint8_t padding1[2];
};
static_assert(sizeof(QXBOARDENTRY) == 64);
static_assert(offsetof(QXBOARDENTRY, bridgeKind) == 4);
static_assert(offsetof(QXBOARDENTRY, boardId) == 8);
static_assert(offsetof(QXBOARDENTRY, name) == 12);

// Filled by ScanPciExpress and all zero when no PCI Express capability is found. Being single
// bytes, the fields need no padding.
struct QXLINKINFO {
    uint8_t reserved0;
    uint8_t reserved1;
    uint8_t maxLinkSpeed;
    uint8_t maxLinkWidth;
    uint8_t linkSpeed;
    uint8_t linkWidth;
    // The encoded value from the device control register, not a byte count: 0 means 128 bytes, 1
    // means 256, 2 means 512.
    uint8_t maxPayloadSize;
    uint8_t slotPowerLimit0;
    uint8_t slotPowerLimit1;
    uint8_t reserved2;
};
static_assert(sizeof(QXLINKINFO) == 10);

inline constexpr GUID kQxDeviceInterface = {
    0x781EF630, 0x72B2, 0x11D2, {0xB8, 0x52, 0x00, 0xC0, 0x4F, 0xAD, 0x51, 0x71}};

} // namespace qxk
