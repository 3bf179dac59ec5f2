#pragma once
// The PCI Express boards whose DMA engine lives in the board's own logic (the drivers
// QxUlmoWdf, QxFendraMaxWdf and QxFendraPlusWdf): one register window, the register BAR.
//
// Registers (byte offsets in the register BAR):
//     0..11     command port                  12   control (bit 3 clears the status queue)
//     20/24/28  add-on port; 28 is also the command timer's control: 512 resets it, 256
//               loads register 52 and starts it; bit 13 reads set once it ran out
//     32/36/72  interrupt-status queue (snapshot, count, status words)  44 interrupt mask
//     52        timer preset in counts of the board's 125 MHz timer clock (12500 = 100 us)
//     208..236  data FIFO: eight registers, each read takes the next word of the stream
//     1024      engine control: write 1 stops it and forgets the chunks, 2 starts it; reads
//               7 while idle, 1 while moving
//     1028      chunk address bits 31:0; after a DMA measured with 1036 = 2 it reads the
//               DMA's duration in timer counts until 1036 is written 1
//     1032      chunk length: a write queues a chunk (1044:1028, length & 0x7FFFF; 0x80000
//               marks the last); at most 1024 are kept
//     1036      speed measurement: 1 resets, 2 measures the next DMA
//     1040      speed-measurement length (stored)  1044  chunk address bits 63:32
// A finished DMA queues the DMA-done status word (0x800).

#include "platform/boardsim/board_model.h"

namespace zarn::boardsim {

std::unique_ptr<BoardModel> makeEngineBoard(const BusEntry& entry, RegisterFile& registers,
                                            BoardAccess& board);

} // namespace zarn::boardsim
