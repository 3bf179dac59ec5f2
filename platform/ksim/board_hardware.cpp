// A simulated board of the bus under a device; its DMA engines reach the kernel's simulated
// physical memory.
#include "platform/ksim/board_hardware.h"

#include "platform/ksim/physical.h"

#include <cstring>

namespace ksim {

namespace {

// Gives the board's DMA engines access to simulated physical memory. A range may come as several
// pieces, each with its offset from the start of the transfer.
class PhysicalMemory final : public zarn::boardsim::HostMemory {
public:
    bool write(uint64_t physical, uint64_t bytes,
               const std::function<void(uint64_t, uint8_t*, size_t)>& fill) override {
        // The board fills the host pages in place, without a buffer between.
        return physicalAccess(physical, bytes, [&](size_t offset, unsigned char* host, size_t n) {
            fill(offset, host, n);
        });
    }
    bool read(uint64_t physical, void* to, size_t bytes) override {
        auto* out = static_cast<unsigned char*>(to);
        return physicalAccess(physical, bytes, [&](size_t offset, unsigned char* host, size_t n) {
            // The offset puts each piece at its place in the caller's buffer.
            std::memcpy(out + offset, host, n);
        });
    }
};

// Presents a boardsim board, which it owns, as the Hardware of a device, mostly by passing calls
// on.
class BoardHardware final : public Hardware {
public:
    explicit BoardHardware(std::unique_ptr<zarn::boardsim::Board> board)
        : board_(std::move(board)) {
        board_->setHostMemory(std::make_shared<PhysicalMemory>());
    }
    // The callback holds the function given to connectInterrupt, so it is dropped before the board
    // goes.
    ~BoardHardware() override { board_->setInterruptCallback({}); }

    uint32_t readConfig(uint32_t offset, void* buffer, uint32_t length) override {
        return board_->readConfig(offset, buffer, length);
    }
    uint32_t writeConfig(uint32_t offset, const void* buffer, uint32_t length) override {
        return board_->writeConfig(offset, buffer, length);
    }
    std::vector<MemoryResource> memoryResources() const override {
        std::vector<MemoryResource> memory;
        // Resources of other types are left out, so positions here need not match those in the
        // board's own list.
        for (const auto& r : board_->resources())
            if (r.type == zarn::boardsim::ResourceType::Memory)
                memory.push_back({r.start, r.length});
        return memory;
    }
    bool hasInterrupt() const override { return board_->hasInterrupt(); }
    bool messageSignaled() const override { return board_->messageSignaled(); }
    uint32_t readRegister(uint64_t physical, unsigned width) override {
        uint32_t value = 0xFFFFFFFFu;
        // A failed read gives all ones, as a PCI read that no device answers does, whatever the
        // board left in value.
        if (!board_->readPhysical(physical, static_cast<zarn::boardsim::AccessWidth>(width), value))
            return 0xFFFFFFFFu;
        return value;
    }
    void writeRegister(uint64_t physical, unsigned width, uint32_t value) override {
        (void)board_->writePhysical(physical, static_cast<zarn::boardsim::AccessWidth>(width),
                                    value);
    }
    void connectInterrupt(std::function<void(uint32_t)> raise) override {
        // An empty function means disconnect; wrapping it would make the next interrupt call an
        // empty std::function, which throws.
        if (!raise) {
            board_->setInterruptCallback({});
            return;
        }
        // The board's callback carries no argument, so raise gets 0 each time.
        board_->setInterruptCallback([raise = std::move(raise)] { raise(0); });
    }
    void powerChanged(int deviceState) override {
        // Only state 0 is full power; 1 and 2 become D3 just as 3 does.
        board_->setPowerState(deviceState == 0 ? zarn::boardsim::PowerState::D0
                                               : zarn::boardsim::PowerState::D3);
    }

    void setLogging(bool on) override { board_->setLogging(on); }
    std::string takeLog() override {
        std::string text;
        // Each line gets a newline, the last one too; an empty log gives an empty string.
        for (const auto& line : board_->takeLog())
            text += line + "\n";
        return text;
    }

    std::vector<uint8_t> flashContents(bool addon, uint64_t offset, uint64_t bytes) override {
        using zarn::boardsim::FlashChip;
        return board_->flashContents(addon ? FlashChip::Addon : FlashChip::Board, offset, bytes);
    }

private:
    std::unique_ptr<zarn::boardsim::Board> board_;
};

} // namespace

// Takes over the board, which then lives as long as the last shared reference.
std::shared_ptr<Hardware> boardHardware(std::unique_ptr<zarn::boardsim::Board> board) {
    return std::make_shared<BoardHardware>(std::move(board));
}

} // namespace ksim
