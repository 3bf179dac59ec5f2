// Systems, status, names and versions.

#include "platform/system/module.h"
#include "platform/version/version.h"
#include "sdk/common/sdk_common.h"
#include "sdk/qxlv/QxLv.h"
#include "sdk/qxlv/board_names.h"
#include "sdk/qxlv/firmware_text.h"
#include "sdk/qxlv/lv_support.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

using namespace qxlv;

namespace {

// "a.bb.cc" and "d" of a file's version record; "Unknown" twice without one.
std::pair<std::string, std::string> versionTexts(const std::filesystem::path& file) {
    // An empty path means there is no file to read, so it takes the same "Unknown" route as a file
    // without a version record.
    const auto record = file.empty() ? std::nullopt : zarn::version::readVersionRecord(file);
    if (!record)
        return {"Unknown", "Unknown"};
    const VS_FIXEDFILEINFO fixed = record->fixed();
    char version[QXLV_NAME_CAPACITY];
    // Each 32-bit half holds two 16-bit numbers. With 0x00020005 in the upper half and 0x0003000C
    // in the lower, the version text is "2.05.03" and the build text is "12".
    std::snprintf(version, sizeof version, "%d.%02d.%02d",
                  static_cast<int>(fixed.dwFileVersionMS >> 16),
                  static_cast<int>(fixed.dwFileVersionMS & 0xFFFF),
                  static_cast<int>(fixed.dwFileVersionLS >> 16));
    return {version, std::to_string(fixed.dwFileVersionLS & 0xFFFF)};
}

// Returns the status of QxDo as it comes, so callers that need exactly kOk on success must convert
// it themselves, as QxLv_CommitOnChange does.
int32_t act(uint32_t h, uint32_t action) {
    return QxDo(h, static_cast<int32_t>(action));
}

} // namespace

extern "C" {

int32_t QxLv_Initialize() {
    return QxInitialize();
}

int32_t QxLv_GetSystem(uint32_t* h, uint32_t boardType, uint32_t channelCount, uint32_t sampleBits,
                       int16_t index) {
    if (const int32_t checked = checkOutputs({out(h)}); checked < 0)
        return checked;
    // The handle is held locally until the system is both locked and described. If QxGetSystem
    // fails, the caller's variable is left untouched; if the description fails, it is set to 0.
    uint32_t handle = 0;
    const int32_t got = QxGetSystem(&handle, boardType, channelCount, sampleBits, index);
    if (got < 0)
        return got;
    QXSYSTEMINFO info{};
    const int32_t described = zarn::sdk::readSystemInfo(handle, info);
    if (described < 0) {
        // A system the table cannot describe is no use to the caller: give it back.
        QxFreeSystem(handle);
        *h = 0;
        return described;
    }
    // The entry goes in before the handle is handed out, so the caller never holds a handle from
    // this call that the lookups would reject.
    SystemTable::instance().insert(handle, info);
    *h = handle;
    return kOk;
}

int32_t QxLv_FreeSystem(uint32_t h) {
    // The entry is removed before the driver frees the handle. In the opposite order, a handle
    // reissued to another thread in between could lose its new entry. The entry is gone even if
    // the free then fails.
    SystemTable::instance().erase(h);
    return QxFreeSystem(h);
}

int32_t QxLv_FreeAllSystems() {
    // Taking the handles out in one step means that two threads calling this at once cannot both
    // free the same system, and the table's mutex is not held during the driver calls.
    for (uint32_t h : SystemTable::instance().takeAll()) {
        // Each system is aborted before it is freed. Neither status is looked at, so one failure
        // does not keep the remaining systems from being freed.
        act(h, qxdrv::kActionAbort);
        QxFreeSystem(h);
    }
    return kOk;
}

int32_t QxLv_GetSystemInfo(uint32_t h, double* memorySize, int32_t* boardType,
                           int32_t* triggerCount, int32_t* channelCount, int32_t* boardCount,
                           int32_t* sampleBits) {
    // The lookup yields a copy, which stays valid if another thread frees the system meanwhile. It
    // comes before the pointer checks, so an unknown handle gives -6 even when the outputs are
    // null. The values are those read when the system was locked; the driver is not asked again.
    const auto info = SystemTable::instance().find(h);
    if (!info)
        return kNotInTable;
    if (const int32_t checked = checkOutputs({out(memorySize), out(boardType), out(triggerCount),
                                              out(channelCount), out(boardCount), out(sampleBits)});
        checked < 0)
        return checked;
    *memorySize = static_cast<double>(info->MaxMemory);
    *boardType = static_cast<int32_t>(info->BoardType);
    *triggerCount = static_cast<int32_t>(info->TriggerMachineCount);
    *channelCount = static_cast<int32_t>(info->ChannelCount);
    *boardCount = static_cast<int32_t>(info->BoardCount);
    *sampleBits = static_cast<int32_t>(info->SampleBits);
    return kOk;
}

int32_t QxLv_GetSampleInfo(uint32_t h, int32_t* sampleSize, int32_t* sampleResolution,
                           int32_t* sampleOffset) {
    // Served from the table like QxLv_GetSystemInfo, with the same order of errors: unknown handle
    // first, then null or unwritable outputs.
    const auto info = SystemTable::instance().find(h);
    if (!info)
        return kNotInTable;
    if (const int32_t checked =
            checkOutputs({out(sampleSize), out(sampleResolution), out(sampleOffset)});
        checked < 0)
        return checked;
    *sampleSize = static_cast<int32_t>(info->SampleSize);
    *sampleResolution = info->SampleResolution;
    *sampleOffset = info->SampleOffset;
    return kOk;
}

int32_t QxLv_GetSystemName(uint32_t h, char* name) {
    const auto info = SystemTable::instance().find(h);
    if (!info)
        return kNotInTable;
    if (const int32_t checked = checkOutputs({out(name, QXLV_NAME_CAPACITY)}); checked < 0)
        return checked;
    // The name is measured within its fixed array, so it needs no terminator when it fills the
    // array.
    writeText(name, QXLV_NAME_CAPACITY,
              std::string_view(info->BoardName, strnlen(info->BoardName, sizeof info->BoardName)));
    return kOk;
}

int32_t QxLv_GetSerialNumber(uint32_t h, int32_t board, char* text) {
    const auto info = SystemTable::instance().find(h);
    if (!info)
        return kNotInTable;
    // Boards count from 1: with two boards, 1 and 2 pass while 0 and 3 are refused. The sign is
    // tested first, because a negative number would turn into a large unsigned one in the cast.
    if (board < 1 || static_cast<uint32_t>(board) > info->BoardCount)
        return kBoardOutOfRange;
    if (const int32_t checked = checkOutputs({out(text, QXLV_NAME_CAPACITY)}); checked < 0)
        return checked;
    const uint32_t boards = info->BoardCount;
    // One zero-filled block holds the table with an entry for every board. The nothrow form turns
    // a failed allocation into a status code, so no exception leaves through the C interface, and
    // the smart pointer releases the block on every return.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[qxBoardsInfoSize(boards)]());
    if (!buffer)
        return qxdrv::kErrOutOfMemory;
    auto* table = reinterpret_cast<QXBOARDSINFO*>(buffer.get());
    table->BoardCount = boards;
    // All entries are prepared, not just the wanted one, because the request covers the whole
    // table. Each carries its own size and a board index that starts at 1.
    for (uint32_t i = 0; i < boards; ++i) {
        QXBOARDINFO* entry = qxBoardsInfoEntry(table, i);
        entry->Size = sizeof(QXBOARDINFO);
        entry->BoardIndex = i + 1;
    }
    const int32_t status = QxGet(h, QX_GET_BOARDS_INFO, QX_CONFIG_COMMITTED, table);
    if (status < 0)
        return status;
    // The caller's number starts at 1 and the entries at 0, so board 2 is read from entry 1, the
    // one whose BoardIndex was set to 2.
    const QXBOARDINFO* entry = qxBoardsInfoEntry(table, static_cast<uint32_t>(board - 1));
    writeText(text, QXLV_NAME_CAPACITY,
              std::string_view(entry->SerialNumber,
                               strnlen(entry->SerialNumber, sizeof entry->SerialNumber)));
    return status;
}

// A name that is null, unreadable or longer than the limit gives 0 without a lookup.
uint32_t QxLv_BoardNameToType(const char* name) {
    const auto text = readText(name, kBoardNameMaxChars);
    return text ? boardTypeOfName(*text) : 0;
}

int32_t QxLv_GetFirmwareVersion(uint32_t h, int16_t item, char* text) {
    if (const int32_t checked = checkOutputs({out(text, QXLV_FIRMWARE_TEXT_CAPACITY)}); checked < 0)
        return checked;
    // The text is emptied before the driver is asked, so a caller who ignores the status sees an
    // empty string after a failure.
    text[0] = '\0';
    QXVERSIONINFO versions{};
    versions.Size = sizeof versions;
    // Any driver failure is reported as kNotApplicable; the original code is not passed on.
    if (QxGet(h, QX_GET_DRIVER_PARAM, static_cast<int32_t>(qxdrv::kParamVersionInfo), &versions) <
        0)
        return kNotApplicable;
    const std::string line = firmwareVersionText(versions, item);
    writeText(text, QXLV_FIRMWARE_TEXT_CAPACITY, line);
    // Success answers the length of the text actually stored, after any cut. An item outside 0 to
    // 5 has no line and so gives 0 with an empty text.
    return static_cast<int32_t>(strnlen(text, QXLV_FIRMWARE_TEXT_CAPACITY));
}

int32_t QxLv_GetDriverVersion(char* apiVersion, char* apiBuild, char* libraryVersion,
                              char* libraryBuild) {
    if (const int32_t checked = checkOutputs(
            {out(apiVersion, QXLV_NAME_CAPACITY), out(apiBuild, QXLV_NAME_CAPACITY),
             out(libraryVersion, QXLV_NAME_CAPACITY), out(libraryBuild, QXLV_NAME_CAPACITY)});
        checked < 0)
        return checked;
    // The API's library is the one that serves its exports in this process.
    const auto api =
        versionTexts(zarn::sys::modulePathOf(reinterpret_cast<const void*>(&QxGetErrorString)));
    // A module is found from the address of a function inside it, here this very export. A module
    // without a version record shows "Unknown" in its two texts, and the call still answers kOk.
    const auto self = versionTexts(
        zarn::sys::modulePathOf(reinterpret_cast<const void*>(&QxLv_GetDriverVersion)));
    writeText(apiVersion, QXLV_NAME_CAPACITY, api.first);
    writeText(apiBuild, QXLV_NAME_CAPACITY, api.second);
    writeText(libraryVersion, QXLV_NAME_CAPACITY, self.first);
    writeText(libraryBuild, QXLV_NAME_CAPACITY, self.second);
    return kOk;
}

int32_t QxLv_GetErrorString(int32_t status, char* text, int32_t size) {
    return QxGetErrorString(status, text, size);
}

int32_t QxLv_QueryStatus(uint32_t h) {
    return QxGetStatus(h);
}

int32_t QxLv_StartCapture(uint32_t h) {
    return act(h, qxdrv::kActionStart);
}

int32_t QxLv_ForceCapture(uint32_t h) {
    return act(h, qxdrv::kActionForce);
}

int32_t QxLv_AbortCapture(uint32_t h) {
    return act(h, qxdrv::kActionAbort);
}

int32_t QxLv_ResetTmb(uint32_t h) {
    return act(h, qxdrv::kActionResetTimeStamps);
}

int32_t QxLv_ResetSystem(uint32_t h) {
    // Reset insists on a handle from the table, while the start, force, abort and time-stamp
    // actions hand theirs straight to the driver.
    if (!SystemTable::instance().find(h))
        return kNotInTable;
    return act(h, qxdrv::kActionReset);
}

int32_t QxLv_Commit(uint32_t h, uint8_t coerce) {
    return act(h, coerce != 0 ? qxdrv::kActionCommitCoerce : qxdrv::kActionCommit);
}

int32_t QxLv_CommitOnChange(uint32_t h, uint8_t coerce, uint8_t* changed) {
    if (const int32_t checked = checkOutputs({out(changed)}); checked < 0)
        return checked;
    *changed = 0;
    // The geometry is supplied through a callback that looks the handle up in the table when it is
    // invoked, and answers nothing if the handle is not there.
    const zarn::sdk::Comparison comparison =
        zarn::sdk::comparePendingStrict(h, [h]() -> std::optional<zarn::sdk::SystemGeometry> {
            const auto info = SystemTable::instance().find(h);
            if (!info)
                return std::nullopt;
            return zarn::sdk::SystemGeometry{info->ChannelCount, info->BoardCount,
                                             info->TriggerMachineCount};
        });
    // On a failed comparison, and when nothing differs, the flag keeps the 0 set above and no
    // commit is sent.
    if (comparison.status < 0)
        return comparison.status;
    if (!comparison.changed)
        return kOk;
    *changed = 1;
    // The flag is already 1 at this point, so it reports that a difference was found, not that the
    // commit succeeded. The coercing commit returns the driver's status as it is, which may carry
    // a non-negative code other than kOk; the plain commit below reduces every non-negative status
    // to kOk.
    if (coerce != 0)
        return act(h, qxdrv::kActionCommitCoerce);
    const int32_t committed = act(h, qxdrv::kActionCommit);
    return committed < 0 ? committed : kOk;
}

} // extern "C"
