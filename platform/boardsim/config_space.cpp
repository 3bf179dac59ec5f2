/*
 * Builds a board's configuration bytes once, in the constructor, together with an equally indexed
 * mask of the bits a driver may write, then serves reads and masked writes from them. The header
 * fields go in first, and buildCapabilities() then lays out and links the capabilities from the
 * offset it is given. A pending interrupt is not stored but added to a read's output, while
 * setPowerStateField() changes the stored bytes directly, past the mask.
 */
#include "platform/boardsim/config_space.h"

#include <algorithm>

namespace zarn::boardsim {
namespace {

constexpr uint32_t kCapsStartType0 = 0x40;
constexpr uint32_t kCapsStartType2 = 0x48; // after the type 2 header's subsystem and legacy words
constexpr uint32_t kPciExpressCapSize = 0x3C;
constexpr uint8_t kClassDataAcquisition = 0x11;
constexpr uint8_t kSubclassOther = 0x80;

struct FillerCap {
    uint8_t id;
    uint32_t size;
};

// The capabilities ahead of PCI Express: power management, MSI, then vendor-specific ones.
FillerCap fillerCap(unsigned index) {
    if (index == 0)
        return {kCapPowerManagement, 8};
    if (index == 1)
        return {kCapMsi, 12};
    return {kCapVendor, 8};
}

} // namespace

// A mask bit of 1 lets write() change that bit. A later put to the same byte replaces its mask
// along with its value.
void ConfigSpace::put8(uint32_t at, uint8_t value, uint8_t mask) {
    bytes_[at] = value;
    writeMask_[at] = mask;
}

// Low byte first, as configuration space is little-endian: 0x1A5C at offset 0 is stored as 0x5C,
// 0x1A.
void ConfigSpace::put16(uint32_t at, uint16_t value, uint16_t mask) {
    put8(at, uint8_t(value), uint8_t(mask));
    put8(at + 1, uint8_t(value >> 8), uint8_t(mask >> 8));
}

void ConfigSpace::put32(uint32_t at, uint32_t value, uint32_t mask) {
    put16(at, uint16_t(value), uint16_t(mask));
    put16(at + 2, uint16_t(value >> 16), uint16_t(mask >> 16));
}

ConfigSpace::ConfigSpace(const BusEntry& entry, const std::vector<uint64_t>& barAddresses) {
    const auto& options = entry.options;
    uint32_t total = entry.kind == BusKind::Pcie ? kConfigSizePcie : kConfigSizePci;
    // Both arrays get their full size before the first put, which indexes them unchecked. Bytes
    // that no put reaches read as 0 and ignore writes.
    bytes_.assign(total, 0);
    writeMask_.assign(total, 0);

    put16(0x00, kVendorId);
    put16(0x02, entry.deviceId);
    put16(kOffsetCommand, 0, 0x0006 | kCommandInterruptDisable); // memory, bus master, INTx off
    put8(0x08, 0x01);                                            // revision
    put8(0x0A, kSubclassOther);
    put8(0x0B, kClassDataAcquisition);
    put8(0x0C, 0, 0xFF); // cache line size
    put8(0x0D, 0, 0xFF); // latency timer
    put8(kOffsetHeaderType, uint8_t(options.headerType));
    put8(kOffsetInterruptLine, uint8_t(options.irq), 0xFF);
    put8(kOffsetInterruptLine + 1, options.irq != 0 ? 1 : 0); // INTA or no pin

    // A type 2 header keeps its capability pointer at 0x14, where type 0 has its second BAR, so
    // this branch returns before the BAR loop could overwrite it.
    if (options.headerType == 2) {
        put16(0x40, kVendorId);
        put16(0x42, entry.deviceId);
        buildCapabilities(entry, kOffsetCapsType2, kCapsStartType2);
        return;
    }
    // 32-bit non-prefetchable memory BARs; the address bits below the size read as 0, so
    // writing all ones reads back the size.
    for (size_t i = 0; i < barAddresses.size(); ++i)
        put32(kOffsetBar0 + 4 * uint32_t(i), uint32_t(barAddresses[i]), ~(options.barSize - 1));
    put16(0x2C, kVendorId);
    put16(0x2E, entry.deviceId);
    buildCapabilities(entry, kOffsetCapsType0, kCapsStartType0);
}

// Writes the capability bodies first and notes their offsets, because a link can be filled in only
// once the next offset is known. With two fillers on a PCIe type 0 board, power management lands
// at 0x40, MSI at 0x48 and PCI Express at 0x54.
void ConfigSpace::buildCapabilities(const BusEntry& entry, uint32_t pointerAt, uint32_t at) {
    std::vector<std::pair<uint32_t, uint8_t>> chain; // offset, id
    // With messages enabled the MSI capability is there even when the list holds no filler
    // capability of its kind; it follows the fillers.
    const unsigned messages = entry.options.msiMessages;
    // Rounds the message count up to a power of two, since the enable field holds a log2. Five
    // messages give 3, meaning 8, and a control word of 0x003B.
    unsigned log2Messages = 0;
    while (messages > (1u << log2Messages))
        ++log2Messages;
    const uint16_t msiControl = uint16_t(0x000A | (messages != 0 ? 1 | log2Messages << 4 : 0));
    const unsigned fillers = entry.options.capsBefore;
    // Filler 1 is already an MSI capability, so an extra one is needed only with fewer than two
    // fillers.
    const unsigned total = fillers + (messages != 0 && fillers < 2 ? 1 : 0);
    for (unsigned i = 0; i < total; ++i) {
        FillerCap cap = i < fillers ? fillerCap(i) : FillerCap{kCapMsi, 12};
        chain.emplace_back(at, cap.id);
        if (cap.id == kCapPowerManagement) {
            put16(at + 2, 0x0003);    // version 3
            put16(at + 4, 0, 0x0003); // power state field
            powerControlAt_ = at + 4;
        } else if (cap.id == kCapMsi) {
            put16(at + 2, msiControl, 0x0071); // 32 messages capable; enable and count writable
            put32(at + 4, 0, 0xFFFFFFFC);      // message address
            put16(at + 8, 0, 0xFFFF);          // message data
        } else {
            // The byte after the next pointer of a vendor-specific capability holds its length.
            put8(at + 2, uint8_t(cap.size));
        }
        at += cap.size;
    }
    if (entry.kind == BusKind::Pcie) {
        chain.emplace_back(at, kCapPciExpress);
        put16(at + 0x02, 0x0002); // version 2, endpoint
        put32(at + 0x04, kDeviceCapabilities);
        put16(at + 0x08, kDeviceControl, 0x7FFF);
        put32(at + 0x0C, kLinkCapabilities);
        put16(at + 0x10, 0, 0x0FFF);
        put16(at + 0x12, kLinkStatus);
        at += kPciExpressCapSize;
    }
    // With no capabilities, the status bit and the pointer stay 0, which tells a driver that there
    // is no list to walk.
    if (chain.empty())
        return;
    put16(kOffsetStatus, kStatusCapabilities);
    // Links are one byte wide, so each capability has to start below 0x100. A next pointer of 0
    // ends the list.
    put8(pointerAt, uint8_t(chain.front().first));
    for (size_t i = 0; i < chain.size(); ++i) {
        put8(chain[i].first, chain[i].second);
        put8(chain[i].first + 1, i + 1 < chain.size() ? uint8_t(chain[i + 1].first) : 0);
    }
}

uint32_t ConfigSpace::read(uint32_t offset, uint8_t* out, uint32_t length,
                           bool interruptPending) const {
    if (offset >= size())
        return 0;
    // A request running past the end is cut short: 8 bytes at 0xFC of a 256-byte space give 4, and
    // the rest of the caller's buffer is left alone.
    uint32_t count = std::min(length, size() - offset);
    std::copy_n(bytes_.begin() + offset, count, out);
    // The bit is set only if the copied range includes the status register's low byte; a 4-byte
    // read at 0x04 has it in out[2].
    if (interruptPending && offset <= kOffsetStatus && kOffsetStatus < offset + count)
        out[kOffsetStatus - offset] |= kStatusInterrupt;
    return count;
}

// Read-only bytes count as written even though they keep their value. Writing 0xFFFF to the
// command register stores 0x0406.
uint32_t ConfigSpace::write(uint32_t offset, const uint8_t* in, uint32_t length) {
    if (offset >= size())
        return 0;
    uint32_t count = std::min(length, size() - offset);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t mask = writeMask_[offset + i];
        bytes_[offset + i] = uint8_t((bytes_[offset + i] & ~mask) | (in[i] & mask));
    }
    return count;
}

bool ConfigSpace::interruptDisabled() const {
    uint16_t command = uint16_t(bytes_[kOffsetCommand] | bytes_[kOffsetCommand + 1] << 8);
    return (command & kCommandInterruptDisable) != 0;
}

// Replaces the two state bits and keeps the rest of the byte. Without the check for 0, a board
// lacking the capability would have its vendor ID altered.
void ConfigSpace::setPowerStateField(unsigned state) {
    if (powerControlAt_ == 0)
        return;
    bytes_[powerControlAt_] = uint8_t((bytes_[powerControlAt_] & ~0x03) | (state & 0x03));
}

} // namespace zarn::boardsim
