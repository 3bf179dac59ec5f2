/*
 * Lends driver systems to processes and keeps the loans in a table in a named shared memory
 * section. An enumeration binds the dispatcher, starts the refresh thread and fills one record per
 * system; until then the table offers only what the section already held. Lock requests then move
 * records from free to locked, and a free request or a refresh that finds the owner gone moves
 * them back. The records are guarded by the table mutex, which is given up only while a firmware
 * update or a caller's permission check runs. An update raises a flag that makes lock requests
 * fail meanwhile.
 */
#include "middle/qxrm/core/rm_core.h"

#include "middle/qxdrv/qxdrv_constants.h"
#include "middle/qxdrv/qxdrv_image_transfer.h"
#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxrmproto/names.h"
#include "platform/registry/registry.h"
#include "platform/system/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace zarn::qxrm {
namespace {

constexpr std::string_view kTableBaseName = "qxrm_shared_memory";
constexpr uint32_t kDefaultRefreshSeconds = 300;
constexpr uint32_t kRefreshStopLimitMs = 10000;
constexpr uint32_t kCapsSupportTest = 0x150000;
constexpr uint32_t kParamBoardParam77 = 77;
constexpr uint32_t kParamFlashRead = 20;
constexpr uint32_t kParamFirmwareImages = 52;
constexpr uint32_t kEmulatedMarker = 0x1234;

// "GetCount" reads the system count without the table mutex while an enumeration may set
// it, so both go through atomic accesses of the table's field.
static_assert(offsetof(QxRmSharedMemory, SystemCount) % alignof(int32_t) == 0);
// Both callers hold the table mutex, so the atomic store matters only to getCount(), which reads
// without it. Relaxed order is enough because that reader uses the number alone and follows it to
// no record.
void storeSystemCount(QxRmSharedMemory& table, int32_t count) {
    std::atomic_ref<int32_t>(table.SystemCount).store(count, std::memory_order_relaxed);
}

// Cuts text that is too long and zeroes the rest, so the result is terminated and no bytes of an
// earlier, longer text stay in the shared table. With N = 32, a text of 40 characters keeps 31 and
// gets one zero; "abc" is followed by 29 zeros.
template <size_t N> void copyText(char (&dst)[N], std::string_view src) {
    const size_t n = std::min(src.size(), N - 1);
    std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, N - n);
}

// For these board types describeSystem() takes the add-on options from the system info and sets
// the base board options to 0, whatever the firmware query answered.
bool boardTypeKeepsAddonOptions(uint32_t t) {
    return (t >= 1 && t <= 12) || (t >= 0x801 && t <= 0x805) || t == 0x8000 || t == 0x8002 ||
           t == 0x8007 || t == 0x8009 || t == 0x800B || t == 0x800C;
}

// Only for these board types does describeSystem() read signatures from flash; for the others it
// marks each image valid without reading.
bool boardTypeSignsImages(uint32_t t) {
    return t == 0x600 || t == 0x601 || (t >= 0x701 && t <= 0x7C4) || (t >= 0x901 && t <= 0x903) ||
           t == 0xA01 || t == 0xA02;
}

std::string dottedAddress(int32_t driverHandle) {
    const auto v = static_cast<uint32_t>(driverHandle);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
                  v & 0xFF);
    return text;
}

// A missing value, or one that is not a DWORD, gives 300 seconds. A stored 0 is passed on as it is
// and makes the refresh timer fire just once. The value is read when the refresh thread starts, so
// a later change does not reach a running thread.
uint32_t readRefreshSeconds() {
    const auto value = reg::Registry::instance().getValue(
        reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\ResourceManager", "Refresh");
    if (!value)
        return kDefaultRefreshSeconds;
    return value->asDword().value_or(kDefaultRefreshSeconds);
}

using FlashReadRequest = QxImageTransferRecord;

} // namespace

// Builds the handle from the table position and marks the kind of system by the driver handle. A
// driver handle with anything in its top byte, such as 0x01020304, is remote. Otherwise the two
// middle bytes decide: 0x00123405 holds 0x1234 there and is local and emulated, while 0x00000005
// is plain local. The remote test must come first, since a remote handle may hold the same middle
// bytes.
uint32_t lookupHandleFor(size_t position, int32_t driverHandle) {
    const auto p = static_cast<uint32_t>(position) + qxdrv::kLookupHandleBase;
    const auto d = static_cast<uint32_t>(driverHandle);
    if (d > 0xFFFFFF)
        return p | qxdrv::kLookupHandleRemote;
    if (((d >> 8) & 0xFFFF) == kEmulatedMarker)
        return p | qxdrv::kLookupHandleLocal | qxdrv::kLookupHandleEmulated;
    return p | qxdrv::kLookupHandleLocal;
}

QxRmCore::QxRmCore(CoreOptions options)
    : options_(std::move(options)), dispatcher_(options_.dispatcherModule),
      processes_(std::make_unique<ProcProcessList>()),
      refreshEvent_(sync::Event::named(kRefreshEventName, false, false)),
      usbEvent_(sync::Event::named(kUsbComEventName, true, false)) {
    // The prefix makes the two modes use different names, so a console run does not share its
    // table with a run in the other mode.
    const std::string name = (options_.consoleMode ? std::string() : std::string("Global\\")) +
                             std::string(kTableBaseName);
    section_ = named::Section::createOrOpen(name, sizeof(QxRmSharedMemory));
    // Without a section table_ is not set, and the methods answer with errors or zero instead of
    // touching records. An opened section may already hold a table, so its count is taken as the
    // last one found, and an unchanged count is not logged again.
    if (section_.valid()) {
        table_ = static_cast<QxRmSharedMemory*>(section_.data());
        foundCount_ = table_->SystemCount;
    } else
        log(kEventError, "Could not create the system table " + name + ".");
    // Without a readable process list there is no telling whether an owner still runs: owner paths
    // stay empty and refreshes clear no locks, so a lock ends only through free().
    if (!processes_->readable())
        processes_.reset();
    // The dispatcher is bound once to check it and released again; the first enumeration
    // binds it for good.
    if (dispatcher_.bind())
        dispatcher_.unbind();
}

// The object must be owned by a shared_ptr, because startRefreshThread() calls shared_from_this().
std::shared_ptr<QxRmCore> QxRmCore::create(CoreOptions options) {
    return std::shared_ptr<QxRmCore>(new QxRmCore(std::move(options)));
}

// The refresh thread calls through the dispatcher's entries, so it has to be stopped before the
// dispatcher is unbound.
QxRmCore::~QxRmCore() {
    stop();
    dispatcher_.unbind();
}

// enumerate() calls this with the table mutex held, so the log callback must not call back into
// methods that take that mutex; it would block forever.
void QxRmCore::log(uint32_t eventId, const std::string& text) const {
    if (options_.log)
        options_.log(eventId, text);
}

// The number of records a loop may visit. The count lives in shared memory, so it is clamped
// before it is used as a bound: -1 gives 0 and 20 gives 16. A missing table also gives 0, which
// lets callers loop without a check of their own.
size_t QxRmCore::recordLimit() const {
    if (table_ == nullptr || table_->SystemCount <= 0)
        return 0;
    return std::min(static_cast<size_t>(table_->SystemCount), kMaxSystems);
}

// Handle 0 marks an empty record and so never matches. The pointer leads into the shared table, so
// the caller must hold the table mutex for as long as it uses it. With no table the result is
// null, which callers report as an unknown handle.
QXRMSYSTEMRECORD* QxRmCore::findByHandle(uint32_t handle) {
    if (handle == 0)
        return nullptr;
    for (size_t i = 0; i < recordLimit(); ++i)
        if (table_->Records[i].LookupHandle == handle)
            return &table_->Records[i];
    return nullptr;
}

// ---- Enumeration ----

int32_t QxRmCore::enumerate(uint16_t mode) {
    if (table_ == nullptr)
        return qxdrv::kErrOutOfMemory;
    std::unique_lock guard(tableMutex_);
    if (firmwareUpdating_)
        return qxdrv::kErrLockedByOther;
    table_->Mode = mode;
    // Happens on the first successful bind only. The refresh thread is started here rather than in
    // the constructor, because it needs both the bound entries and a shared_ptr to this object. On
    // this first pass any mode but 1 is treated as 0, though the table's Mode field keeps what was
    // asked for.
    if (!dispatcher_.bound()) {
        std::string error;
        if (!dispatcher_.bind(&error)) {
            log(kEventError, "Could not bind the dispatcher: " + error);
            return qxdrv::kErrNoSystemFound;
        }
        startRefreshThread();
        if (mode != 1)
            mode = 0;
    }
    table_->ModeFlag = mode >= 1 ? 1 : 0;
    const DispatcherEntries& d = dispatcher_.entries();

    for (int round = 1;; ++round) {
        int32_t count = 0;
        bool anyLocked = false;
        for (size_t i = 0; i < recordLimit(); ++i)
            anyLocked = anyLocked || table_->Records[i].State == kStateLocked;
        // While any system is locked the dispatcher is not asked to count again; the table's own
        // count stands, so locked records keep their positions.
        if (recordLimit() > 0 && anyLocked) {
            count = table_->SystemCount;
        } else {
            uint16_t reported = 0;
            const int32_t status = d.getSystemCount(mode, &reported);
            // This call gives up the mutex and takes it again, so nothing read from the table
            // before it may be relied on after it. Its result replaces the reported count; 0 ends
            // the enumeration with no system found.
            if (status == qxdrv::kErrInvalidFirmware)
                reported = runFirmwareUpdate(guard, mode);
            else if (status < 0)
                return status;
            count = reported;
            // The table keeps at most 16 systems, so the count found is compared with the
            // count found before rather than with the table's.
            if (count != foundCount_) {
                char text[64];
                // The two endings give "1 system found." and "2 systems found."; a count of 0
                // reads "0 system found."
                std::snprintf(text, sizeof text, "%d syste%s found.", count,
                              count < 2 ? "m" : "ms");
                log(kEventSystemsFound, text);
                foundCount_ = count;
            }
        }
        // The table has room for 16 systems; more are left out.
        const int32_t tableCount = std::min<int32_t>(count, static_cast<int32_t>(kMaxSystems));
        if (tableCount != table_->SystemCount)
            storeSystemCount(*table_, tableCount);
        // The count was stored first, so the table already shows no systems to other callers when
        // this returns.
        if (count == 0)
            return qxdrv::kErrNoSystemFound;

        const size_t wanted = recordLimit();
        std::vector<int32_t> handles;
        try {
            // Room is made for all systems counted, not just those the table keeps: with 20 found,
            // the dispatcher gets an 80-byte buffer for 20 handles, and only the first 16 are used
            // below.
            handles.assign(std::max<size_t>(static_cast<size_t>(count), wanted), 0);
        } catch (const std::bad_alloc&) {
            return qxdrv::kErrOutOfMemory;
        }
        const int32_t got =
            d.getSystemHandles(handles.data(), static_cast<uint32_t>(handles.size() * 4));
        // With fewer handles than expected the count is lowered, so the loop below never describes
        // a position that got no handle. A negative status lowers it to 0.
        if (got < static_cast<int32_t>(wanted))
            storeSystemCount(*table_, std::max(got, 0));

        // Each system keeps its own position, so a kept (locked) record is never overwritten
        // by a new one and no system appears twice in the table.
        int32_t kept = 0;
        for (size_t p = 0; p < recordLimit(); ++p) {
            QXRMSYSTEMRECORD& record = table_->Records[p];
            if (record.State != kStateFree) {
                ++kept;
                continue;
            }
            // Filled apart from the table, so a description that fails halfway leaves no partial
            // record behind.
            QXRMSYSTEMRECORD fresh{};
            if (describeSystem(p, handles[p], fresh)) {
                record = fresh;
                ownerStart_[p] = 0;
                ++kept;
            } else {
                // A system that could not be described this time is no system to lend.
                record = QXRMSYSTEMRECORD{};
            }
        }
        // A second round is made only if some system could not be described. With 3 systems and 2
        // kept, the dispatcher is asked to count again in mode 1 and the free records are
        // described anew; whatever is kept then is the answer. A call in mode 1 has just one
        // round.
        if (round == 2 || mode == 1 || kept == table_->SystemCount)
            return kept;
        uint16_t ignored = 0;
        d.getSystemCount(1, &ignored);
    }
}

// The update may take minutes; the table mutex is released meanwhile, so that no other
// command waits for it. No system is locked while it runs (an enumeration that asks the
// dispatcher finds none locked, and no lock is granted during the update), so the table
// is as it was when the enumeration goes on.
uint16_t QxRmCore::runFirmwareUpdate(std::unique_lock<std::mutex>& guard, uint16_t mode) {
    if (!options_.firmwareUpdate)
        return 0;
    // The flag changes only with the mutex held: it is set before the unlock and cleared after the
    // lock is taken again, so no thread can find the mutex free and the flag not yet set.
    // Meanwhile lock requests are refused, while getInfo(), getHState(), getState() and refresh()
    // still work.
    firmwareUpdating_ = true;
    guard.unlock();
    uint16_t count = 0;
    try {
        count = options_.firmwareUpdate(mode);
    } catch (...) {
        count = 0;
    }
    guard.lock();
    firmwareUpdating_ = false;
    return count;
}

// Fills one record for the system at position p and returns false if it cannot be lent. The lookup
// handle must be registered with the dispatcher first, since the calls after that name the system
// by it. A remote system in use elsewhere is neither opened nor closed here, yet it is still
// described, so its state can be shown.
bool QxRmCore::describeSystem(size_t p, int32_t driverHandle, QXRMSYSTEMRECORD& r) {
    const DispatcherEntries& d = dispatcher_.entries();
    const uint32_t L = lookupHandleFor(p, driverHandle);
    if (d.updateLookupTable(driverHandle, static_cast<int32_t>(L)) < 0)
        return false;
    uint8_t state = kStateFree;
    if (qxdrv::isRemoteLookupHandle(L) && d.isRemoteSystemInUse != nullptr) {
        uint32_t inUse = 0;
        if (d.isRemoteSystemInUse(L, &inUse) >= 0 && inUse != 0)
            state = kStateRemoteInUse;
    }
    if (state != kStateRemoteInUse && d.openSystemForRm(L) < 0)
        return false;

    // Index counts from 1, so that 0 can mean "any system" in getSystem().
    r.Index = static_cast<uint16_t>(p + 1);
    r.DriverHandle = driverHandle;
    r.LookupHandle = L;
    r.State = state;
    r.SystemInfo.Size = sizeof(QXSYSTEMINFO);
    if (d.getSystemInfo(L, &r.SystemInfo) < 0)
        return false;
    const QXSYSTEMINFO& info = r.SystemInfo;
    // The record holds a limited number of boards, while the query below must have room for all
    // that the system reports. So the buffer is sized by the full count and only this many entries
    // are copied.
    const uint32_t boards = std::min<uint32_t>(info.BoardCount, kMaxBoardsPerSystem);

    // Boards: serial numbers and board 1's versions.
    bool boardsRead = false;
    try {
        std::vector<uint8_t> buffer(qxBoardsInfoSize(info.BoardCount));
        auto* boardsInfo = reinterpret_cast<QXBOARDSINFO*>(buffer.data());
        boardsInfo->BoardCount = info.BoardCount;
        for (uint32_t i = 0; i < info.BoardCount; ++i) {
            QXBOARDINFO* b = qxBoardsInfoEntry(boardsInfo, i);
            b->Size = sizeof(QXBOARDINFO);
            b->BoardIndex = i + 1;
        }
        if (d.getBoardsInfo(L, boardsInfo) >= 0) {
            boardsRead = true;
            for (uint32_t i = 0; i < boards; ++i)
                copyText(
                    r.SerialNumber[i],
                    std::string_view(qxBoardsInfoEntry(boardsInfo, i)->SerialNumber,
                                     strnlen(qxBoardsInfoEntry(boardsInfo, i)->SerialNumber, 31)));
            if (info.BoardCount > 0) {
                r.BaseBoardVersion = qxBoardsInfoEntry(boardsInfo, 0)->BaseBoardVersion;
                r.AddonBoardVersion = qxBoardsInfoEntry(boardsInfo, 0)->AddonBoardVersion;
            }
        }
    } catch (const std::bad_alloc&) {
        boardsRead = false;
    }
    // The system stays usable without its board data; placeholders replace whatever was read.
    if (!boardsRead) {
        for (auto& serial : r.SerialNumber)
            copyText(serial, "Unknown");
        r.BaseBoardVersion = 0;
        r.AddonBoardVersion = 0;
    }

    r.VersionInfo.Size = sizeof(QXVERSIONINFO);
    if (d.getParams(L, qxdrv::kParamVersionInfo, &r.VersionInfo) < 0)
        std::memset(&r.VersionInfo, 0, sizeof r.VersionInfo);

    QX_FFT_FIRMWARE_INFO firmware{};
    firmware.Size = sizeof firmware;
    static_assert(sizeof firmware == sizeof r.FirmwareInfo);
    d.getParams(L, qxdrv::kParamFirmwareInfo, &firmware);
    if (boardTypeKeepsAddonOptions(info.BoardType)) {
        firmware.AddonOptions = info.AddonOptions;
        firmware.BaseBoardOptions = 0;
    }
    std::memcpy(r.FirmwareInfo, &firmware, sizeof firmware);

    for (uint32_t i = 0; i < boards; ++i) {
        const auto index = static_cast<uint16_t>(i + 1);
        // The buffer works both ways: its first two bytes tell the driver which board is meant,
        // counted from 1, and the answer is written over them.
        std::memcpy(r.BoardParam77[i], &index, sizeof index);
        d.getParams(L, kParamBoardParam77, r.BoardParam77[i]);
    }

    // The entry is optional. It is called without output buffers, just to learn whether the system
    // accepts the query; without the entry the field stays 0.
    if (d.getSystemCaps != nullptr)
        r.CapsSupported =
            d.getSystemCaps(L, kCapsSupportTest, nullptr, nullptr, nullptr) >= 0 ? 1 : 0;

    // Room beyond the one word the parameters answer, in case a library writes more.
    uint32_t word[16] = {};
    r.Param81 = d.getParams(L, 81, word) >= 0 ? word[0] : 0;
    std::fill(std::begin(word), std::end(word), 0);
    // Falls back to parameter 81 when 82 is not answered. The buffer is zeroed between calls, so
    // an earlier answer cannot show through in the next.
    r.Param82 = d.getParams(L, 82, word) >= 0 ? word[0] : r.Param81;
    std::fill(std::begin(word), std::end(word), 0);
    r.Param83 = d.getParams(L, 83, word) >= 0 ? word[0] : 0;

    uint32_t images[16] = {};
    const bool imagesRead = d.getParams(L, kParamFirmwareImages, images) >= 0;
    r.FirmwareImageCount = imagesRead ? images[2] : 1;
    if (boardTypeSignsImages(info.BoardType)) {
        const uint32_t w4 = images[1], w12 = images[3], w20 = images[5], w28 = images[7];
        const uint32_t n = r.FirmwareImageCount;
        for (uint32_t i = 0; i < std::min<uint32_t>(n, kMaxFirmwareImages); ++i) {
            uint8_t bytes[4] = {};
            FlashReadRequest request{16, 4, 0, bytes};
            // Two flash layouts. If images[1] is not 0, the signature lies inside each image: with
            // w28 = 0x1000, w12 = 0x100 and w20 = 0x10, image 2 is read at 0x1000 + 0x200 + 0x10 +
            // 4 = 0x1214. Otherwise the signatures form a list of 4-byte entries 0x80000 past the
            // end of the images: with n = 3, image 2 is read at 0x1000 + 0x300 + 0x80000 + 8 =
            // 0x81308. That end needs the full n, not the clamped loop bound.
            request.Offset = w4 != 0 ? w28 + i * w12 + w20 + 4 : w28 + w12 * n + 0x80000 + 4 * i;
            r.ImageSignatureValid[i] = d.getParams(L, kParamFlashRead, &request) >= 0 &&
                                       std::memcmp(bytes, "ZARN", 4) == 0;
        }
    } else {
        std::fill(std::begin(r.ImageSignatureValid), std::end(r.ImageSignatureValid), 1);
    }

    if (state != kStateRemoteInUse && d.closeSystemForRm(L) < 0)
        return false;
    return true;
}

// ---- Locks ----

bool QxRmCore::ownerRuns(size_t position, const std::optional<uint64_t>& start) const {
    if (!start)
        return false;
    return ownerStart_[position] == 0 || ownerStart_[position] == *start;
}

// Remembers each answer, including "not running", so one pass sees the same state for an owner of
// several systems. That makes an object good for one look only: to notice processes that ended
// since, a new one is needed. Once the array is full, further ids are looked up each time.
std::optional<uint64_t> QxRmCore::StartTimes::of(uint32_t pid) {
    for (size_t k = 0; k < count_; ++k)
        if (known_[k].first == pid)
            return known_[k].second;
    const std::optional<uint64_t> start = list_ ? list_->startTime(pid) : std::nullopt;
    if (count_ < known_.size())
        known_[count_++] = {pid, start};
    return start;
}

// Paths are remembered by process id and start time together, so a reused id does not bring back
// the path of an earlier process. With an unknown start time (0) that distinction is lost, so
// nothing is remembered. When the slots are used up, the oldest entry is replaced.
std::string QxRmCore::executableOf(uint32_t processId, uint64_t start) {
    if (!processes_)
        return {};
    if (start == 0)
        return processes_->executable(processId).value_or(std::string());
    for (const KnownExecutable& known : executables_)
        if (known.pid == processId && known.start == start)
            return known.path;
    KnownExecutable& slot = executables_[nextExecutable_++ % executables_.size()];
    slot = {processId, start, processes_->executable(processId).value_or(std::string())};
    return slot.path;
}

// The caller holds the table mutex and has checked that the record is free. Each grant adds one to
// LockedCount, which the code that ends the lock has to take off again.
void QxRmCore::grantLock(size_t position, uint32_t processId, StartTimes& starts) {
    QXRMSYSTEMRECORD& r = table_->Records[position];
    r.State = kStateLocked;
    r.OwnerProcessId = processId;
    ownerStart_[position] = starts.of(processId).value_or(0);
    copyText(r.OwnerPath, executableOf(processId, ownerStart_[position]));
    r.LockTick = sys::tickCount();
    ++table_->LockedCount;
}

// Leaves LockedCount alone, because dropLock() also comes here for records that were already free;
// each caller adjusts the count itself.
void QxRmCore::clearLock(size_t position) {
    QXRMSYSTEMRECORD& r = table_->Records[position];
    r.State = kStateFree;
    r.OwnerProcessId = 0;
    std::memset(r.OwnerPath, 0, sizeof r.OwnerPath);
    r.LockTick = 0;
    ownerStart_[position] = 0;
}

// Takes no mutex, so it answers at once even while an enumeration holds it.
int32_t QxRmCore::getCount() const {
    if (table_ == nullptr)
        return 0;
    return std::atomic_ref<int32_t>(table_->SystemCount).load(std::memory_order_relaxed);
}

int32_t QxRmCore::getAvail() {
    std::lock_guard guard(tableMutex_);
    if (firmwareUpdating_)
        return 0;
    int32_t avail = 0;
    // A record without a handle is one whose system could not be described; it is free but cannot
    // be lent.
    for (size_t i = 0; i < recordLimit(); ++i)
        if (table_->Records[i].State == kStateFree && table_->Records[i].LookupHandle != 0)
            ++avail;
    return avail;
}

// Lends the first free system, in table order, that fits every criterion; a criterion of 0 fits
// all. Asking for channelCount 4 with the rest 0 gives the first free system with 4 channels. On
// any failure `handle` stays 0.
int32_t QxRmCore::getSystem(uint32_t boardType, uint32_t channelCount, uint32_t sampleBits,
                            uint32_t processId, int16_t systemIndex, uint32_t& handle,
                            const std::function<bool()>& granteeWaits) {
    handle = 0;
    if (table_ == nullptr)
        return qxdrv::kErrNoFreeSystem;
    std::lock_guard guard(tableMutex_);
    if (firmwareUpdating_)
        return qxdrv::kErrLockedByOther;
    StartTimes starts(processes_.get());
    // Owners that ended without freeing their systems are cleared first, so those systems can be
    // found. With nothing locked this look is skipped.
    if (table_->LockedCount > 0)
        refreshLocked(starts);
    const auto search = [&]() -> int {
        for (size_t i = 0; i < recordLimit(); ++i) {
            const QXRMSYSTEMRECORD& r = table_->Records[i];
            if (r.State != kStateFree || r.LookupHandle == 0)
                continue;
            if ((boardType == 0 || r.SystemInfo.BoardType == boardType) &&
                (channelCount == 0 || r.SystemInfo.ChannelCount == channelCount) &&
                (sampleBits == 0 || r.SystemInfo.SampleBits == sampleBits) &&
                (systemIndex == 0 || r.Index == static_cast<uint16_t>(systemIndex)))
                return static_cast<int>(i);
        }
        return -1;
    };
    int found = search();
    if (found < 0) {
        // A second look at the processes: one may have ended since the first.
        StartTimes again(processes_.get());
        refreshLocked(again);
        found = search();
    }
    if (found < 0)
        return qxdrv::kErrNoFreeSystem;
    // Asked last, just before the grant: a system lent to a client that has given up would stay
    // locked though nobody knows of it. Nothing has been changed for the grant yet, so returning
    // here needs no undoing. The callback runs with the table mutex held and should be quick.
    if (granteeWaits && !granteeWaits())
        return qxdrv::kErrRmTimeout;
    grantLock(static_cast<size_t>(found), processId, starts);
    QXRMSYSTEMRECORD& r = table_->Records[found];
    const DispatcherEntries& d = dispatcher_.entries();
    if (qxdrv::isRemoteLookupHandle(r.LookupHandle) && d.setRemoteSystemInUse != nullptr)
        d.setRemoteSystemInUse(r.LookupHandle, 1);
    handle = r.LookupHandle;
    return qxdrv::kSuccess;
}

// Locks one given system. Unlike getSystem() it does no refresh first, so a system whose owner has
// ended is refused until a refresh clears it.
int32_t QxRmCore::lock(uint32_t handle, uint32_t processId,
                       const std::function<bool()>& granteeWaits) {
    std::lock_guard guard(tableMutex_);
    if (firmwareUpdating_)
        return qxdrv::kErrLockedByOther;
    QXRMSYSTEMRECORD* r = findByHandle(handle);
    if (r == nullptr)
        return qxdrv::kErrUnknownHandle;
    const size_t position = static_cast<size_t>(r - table_->Records);
    StartTimes starts(processes_.get());
    if (r->State != kStateFree) {
        if (r->OwnerProcessId == 0) {
            r->OwnerProcessId = processId;
            ownerStart_[position] = starts.of(processId).value_or(0);
        }
        return qxdrv::kErrLockedByOther;
    }
    if (granteeWaits && !granteeWaits())
        return qxdrv::kErrRmTimeout;
    grantLock(position, processId, starts);
    return qxdrv::kSuccess;
}

// Checks the caller's right without the mutex, then looks the record up again. Suppose owner A is
// approved, but by then A has freed the system and B has locked it: the pair no longer matches,
// and the loop asks again for B. The pair holds the start time too, so a reused process id does
// not pass for the approved owner. Without a check function, or with no owner on record, the lock
// is dropped at once.
int32_t QxRmCore::free(uint32_t handle, const std::function<bool(uint32_t owner)>& mayFree) {
    // The owner the caller was found to act for: the check reads other processes' state
    // and runs without the table mutex; the lock is dropped only if it still has that owner.
    std::optional<std::pair<uint32_t, uint64_t>> approved;
    for (;;) {
        std::unique_lock guard(tableMutex_);
        QXRMSYSTEMRECORD* r = findByHandle(handle);
        if (r == nullptr)
            return qxdrv::kErrUnknownHandle;
        const size_t position = static_cast<size_t>(r - table_->Records);
        const bool wasFree = r->State == kStateFree;
        const std::pair<uint32_t, uint64_t> owner{r->OwnerProcessId, ownerStart_[position]};
        if (!wasFree && owner.first != 0 && mayFree && approved != owner) {
            guard.unlock();
            if (!mayFree(owner.first))
                return qxdrv::kErrLockedByOther;
            approved = owner;
            continue;
        }
        return dropLock(position, wasFree);
    }
}

// Needs the table mutex. A record that was free is cleared again and the dispatcher is told, but
// LockedCount stays as it is, since no grant stands behind it.
int32_t QxRmCore::dropLock(size_t position, bool wasFree) {
    const uint32_t handle = table_->Records[position].LookupHandle;
    clearLock(position);
    const DispatcherEntries& d = dispatcher_.entries();
    if (qxdrv::isRemoteLookupHandle(handle) && d.setRemoteSystemInUse != nullptr)
        d.setRemoteSystemInUse(handle, 0);
    if (wasFree)
        return qxdrv::kNothingDone;
    table_->LockedCount = std::max(table_->LockedCount - 1, 0);
    return qxdrv::kSuccess;
}

// Success means that the process owns the system or that the system is free, so it does not by
// itself prove a lock is held.
int32_t QxRmCore::valid(uint32_t handle, uint32_t processId) {
    std::lock_guard guard(tableMutex_);
    if (firmwareUpdating_)
        return qxdrv::kErrLockedByOther;
    const QXRMSYSTEMRECORD* r = findByHandle(handle);
    if (r == nullptr)
        return qxdrv::kErrUnknownHandle;
    if (r->OwnerProcessId == processId)
        return qxdrv::kSuccess;
    if (r->State != kStateFree)
        return qxdrv::kErrLockedByOther;
    return qxdrv::kSuccess;
}

// Gives out a copy made under the mutex, so the caller needs no lock to read it afterwards.
int32_t QxRmCore::getInfo(uint32_t handle, QXSYSTEMINFO& info) {
    std::lock_guard guard(tableMutex_);
    const QXRMSYSTEMRECORD* r = findByHandle(handle);
    if (r == nullptr)
        return qxdrv::kErrUnknownHandle;
    info = r->SystemInfo;
    return qxdrv::kSuccess;
}

int32_t QxRmCore::getHState(uint32_t handle, QXSYSTEMSTATE& state) {
    std::lock_guard guard(tableMutex_);
    const QXRMSYSTEMRECORD* r = findByHandle(handle);
    if (r == nullptr)
        return qxdrv::kErrUnknownHandle;
    fillState(*r, state);
    return qxdrv::kSuccess;
}

int32_t QxRmCore::getState(int16_t systemIndex, QXSYSTEMSTATE& state) {
    std::lock_guard guard(tableMutex_);
    // The count is read directly here, so a missing table has to be ruled out first. Index 0
    // passes this check but matches no described record, because these count from 1.
    if (table_ == nullptr || systemIndex < 0 || systemIndex > table_->SystemCount)
        return qxdrv::kErrNoFreeSystem;
    for (size_t i = 0; i < recordLimit(); ++i) {
        const QXRMSYSTEMRECORD& r = table_->Records[i];
        if (r.LookupHandle != 0 && r.Index == static_cast<uint16_t>(systemIndex)) {
            fillState(r, state);
            return qxdrv::kSuccess;
        }
    }
    return qxdrv::kErrNoFreeSystem;
}

// Callers hold the table mutex. The target is cleared first, so fields that do not apply, such as
// the lock time of a free system, read as 0. Texts copied as raw bytes get their last byte set to
// 0, so they end even if the record's text did not.
void QxRmCore::fillState(const QXRMSYSTEMRECORD& r, QXSYSTEMSTATE& s) {
    s = QXSYSTEMSTATE{};
    s.Size = sizeof(QXSYSTEMSTATE);
    std::memcpy(s.BoardName, r.SystemInfo.BoardName, sizeof s.BoardName);
    s.BoardName[sizeof s.BoardName - 1] = 0;
    s.BoardType = r.SystemInfo.BoardType;
    s.BoardCount = r.SystemInfo.BoardCount;
    s.ChannelCount = r.SystemInfo.ChannelCount;
    s.MaxMemory = r.SystemInfo.MaxMemory;
    s.SampleBits = r.SystemInfo.SampleBits;
    s.LookupHandle = r.LookupHandle;
    const uint32_t boards = std::min<uint32_t>(r.SystemInfo.BoardCount, kMaxBoardsPerSystem);
    for (uint32_t i = 0; i < boards; ++i) {
        std::memcpy(s.SerialNumber[i], r.SerialNumber[i], 32);
        s.SerialNumber[i][31] = 0;
    }
    static_assert(sizeof s.VersionInfo == sizeof r.VersionInfo);
    std::memcpy(s.VersionInfo, &r.VersionInfo, sizeof s.VersionInfo);
    std::memcpy(s.FirmwareInfo, r.FirmwareInfo, sizeof s.FirmwareInfo);
    s.BaseBoardVersion = r.BaseBoardVersion;
    s.AddonBoardVersion = r.AddonBoardVersion;
    std::memcpy(s.BoardParam77, r.BoardParam77, sizeof s.BoardParam77);
    s.State = r.State;
    if (r.State == kStateLocked) {
        // The age in milliseconds is split into parts: 3723004 gives 1 hour, 2 minutes, 3 seconds
        // and 4 milliseconds.
        const uint32_t age = sys::tickCount() - r.LockTick;
        s.LockHours = age / 3600000;
        s.LockMinutes = age % 3600000 / 60000;
        s.LockSeconds = age % 60000 / 1000;
        s.LockMilliseconds = age % 1000;
        copyText(s.OwnerText,
                 std::string_view(r.OwnerPath, strnlen(r.OwnerPath, sizeof r.OwnerPath)));
    } else if (r.State == kStateRemoteInUse) {
        std::string text = "Remote process on " + dottedAddress(r.DriverHandle);
        const DispatcherEntries& d = dispatcher_.entries();
        // One byte more than the 20 characters used, so a name that fills the field still ends in
        // a zero.
        char user[21] = {};
        if (d.getRemoteUser != nullptr && d.getRemoteUser(r.LookupHandle, user) >= 0)
            text += "  In use by: " + std::string(user, strnlen(user, 20));
        copyText(s.OwnerText, text);
    }
    s.OwnerProcessId = r.OwnerProcessId;
    if (qxdrv::isRemoteLookupHandle(r.LookupHandle))
        copyText(s.RemoteAddress, dottedAddress(r.DriverHandle));
    s.CapsSupported = r.CapsSupported;
    s.Param81 = r.Param81;
    s.Param82 = r.Param82;
    s.Param83 = r.Param83;
    s.FirmwareImageCount = r.FirmwareImageCount;
    std::memcpy(s.ImageSignatureValid, r.ImageSignatureValid, sizeof s.ImageSignatureValid);
}

// ---- Refresh ----

int32_t QxRmCore::refresh() {
    if (table_ == nullptr)
        return 0;
    std::lock_guard guard(tableMutex_);
    StartTimes starts(processes_.get());
    return refreshLocked(starts);
}

// Brings the states up to date with the table mutex held. A remote system not locked here follows
// what the dispatcher says about its use, in both directions; a locked one, local or remote, is
// judged by whether its owner still runs. Returns 0 when a record needs the process list and it
// cannot be read.
int32_t QxRmCore::refreshLocked(StartTimes& starts) {
    ++refreshes_;
    const DispatcherEntries& d = dispatcher_.entries();
    const bool listReadable = processes_ && processes_->readable();
    // Only the owners of locked systems are looked up, each once however many systems it
    // holds.
    const auto ownerStart = [&](uint32_t owner) { return starts.of(owner); };
    for (size_t i = 0; i < recordLimit(); ++i) {
        QXRMSYSTEMRECORD& r = table_->Records[i];
        if (qxdrv::isRemoteLookupHandle(r.LookupHandle) && r.State != kStateLocked) {
            if (d.isRemoteSystemInUse != nullptr) {
                uint32_t inUse = 0;
                r.State = d.isRemoteSystemInUse(r.LookupHandle, &inUse) >= 0 && inUse != 0
                              ? kStateRemoteInUse
                              : kStateFree;
            }
            continue;
        }
        // With an unreadable list every owner would look as if it had ended, and systems still in
        // use would be freed.
        if (!listReadable)
            return 0;
        if (r.State == kStateLocked && !ownerRuns(i, ownerStart(r.OwnerProcessId))) {
            clearLock(i);
            table_->LockedCount = std::max(table_->LockedCount - 1, 0);
        }
    }
    return 1;
}

// The thread holds a shared_ptr to this object, so the object outlives it even when stop() gives
// up waiting. Once stop() has been called, no thread is started any more.
void QxRmCore::startRefreshThread() {
    if (refreshThread_.joinable() || stopRefresh_.isSet())
        return;
    const uint32_t period = readRefreshSeconds();
    refreshThread_ = std::thread([self = shared_from_this(), period] {
        self->refreshThreadMain(period);
        self->refreshEnded_.set();
    });
}

// Returns false only if the thread failed to end in time. refreshEnded_ is waited for first
// because join() has no time limit.
bool QxRmCore::stop() {
    stopRefresh_.set();
    if (!refreshThread_.joinable())
        return true;
    // The last owner may be the refresh thread itself, ending.
    if (refreshThread_.get_id() == std::this_thread::get_id()) {
        refreshThread_.detach();
        return true;
    }
    if (sync::waitOne(refreshEnded_, kRefreshStopLimitMs).status == sync::WaitStatus::Signaled) {
        refreshThread_.join();
        return true;
    }
    log(kEventError, "The refresh thread did not end within 10 s; it is left to end by itself.");
    refreshThread_.detach();
    return false;
}

void QxRmCore::refreshThreadMain(uint32_t periodSeconds) {
    using Clock = std::chrono::steady_clock;
    // The timer fires first one period from now, then every period; a period of 0 fires once.
    auto due = Clock::now() + std::chrono::seconds(periodSeconds);
    bool timerArmed = true;
    sync::Waitable* objects[] = {&stopRefresh_, &refreshEvent_};
    for (;;) {
        uint32_t timeout = sync::kInfinite;
        if (timerArmed) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
            // After a refresh that outlasted the period the time left is negative; it becomes 0,
            // so the wait ends at once instead of turning into a huge unsigned timeout.
            timeout = static_cast<uint32_t>(std::max<int64_t>(left.count(), 0));
        }
        const sync::WaitResult woke = sync::waitAny(objects, timeout);
        if (woke.status == sync::WaitStatus::Failed)
            return;
        if (woke.status == sync::WaitStatus::Signaled && woke.index == 0)
            return;
        if (woke.status == sync::WaitStatus::Timeout) {
            if (periodSeconds == 0)
                timerArmed = false;
            else
                due += std::chrono::seconds(periodSeconds);
        }
        // A pause of 200 ms before each refresh that a stop request cuts short.
        if (sync::waitOne(stopRefresh_, 200).status == sync::WaitStatus::Signaled)
            return;
        refresh();
    }
}

// ---- USB ----

void QxRmCore::onUsbDeviceChange(int direction) {
    if (direction > 0) {
        usbEvent_.set();
        std::fputs(" Notify Addition of USB Quadralynx\n", stderr);
    } else if (direction < 0) {
        std::fputs(" Notify Removal of USB Quadralynx\n", stderr);
    }
}

} // namespace zarn::qxrm
