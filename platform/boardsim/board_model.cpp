/*
 * Models what a driver sees behind the BARs: a base class with flash, command port, add-on bus and
 * plain registers, and two derived boards that add a DMA engine, a status queue and a data FIFO.
 * An access goes to the derived board first, then to the base's special ports, and ends in the
 * register file if nothing claims it. Commands written to the port come back through runCommand()
 * to the acquisition, whose end sources return through raiseSources() to the status queue. FIFO
 * reads and DMA share one stream position. Interrupts are not delivered here but noted in the
 * LineRequest handed along with each access.
 */
#include "platform/boardsim/board_model.h"

#include "platform/boardsim/genb_board.h"
#include "platform/boardsim/status_queue.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zarn::boardsim {
namespace {

// The register BAR: the second memory resource on every kind.
constexpr unsigned kRegisterBar = 1;
// On PCI Express boards with a bridge emulation the board's registers start here.
constexpr uint32_t kBoardWindowPcie = 128;
// The flash port of PCI Express boards (both generations).
constexpr uint32_t kFlashPortPcie = 196;

// Board-window registers shared by both bridge kinds (offsets inside the board window).
constexpr uint32_t kControl = 12;        // bit 3: clears the interrupt-status queue
constexpr uint32_t kStatusSnapshot = 32; // see StatusQueue
constexpr uint32_t kStatusCount = 36;
constexpr uint32_t kInterruptMask = 44;
constexpr uint32_t kControlClearStatus = 0x8;

// Interrupt sources of the status words.
constexpr uint32_t kSourceDmaDone = 0x800;

// The board window's interrupt-status queue and data FIFO, common to both bridge kinds.
class DataPathBoard : public BoardModel {
public:
    // statusRegister and fifoFirst count from the window, not from the BAR. The PCI Express board
    // passes 128, 72, 76 and 4, which puts the status register at BAR offset 200 and the FIFO
    // words at 204 to 216.
    DataPathBoard(const BusEntry& entry, RegisterFile& registers, BoardAccess& board,
                  uint32_t window, uint32_t statusRegister, uint32_t fifoFirst, unsigned fifoCount)
        : BoardModel(entry, registers, board), engine_(entry.options, board), window_(window),
          statusRegister_(statusRegister), fifoFirst_(fifoFirst), fifoCount_(fifoCount) {}

    void powerOn(LineRequest& line) override {
        // The transfer goes first, because its completion moves the stream that the base call then
        // puts back to its power-on state.
        engine_.stop(line);
        BoardModel::powerOn(line);
        queue_.reset();
    }

protected:
    // Board-window register reads this class answers; false for the others.
    bool readBoardWindow(uint32_t offset, uint32_t& value, LineRequest& line) {
        // Offsets below the window belong to the bridge; without this test the subtraction would
        // wrap.
        if (offset < window_)
            return false;
        const uint32_t at = offset - window_;
        if (at == kStatusSnapshot) {
            value = queue_.readSnapshot();
            return true;
        }
        if (at == kStatusCount) {
            bool again = false;
            value = queue_.readCount(again);
            // The queue can ask for another interrupt when its count is read. Since interrupts
            // here are pulses, not a level, the request has to be made anew.
            if (again && localInterruptEnabled())
                line.pulse = true;
            return true;
        }
        if (at == statusRegister_) {
            // Reading consumes the word, so a driver has to keep what it read.
            value = queue_.pop();
            return true;
        }
        // All words of the FIFO range feed from the same stream, so which of them is read makes no
        // difference to the data. With fifoFirst 76 and fifoCount 4, offsets 76, 80, 84 and 88
        // match.
        if (at >= fifoFirst_ && at < fifoFirst_ + 4 * fifoCount_ && (at - fifoFirst_) % 4 == 0) {
            value = stream_.nextWord();
            return true;
        }
        return false;
    }
    bool writeBoardWindow(uint32_t offset, uint32_t value, uint32_t byteMask) {
        if (offset < window_)
            return false;
        const uint32_t at = offset - window_;
        // The byte mask keeps a partial write from clearing the queue through bytes it did not
        // carry.
        if (at == kControl && (value & byteMask & kControlClearStatus) != 0)
            queue_.reset();
        return false; // stored as well
    }
    // Queues a status word for the sources the mask register enables, and interrupts.
    void raise(uint32_t sources, LineRequest& line) {
        // The mask is read at the moment of raising, so a later change of the register does not
        // affect words already queued.
        const uint32_t mask = registers_.read(kRegisterBar, window_ + kInterruptMask);
        if (queue_.raise(sources, mask) && localInterruptEnabled())
            line.pulse = true;
    }
    // The acquisition's end arrives here through the callback given to it in the BoardModel
    // constructor.
    void raiseSources(uint32_t sources, LineRequest& line) override { raise(sources, line); }
    virtual bool localInterruptEnabled() const { return true; }
    bool statusQueued() const { return !queue_.empty(); }

    DmaEngine engine_;

private:
    uint32_t window_;
    uint32_t statusRegister_;
    uint32_t fifoFirst_;
    unsigned fifoCount_;
    StatusQueue queue_;
};

// PCI board behind a separate bridge chip: the chip's registers in BAR 0, the board's in
// BAR 1 (command port at its start), the flash port in BAR 2.
//
// The chip's DMA channel 0: 0x68 interrupt control (0x100 PCI interrupt enable, 0x800 local
// interrupt input enable, 0x40000 DMA channel 0 interrupt enable, 0x200000 DMA channel 0
// interrupt active, read-only); 0x80 channel mode (0x400 done interrupt enable, 0x20000 done
// interrupt to the PCI side); 0x90 descriptor pointer (address | 1 descriptors in PCI space);
// 0xA8 command and status (1 enable, 2 start, 4 abort, 8 clear interrupt, 0x10 done, read-only).
// A start reads the descriptor chain from host memory: each descriptor 16 bytes {PCI address,
// local address, length, next descriptor | 0x2 end of chain}.
class PciBridgeBoard : public DataPathBoard {
public:
    PciBridgeBoard(const BusEntry& entry, RegisterFile& registers, BoardAccess& board)
        : DataPathBoard(entry, registers, board, 0, 256, 512, 1) {
        placeCommandPort(kRegisterBar, 0);
    }

    uint32_t read(unsigned bar, uint32_t offset, LineRequest& line) override {
        if (bar == kBridgeBar) {
            // The stored register holds just what the driver wrote; the read-only active bit comes
            // from dmaInterrupt_, whatever was written to it.
            if (offset == kInterruptControl)
                return (registers_.read(bar, offset) & ~kDmaInterruptActive) |
                       (dmaInterrupt_ ? kDmaInterruptActive : 0);
            // An enabled channel reads 0x11 when idle and 0x01 while data moves.
            if (offset == kCommandStatus)
                return (registers_.read(bar, offset) & kEnable) | (engine_.busy() ? 0 : kDone);
            return registers_.read(bar, offset);
        }
        uint32_t value;
        if (bar == kRegisterBar && readBoardWindow(offset, value, line))
            return value;
        return BoardModel::read(bar, offset, line);
    }

    void write(unsigned bar, uint32_t offset, uint32_t value, uint32_t byteMask,
               LineRequest& line) override {
        if (bar == kBridgeBar && offset == kCommandStatus) {
            // command() stores the enable bit itself, so the value must not reach the base class,
            // which would store the start and abort bits too.
            command(value & byteMask & 0xFF, line);
            return;
        }
        if (bar == kRegisterBar)
            (void)writeBoardWindow(offset, value, byteMask);
        BoardModel::write(bar, offset, value, byteMask, line);
    }

    void powerOn(LineRequest& line) override {
        DataPathBoard::powerOn(line);
        dmaInterrupt_ = false;
    }

private:
    static constexpr unsigned kBridgeBar = 0;
    static constexpr uint32_t kInterruptControl = 0x68;
    static constexpr uint32_t kChannelMode = 0x80;
    static constexpr uint32_t kDescriptorPointer = 0x90;
    static constexpr uint32_t kCommandStatus = 0xA8;
    static constexpr uint32_t kEnable = 0x1, kStart = 0x2, kAbort = 0x4, kClearInterrupt = 0x8,
                              kDone = 0x10;
    static constexpr uint32_t kDmaInterruptActive = 0x200000;
    static constexpr uint32_t kPciInterruptEnable = 0x100, kLocalInterruptEnable = 0x800,
                              kDmaInterruptEnable = 0x40000;
    static constexpr uint32_t kModeDoneInterrupt = 0x400;
    static constexpr uint32_t kEndOfChain = 0x2;
    static constexpr unsigned kMaxDescriptors = 4096; // a chain that loops ends here

    uint32_t bridge(uint32_t offset) const { return registers_.read(kBridgeBar, offset); }

    bool localInterruptEnabled() const override {
        const uint32_t control = bridge(kInterruptControl);
        // Both enables are needed, 0x900 together; with one missing, words are still queued but no
        // interrupt follows.
        return (control & (kPciInterruptEnable | kLocalInterruptEnable)) ==
               (kPciInterruptEnable | kLocalInterruptEnable);
    }

    void command(uint32_t bits, LineRequest& line) {
        uint32_t& stored = registers_.word(kBridgeBar, kCommandStatus);
        // Each write sets the enable bit anew: 0x9 clears the interrupt and keeps the channel
        // enabled, while 0x8 also disables it.
        stored = bits & kEnable;
        if (bits & kClearInterrupt) {
            dmaInterrupt_ = false;
            // Words queued while the DMA interrupt was being handled would otherwise wait without
            // a new interrupt.
            if (statusQueued() && localInterruptEnabled())
                line.pulse = true;
        }
        // Abort wins over a start in the same write. A start needs both bits, so 0x3 starts a
        // transfer while 0x2 alone does nothing.
        if (bits & kAbort) {
            engine_.stop(line);
            return;
        }
        if ((bits & (kEnable | kStart)) == (kEnable | kStart) && !engine_.busy())
            startChain(line);
    }

    void startChain(LineRequest& line) {
        std::vector<DmaEngine::Segment> segments;
        auto host = board_.hostMemory();
        // The low four bits are flags, not address: a pointer written as 0x1001 reads the first
        // descriptor at 0x1000.
        uint64_t next = bridge(kDescriptorPointer) & ~uint64_t{0xF};
        // The whole chain is read at the start, so later changes to the descriptors have no effect
        // on this transfer. Without host memory the list stays empty and is still handed to the
        // engine.
        for (unsigned i = 0; host && i < kMaxDescriptors; ++i) {
            uint32_t descriptor[4];
            if (!host->read(next, descriptor, sizeof descriptor))
                break; // a pointer to nowhere ends the chain
            segments.push_back({descriptor[0], descriptor[2]});
            // Tested after the descriptor was added, because the one carrying the end mark
            // describes data too.
            if (descriptor[3] & kEndOfChain)
                break;
            next = descriptor[3] & ~uint32_t{0xF};
        }
        engine_.start(
            std::move(segments), stream_.pattern(), stream_.position(),
            [this](uint64_t moved, bool stopped, LineRequest& done) {
                // A stopped transfer advances the stream as well, by the bytes it did move, so the
                // next one continues behind them.
                stream_.advance(moved);
                if (stopped || (bridge(kChannelMode) & kModeDoneInterrupt) == 0)
                    return;
                // Set even if the interrupt control register keeps the interrupt off, so that a
                // polling driver can see it.
                dmaInterrupt_ = true;
                const uint32_t control = bridge(kInterruptControl);
                // This interrupt depends on 0x40100, the PCI and DMA enables, and not on the local
                // input enable that status words need.
                if ((control & (kPciInterruptEnable | kDmaInterruptEnable)) ==
                    (kPciInterruptEnable | kDmaInterruptEnable))
                    done.pulse = true;
            },
            line);
    }

    bool dmaInterrupt_ = false;
};

// PCI Express board with the bridge emulated in the register BAR: bridge registers at 0,
// the board's at 128, the flash port at 196.
//
// The chunk engine in the bridge window: 0 control and status (write 1 stop and forget the
// chunks, 2 start; reads 7 while idle, 1 while moving), 4 chunk address, 8 chunk length (a
// write queues the chunk; 0x80000 marks the last one; at most 256 are kept). A finished
// transfer queues the DMA-done status word (0x800).
class PcieBoard : public DataPathBoard {
public:
    PcieBoard(const BusEntry& entry, RegisterFile& registers, BoardAccess& board)
        : DataPathBoard(entry, registers, board, kBoardWindowPcie, 72, 76, 4) {
        placeCommandPort(kRegisterBar, kBoardWindowPcie);
    }

    uint32_t read(unsigned bar, uint32_t offset, LineRequest& line) override {
        // Answered from the engine's state, since writes to this register are never stored.
        if (bar == kRegisterBar && offset == kEngineControl)
            return engine_.busy() ? kMoving : kIdle;
        uint32_t value;
        if (bar == kRegisterBar && readBoardWindow(offset, value, line))
            return value;
        return BoardModel::read(bar, offset, line);
    }

    void write(unsigned bar, uint32_t offset, uint32_t value, uint32_t byteMask,
               LineRequest& line) override {
        if (bar == kRegisterBar && offset == kEngineControl) {
            control(value & byteMask, line);
            return;
        }
        // The length write takes the address from its register, so the address has to be written
        // first. A value of 0x81000 queues 0x1000 bytes and marks the last chunk. Once the list is
        // full the chunk is dropped, though the register is still stored below.
        if (bar == kRegisterBar && offset == kChunkLength) {
            if (chunks_.size() < kMaxChunks)
                chunks_.push_back({registers_.read(bar, kChunkAddress), value & kLengthMask,
                                   (value & kLastChunk) != 0});
        }
        if (bar == kRegisterBar)
            (void)writeBoardWindow(offset, value, byteMask);
        BoardModel::write(bar, offset, value, byteMask, line);
    }

    void powerOn(LineRequest& line) override {
        DataPathBoard::powerOn(line);
        chunks_.clear();
    }

private:
    static constexpr uint32_t kEngineControl = 0, kChunkAddress = 4, kChunkLength = 8;
    static constexpr uint32_t kStop = 1, kGo = 2, kIdle = 7, kMoving = 1;
    static constexpr uint32_t kLastChunk = 0x80000, kLengthMask = 0x7FFFF;
    static constexpr size_t kMaxChunks = 256;

    struct Chunk {
        uint32_t address;
        uint32_t length;
        bool last;
    };

    void control(uint32_t value, LineRequest& line) {
        // Values are compared whole, so 3 neither stops nor starts anything.
        if (value == kStop) {
            engine_.stop(line);
            chunks_.clear();
            return;
        }
        // A start during a transfer is ignored and leaves the queued chunks for a later one.
        if (value != kGo || engine_.busy())
            return;
        std::vector<DmaEngine::Segment> segments;
        for (const auto& chunk : chunks_) {
            segments.push_back({chunk.address, chunk.length});
            // Chunks queued behind the marked one are not sent, and the clear below drops them.
            // Without a mark the whole list goes out.
            if (chunk.last)
                break;
        }
        chunks_.clear();
        engine_.start(
            std::move(segments), stream_.pattern(), stream_.position(),
            [this](uint64_t moved, bool stopped, LineRequest& done) {
                stream_.advance(moved);
                // A stopped transfer leaves no status word, so the driver must not wait for one
                // after a stop.
                if (!stopped)
                    raise(kSourceDmaDone, done);
            },
            line);
    }

    std::vector<Chunk> chunks_;
};

constexpr std::array kEngineBoardDrivers = {"QxUlmoWdf", "QxFendraMaxWdf", "QxFendraPlusWdf"};

bool carriesOwnEngine(const std::string& driver) {
    for (const char* name : kEngineBoardDrivers)
        if (driver == name)
            return true;
    return false;
}

} // namespace

// The lambda makes a virtual call on an object still being built. That works because the
// acquisition raises nothing before a start command, and by then the derived class exists.
BoardModel::BoardModel(const BusEntry& entry, RegisterFile& registers, BoardAccess& board)
    : entry_(entry), registers_(registers), board_(board), stream_(entry.options),
      acquisition_(entry.options, board,
                   entry.kind == BusKind::Pcie && carriesOwnEngine(entry.driver)
                       ? kSourceRecordCountEngine
                       : kSourceRecordCountBridge,
                   [this](uint32_t sources, LineRequest& line) { raiseSources(sources, line); }) {
    if (entry.driver == "QxFendraWdf")
        fpga_.emplace(entry.options.fpgaBytes, entry.options.fpgaStuck);
    installFlash();
}

void BoardModel::installFlash() {
    const auto fault = entry_.options.flashFault;
    const FlashNote note = [this](const char* what, uint32_t a, uint32_t b) {
        this->note(what, a, b, 0, false);
    };
    // The board's own flash sits in BAR 2 on PCI boards and at offset 196 of the register BAR on
    // the others, where the driver decides between register and word access.
    if (entry_.kind == BusKind::Pci)
        flashPort_ = makeByteFlashPort(2, 0, fault, note);
    else if (carriesOwnEngine(entry_.driver))
        flashPort_ = makeRegisterFlashPort(kRegisterBar, kFlashPortPcie, fault, note);
    else
        flashPort_ = makeWordFlashPort(kRegisterBar, kFlashPortPcie, fault, note);
    // Boards with other drivers get no add-on chip; their indirect add-on accesses go to
    // addonMemory_ instead.
    const std::string& driver = entry_.driver;
    if (driver == "QxMirrowWdf" || driver == "QxMirrowMaxWdf" || driver == "QxUlmoWdf")
        addonFlash_ = std::make_unique<AddonFlash>(AddonFlash::Kind::ByteProgram, fault, note);
    else if (driver == "QxQuintalWdf")
        addonFlash_ = std::make_unique<AddonFlash>(AddonFlash::Kind::BufferProgram, fault, note);
}

std::vector<uint8_t> BoardModel::flashContents(FlashChip chip, uint64_t offset,
                                               uint64_t bytes) const {
    if (chip == FlashChip::Board)
        return flashPort_ ? flashPort_->cells().contents(offset, bytes) : std::vector<uint8_t>{};
    return addonFlash_ ? addonFlash_->cells().contents(offset, bytes) : std::vector<uint8_t>{};
}

void BoardModel::setLogging(bool on) {
    logging_ = on;
    // Switching either way discards entries not yet taken, so take the log before turning it off.
    log_.clear();
}

std::vector<std::string> BoardModel::takeLog() {
    return std::exchange(log_, {});
}

void BoardModel::note(const char* what, uint32_t a, uint32_t b, uint32_t c, bool three) {
    if (!logging_)
        return;
    // A sequence number shared by every board of the process orders the logs of several.
    static std::atomic<unsigned long long> sequence{0};
    // Counted only while logging, so silent boards leave no gaps in the numbers.
    const unsigned long long n = ++sequence;
    char text[96];
    // The three-value form prints the first one in decimal: BAR 1, offset 140 and value 8 give
    // "write 1 0x8C 0x8" and the number.
    if (three)
        std::snprintf(text, sizeof text, "%s %u 0x%X 0x%X #%llu", what, a, b, c, n);
    else
        std::snprintf(text, sizeof text, "%s 0x%X 0x%X #%llu", what, a, b, n);
    log_.emplace_back(text);
}

void BoardModel::noteWrite(unsigned bar, uint32_t offset, uint32_t value) {
    // Writes to the command port are left out because runCommand() logs the finished command.
    if (logging_ && !(commandPort_ && commandPort_->covers(bar, offset)))
        note("write", bar, offset, value, true);
}

void BoardModel::placeCommandPort(unsigned bar, uint32_t base) {
    // A BAR that is absent or too small leaves the board without a command port, and with it
    // without the add-on registers.
    if (bar >= registers_.bars() || base + kPortSize > registers_.barSize())
        return;
    commandPort_.emplace(bar, base, *this);
    portBase_ = base;
}

namespace {
// Offsets from the command port's base, through which the driver reaches the add-on bus.
constexpr uint32_t kAddonData = 20, kAddonOperation = 24, kAddonTimer = 28;
constexpr uint32_t kTimerReset = 512, kTimerStart = 256, kCycleFinished = 0x80000000;
// These are register numbers on the add-on bus itself, sent in the operation word, not BAR
// offsets; kAddonStatus is 20 there just as kAddonData is 20 here.
constexpr uint32_t kAddonCommand = 16, kAddonAddress = 17, kAddonIndirectData = 18;
constexpr uint32_t kIndirectRead = 6, kIndirectWrite = 10, kFlashReadCells = 1;
constexpr uint32_t kAddonStatus = 20;
constexpr uint32_t kFpgaControl = 16;
} // namespace

bool BoardModel::addonRead(unsigned bar, uint32_t offset, uint32_t& value) const {
    if (!commandPort_ || bar != kRegisterBar || offset != portBase_ + kAddonTimer)
        return false;
    constexpr uint32_t kFpgaBits = FpgaPort::kDone | FpgaPort::kInitialising | FpgaPort::kBusy;
    // Finish and FPGA bits come from live state; stored copies are masked out so that a driver's
    // own write cannot fake them.
    value = (registers_.read(bar, offset) & ~(kCycleFinished | kFpgaBits)) |
            (addonFinished_ ? kCycleFinished : 0) | (fpga_ ? fpga_->status() : 0);
    return true;
}

bool BoardModel::addonWrite(unsigned bar, uint32_t offset, uint32_t value, uint32_t byteMask) {
    if (!commandPort_ || bar != kRegisterBar || offset != portBase_ + kAddonTimer)
        return false;
    // Merged before the test, so the decision rests on the full register and not only on the bytes
    // written.
    mergeBytes(registers_.word(bar, offset), value, byteMask);
    const uint32_t control = registers_.read(bar, offset);
    if (control == kTimerReset)
        addonFinished_ = false;
    else if (control == kTimerStart)
        addonCycle();
    return true;
}

void BoardModel::addonCycle() {
    addonFinished_ = false;
    // The finish bit stays clear, which a driver polling for it sees as a cycle that never ends.
    if (entry_.options.addonDead)
        return;
    const uint32_t operation = registers_.read(kRegisterBar, portBase_ + kAddonOperation);
    // The low byte is the operation and the next one the register: 0x1003 writes register 16, and
    // 0x1402 reads register 20.
    const uint32_t reg = (operation >> 8) & 0xFF;
    // A reference, because a read cycle returns its result in the same register.
    uint32_t& data = registers_.word(kRegisterBar, portBase_ + kAddonData);
    switch (operation & 0xFF) {
    case 3:
        addonRegisters_[reg] = data;
        // An indirect access takes several cycles: the address goes to register 17, data to 18,
        // and the command written to 16 acts on them. With 0x100 in 17 and 0xAB in 18, command 10
        // writes 0xAB at 0x100, and command 6 brings a cell back into register 18.
        if (addonFlash_ && reg == kAddonCommand) {
            const uint32_t address = addonRegisters_[kAddonAddress];
            if (data == kIndirectWrite)
                addonFlash_->write(address, uint8_t(addonRegisters_[kAddonIndirectData]));
            else if (data == kIndirectRead)
                addonRegisters_[kAddonIndirectData] = addonFlash_->read(address);
            else if (data == kFlashReadCells)
                addonFlash_->readCells();
        } else if (reg == kAddonCommand && data == kIndirectWrite) {
            // Without a flash chip the full 32-bit word is kept, not just its low byte.
            addonMemory_[addonRegisters_[kAddonAddress]] = addonRegisters_[kAddonIndirectData];
        } else if (reg == kAddonCommand && data == kIndirectRead) {
            addonRegisters_[kAddonIndirectData] = addonMemory_[addonRegisters_[kAddonAddress]];
        }
        note("addon-write", reg, data, 0, false);
        break;
    case 2:
        data = addonFlash_ && reg == kAddonStatus ? addonFlash_->status() : addonRegisters_[reg];
        break;
    default:
        break; // a timer start without an operation (the command timer of some boards)
    }
    addonFinished_ = (operation & 0xFF) == 2 || (operation & 0xFF) == 3;
}

uint32_t BoardModel::read(unsigned bar, uint32_t offset, LineRequest&) {
    // The order matters where ranges overlap: the first port that covers the offset answers, and
    // the plain register is the last resort.
    if (flashPort_ && flashPort_->covers(bar, offset))
        return flashPort_->read(offset);
    if (commandPort_ && commandPort_->covers(bar, offset))
        return commandPort_->read(offset);
    if (uint32_t value; addonRead(bar, offset, value))
        return value;
    return registers_.read(bar, offset);
}

void BoardModel::write(unsigned bar, uint32_t offset, uint32_t value, uint32_t byteMask,
                       LineRequest& line) {
    if (flashPort_ && flashPort_->covers(bar, offset)) {
        flashPort_->write(offset, value & byteMask);
        return;
    }
    if (commandPort_ && commandPort_->covers(bar, offset)) {
        // Lends the request to runCommand(), which the port calls without passing it on. It
        // belongs to the current access, so the pointer must not outlive the call.
        commandLine_ = &line;
        commandPort_->write(offset, value, byteMask);
        commandLine_ = nullptr;
        return;
    }
    if (addonWrite(bar, offset, value, byteMask))
        return;
    // No return here: the FPGA acts on the bits, and the register still keeps them for later
    // reads.
    if (fpga_ && bar == kRegisterBar && offset == portBase_ + kFpgaControl)
        fpga_->control(value & byteMask);
    mergeBytes(registers_.word(bar, offset), value, byteMask);
}

void BoardModel::powerOn(LineRequest&) {
    // Clears driver-visible state but not the log or its switch, so a log can span a power cycle.
    registers_.clear();
    if (commandPort_)
        commandPort_->reset();
    stream_.powerOn();
    acquisition_.powerOn();
    addonFinished_ = false;
    addonRegisters_.clear();
    addonMemory_.clear();
    if (fpga_)
        fpga_->reset();
    if (flashPort_)
        flashPort_->powerOn();
    if (addonFlash_)
        addonFlash_->powerOn();
}

CommandAnswer BoardModel::runCommand(uint32_t command, uint32_t data) {
    // Answered ahead of the faults and the log: a board with a command fault still reports ready,
    // and polling does not fill the log.
    if (command == kCommandReadiness)
        return {entry_.options.neverReady ? kAnswerNotReady : kAnswerReady};
    note("command", command, data, 0, false);
    using Fault = BoardOptions::CommandFault;
    // Both faults return before the acquisition sees the command, so a failed start neither counts
    // in the stream nor arms the timer.
    if (entry_.options.commandFault == Fault::Dead)
        return {data, false, false};
    if (entry_.options.commandFault == Fault::Error)
        return {data, true};
    // With a delay of zero the acquisition ends inside this call and raises its sources through
    // commandLine_.
    if (auto answer = acquisition_.run(command, data, stream_, commandLine_))
        return *answer;
    // Commands whose effects the board does not model complete and leave the data word.
    return {data};
}

std::unique_ptr<BoardModel> makeBoardModel(const BusEntry& entry, RegisterFile& registers,
                                           BoardAccess& board) {
    // The kind decides before the driver name, in the same way as for the flash port and the
    // record-count source. These choices have to agree, or the board would signal with bits its
    // driver does not expect.
    if (entry.kind == BusKind::Pci)
        return std::make_unique<PciBridgeBoard>(entry, registers, board);
    if (carriesOwnEngine(entry.driver))
        return makeEngineBoard(entry, registers, board);
    return std::make_unique<PcieBoard>(entry, registers, board);
}

} // namespace zarn::boardsim
