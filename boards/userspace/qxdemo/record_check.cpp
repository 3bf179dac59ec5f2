/*
 * Decides whether a caller's record may be used, and answers with a status code. CheckRecord maps
 * the parameter id to a fixed length, a table check or a walk through nested records. The checks
 * run from cheap to deep: null pointer, then accessibility of the memory, then the size fields
 * read from it. The first failure ends the check, and the same Access mode is applied to nested
 * records as to the outer one.
 */
#include "boards/userspace/qxdemo/record_check.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "platform/system/memory_probe.h"

#include <cstring>

namespace zarn::qxdemo {
namespace {

// Reads the first four bytes of the record, so it suits only records that begin with their size.
// Copying the bytes puts no alignment demand on the pointer.
uint32_t SizeField(const void* record) {
    uint32_t size = 0;
    std::memcpy(&size, record, sizeof size);
    return size;
}

// Length accessible and, when `sizeChecked`, the size field equal to it.
int32_t CheckFixed(const void* record, size_t length, bool sizeChecked, Access access) {
    if (record == nullptr)
        return qxdrv::kErrMissingPointer;
    if (!Accessible(record, length, access))
        return qxdrv::kErrBadPointer;
    if (sizeChecked && SizeField(record) != length)
        return qxdrv::kErrWrongSize;
    return qxdrv::kSuccess;
}

// Serves both table kinds; the two function pointers supply the total length for a count and the
// address of an entry. The fixed part must be probed first, because the count that determines the
// full length lies inside it.
template <typename Table, typename Entry>
int32_t CheckTable(const Table* table, Access access, size_t (*tableSize)(uint32_t),
                   Entry* (*entry)(Table*, uint32_t)) {
    if (table == nullptr)
        return qxdrv::kErrMissingPointer;
    if (!Accessible(table, sizeof(Table), access))
        return qxdrv::kErrBadPointer;
    // Kept in a local so that the length probe and the loop below work with the same number.
    const uint32_t count = table->Count;
    if (!Accessible(table, tableSize(count), access))
        return qxdrv::kErrBadPointer;
    // The accessor takes a non-const table; the entries are only read here.
    auto* mutableTable = const_cast<Table*>(table);
    for (uint32_t i = 0; i < count; ++i) {
        if (entry(mutableTable, i)->Size != sizeof(Entry))
            return qxdrv::kErrWrongSize;
    }
    return qxdrv::kSuccess;
}

} // namespace

// Write mode asks only whether the range is writable, read mode only whether it is readable.
bool Accessible(const void* address, size_t bytes, Access access) {
    if (address == nullptr)
        return false;
    if (access == Access::Write)
        return sys::isWritable(const_cast<void*>(address), bytes);
    return sys::isReadable(address, bytes);
}

int32_t CheckChannelTable(const QXCHANNELTABLE* table, Access access) {
    return CheckTable(table, access, &qxChannelTableSize, &qxChannelTableEntry);
}

int32_t CheckTriggerTable(const QXTRIGGERTABLE* table, Access access) {
    return CheckTable(table, access, &qxTriggerTableSize, &qxTriggerTableEntry);
}

int32_t CheckRecord(uint32_t paramId, const void* record, Access access) {
    switch (paramId) {
    case 1: {
        const auto* info = static_cast<const QXBOARDSINFO*>(record);
        if (info == nullptr)
            return qxdrv::kErrMissingPointer;
        // The order matters: the second probe reads BoardCount, which the first one has just
        // covered.
        if (!Accessible(info, sizeof *info, access) ||
            !Accessible(info, qxBoardsInfoSize(info->BoardCount), access))
            return qxdrv::kErrBadPointer;
        for (uint32_t i = 0; i < info->BoardCount; ++i) {
            if (qxBoardsInfoEntry(const_cast<QXBOARDSINFO*>(info), i)->Size != sizeof(QXBOARDINFO))
                return qxdrv::kErrWrongSize;
        }
        return qxdrv::kSuccess;
    }
    case 3: {
        const auto* config = static_cast<const QXSYSTEMCONFIG*>(record);
        if (config == nullptr)
            return qxdrv::kErrMissingPointer;
        if (!Accessible(config, sizeof *config, access))
            return qxdrv::kErrBadPointer;
        if (config->Size != sizeof(QXSYSTEMCONFIG))
            return qxdrv::kErrWrongSize;
        // The three pointers come from the caller's record, so they are tested for null before the
        // checks below follow them.
        if (config->AcqConfig == nullptr || config->Channels == nullptr ||
            config->Triggers == nullptr)
            return qxdrv::kErrMissingPointer;
        if (!Accessible(config->AcqConfig, sizeof(QXACQUISITIONCONFIG), access))
            return qxdrv::kErrBadPointer;
        // Success is a positive status, so only a negative one stops here; otherwise the trigger
        // table decides the result.
        if (const int32_t status = CheckChannelTable(config->Channels, access); status < 0)
            return status;
        return CheckTriggerTable(config->Triggers, access);
    }
    case 4:
        return CheckChannelTable(static_cast<const QXCHANNELTABLE*>(record), access);
    case 5:
        return CheckTriggerTable(static_cast<const QXTRIGGERTABLE*>(record), access);
    case 6:
        return CheckFixed(record, 112, true, access);
    case 8:
    case 26:
        return CheckFixed(record, 56, true, access);
    case 9:
    case 32:
        // With false, only the length is probed and the first word is not compared, as for ids 22,
        // 23, 41 and 42.
        return CheckFixed(record, 8, false, access);
    case 20:
    case 21:
    case 28:
    case 31:
    case 45:
    case 46:
    case 70:
        // The record pointer is not examined for these ids, so a null one also gives success.
        return qxdrv::kSuccess;
    case 22:
    case 23:
        return CheckFixed(record, 128, false, access);
    case 27:
        return CheckFixed(record, 12, true, access);
    case 29:
    case 30:
    case 33:
    case 47:
        return CheckFixed(record, 16, true, access);
    case 38:
    case 39:
    case 43:
        return CheckFixed(record, 8, true, access);
    case 41:
    case 42:
        return CheckFixed(record, 36, false, access);
    case 48:
        return CheckFixed(record, 160, true, access);
    default:
        // An id without a case is refused before its record is looked at.
        return qxdrv::kErrUnknownId;
    }
}

} // namespace zarn::qxdemo
