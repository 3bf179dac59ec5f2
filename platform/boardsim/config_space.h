#pragma once
// A board's PCI configuration space: the type 0 or type 2 header, the memory BARs and the
// capability list, with a write mask per byte so that read-only bits ignore writes.

#include "platform/boardsim/boardsim.h"

#include <cstdint>
#include <vector>

namespace zarn::boardsim {

// Offsets and values a driver looks at.
inline constexpr uint16_t kVendorId = 0x1A5C;
inline constexpr uint32_t kConfigSizePci = 256;
inline constexpr uint32_t kConfigSizePcie = 4096;
inline constexpr uint32_t kOffsetCommand = 0x04;
inline constexpr uint32_t kOffsetStatus = 0x06;
inline constexpr uint32_t kOffsetHeaderType = 0x0E;
inline constexpr uint32_t kOffsetBar0 = 0x10;
inline constexpr uint32_t kOffsetCapsType0 = 0x34;
inline constexpr uint32_t kOffsetCapsType2 = 0x14;
inline constexpr uint32_t kOffsetInterruptLine = 0x3C;
inline constexpr uint16_t kCommandInterruptDisable = 0x400;
inline constexpr uint16_t kStatusInterrupt = 0x08;
inline constexpr uint16_t kStatusCapabilities = 0x10;

inline constexpr uint8_t kCapPowerManagement = 0x01;
inline constexpr uint8_t kCapMsi = 0x05;
inline constexpr uint8_t kCapVendor = 0x09;
inline constexpr uint8_t kCapPciExpress = 0x10;

// What the PCI Express capability of every simulated board reports: the link can run at
// 5 GT/s on 8 lanes and trained to 2.5 GT/s on 4, a 256-byte payload is set and the slot
// offers 25 W.
inline constexpr uint32_t kDeviceCapabilities = 0x2u | (25u << 18);
inline constexpr uint16_t kDeviceControl = 0x2020;
inline constexpr uint32_t kLinkCapabilities = 0x2u | (8u << 4);
inline constexpr uint16_t kLinkStatus = 0x1u | (4u << 4);

class ConfigSpace {
public:
    // `barAddresses` holds the bus address of each memory BAR.
    ConfigSpace(const BusEntry& entry, const std::vector<uint64_t>& barAddresses);

    uint32_t size() const { return uint32_t(bytes_.size()); }
    // Copies what lies inside the space; answers the bytes copied. `interruptPending` shows
    // in the status register.
    uint32_t read(uint32_t offset, uint8_t* out, uint32_t length, bool interruptPending) const;
    uint32_t write(uint32_t offset, const uint8_t* in, uint32_t length);

    bool interruptDisabled() const;
    // The power-management capability's state field follows the board's power state.
    void setPowerStateField(unsigned state);

private:
    void put8(uint32_t at, uint8_t value, uint8_t mask = 0);
    void put16(uint32_t at, uint16_t value, uint16_t mask = 0);
    void put32(uint32_t at, uint32_t value, uint32_t mask = 0);
    void buildCapabilities(const BusEntry& entry, uint32_t pointerAt, uint32_t firstAt);

    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> writeMask_;
    uint32_t powerControlAt_ = 0; // 0: no power-management capability
};

} // namespace zarn::boardsim
