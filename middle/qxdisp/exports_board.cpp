// Board-type queries that need no open system: the board-family table itself, board
// capabilities routed by the table, and option texts from the first library that claims
// the board type.
#include "middle/qxdisp/board_family.h"
#include "middle/qxdisp/dispatcher.h"
#include "middle/qxdisp/qxdisp.h"
#include "platform/system/memory_probe.h"

#include <cstring>

using qxdisp::Dispatcher;
using qxdisp::LoadedDriver;

namespace {

// A library without this entry point claims no board type and is passed over.
bool claimsBoardType(const LoadedDriver& driver, uint32_t boardType) {
    return driver.entries._QxDrvIsMyBoardType != nullptr &&
           driver.entries._QxDrvIsMyBoardType(boardType) != 0;
}

// Asks the loaded libraries in load order; `call` gets a library that claims the type and
// answers whether it had the text entry (and then the status it answered).
template <typename Call> int32_t optionText(uint32_t boardType, Call&& call) {
    const Dispatcher& dispatcher = Dispatcher::instance();
    // This answer stands when no library is loaded or none of them claims the type.
    int32_t status = qxdrv::kErrNotSupported;
    for (const LoadedDriver& driver : dispatcher.drivers()) {
        if (!driver.loaded())
            continue;
        if (!claimsBoardType(driver, boardType)) {
            status = qxdrv::kErrNotSupported;
            dispatcher.storeLastStatus(status);
            continue;
        }
        int32_t answer = 0;
        // The library claims the type but lacks the text entry: the search goes on to the next
        // one, and the shared last status is left untouched.
        if (!call(driver, answer))
            continue;
        // The first library that answers ends the search, even when its answer is an error.
        status = answer;
        dispatcher.storeLastStatus(status);
        break;
    }
    return status;
}

} // namespace

extern "C" {

int32_t _QxDrvGetFwlQxiInfo(void* buffer, uint32_t* size) {
    // A null buffer is a size query: the caller gets 3136 back and can allocate before calling
    // again.
    if (buffer == nullptr) {
        if (size == nullptr || !zarn::sys::isWritable(size, sizeof(*size)))
            return qxdrv::kErrBadPointer;
        *size = qxdisp::kBoardFamilyTableBytes;
        return qxdrv::kSuccess;
    }
    if (size == nullptr || !zarn::sys::isReadable(size, sizeof(*size)))
        return qxdrv::kErrBadPointer;
    const uint32_t bytes = *size;
    if (!zarn::sys::isWritable(buffer, bytes))
        return qxdrv::kErrBadPointer;
    // Tested after the pointer checks, so a short buffer that is also unwritable reports the bad
    // pointer. Nothing has been written to the buffer at this point.
    if (bytes < qxdisp::kBoardFamilyTableBytes)
        return qxdrv::kErrBufferTooSmall;
    // Clears all the bytes the caller offered, not only the table's part: with 4000 bytes, the
    // last 864 are zero. The size word is not updated on this path.
    std::memset(buffer, 0, bytes);
    std::memcpy(buffer, qxdisp::boardFamilyTable().data(), qxdisp::kBoardFamilyTableBytes);
    return qxdrv::kSuccess;
}

int32_t _QxDrvGetBoardCaps(uint32_t boardType, void* arg1, void* arg2, void* arg3) {
    const QXBOARDFAMILYENTRY* family = qxdisp::findBoardFamily(boardType);
    // This return and the one for a library that is not loaded leave the shared last status as it
    // was; only the outcome past both checks is stored.
    if (family == nullptr)
        return qxdrv::kErrUnknownHandle;
    const Dispatcher& dispatcher = Dispatcher::instance();
    // The length is bounded by the field, and the name must match the loaded library's file name
    // exactly, including case.
    const LoadedDriver* driver = dispatcher.driverNamed(std::string_view(
        family->BoardLibrary, strnlen(family->BoardLibrary, sizeof(family->BoardLibrary))));
    if (driver == nullptr)
        return qxdrv::kErrUnknownHandle;
    // A loaded library without the entry point counts as not supported, which is distinct from an
    // unknown board.
    const int32_t status =
        driver->entries._QxDrvGetBoardCaps == nullptr
            ? qxdrv::kErrNotSupported
            : driver->entries._QxDrvGetBoardCaps(family->BoardType, arg1, arg2, arg3);
    dispatcher.storeLastStatus(status);
    return status;
}

int32_t _QxDrvGetHwOptionText(uint32_t boardType, QXOPTIONTEXT* text) {
    // The lambda returns whether the entry point exists, while the library's status travels
    // through answer; this keeps a missing entry apart from a call that failed.
    return optionText(boardType, [&](const LoadedDriver& driver, int32_t& answer) {
        if (driver.entries._QxDrvGetHwOptionText == nullptr)
            return false;
        answer = driver.entries._QxDrvGetHwOptionText(boardType, text);
        return true;
    });
}

int32_t _QxDrvGetFwOptionText(uint32_t boardType, QXOPTIONTEXT* text) {
    return optionText(boardType, [&](const LoadedDriver& driver, int32_t& answer) {
        if (driver.entries._QxDrvGetFwOptionText == nullptr)
            return false;
        // This entry point takes no board type; here the type only selects which library is asked.
        answer = driver.entries._QxDrvGetFwOptionText(text);
        return true;
    });
}

} // extern "C"
