#pragma once
// One board of this family as the kernel host shows it: the device opened through its link,
// its device-control requests, and the list of the family's boards.

#include "platform/ksim/ksim_user.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hwboard {

// The device-control code of a function number of the boards' interface.
constexpr uint32_t ioctlCode(uint32_t function) {
    return 0x220000 | (function << 2);
}

inline constexpr uint32_t kStatusSuccess = 0; // NTSTATUS of a request that was served

// What the driver lists for one board.
struct BoardEntry {
    uint16_t deviceId = 0;
    uint32_t index = 0; // board index: the link name's number
    std::string link;   // the name the board is linked as, e.g. "QxBrenthWDF00"
};

// The link name of board `index` of this family.
std::string linkName(uint32_t index);

// An open file on a board device; closed when the object goes.
class BoardDevice {
public:
    BoardDevice() = default;
    explicit BoardDevice(const std::string& link, bool overlapped = false);
    ~BoardDevice();
    BoardDevice(BoardDevice&& other) noexcept;
    BoardDevice& operator=(BoardDevice&& other) noexcept;
    BoardDevice(const BoardDevice&) = delete;
    BoardDevice& operator=(const BoardDevice&) = delete;

    bool open() const { return handle_ != KSIM_INVALID_HANDLE_VALUE; }
    KSIM_HANDLE handle() const { return handle_; }

    // A synchronous request; answers its NTSTATUS and the bytes it returned.
    uint32_t control(uint32_t function, const void* input, uint32_t inputBytes, void* output,
                     uint32_t outputBytes, uint32_t* returned = nullptr) const;
    // A request with u32 fields in and out whose first output field is the operation's
    // status; a request that was not served answers `failed`.
    int32_t controlStatus(uint32_t function, std::vector<uint32_t> input,
                          std::vector<uint32_t>& output, int32_t failed) const;

private:
    KSIM_HANDLE handle_ = KSIM_INVALID_HANDLE_VALUE;
};

// Every board of this family the kernel host has; empty when the host is not running.
std::vector<BoardEntry> listBoards();
// The board with that index, when the host has it.
std::optional<BoardEntry> findBoard(uint32_t index);

} // namespace hwboard
