#pragma once
// The logic of a board behind its BARs. The base model stores every register plainly and
// runs the command port; a model per bridge kind places the port and is where the kind's
// engines (DMA, FIFOs, flash ports) hook their registers in.
//
// A model runs under the board's lock; it changes the interrupt line through `LineRequest`
// and the board delivers the edge after the lock is released.

#include "platform/boardsim/acquisition.h"
#include "platform/boardsim/boardsim.h"
#include "platform/boardsim/command_port.h"
#include "platform/boardsim/dma_engine.h"
#include "platform/boardsim/flash_ports.h"
#include "platform/boardsim/fpga_port.h"
#include "platform/boardsim/memory_stream.h"
#include "platform/boardsim/register_file.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarn::boardsim {

// The line level a model asks for; the board applies it after the access. `pulse` raises
// an interrupt (an edge) whatever the level was; `after` runs once the board's lock is
// released, on the accessing thread (an engine's transfer, the wait for a stopped one).
struct LineRequest {
    std::optional<bool> asserted;
    bool pulse = false;
    std::vector<std::function<void()>> after;
};

class BoardModel : public CommandHandler {
public:
    BoardModel(const BusEntry& entry, RegisterFile& registers, BoardAccess& board);
    virtual ~BoardModel() = default;

    // Word-aligned accesses; `byteMask` enables the bytes a write changes.
    virtual uint32_t read(unsigned bar, uint32_t offset, LineRequest& line);
    virtual void write(unsigned bar, uint32_t offset, uint32_t value, uint32_t byteMask,
                       LineRequest& line);
    // Power-on state: registers zero, ports idle, engines stopped (`line` gets the wait).
    virtual void powerOn(LineRequest& line);

    CommandAnswer runCommand(uint32_t command, uint32_t data) override;

    // The test log (see Board::setLogging); a write is noted before the model applies it.
    void setLogging(bool on);
    std::vector<std::string> takeLog();
    void noteWrite(unsigned bar, uint32_t offset, uint32_t value);
    // The cells of the board's flash or its add-on's (Board::flashContents).
    std::vector<uint8_t> flashContents(FlashChip chip, uint64_t offset, uint64_t bytes) const;
    // Before the model goes: no timer calls into it any more.
    void shutdown() { acquisition_.shutdown(); }

protected:
    // Queues interrupt sources; boards without a status queue drop them.
    virtual void raiseSources(uint32_t sources, LineRequest& line) {
        (void)sources;
        (void)line;
    }
    void note(const char* what, uint32_t a, uint32_t b, uint32_t c, bool three);

    // Places the command port; boards with too few BARs simply have none reachable.
    void placeCommandPort(unsigned bar, uint32_t base);

    const BusEntry& entry_;
    RegisterFile& registers_;
    BoardAccess& board_;
    std::optional<CommandPort> commandPort_;
    MemoryStream stream_;
    Acquisition acquisition_;
    LineRequest* commandLine_ = nullptr; // the write that runs a command, while it runs
    bool logging_ = false;
    std::vector<std::string> log_;

private:
    void installFlash();
    // The add-on behind the board window's add-on port.
    bool addonRead(unsigned bar, uint32_t offset, uint32_t& value) const;
    bool addonWrite(unsigned bar, uint32_t offset, uint32_t value, uint32_t byteMask);
    void addonCycle();
    uint32_t portBase_ = 0;
    bool addonFinished_ = false;
    std::map<uint32_t, uint32_t> addonRegisters_;
    std::map<uint32_t, uint32_t> addonMemory_;
    std::optional<FpgaPort> fpga_; // the boards whose logic is loaded at run time
    std::unique_ptr<FlashPort> flashPort_;
    std::unique_ptr<AddonFlash> addonFlash_; // in place of the plain indirect memory
};

// The model for the entry's board: by bridge kind, and for the drivers whose PCI Express
// boards carry their engines inside the board's own logic, that board.
std::unique_ptr<BoardModel> makeBoardModel(const BusEntry& entry, RegisterFile& registers,
                                           BoardAccess& board);

} // namespace zarn::boardsim
