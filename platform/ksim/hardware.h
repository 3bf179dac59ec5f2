#pragma once
// What the kernel needs of a board under a device: configuration space, memory resources,
// register access by physical address, an interrupt line and a power hook. The simulated
// boards implement it; the kernel never sees more of them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ksim {

struct MemoryResource {
    uint64_t start = 0; // physical address
    uint32_t length = 0;
};

class Hardware {
public:
    virtual ~Hardware() = default;
    // Bytes transferred; fewer than asked when the range leaves configuration space.
    virtual uint32_t readConfig(uint32_t offset, void* buffer, uint32_t length) = 0;
    virtual uint32_t writeConfig(uint32_t offset, const void* buffer, uint32_t length) = 0;
    virtual std::vector<MemoryResource> memoryResources() const = 0;
    virtual bool hasInterrupt() const = 0;
    virtual bool messageSignaled() const { return false; }
    // `width` is 1, 2 or 4 bytes.
    virtual uint32_t readRegister(uint64_t physical, unsigned width) = 0;
    virtual void writeRegister(uint64_t physical, unsigned width, uint32_t value) = 0;
    // The board calls `raise` (from any thread) each time it interrupts; an empty function
    // disconnects the line.
    virtual void connectInterrupt(std::function<void(uint32_t messageId)> raise) = 0;
    // 0 for D0, 3 for D3.
    virtual void powerChanged(int deviceState) { (void)deviceState; }
    // The board's test log of writes and commands: on (emptied), off, or taken (one line each).
    virtual void setLogging(bool on) { (void)on; }
    virtual std::string takeLog() { return {}; }
    // The cells of the board's flash chip (or its add-on's), for tests; empty without one.
    virtual std::vector<uint8_t> flashContents(bool addon, uint64_t offset, uint64_t bytes) {
        (void)addon;
        (void)offset;
        (void)bytes;
        return {};
    }
};

} // namespace ksim
