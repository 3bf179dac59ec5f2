#pragma once
// Status codes of the driver interface, the resource-manager client and the resource
// manager's commands. Negative values are errors; 1 is the usual success; a few entries
// answer a count or 0 where they document it. Nothing throws across the interface.

#include <cstdint>

namespace qxdrv {

// Success and neutral answers.
inline constexpr int32_t kSuccess = 1;
inline constexpr int32_t kSuccessCoerced = 2; // valid after coercing invalid values
inline constexpr int32_t kNothingDone = 0;    // nothing done or nothing found, where documented

// Resource manager and systems.
inline constexpr int32_t kErrRmNotReachable = -3;      // the resource manager could not be reached
inline constexpr int32_t kErrLockedByOther = -5;       // the system is locked by another process
inline constexpr int32_t kErrUnknownHandle = -6;       // unknown system handle or unknown board
inline constexpr int32_t kErrUnknownId = -7;           // unknown parameter, capability or action
inline constexpr int32_t kErrNoSystemFound = -8;       // no acquisition system was found
inline constexpr int32_t kErrOutOfMemory = -9;         // out of memory
inline constexpr int32_t kErrWrongSize = -11;          // the record's size field is wrong
inline constexpr int32_t kErrTransferPending = -12;    // a transfer is already pending, or none is
inline constexpr int32_t kErrEventRefused = -13;       // event registration refused
inline constexpr int32_t kErrSharedMapFailed = -14;    // a shared section could not be mapped
inline constexpr int32_t kErrSharedCreateFailed = -16; // a shared section could not be created
inline constexpr int32_t kErrStartBeyondRecord = -17;  // start position beyond the record
inline constexpr int32_t kErrTransferPastBuffer = -18; // the transfer would run past its buffer
inline constexpr int32_t kErrSocketStartup = -19;      // the socket library could not be started
inline constexpr int32_t kErrRmTimeout = -20;      // the resource manager did not answer in time
inline constexpr int32_t kErrNoFreeSystem = -21;   // no free system matches, or index out of range
inline constexpr int32_t kErrMissingPointer = -22; // a required pointer or record is missing

// Configuration checks.
inline constexpr int32_t kErrInvalidChannel = -23;
inline constexpr int32_t kErrInvalidTrigger = -24;
inline constexpr int32_t kErrBufferTooSmall = -26;   // buffer too small or not writable
inline constexpr int32_t kErrMissingByteCount = -27; // byte-count pointer missing, index past table
inline constexpr int32_t kErrInvalidSampleRate = -28;
inline constexpr int32_t kErrInvalidSegmentSize = -31;
inline constexpr int32_t kErrInvalidDepth = -32;
inline constexpr int32_t kErrInvalidTriggerCondition = -34;
inline constexpr int32_t kErrInvalidTriggerLevel = -35;
inline constexpr int32_t kErrInvalidTriggerSource = -36;
inline constexpr int32_t kErrInvalidMode = -38;
inline constexpr int32_t kErrInvalidImpedance = -39;
inline constexpr int32_t kErrInvalidInputRange = -40;
inline constexpr int32_t kErrInvalidCoupling = -41;
inline constexpr int32_t kErrInvalidDepthGranularity = -44;
inline constexpr int32_t kErrNotSupported = -45; // missing entry, blocked by the mode word, n/a
inline constexpr int32_t kErrParamIdOutOfRange = -47;
inline constexpr int32_t kErrBadPointer = -48; // a pointer is not accessible
inline constexpr int32_t kErrTooManyChannelRecords = -51;
inline constexpr int32_t kErrTooManyTriggerRecords = -52;
inline constexpr int32_t kErrInvalidSegment = -53;
inline constexpr int32_t kErrInvalidSegmentCount = -54;
inline constexpr int32_t kErrBufferAllocFailed = -57; // a buffer could not be allocated or mapped
inline constexpr int32_t kErrInvalidTransferMode = -58;
inline constexpr int32_t kErrEventsUnavailable = -59; // the caller polls instead
inline constexpr int32_t kErrTooManyEnabledTriggers = -60;
inline constexpr int32_t kErrTriggerGroupsDiffer = -61;
inline constexpr int32_t kErrInvalidPretrigger = -62;
inline constexpr int32_t kErrInvalidFirmware = -63; // a board of the system has invalid firmware
inline constexpr int32_t kErrNegativeHoldoff = -64;
inline constexpr int32_t kErrNegativeDelay = -65;
inline constexpr int32_t kErrBoardIndexOutOfRange = -68;

// Kernel-driver answers.
inline constexpr int32_t kErrSegmentBeyondRecordCount = -80;
inline constexpr int32_t kErrTransferAborted = -83;
inline constexpr int32_t kErrTransferTimedOut = -87;
inline constexpr int32_t kErrFlash92 = -92;
inline constexpr int32_t kErrFlash93 = -93;
inline constexpr int32_t kErrFlash94 = -94;
inline constexpr int32_t kErrFlash95 = -95;
inline constexpr int32_t kErrFlash96 = -96;
inline constexpr int32_t kErrCommandPort = -100;
inline constexpr int32_t kErrCommandPortTimeout = -101;
inline constexpr int32_t kErrFlash112 = -112;
inline constexpr int32_t kErrFlash113 = -113;
inline constexpr int32_t kErrFlash114 = -114;
inline constexpr int32_t kErrFpgaConfiguration = -306;

// Signal files and firmware update.
inline constexpr int32_t kErrNotSigHeader = -411;
inline constexpr int32_t kErrRestartNeeded = -412; // firmware updated; the computer must restart

// Streaming.
inline constexpr int32_t kErrStreamAborted = -800;
inline constexpr int32_t kErrStreamFifoFull = -801;
inline constexpr int32_t kErrStreamCompleted = -803;
inline constexpr int32_t kErrStreamTimeout = -804;
inline constexpr int32_t kErrStreamOverflow = -805; // overflow or record count reached
inline constexpr int32_t kErrStreamPastBuffer = -806;

// Refused: reserved to the resource manager and the remote-access server program; also a
// capability that offers nothing and a flash error.
inline constexpr int32_t kErrRefused = -32767;

} // namespace qxdrv
