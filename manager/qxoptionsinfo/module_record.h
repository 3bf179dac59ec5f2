#pragma once
// The module inventory of the Information page: one record per installed file, per
// acquisition system's firmware and per acquisition system's hardware, in the order they were
// collected.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::info {

enum ModuleKind : int32_t {
    kKindUnknown = -1, // a database record whose kind text names no group
    kKindManager = 0,
    kKindHighLevel = 1,
    kKindMidLevel = 2,
    kKindBoardLevel = 3,
    kKindDriver = 4,
    kKindFirmware = 5,
    kKindQxi = 6,
    kKindFwl = 7,
    kKindNothing = 8, // accepted by the collector, collects nothing
    kKindHardware = 9,
};

// The group text of a kind ("Quadralynx Manager", "High-level", ...); empty for -1 and 8.
std::string_view groupText(int32_t kind);
// The kind a group text names, ignoring case; -1 for none.
int32_t kindFromGroupText(std::string_view text);

inline constexpr size_t kSlotCount = 10;
inline constexpr size_t kMaxBoards = 16; // the state record holds 16 serial numbers

struct ModuleRecord {
    int32_t kind = kKindUnknown;
    bool hasBaseBoard = false;
    uint32_t boardType = 0;
    std::string name; // at most 260 characters
    std::string path;
    uint32_t size = 0;
    std::string build;
    std::array<std::string, kSlotCount> dates;
    std::array<std::string, kSlotCount> versions;
    std::array<std::string, kSlotCount> descriptions;
    std::vector<std::string> serialNumbers;
    uint32_t boardCount = 0;
    std::string platform;
    std::vector<std::string> maxLink, link, maxPayload;
};

using Inventory = std::vector<ModuleRecord>;

// Board types whose systems have no separate base board.
bool hasNoBaseBoard(uint32_t boardType);
// Emulated board types, which carry neither firmware nor hardware records.
inline bool isEmulatedBoardType(uint32_t boardType) {
    return boardType >= 0x801 && boardType <= 0x805;
}
bool isPcieBoardType(uint32_t boardType);

// The handle of a firmware or hardware record: the decimal number before its name's first
// blank; 0 when there is none.
uint32_t recordHandle(const ModuleRecord& record);

// The option word of a description ("...Options: 0x0000001F"): the hexadecimal number after
// its "0x"; 0 when it has none.
uint32_t optionWordOf(std::string_view description);

} // namespace zarn::info
