// The driver-interface entries of a board library: the ones a capture needs and the board's
// own queries (board records, capabilities, option texts). The dispatcher answers -45 for
// every other entry, as this library does not export it.

#include "middle/qxdrv/qxdrv_entries.h"
#include "middle/qxdrv/qxdrv_status.h"
#include "standins/hwboard/board_device.h"
#include "standins/hwboard/hw_system.h"
#include "standins/hwboard/option_texts.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

using hwboard::HwSystem;

// The handles of the latest count in this process.
std::mutex& countLock() {
    // The mutex lives on the heap and is not destroyed, so a call that runs while the process
    // shuts down still finds it usable. The language makes the first initialisation of the static
    // thread-safe.
    static auto* lock = new std::mutex;
    return *lock;
}
// Shared by the count and handles entries, which use the reference only while they hold
// countLock(), since a new count replaces the contents.
std::vector<int32_t>& countedHandles() {
    static auto* handles = new std::vector<int32_t>;
    return *handles;
}

// Lists the boards afresh and turns each index into a driver handle in listing order, so the
// result reflects the boards found at this moment.
std::vector<int32_t> boardHandles() {
    std::vector<int32_t> handles;
    for (const hwboard::BoardEntry& board : hwboard::listBoards())
        handles.push_back(static_cast<int32_t>(hwboard::driverHandle(board.index)));
    return handles;
}

// Resolves the handle and runs the call on the system it names. The local shared_ptr keeps that
// system alive until the call returns, and an unresolved handle ends here, so the lambdas below
// can take a reference without checking it.
template <typename Call> int32_t withSystem(uint32_t handle, Call&& call) {
    const std::shared_ptr<HwSystem> system = hwboard::systemFor(handle);
    if (!system)
        return qxdrv::kErrUnknownHandle;
    return call(*system);
}

} // namespace

extern "C" {

// Takes the snapshot that QxDrvGetAcquisitionSystemHandles copies from. It has to be called first,
// because the handle list is empty until a count has been made.
int32_t QxDrvGetAcquisitionSystemCount(uint32_t /*mode*/, uint16_t* count) {
    // Checked before the list is rebuilt, so a call without a count pointer leaves the previous
    // snapshot in place.
    if (count == nullptr)
        return qxdrv::kErrMissingPointer;
    std::lock_guard guard(countLock());
    countedHandles() = boardHandles();
    *count = static_cast<uint16_t>(countedHandles().size());
    return qxdrv::kSuccess;
}

// Copies from the last count instead of listing again, so the handles match the number the caller
// was told even if the boards have changed in between. Returns how many were copied, which is 0
// for a null or too small buffer.
int32_t QxDrvGetAcquisitionSystemHandles(int32_t* handles, uint32_t bufferBytes) {
    std::lock_guard guard(countLock());
    const std::vector<int32_t>& counted = countedHandles();
    // The size is in bytes and rounds down to whole handles: 10 bytes hold two 4-byte handles, so
    // with three boards counted two are copied.
    const size_t n = std::min<size_t>(bufferBytes / sizeof(int32_t), counted.size());
    if (handles == nullptr || n == 0)
        return 0;
    std::copy_n(counted.begin(), n, handles);
    return static_cast<int32_t>(n);
}

// The checks on the record are made in HwSystem::info once the handle is resolved, so a bad handle
// is reported ahead of a bad record.
int32_t QxDrvGetAcquisitionSystemInfo(uint32_t h, QXSYSTEMINFO* info) {
    return withSystem(h, [&](HwSystem& s) { return s.info(info); });
}

int32_t QxDrvGetAcquisitionSystemCaps(uint32_t h, uint32_t capsId, QXSYSTEMCONFIG* /*config*/,
                                      void* buffer, uint32_t* byteCount) {
    return withSystem(h, [&](HwSystem& s) { return s.caps(capsId, buffer, byteCount); });
}

int32_t QxDrvGetBoardsInfo(uint32_t h, QXBOARDSINFO* info) {
    return withSystem(h, [&](HwSystem& s) { return s.boardsInfo(info); });
}

// The board types this library claims: those of its driver's boards.
int32_t _QxDrvIsMyBoardType(uint32_t boardType) {
    // Compares with the boards listed now, so the answer is 0 for every type while no board is
    // listed.
    for (const hwboard::BoardEntry& board : hwboard::listBoards())
        if (board.deviceId == boardType)
            return 1;
    return 0;
}

int32_t _QxDrvGetFwOptionText(QXOPTIONTEXT* text) {
    return hwboard::imageOptionText(text);
}

int32_t _QxDrvGetHwOptionText(uint32_t /*boardType*/, QXOPTIONTEXT* text) {
    return hwboard::hardwareOptionText(text);
}

int32_t QxDrvOpenSystemForRm(uint32_t h) {
    return withSystem(h, [](HwSystem& s) { return s.openForRm(); });
}

// After QxDrvAcquisitionSystemInit this leaves the device open; the cleanup entry is the one that
// then releases it.
int32_t QxDrvCloseSystemForRm(uint32_t h) {
    return withSystem(h, [](HwSystem& s) { return s.closeForRm(); });
}

int32_t QxDrvAcquisitionSystemInit(uint32_t h, uint32_t /*flag*/) {
    return withSystem(h, [](HwSystem& s) { return s.init(); });
}

int32_t QxDrvAcquisitionSystemCleanup(uint32_t h) {
    return withSystem(h, [](HwSystem& s) { return s.cleanup(); });
}

int32_t QxDrvGetAcquisitionStatus(uint32_t h, uint32_t* status) {
    return withSystem(h, [&](HwSystem& s) { return s.status(status); });
}

int32_t QxDrvGetParams(uint32_t h, uint32_t paramId, void* record) {
    return withSystem(h, [&](HwSystem& s) { return s.getParams(paramId, record); });
}

int32_t QxDrvSetParams(uint32_t h, uint32_t paramId, void* record) {
    return withSystem(h, [&](HwSystem& s) { return s.setParams(paramId, record); });
}

int32_t QxDrvValidateParams(uint32_t h, uint32_t paramId, int32_t coerce, void* record) {
    return withSystem(h, [&](HwSystem& s) { return s.validateParams(paramId, coerce, record); });
}

int32_t QxDrvDo(uint32_t h, uint32_t action, void* argument) {
    return withSystem(h, [&](HwSystem& s) { return s.act(action, argument); });
}

int32_t QxDrvRegisterEventHandle(uint32_t h, uint32_t eventType, QXHANDLE* event) {
    return withSystem(h, [&](HwSystem& s) { return s.registerEvent(eventType, event); });
}

// The request arrives by value and goes on by reference, which holds because transfer finishes
// before this entry returns.
int32_t QxDrvTransferData(uint32_t h, QXTRANSFERREQUEST request, QXTRANSFERRESULT* result) {
    return withSystem(h, [&](HwSystem& s) { return s.transfer(request, result); });
}

int32_t QxDrvStmAllocateBuffer(uint32_t h, uint16_t card, uint32_t bytes, void** buffer) {
    return withSystem(h, [&](HwSystem& s) { return s.streamAllocate(card, bytes, buffer); });
}

int32_t QxDrvStmFreeBuffer(uint32_t h, uint16_t card, void* buffer) {
    return withSystem(h, [&](HwSystem& s) { return s.streamFree(card, buffer); });
}

int32_t QxDrvStmTransferToBuffer(uint32_t h, uint16_t card, void* buffer, uint32_t samples) {
    return withSystem(h, [&](HwSystem& s) { return s.streamTransfer(card, buffer, samples); });
}

int32_t QxDrvStmGetTransferStatus(uint32_t h, uint16_t card, uint32_t timeoutMs,
                                  uint32_t* errorFlag, uint32_t* actualLength, uint8_t* endOfData) {
    return withSystem(h, [&](HwSystem& s) {
        return s.streamStatus(card, timeoutMs, errorFlag, actualLength, endOfData);
    });
}

} // extern "C"

// The entries keep the interface's argument lists.
#define HWBOARD_CHECK_ENTRY(name) static_assert(std::is_same_v<decltype(name), name##Fn>);
// Each line compares a function's type with the interface type named with Fn, for example QxDrvDo
// with QxDrvDoFn. C linkage carries no argument types in the symbol, so without this a changed
// signature would still link.
HWBOARD_CHECK_ENTRY(QxDrvGetAcquisitionSystemCount)
HWBOARD_CHECK_ENTRY(QxDrvGetAcquisitionSystemHandles)
HWBOARD_CHECK_ENTRY(QxDrvGetAcquisitionSystemInfo)
HWBOARD_CHECK_ENTRY(QxDrvGetAcquisitionSystemCaps)
HWBOARD_CHECK_ENTRY(QxDrvGetBoardsInfo)
HWBOARD_CHECK_ENTRY(_QxDrvIsMyBoardType)
HWBOARD_CHECK_ENTRY(_QxDrvGetFwOptionText)
HWBOARD_CHECK_ENTRY(_QxDrvGetHwOptionText)
HWBOARD_CHECK_ENTRY(QxDrvOpenSystemForRm)
HWBOARD_CHECK_ENTRY(QxDrvCloseSystemForRm)
HWBOARD_CHECK_ENTRY(QxDrvAcquisitionSystemInit)
HWBOARD_CHECK_ENTRY(QxDrvAcquisitionSystemCleanup)
HWBOARD_CHECK_ENTRY(QxDrvGetAcquisitionStatus)
HWBOARD_CHECK_ENTRY(QxDrvGetParams)
HWBOARD_CHECK_ENTRY(QxDrvSetParams)
HWBOARD_CHECK_ENTRY(QxDrvValidateParams)
HWBOARD_CHECK_ENTRY(QxDrvDo)
HWBOARD_CHECK_ENTRY(QxDrvRegisterEventHandle)
HWBOARD_CHECK_ENTRY(QxDrvTransferData)
HWBOARD_CHECK_ENTRY(QxDrvStmAllocateBuffer)
HWBOARD_CHECK_ENTRY(QxDrvStmFreeBuffer)
HWBOARD_CHECK_ENTRY(QxDrvStmTransferToBuffer)
HWBOARD_CHECK_ENTRY(QxDrvStmGetTransferStatus)
#undef HWBOARD_CHECK_ENTRY
