// The driver-wide board table, its count, the index mask and the changed flag.
#include "boards/kernelspace/common/fdo_data.h"

#include <cstdio>
#include <mutex>

namespace qxk {

namespace {
// PnP callbacks of different boards may run at once; their updates of the table are
// serialised here, while readers take the atomics as they stand.
std::mutex gTableLock;
} // namespace

BoardTable& boardTable() {
    static BoardTable table{};
    return table;
}

bool TakeBoardIndex(FDO_DATA* board) {
    std::lock_guard guard(gTableLock);
    BoardTable& table = boardTable();
    const ULONG mask = table.indexMask.load();
    for (ULONG index = 0; index < traits().boardSlots; ++index) {
        if ((mask & (1u << index)) != 0)
            continue;
        table.indexMask.store(mask | (1u << index));
        board->boardIndex = index;
        board->boardId = 0x400 + index;
        // Named here, before the board can be listed, so that lockless readers of the table
        // never see the name change.
        std::snprintf(board->name, sizeof board->name, "%s%02u", traits().linkBaseName,
                      static_cast<unsigned>(index));
        board->indexTaken = true;
        return true;
    }
    return false;
}

void ReleaseBoardIndex(FDO_DATA* board) {
    if (!board->indexTaken)
        return;
    std::lock_guard guard(gTableLock);
    BoardTable& table = boardTable();
    table.indexMask.store(table.indexMask.load() & ~(1u << board->boardIndex));
    board->indexTaken = false;
}

void EnterBoardTable(FDO_DATA* board) {
    std::lock_guard guard(gTableLock);
    BoardTable& table = boardTable();
    for (ULONG i = 0; i < traits().boardSlots; ++i)
        if (table.slots[i].load() == board)
            return;
    // A board that holds an index always finds a slot: there are as many slots as indices.
    for (ULONG i = 0; i < traits().boardSlots; ++i) {
        if (table.slots[i].load() != nullptr)
            continue;
        table.slots[i].store(board);
        table.count.fetch_add(1);
        table.changed.store(1);
        return;
    }
}

void LeaveBoardTable(FDO_DATA* board) {
    std::lock_guard guard(gTableLock);
    BoardTable& table = boardTable();
    for (ULONG i = 0; i < traits().boardSlots; ++i) {
        if (table.slots[i].load() != board)
            continue;
        table.slots[i].store(nullptr);
        table.count.fetch_sub(1);
        table.changed.store(1);
        break;
    }
    // A system that loses a board is not the system its library built: it falls apart into
    // lone boards, which the library links anew once it sees the changed table. So no board
    // that stays keeps a link at the memory of this one.
    FDO_DATA* head = board->head != nullptr ? board->head : board;
    for (ULONG i = 0; i < traits().boardSlots; ++i) {
        FDO_DATA* other = table.slots[i].load();
        if (other != nullptr && (other->head == head || other->head == board ||
                                 other->master == board || other->next == board))
            MakeLone(other);
    }
}

} // namespace qxk
