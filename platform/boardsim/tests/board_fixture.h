/*
 * Helpers that build a board from one bus line and access its configuration space and registers,
 * checking each access. The checks are EXPECTs, so a failure marks the test but lets it run on.
 */
#pragma once

#include "platform/boardsim/boardsim.h"

#include <gtest/gtest.h>

namespace zarn::boardsim::test {

// Gives null when the line does not parse; otherwise builds the first entry only.
inline std::unique_ptr<Board> makeBoard(const char* line) {
    auto parsed = parseBusLine(line);
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    if (!parsed.ok())
        return nullptr;
    std::string error;
    auto board = Board::create(parsed.entries[0], &error);
    EXPECT_NE(board, nullptr) << error;
    return board;
}

// T sets the access width: config<uint16_t> reads two bytes.
template <typename T> T config(Board& board, uint32_t offset) {
    T value{};
    EXPECT_EQ(board.readConfig(offset, &value, sizeof value), sizeof value) << offset;
    return value;
}

template <typename T> void setConfig(Board& board, uint32_t offset, T value) {
    EXPECT_EQ(board.writeConfig(offset, &value, sizeof value), sizeof value) << offset;
}

// A failed access is reported with its offset.
inline uint32_t read32(Board& board, unsigned bar, uint64_t offset) {
    uint32_t value = 0;
    EXPECT_TRUE(board.readRegister(bar, offset, AccessWidth::Dword, value)) << offset;
    return value;
}

inline void write32(Board& board, unsigned bar, uint64_t offset, uint32_t value) {
    EXPECT_TRUE(board.writeRegister(bar, offset, AccessWidth::Dword, value)) << offset;
}

} // namespace zarn::boardsim::test
