/*
 * Wraps a board model in locking, bus addressing, power state and interrupt delivery. An access
 * takes the mutex, notes whether the interrupt line was visible, lets the model work and fill in a
 * LineRequest, and applies that request. Only after the mutex is released do the callback and the
 * deferred work run, so that they can access the board again. Background threads of the model come
 * in through locked() and follow the same path. The callback and the host memory have mutexes of
 * their own, because they are needed while the main one is free or already held.
 */
#include "platform/boardsim/board_limits.h"
#include "platform/boardsim/board_model.h"
#include "platform/boardsim/boardsim.h"
#include "platform/boardsim/bus_address_space.h"
#include "platform/boardsim/config_space.h"

#include <mutex>
#include <new>
#include <optional>

namespace zarn::boardsim {
namespace {

constexpr unsigned kPowerStateD3 = 3;

uint32_t widthMask(AccessWidth width) {
    // A Dword is handled apart because shifting a 32-bit value by 32 is undefined; a width of 2
    // gives (1 << 16) - 1 = 0xFFFF.
    return width == AccessWidth::Dword ? 0xFFFFFFFFu : (1u << (8 * unsigned(width))) - 1;
}

} // namespace

// The members are built in declaration order and depend on it: barAddresses refers into busRanges,
// config and registers use barAddresses, and the model uses registers and this object.
struct Board::State final : BoardAccess {
    State(const BusEntry& e, BusRanges ranges)
        : entry(e), busRanges(std::move(ranges)), barAddresses(busRanges.starts()),
          config(entry, barAddresses),
          registers(unsigned(barAddresses.size()), entry.options.barSize),
          model(makeBoardModel(entry, registers, *this)) {
        // No callback can be set yet, so whatever the model asks of the line here is dropped.
        LineRequest ignored;
        model->powerOn(ignored);
    }
    ~State() {
        // The mutex must not be held here: the acquisition's worker may be waiting for it in
        // locked(), and joining that thread would then never end.
        model->shutdown();
        model.reset();
    } // its engines finish before the rest goes

    void locked(const std::function<void(LineRequest&)>& work) override {
        LineRequest line;
        bool rose;
        {
            std::lock_guard lock(mutex);
            // Taken before the work, since only a change from hidden to visible counts as a rise.
            bool was = lineVisible();
            work(line);
            rose = applyLine(line, was);
        }
        finishAccess(line, rose);
    }
    std::shared_ptr<HostMemory> hostMemory() override {
        // A register write that starts a transfer asks for the host memory with the main mutex
        // held, so locking that one here would deadlock. The shared pointer keeps the memory alive
        // if it is replaced during use.
        std::lock_guard lock(hostMutex);
        return host;
    }
    // After an access, without the lock: the interrupt, then the access's deferred work.
    void finishAccess(LineRequest& line, bool rose) {
        if (rose)
            deliverInterrupt();
        for (auto& work : line.after)
            work();
    }

    // The line as the host sees it: asserted by the board, not disabled in the command
    // register, board powered.
    bool lineVisible() const {
        return lineAsserted && !config.interruptDisabled() && power == PowerState::D0;
    }
    // Applies a model's line request; answers whether the visible line rose. Lock held.
    bool applyLine(const LineRequest& request, bool wasVisible) {
        if (request.asserted && entry.options.irq != 0)
            lineAsserted = *request.asserted;
        // A pulse interrupts even if the line was already visible and leaves lineAsserted as it
        // is. While the interrupt is disabled or the board is not in D0 it is lost, whereas an
        // asserted line stays pending.
        if (request.pulse && entry.options.irq != 0 && !config.interruptDisabled() &&
            power == PowerState::D0)
            return true;
        return !wasVisible && lineVisible();
    }
    void deliverInterrupt() {
        // Holding the lock during the call makes setInterruptCallback wait for a running callback,
        // so the old one is no longer executing when that returns. The callback must not replace
        // itself, as the mutex is not recursive.
        std::lock_guard lock(callbackMutex);
        if (callback)
            callback();
    }

    // The BAR and offset of a bus address, when one of this board's BARs holds it.
    std::optional<std::pair<unsigned, uint64_t>> locate(uint64_t address) const {
        for (size_t i = 0; i < barAddresses.size(); ++i) {
            uint64_t base = barAddresses[i];
            // Comparing the difference instead of base + barSize avoids an overflow at the top of
            // the address range.
            if (address >= base && address - base < entry.options.barSize)
                return std::pair{unsigned(i), address - base};
        }
        return std::nullopt;
    }

    // Splits an access into word accesses with byte masks; false when it leaves the BAR.
    template <typename WordAccess>
    bool forEachWord(unsigned bar, uint64_t offset, AccessWidth width, WordAccess access) {
        uint64_t bytes = uint64_t(width);
        // The offset is tested first, so that the subtraction cannot wrap.
        if (bar >= registers.bars() || offset >= registers.barSize() ||
            bytes > registers.barSize() - offset)
            return false;
        uint32_t first = uint32_t(offset) & ~3u;
        unsigned shift = 8 * (unsigned(offset) & 3u);
        // The mask is 64 bits wide to show what spills into the next word. A Dword at offset 6 has
        // first 4 and shift 16: word 4 gets mask 0xFFFF0000 and word 8 gets mask 0xFFFF, with the
        // value's upper half starting at bit 16.
        uint64_t mask = uint64_t(widthMask(width)) << shift;
        access(first, uint32_t(mask), shift, 0u);
        if (mask >> 32)
            access(first + 4, uint32_t(mask >> 32), 0u, 32u - shift);
        return true;
    }

    BusEntry entry;
    BusRanges busRanges;
    const std::vector<uint64_t>& barAddresses;
    mutable std::mutex mutex;
    ConfigSpace config;
    RegisterFile registers;
    std::unique_ptr<BoardModel> model;
    bool lineAsserted = false;
    PowerState power = PowerState::D0;

    std::mutex callbackMutex; // held while the callback runs
    InterruptCallback callback;
    std::mutex hostMutex;
    std::shared_ptr<HostMemory> host;
};

Board::Board(std::unique_ptr<State> state) : state_(std::move(state)) {}
Board::~Board() = default;

std::unique_ptr<Board> Board::create(const BusEntry& entry, std::string* error) {
    // Gives callers a null board and, if they passed a string, the reason with the bus file's line
    // number.
    auto refuse = [&](const std::string& problem) {
        if (error)
            *error = "cannot build the board of line " + std::to_string(entry.lineNumber) + ": " +
                     problem;
        return nullptr;
    };
    if (auto problem = optionsProblem(entry.options); !problem.empty())
        return refuse(problem);
    try {
        BusRanges ranges;
        for (unsigned i = 0; i < entry.options.bars; ++i)
            if (!ranges.add(entry.options.barSize))
                return refuse("no bus address space left for its BARs");
        return std::unique_ptr<Board>(new Board(std::make_unique<State>(entry, std::move(ranges))));
    } catch (const std::bad_alloc&) {
        return refuse("out of memory");
    }
}

const BusEntry& Board::entry() const {
    return state_->entry;
}
BusKind Board::kind() const {
    return state_->entry.kind;
}
uint16_t Board::deviceId() const {
    return state_->entry.deviceId;
}
uint32_t Board::configSize() const {
    return state_->config.size();
}

uint32_t Board::readConfig(uint32_t offset, void* buffer, uint32_t length) {
    std::lock_guard lock(state_->mutex);
    // The raw line is passed, not the visible one, so a pending interrupt is still known here
    // while the command register disables it.
    return state_->config.read(offset, static_cast<uint8_t*>(buffer), length, state_->lineAsserted);
}

uint32_t Board::writeConfig(uint32_t offset, const void* buffer, uint32_t length) {
    bool rose;
    uint32_t count;
    {
        std::lock_guard lock(state_->mutex);
        bool was = state_->lineVisible();
        count = state_->config.write(offset, static_cast<const uint8_t*>(buffer), length);
        // The empty request changes nothing itself; it detects that this write enabled interrupts
        // again while the line was already asserted.
        rose = state_->applyLine({}, was);
    }
    if (rose)
        state_->deliverInterrupt();
    return count;
}

std::vector<Resource> Board::resources() const {
    std::vector<Resource> list;
    for (size_t i = 0; i < state_->barAddresses.size(); ++i) {
        Resource memory;
        memory.type = ResourceType::Memory;
        memory.start = state_->barAddresses[i];
        memory.length = state_->entry.options.barSize;
        memory.bar = unsigned(i);
        list.push_back(memory);
    }
    if (unsigned irq = state_->entry.options.irq; irq != 0) {
        Resource interrupt;
        interrupt.type = ResourceType::Interrupt;
        interrupt.vector = irq;
        interrupt.level = irq;
        list.push_back(interrupt);
    }
    return list;
}

bool Board::readRegister(unsigned bar, uint64_t offset, AccessWidth width, uint32_t& value) {
    auto& s = *state_;
    bool rose = false;
    bool ok;
    LineRequest line;
    {
        std::lock_guard lock(s.mutex);
        bool was = s.lineVisible();
        uint32_t result = 0;
        bool powered = s.power == PowerState::D0;
        ok = s.forEachWord(
            bar, offset, width,
            [&](uint32_t word, uint32_t mask, unsigned wordShift, unsigned valueShift) {
                // An unpowered board reads as all ones without reaching the model, so reads with
                // side effects take nothing.
                uint32_t data = powered ? s.model->read(bar, word, line) : ~0u;
                result |= ((data & mask) >> wordShift) << valueShift;
            });
        if (ok) {
            // On a refused access the caller's value stays untouched.
            value = result & widthMask(width);
            rose = s.applyLine(line, was);
        }
    }
    s.finishAccess(line, rose);
    return ok;
}

bool Board::writeRegister(unsigned bar, uint64_t offset, AccessWidth width, uint32_t value) {
    auto& s = *state_;
    bool rose = false;
    bool ok;
    LineRequest line;
    {
        std::lock_guard lock(s.mutex);
        bool was = s.lineVisible();
        bool powered = s.power == PowerState::D0;
        uint64_t wide = uint64_t(value & widthMask(width));
        ok = s.forEachWord(
            bar, offset, width,
            [&](uint32_t word, uint32_t mask, unsigned wordShift, unsigned valueShift) {
                // The write is dropped, yet the access still counts as successful because its
                // address was valid.
                if (!powered)
                    return;
                // Moves the value's bytes to their lanes: 0x11223344 at offset 6 becomes
                // 0x33440000 for word 4 and 0x1122 for word 8.
                uint32_t data = uint32_t((wide >> valueShift) << wordShift);
                // Logged before the write, so that its entry comes ahead of those the write
                // causes.
                s.model->noteWrite(bar, word, data);
                s.model->write(bar, word, data, mask, line);
            });
        if (ok)
            rose = s.applyLine(line, was);
    }
    s.finishAccess(line, rose);
    return ok;
}

bool Board::readPhysical(uint64_t address, AccessWidth width, uint32_t& value) {
    auto place = state_->locate(address);
    // Only the first byte is located here; an access running past the end of the BAR is refused by
    // readRegister.
    return place && readRegister(place->first, place->second, width, value);
}

bool Board::writePhysical(uint64_t address, AccessWidth width, uint32_t value) {
    auto place = state_->locate(address);
    return place && writeRegister(place->first, place->second, width, value);
}

void Board::setInterruptCallback(InterruptCallback callback) {
    bool pending;
    {
        std::lock_guard callbackLock(state_->callbackMutex);
        state_->callback = std::move(callback);
    }
    {
        std::lock_guard lock(state_->mutex);
        // A line that rose before the callback was set would otherwise go unnoticed. If it rises
        // between the two locked blocks, the new callback can run twice, so it has to tolerate an
        // interrupt already handled.
        pending = state_->lineVisible();
    }
    if (pending)
        state_->deliverInterrupt();
}

void Board::assertInterrupt() {
    bool rose;
    {
        std::lock_guard lock(state_->mutex);
        bool was = state_->lineVisible();
        LineRequest line;
        line.asserted = true;
        // Asserting a line that is already visible delivers nothing more; it has to be deasserted
        // first.
        rose = state_->applyLine(line, was);
    }
    if (rose)
        state_->deliverInterrupt();
}

void Board::deassertInterrupt() {
    std::lock_guard lock(state_->mutex);
    state_->lineAsserted = false;
}

bool Board::interruptAsserted() const {
    std::lock_guard lock(state_->mutex);
    return state_->lineVisible();
}

bool Board::hasInterrupt() const {
    return state_->entry.options.irq != 0;
}

bool Board::messageSignaled() const {
    const BoardOptions& o = state_->entry.options;
    return o.irq != 0 && o.msiMessages != 0 && !o.lineInterrupt;
}

void Board::setPowerState(PowerState power) {
    LineRequest line;
    {
        std::lock_guard lock(state_->mutex);
        // Each call resets the model, also when the state stays the same, and the board comes up
        // with its line low.
        state_->model->powerOn(line);
        state_->lineAsserted = false;
        state_->power = power;
        state_->config.setPowerStateField(power == PowerState::D0 ? 0 : kPowerStateD3);
    }
    // Interrupt requests from the reset are discarded, but deferred work it queued still has to
    // run, outside the mutex.
    line.pulse = false;
    state_->finishAccess(line, false);
}

void Board::setHostMemory(std::shared_ptr<HostMemory> memory) {
    std::lock_guard lock(state_->hostMutex);
    state_->host = std::move(memory);
}

PowerState Board::powerState() const {
    std::lock_guard lock(state_->mutex);
    return state_->power;
}

void Board::setLogging(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->model->setLogging(on);
}

std::vector<std::string> Board::takeLog() {
    std::lock_guard lock(state_->mutex);
    return state_->model->takeLog();
}

std::vector<uint8_t> Board::flashContents(FlashChip chip, uint64_t offset, uint64_t bytes) const {
    std::lock_guard lock(state_->mutex);
    return state_->model->flashContents(chip, offset, bytes);
}

} // namespace zarn::boardsim
