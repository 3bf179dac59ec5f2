/*
 * Turns status codes into English sentences and copies them into callers' buffers. errorText
 * searches a constant table in order and answers an empty view for a code that is not in it; both
 * copy functions then build a general sentence with the number instead. They share one template
 * for narrow and 16-bit characters, which cuts the text to the capacity, writes the terminator and
 * picks the status to answer. The table is constant and there is no other shared state, so calls
 * from several threads need no lock.
 */
#include "standins/qxssm/error_texts.h"

#include "middle/qxdrv/qxdrv_status.h"

#include <array>
#include <cstdio>
#include <string>

namespace qxssm {
namespace {

using namespace qxdrv;

// The view points at a string literal, which lives as long as the program, so errorText can hand
// it out without a copy.
struct ErrorText {
    int32_t status;
    std::string_view text;
};

// The array's length is deduced from the entries. The first match wins, so a code entered twice
// would answer its first text. No text may be empty, because the copy functions take an empty text
// to mean an unknown code.
constexpr std::array kTexts = {
    ErrorText{kSuccess, "The operation succeeded."},
    ErrorText{kSuccessCoerced, "The operation succeeded after invalid values were adjusted."},
    ErrorText{kNothingDone, "Nothing was done or nothing was found."},
    ErrorText{kErrRmNotReachable, "The resource manager could not be reached."},
    ErrorText{kErrLockedByOther, "The system is in use by another process."},
    ErrorText{kErrUnknownHandle, "Unknown system handle or unknown board."},
    ErrorText{kErrUnknownId, "Unknown parameter, capability or action."},
    ErrorText{kErrNoSystemFound, "No acquisition system was found."},
    ErrorText{kErrOutOfMemory, "Out of memory."},
    ErrorText{kErrWrongSize, "The size field of the record is wrong."},
    ErrorText{kErrTransferPending, "A buffer transfer is already pending, or none is pending."},
    ErrorText{kErrEventRefused, "The event could not be registered."},
    ErrorText{kErrSharedMapFailed,
              "The shared memory of the emulated systems could not be mapped."},
    ErrorText{kErrSharedCreateFailed,
              "The shared memory of the emulated systems could not be created."},
    ErrorText{kErrStartBeyondRecord, "The start position lies beyond the end of the record."},
    ErrorText{kErrTransferPastBuffer, "The transfer would run past the end of its buffer."},
    ErrorText{kErrSocketStartup, "The socket library could not be started."},
    ErrorText{kErrRmTimeout, "The resource manager did not answer in time."},
    ErrorText{kErrNoFreeSystem,
              "No free system matches the request, or the system index is out of range."},
    ErrorText{kErrMissingPointer, "A required pointer or record is missing."},
    ErrorText{kErrInvalidChannel, "Invalid channel index."},
    ErrorText{kErrInvalidTrigger, "Invalid trigger index."},
    ErrorText{kErrBufferTooSmall, "The buffer is too small or cannot be written."},
    ErrorText{kErrMissingByteCount,
              "The byte count is missing, or an index lies past the end of the table."},
    ErrorText{kErrInvalidSampleRate, "Invalid sample rate."},
    ErrorText{kErrInvalidSegmentSize, "Invalid segment size."},
    ErrorText{kErrInvalidDepth, "Invalid depth."},
    ErrorText{kErrInvalidTriggerCondition, "Invalid trigger condition."},
    ErrorText{kErrInvalidTriggerLevel, "Invalid trigger level."},
    ErrorText{kErrInvalidTriggerSource, "Invalid trigger source."},
    ErrorText{kErrInvalidMode, "Invalid acquisition mode."},
    ErrorText{kErrInvalidImpedance, "Invalid impedance."},
    ErrorText{kErrInvalidInputRange, "Invalid input range."},
    ErrorText{kErrInvalidCoupling, "Invalid coupling of a channel or of the external trigger."},
    ErrorText{kErrInvalidDepthGranularity, "The depth is not a multiple of the depth step."},
    ErrorText{kErrNotSupported, "The operation is not supported."},
    ErrorText{kErrParamIdOutOfRange, "The parameter id is outside the accepted range."},
    ErrorText{kErrBadPointer, "A pointer is not accessible."},
    ErrorText{kErrTooManyChannelRecords, "Too many channel records."},
    ErrorText{kErrTooManyTriggerRecords, "Too many trigger records."},
    ErrorText{kErrInvalidSegment, "Invalid segment."},
    ErrorText{kErrInvalidSegmentCount, "Invalid segment count."},
    ErrorText{kErrBufferAllocFailed, "A buffer could not be allocated or mapped."},
    ErrorText{kErrInvalidTransferMode, "Invalid transfer mode."},
    ErrorText{kErrEventsUnavailable, "Events are not available; poll the status instead."},
    ErrorText{kErrTooManyEnabledTriggers, "Too many triggers are enabled."},
    ErrorText{kErrTriggerGroupsDiffer, "The enabled triggers belong to different groups."},
    ErrorText{kErrInvalidPretrigger, "Invalid pre-trigger length."},
    ErrorText{kErrInvalidFirmware,
              "A board of the system has invalid firmware; the firmware is being updated."},
    ErrorText{kErrNegativeHoldoff, "The trigger hold-off must not be negative."},
    ErrorText{kErrNegativeDelay, "The trigger delay must not be negative."},
    ErrorText{kErrBoardIndexOutOfRange, "Board index out of range."},
    ErrorText{kErrSegmentBeyondRecordCount,
              "The requested segment lies beyond the number of records the board captured."},
    ErrorText{kErrTransferAborted, "The last transfer was aborted."},
    ErrorText{kErrTransferTimedOut, "The last transfer timed out."},
    ErrorText{kErrFlash92, "Flash memory error (-92)."},
    ErrorText{kErrFlash93, "Flash memory error (-93)."},
    ErrorText{kErrFlash94, "Flash memory error (-94)."},
    ErrorText{kErrFlash95, "Flash memory error (-95)."},
    ErrorText{kErrFlash96, "Flash memory error (-96)."},
    ErrorText{kErrCommandPort, "The board reported an error on its command port."},
    ErrorText{kErrCommandPortTimeout, "The board's command port did not answer in time."},
    ErrorText{kErrFlash112, "Flash memory error (-112)."},
    ErrorText{kErrFlash113, "Flash memory error (-113)."},
    ErrorText{kErrFlash114, "Flash memory error (-114)."},
    ErrorText{kErrFpgaConfiguration, "The FPGA could not be configured."},
    ErrorText{kErrNotSigHeader, "The data is not a signal-file header."},
    ErrorText{kErrRestartNeeded, "The firmware update finished; the computer must be restarted."},
    ErrorText{kErrStreamAborted, "Data streaming was aborted."},
    ErrorText{kErrStreamFifoFull, "Data streaming stopped: the FIFO is full."},
    ErrorText{kErrStreamCompleted, "Data streaming completed."},
    ErrorText{kErrStreamTimeout, "Data streaming timed out."},
    ErrorText{kErrStreamOverflow,
              "Data streaming stopped: overflow, or the record count was reached."},
    ErrorText{kErrStreamPastBuffer, "The streaming range lies past the end of the buffer."},
    ErrorText{kErrRefused,
              "Refused: the operation is reserved to the resource manager, offers nothing, "
              "or the flash memory failed."},
};

// Keeps the general text short enough for any buffer a caller would use.
std::string generalText(int32_t status) {
    // The longest result, for -2147483648, has 20 + 11 + 2 = 33 characters and needs 34 bytes with
    // its terminator, so 48 are enough.
    char text[48];
    std::snprintf(text, sizeof text, "Unknown error code (%d).", static_cast<int>(status));
    return text;
}

// capacity counts elements of type Char, terminator included, not bytes. known affects just the
// status: an unknown code still gets its general text copied.
template <typename Char, typename Text>
int32_t copyCut(const Text& source, bool known, Char* out, int32_t capacity) {
    // Null and a capacity of 0 or less return before anything is written, as there is no place for
    // even a terminator.
    if (out == nullptr)
        return kErrMissingPointer;
    if (capacity <= 0)
        return kErrBufferTooSmall;
    // One place is kept for the terminator; the check above keeps the subtraction from wrapping
    // round. "Out of memory." has 14 characters: with capacity 10, room is 9 and "Out of me" is
    // written with kErrBufferTooSmall, while capacity 15 takes it whole.
    const size_t room = static_cast<size_t>(capacity) - 1;
    const size_t n = source.size() < room ? source.size() : room;
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<Char>(source[i]);
    // n is at most capacity - 1, so this index is inside the buffer even when the text was cut.
    out[n] = Char{0};
    // Cutting takes precedence: an unknown code whose general text did not fit answers
    // kErrBufferTooSmall, not kErrUnknownId.
    if (n < source.size())
        return kErrBufferTooSmall;
    return known ? kSuccess : kErrUnknownId;
}

} // namespace

std::string_view errorText(int32_t status) {
    for (const ErrorText& e : kTexts)
        if (e.status == status)
            return e.text;
    // This view's data pointer is null, so a caller has to test empty() before using it as a C
    // string.
    return {};
}

int32_t copyErrorText(int32_t status, char* text, int32_t bytes) {
    const std::string_view known = errorText(status);
    // Held as a string of its own, because the general text is a temporary that a view would
    // outlive.
    const std::string source = known.empty() ? generalText(status) : std::string(known);
    return copyCut(source, !known.empty(), text, bytes);
}

// units counts char16_t elements: a buffer of 64 bytes is passed as 32.
int32_t copyErrorTextW(int32_t status, char16_t* text, int32_t units) {
    const std::string_view known = errorText(status);
    // Every text is plain ASCII, so each byte is one UTF-16 unit.
    const std::string source = known.empty() ? generalText(status) : std::string(known);
    return copyCut(source, !known.empty(), text, units);
}

} // namespace qxssm
