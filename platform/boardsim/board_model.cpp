#include "platform/boardsim/board_model.h"

#include <array>

namespace zarn::boardsim {
namespace {

// The register BAR: the second memory resource on every kind.
constexpr unsigned kRegisterBar = 1;
// On PCI Express boards with a bridge emulation the board's registers start here.
constexpr uint32_t kBoardWindowPcie = 128;

// PCI board behind a separate bridge chip: the chip's registers in BAR 0, the board's in
// BAR 1 (command port at its start), the flash port in BAR 2.
class PciBridgeBoard : public BoardModel {
public:
    PciBridgeBoard(const BusEntry& entry, RegisterFile& registers) : BoardModel(entry, registers) {
        placeCommandPort(kRegisterBar, 0);
    }
};

// PCI Express board with the bridge emulated in the register BAR: bridge registers at 0,
// the board's at 128, the flash port at 196.
class PcieBoard : public BoardModel {
public:
    PcieBoard(const BusEntry& entry, RegisterFile& registers) : BoardModel(entry, registers) {
        placeCommandPort(kRegisterBar, kBoardWindowPcie);
    }
};

// PCI Express board whose DMA engine lives in the board's own logic: one register window,
// the register BAR, with the command port at its start and the DMA engine at 1024.
class PcieEngineBoard : public BoardModel {
public:
    PcieEngineBoard(const BusEntry& entry, RegisterFile& registers) : BoardModel(entry, registers) {
        placeCommandPort(kRegisterBar, 0);
    }
};

constexpr std::array kEngineBoardDrivers = {"QxUlmoWdf", "QxFendraMaxWdf", "QxFendraPlusWdf"};

bool carriesOwnEngine(const std::string& driver) {
    for (const char* name : kEngineBoardDrivers)
        if (driver == name)
            return true;
    return false;
}

} // namespace

BoardModel::BoardModel(const BusEntry& entry, RegisterFile& registers)
    : entry_(entry), registers_(registers) {}

void BoardModel::placeCommandPort(unsigned bar, uint32_t base) {
    if (bar >= registers_.bars() || base + kPortSize > registers_.barSize())
        return;
    commandPort_.emplace(bar, base, *this);
}

uint32_t BoardModel::read(unsigned bar, uint32_t offset, LineRequest&) {
    if (commandPort_ && commandPort_->covers(bar, offset))
        return commandPort_->read(offset);
    return registers_.read(bar, offset);
}

void BoardModel::write(unsigned bar, uint32_t offset, uint32_t value, uint32_t byteMask,
                       LineRequest&) {
    if (commandPort_ && commandPort_->covers(bar, offset)) {
        commandPort_->write(offset, value, byteMask);
        return;
    }
    mergeBytes(registers_.word(bar, offset), value, byteMask);
}

void BoardModel::powerOn() {
    registers_.clear();
    if (commandPort_)
        commandPort_->reset();
}

CommandAnswer BoardModel::runCommand(uint32_t command, uint32_t data) {
    if (command == kCommandReadiness)
        return {entry_.options.neverReady ? kAnswerNotReady : kAnswerReady};
    // Commands whose effects the board does not model complete and leave the data word.
    return {data};
}

std::unique_ptr<BoardModel> makeBoardModel(const BusEntry& entry, RegisterFile& registers) {
    if (entry.kind == BusKind::Pci)
        return std::make_unique<PciBridgeBoard>(entry, registers);
    if (carriesOwnEngine(entry.driver))
        return std::make_unique<PcieEngineBoard>(entry, registers);
    return std::make_unique<PcieBoard>(entry, registers);
}

} // namespace zarn::boardsim
