#pragma once
// Simulated boards on a simulated PCI bus: configuration space with its capability list,
// memory BARs backed by register files, an interrupt line and the board's command port.
//
// A bus file describes one board a line:
//     DRIVER pci|pcie DEVICE-ID [key=value ...]     # comment
// Numbers are decimal or 0x hex. Keys: bars=N, barsize=BYTES, irq=N (0: no interrupt),
// ready=never, caps=N (capabilities ahead of PCI Express), header=0|2, memory=BYTES (board
// memory, 64 MiB), seed=N (0 to 255), dma=hang (the DMA engines never finish), dma-rate=MBPS
// (the engines move at most that many 10^6 bytes a second; unlimited when not given),
// acq-us=N (a started acquisition raises its trigger, end and record-count sources N
// microseconds after the start command; without it an acquisition runs until ended),
// records=N (the record count the board reports, 1), segments=A:B,... (segment information
// A and B of segments 1, 2, ...; 0:0 beyond the list), command=dead|error (every command
// but the readiness check never finishes, or finishes with the error bit), addon=dead (add-on
// cycles never finish), msi=N (N = 1, 2, 4, 8, 16 or 32 message-signalled interrupt messages
// enabled in the board's MSI capability; the board then interrupts by message), irq=line
// (beside msi: the board keeps its line interrupt although messages are enabled),
// fpga=ok|stuck (QxFendraWdf boards: the FPGA loads, or never ends clearing its
// configuration), fpga-size=BYTES (the bit-stream length that configures the FPGA, 1024),
// flash=stuck-erase|stuck-program|dead (flash_chips.h).
//
// Flash: PCI boards carry a byte-wide flash behind five registers at the start of BAR 2;
// PCI Express boards a 16-bit word flash (generation A drivers) or a 32-bit pair of 16-bit
// flashes (QxUlmoWdf, QxFendraMaxWdf, QxFendraPlusWdf) behind one register at byte 196 of
// BAR 1 (flash_ports.h). The boards of QxMirrowWdf, QxMirrowMaxWdf and QxUlmoWdf carry a
// byte-program flash in the add-on's indirect memory, those of QxQuintalWdf a buffer-program
// one; on them the add-on's register 16 command 1 returns the flash to reading cells and
// register 20 is its status. Flash keeps its contents over power cycles.
//
// Add-on port, in the board window: 20 data, 24 register x 256 + operation (3 write, 2 read),
// 28 timer control (512 resets, 256 starts a cycle; bit 31 reads set once it finished), 52
// timer preset. The add-on's registers 16 (6 read, 10 write), 17 (address) and 18 (data)
// reach its indirect memory.
//
// Segments: segment S (selected by command 0xB00000 with S - 1) starts in the byte stream at
// (S - 1) x stride, stride = memory / records rounded down to a multiple of 8. Command
// 0x1000000 places the stream at the selected segment's start + data x 8; command 0x610000
// at the selected segment's start. Every start command forgets the selected segment.
//
// Board memory is computed, not stored: the u64 at byte offset o is o | n << 40 | seed << 56,
// n the number of acquisition starts the board was sent. Transfers (FIFO reads and DMA) take
// the memory as a byte stream from the last start address (command 0x1000000; its data counts
// 8-byte words; 0 at power-on), continue where the last one ended and wrap at its end.
//
// Every call is safe from several threads at once (interrupt, deferred and request threads).
// Nothing here throws.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn::boardsim {

enum class BusKind : uint8_t { Pci, Pcie };

// The board's settings after the keys of its line were applied to the kind's defaults.
struct BoardOptions {
    unsigned bars = 3;            // memory BARs (3 on pci, 2 on pcie)
    uint32_t barSize = 64 * 1024; // bytes per BAR, a power of two
    unsigned irq = 11;            // interrupt line; 0 = the board has no interrupt
    bool neverReady = false;      // the readiness command answers 0xA5A5A5A5 for ever
    unsigned capsBefore = 0;      // capabilities in the list ahead of PCI Express
    unsigned headerType = 0;      // 0, or 2 (capabilities pointer at 0x14)
    uint64_t memoryBytes = 64ull << 20;
    uint8_t seed = 0;
    bool dmaHang = false;
    uint32_t dmaRateMBps = 0;       // 0: as fast as the host copies
    int64_t acquisitionMicros = -1; // -1: an acquisition runs until it is ended
    uint32_t records = 1;
    std::vector<std::pair<uint32_t, uint32_t>> segments; // information A and B per segment
    enum class CommandFault : uint8_t { None, Dead, Error } commandFault = CommandFault::None;
    bool addonDead = false;
    unsigned msiMessages = 0;   // enabled MSI messages; 0: MSI off
    bool lineInterrupt = false; // irq=line: a line interrupt even with messages enabled
    bool fpgaStuck = false;
    uint32_t fpgaBytes = 1024;
    enum class FlashFault : uint8_t {
        None,
        StuckErase,
        StuckProgram,
        Dead
    } flashFault = FlashFault::None;
};

// The u64 of board memory at byte offset `offset` (a multiple of 8) after `starts` starts.
inline uint64_t boardMemoryWord(uint64_t offset, uint32_t starts, uint8_t seed) {
    return offset | (uint64_t(starts & 0xFFFF) << 40) | (uint64_t(seed) << 56);
}

// The host memory a board's DMA engines reach by physical address. Both calls may run on
// any thread; they answer false when part of the range has no memory behind it (the part
// that has is done).
class HostMemory {
public:
    virtual ~HostMemory() = default;
    // `fill` writes n bytes at `to`, the bytes from `offset` of the range on.
    virtual bool write(uint64_t physical, uint64_t bytes,
                       const std::function<void(uint64_t offset, uint8_t* to, size_t n)>& fill) = 0;
    virtual bool read(uint64_t physical, void* to, size_t bytes) = 0;
};

struct BusEntry {
    std::string driver; // driver name, as in lib/drivers/<driver>.sys
    BusKind kind = BusKind::Pci;
    uint16_t deviceId = 0;
    std::vector<std::pair<std::string, std::string>> keys; // as written, in line order
    BoardOptions options;
    std::string line; // the line's text, without its line break
    unsigned lineNumber = 0;
};

// The result of reading bus lines: on failure `error` names the line and what is wrong
// with it, and `entries` is empty.
struct BusParseResult {
    std::vector<BusEntry> entries;
    std::string error;
    bool ok() const { return error.empty(); }
};

// Reads every line of a bus file text; blank and comment lines are skipped. `source`
// names the text in error messages (a file name).
BusParseResult parseBusText(std::string_view text, std::string_view source = "bus file");
BusParseResult parseBusFile(const std::string& path);
// One board line (as `zarnksim ctl add` gets it): exactly one entry, or an error.
BusParseResult parseBusLine(std::string_view line, unsigned lineNumber = 1);

// Resource types and fields as the PnP manager hands them to a driver.
enum class ResourceType : uint8_t { Interrupt = 2, Memory = 3 };
struct Resource {
    ResourceType type = ResourceType::Memory;
    uint64_t start = 0;  // memory: simulated physical address
    uint32_t length = 0; // memory: bytes
    unsigned bar = 0;    // memory: BAR number
    uint32_t vector = 0; // interrupt: the line
    uint32_t level = 0;  // interrupt: the line
};

enum class AccessWidth : uint8_t { Byte = 1, Word = 2, Dword = 4 };
enum class FlashChip : uint8_t { Board, Addon };
enum class PowerState : uint8_t { D0, D3 };

class Board {
public:
    // A board for the entry, with its BARs placed in the simulated bus address space.
    // Null, with `error` set, when the entry cannot be built (address space exhausted).
    static std::unique_ptr<Board> create(const BusEntry& entry, std::string* error = nullptr);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const BusEntry& entry() const;
    BusKind kind() const;
    uint16_t deviceId() const;

    // PCI configuration space, as a bus interface's GetBusData and SetBusData: any length
    // at any offset; the answer is the number of bytes transferred (0 beyond the space).
    // 256 bytes on pci boards, 4096 on pcie boards. Read-only bits ignore writes.
    uint32_t readConfig(uint32_t offset, void* buffer, uint32_t length);
    uint32_t writeConfig(uint32_t offset, const void* buffer, uint32_t length);
    uint32_t configSize() const;

    // Memory resources in BAR order, then the interrupt when the board has one.
    std::vector<Resource> resources() const;

    // Register accesses by BAR and byte offset, or by simulated physical address. An access
    // that does not lie wholly inside one BAR is refused (false, nothing changes). While the
    // board is powered down reads answer all ones and writes are dropped.
    bool readRegister(unsigned bar, uint64_t offset, AccessWidth width, uint32_t& value);
    bool writeRegister(unsigned bar, uint64_t offset, AccessWidth width, uint32_t value);
    bool readPhysical(uint64_t address, AccessWidth width, uint32_t& value);
    bool writePhysical(uint64_t address, AccessWidth width, uint32_t value);

    // The interrupt line (level). The callback runs on the thread that asserts the line,
    // once per rising edge, and at once when set while the line is asserted; no board lock
    // is held then. It should only wake the host's interrupt thread and must not call back
    // into this board. Setting a new callback (or an empty one) waits until a running
    // callback has returned. A board without interrupt (irq=0) never asserts.
    using InterruptCallback = std::function<void()>;
    void setInterruptCallback(InterruptCallback callback);
    void assertInterrupt();
    void deassertInterrupt();
    bool interruptAsserted() const;
    bool hasInterrupt() const;
    // The board interrupts by message: messages are enabled and no line is kept.
    bool messageSignaled() const;

    // Power transitions of the board: D0 exit (to D3) and D0 entry both reset the board's
    // logic as a power cycle does: register files and the command port to their power-on
    // values, the interrupt line deasserted. Configuration space keeps its contents.
    void setPowerState(PowerState state);
    PowerState powerState() const;

    // Where the board's DMA engines write. Without it a started transfer moves nothing and
    // ends at once.
    void setHostMemory(std::shared_ptr<HostMemory> memory);

    // The log of register writes and board commands, for tests: kept only while logging is
    // on (turning it on empties it). Lines "write BAR OFFSET VALUE #N" (hex; writes to the
    // command port's words are not listed) and "command COMMAND DATA #N"; N counts the lines
    // of every board of the process, so that logs of several boards can be merged in order.
    void setLogging(bool on);
    std::vector<std::string> takeLog();

    // The bytes of one of the board's flash chips from byte `offset` on, for tests (words
    // little-endian); empty when the board has no such chip or the range leaves it.
    std::vector<uint8_t> flashContents(FlashChip chip, uint64_t offset, uint64_t bytes) const;

private:
    struct State;
    explicit Board(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace zarn::boardsim
