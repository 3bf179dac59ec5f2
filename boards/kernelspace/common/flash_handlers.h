#pragma once
// The flash side of the drivers: raw access to the flash interfaces, range program and range
// read of the board's flash (both generations), and the add-on's flash.

#include "boards/kernelspace/common/fdo_data.h"

namespace qxk {

inline constexpr LONG kFlashNotApplicable = -45;
inline constexpr LONG kFlashBadAddress = -48;
inline constexpr LONG kFlashBeyondSector = -92;
inline constexpr LONG kFlashEraseFailed = -93;
inline constexpr LONG kFlashReadTimeout = -95;
inline constexpr LONG kFlashWriteTimeout = -96;
inline constexpr LONG kFlashBadLength = -112;
inline constexpr LONG kFlashUnaligned = -113;
inline constexpr LONG kFlashEraseTimeout = -114;
inline constexpr LONG kFlashNotSettled = -32767;

// The flash codes this driver serves in the stage it is called from; false for other codes
// (the request is then not touched), else the request is completed.
bool FlashHandlers(FDO_DATA* board, WDFREQUEST request, ULONG code, UCHAR* output,
                   size_t outputLength, const UCHAR* input, size_t inputLength);

// Generation A: the byte-wide flash of PCI boards (five aux registers) and the word flash of
// PCI Express boards (one aux register).
ULONG ByteFlashRead(FDO_DATA* board, ULONG address);
void ByteFlashWrite(FDO_DATA* board, ULONG address, ULONG byte);
void WordPortRegisterWrite(FDO_DATA* board, ULONG reg, ULONG byte);
ULONG WordPortRegisterRead(FDO_DATA* board, ULONG reg);
LONG ProgramFlashA(FDO_DATA* board, ULONG sector, ULONG offset, ULONG length, const UCHAR* data);
LONG ReadFlashA(FDO_DATA* board, ULONG address, ULONG length, UCHAR* to);

// Generation B: the 32-bit flash pair behind the register port at board offset 196.
void FlashPortWrite(FDO_DATA* board, ULONG reg, ULONG value);
ULONG FlashPortRead(FDO_DATA* board, ULONG reg); // the port's whole word
LONG FlashWordRead(FDO_DATA* board, ULONG word, ULONG* value);
LONG FlashWordWrite(FDO_DATA* board, ULONG word, ULONG value);
LONG ProgramFlashB(FDO_DATA* board, ULONG address, ULONG offset, ULONG length, const UCHAR* data);
LONG ReadFlashB(FDO_DATA* board, ULONG address, ULONG length, UCHAR* to);
void CheckFlashB(FDO_DATA* board);

// The add-on's flash through its indirect memory.
LONG ProgramAddonFlash(FDO_DATA* board, ULONG sector, ULONG offset, ULONG length,
                       const UCHAR* data);
LONG ReadAddonFlash(FDO_DATA* board, ULONG address, ULONG length, UCHAR* to);

} // namespace qxk
