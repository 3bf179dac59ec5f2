#pragma once
// The board's command port: three words in the board's register window, data at +0,
// command at +4, control and status at +8. Writing 1 to control runs the command (the
// board answers at once: status bit 0 done, bit 2 error, the answer in the data word);
// writing 2 returns the port to idle and clears the status; other values change nothing.

#include <cstdint>

namespace zarn::boardsim {

inline constexpr uint32_t kPortData = 0;
inline constexpr uint32_t kPortCommand = 4;
inline constexpr uint32_t kPortControl = 8;
inline constexpr uint32_t kPortSize = 12;
inline constexpr uint32_t kControlGo = 1;
inline constexpr uint32_t kControlIdle = 2;
inline constexpr uint32_t kStatusDone = 0x1;
inline constexpr uint32_t kStatusError = 0x4;

inline constexpr uint32_t kCommandReadiness = 0x900000;
inline constexpr uint32_t kAnswerNotReady = 0xA5A5A5A5;
inline constexpr uint32_t kAnswerReady = 0x00000001;

struct CommandAnswer {
    uint32_t data;
    bool error = false;
    bool finished = true; // false: the port never reports done (status stays 0)
};

// What runs a command; the board model answers it.
class CommandHandler {
public:
    virtual CommandAnswer runCommand(uint32_t command, uint32_t data) = 0;

protected:
    ~CommandHandler() = default;
};

class CommandPort {
public:
    CommandPort(unsigned bar, uint32_t base, CommandHandler& handler)
        : bar_(bar), base_(base), handler_(handler) {}

    bool covers(unsigned bar, uint32_t offset) const {
        return bar == bar_ && offset >= base_ && offset - base_ < kPortSize;
    }
    uint32_t read(uint32_t offset) const;
    void write(uint32_t offset, uint32_t value, uint32_t byteMask);
    void reset() { data_ = command_ = status_ = 0; }

private:
    unsigned bar_;
    uint32_t base_;
    CommandHandler& handler_;
    uint32_t data_ = 0;
    uint32_t command_ = 0;
    uint32_t status_ = 0;
};

} // namespace zarn::boardsim
