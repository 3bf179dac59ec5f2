// Firmware and hardware records of the acquisition systems the resource manager knows.
#include "manager/qxoptionsinfo/module_inventory.h"
#include "platform/system/module.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace zarn::info {

namespace {

using GetNumberOfSystemsFn = int32_t();
using GetStateByIndexFn = int32_t(int16_t, QXSYSTEMSTATE*);
using GetStateByHandleFn = int32_t(uint32_t, QXSYSTEMSTATE*);

// Copies the bytes out, so the offset needs no alignment and no aliasing rule is broken. The
// offset plus four must lie within the state.
uint32_t u32At(const QXSYSTEMSTATE& state, size_t offset) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&state) + offset, sizeof v);
    return v;
}
uint8_t u8At(const QXSYSTEMSTATE& state, size_t offset) {
    return reinterpret_cast<const uint8_t*>(&state)[offset];
}

// Byte offsets into QXSYSTEMSTATE, which have to follow its layout. The image entries are the
// first of three consecutive 32-bit words: the version of base image 1 is at 980 + 4 = 984.
constexpr size_t kVersionBlockSize = 856, kCpldVersion = 860, kConfigCpldVersion = 896;
constexpr size_t kOptionBlockSize = 904, kAddonHwOptions = 908, kBaseHwOptions = 912;
constexpr size_t kBaseImageOptions = 916, kAddonImageOptions = 948;
constexpr size_t kBaseImageVersions = 980, kAddonImageVersions = 1012, kDeviceId = 1056;
constexpr size_t kBaseVersion = 1064, kAddonVersion = 1068;
constexpr size_t kMaxLinkGen = 1074, kMaxLinkWidth = 1075, kLinkGen = 1076, kLinkWidth = 1077,
                 kMaxPayloadExponent = 1078;

// Indexed by image number, so this table and the next need an entry for each pass of the loop in
// firmwareRecordFromState.
constexpr const char* kBaseImageTexts[] = {"Baseboard FPGA default image", "Baseboard FPGA image 1",
                                           "Baseboard FPGA image 2"};
constexpr const char* kAddonImageTexts[] = {"Addon board FPGA default image",
                                            "Addon board FPGA image 1", "Addon board FPGA image 2"};

std::string format(const char* fmt, auto... args) {
    char text[320];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

// Reads at most 31 characters, so the name need not be terminated within them.
std::string boardName(const QXSYSTEMSTATE& state) {
    return std::string(state.BoardName, strnlen(state.BoardName, 31));
}
std::string serialNumber(const QXSYSTEMSTATE& state, size_t board) {
    const char* sn = state.SerialNumber[board];
    return std::string(sn, strnlen(sn, sizeof state.SerialNumber[board]));
}

// Name and path shared by both kinds of record.
void identify(ModuleRecord& record, const QXSYSTEMSTATE& state) {
    record.boardType = state.BoardType;
    // The handle leads the name, which keeps two systems with the same board apart: "12 -
    // QxBoardA02".
    record.name = (std::to_string(state.LookupHandle) + " - " + boardName(state)).substr(0, 260);
    // Names the first board's serial number, even for a system of several boards.
    record.path = (boardName(state) + " (S/N# " + serialNumber(state, 0) + ")").substr(0, 260);
}

std::string optionsText(const char* text, uint32_t options) {
    return format("%s\r\nOptions: 0x%08X", text, options);
}

// The resource-manager client, bound for one collection.
struct ResourceManagerClient {
    // The pointers below lead into this library, so it is held together with them for as long as
    // they are used.
    sys::Module library;
    GetNumberOfSystemsFn* count = nullptr;
    GetStateByIndexFn* byIndex = nullptr;
    GetStateByHandleFn* byHandle = nullptr;

    ResourceManagerClient() : library(sys::Module::load(inventoryLibraries().resourceManager)) {
        // Leaves the pointers null when the library did not load; callers test the ones they need
        // before calling.
        if (!library.valid())
            return;
        count = library.entry<GetNumberOfSystemsFn*>("QxRmGetNumberOfSystems");
        byIndex = library.entry<GetStateByIndexFn*>("QxRmGetSystemStateByIndex");
        byHandle = library.entry<GetStateByHandleFn*>("QxRmGetSystemStateByHandle");
    }
};

constexpr int32_t kNoConnection = -20;

// Returns 0 only if the library or one of the two entries is missing, and then leaves *reachable
// untouched. Otherwise it returns 1, even when no system yields a record.
int collect(Inventory& inventory,
            const std::function<std::optional<ModuleRecord>(const QXSYSTEMSTATE&)>& make,
            bool* reachable = nullptr) {
    ResourceManagerClient client;
    if (client.count == nullptr || client.byIndex == nullptr)
        return 0;
    const int32_t systems = client.count();
    // Only this one code counts as unreachable. Any other negative count leaves the flag true and
    // merely keeps the loop from running.
    if (reachable != nullptr)
        *reachable = systems != kNoConnection;
    // Indexes start at 1, and the upper bound keeps the cast to int16_t in range.
    for (int32_t i = 1; i <= systems && i <= 0x7FFF; ++i) {
        QXSYSTEMSTATE state{};
        // The state is new and zeroed on each pass, so nothing carries over from the system
        // before; its size is filled in ahead of the call.
        state.Size = sizeof state;
        // A system whose state cannot be read is skipped and the others are still collected.
        if (client.byIndex(int16_t(i), &state) < 0)
            continue;
        if (auto record = make(state))
            inventory.push_back(std::move(*record));
    }
    return 1;
}

} // namespace

std::string imageVersionText(uint32_t v) {
    return format("%2d.%02d.%02d.%03d", int(v >> 27), int((v >> 18) & 0x1FF), int((v >> 10) & 0xFF),
                  int(v & 0x3FF));
}
// The fields are not stored in printing order: the last number sits in the highest bits. 1<<24 |
// 2<<20 gives " 2.00.01".
std::string configurationCpldVersionText(uint32_t v) {
    return format("%2d.%02d.%02d", int((v >> 20) & 0xF), int((v >> 16) & 0xF),
                  int((v >> 24) & 0x7F));
}
// Both parts are hexadecimal and the upper 16 bits are ignored: 0x0105 gives "1.05", 0x0A10 gives
// "A.10".
std::string boardVersionText(uint32_t v) {
    return format("%0X.%02X", (v >> 8) & 0xFF, v & 0xFF);
}

// Slot 0 holds the base-board CPLD, 1 to 3 the base images, 4 to 6 the add-on images and 7 the
// configuration CPLD. Readers of the record depend on these positions.
std::optional<ModuleRecord> firmwareRecordFromState(const QXSYSTEMSTATE& state) {
    if (u32At(state, kVersionBlockSize) == 0 || u32At(state, kOptionBlockSize) == 0 ||
        hasNoBaseBoard(state.BoardType) || isEmulatedBoardType(state.BoardType))
        return std::nullopt;
    ModuleRecord record;
    record.kind = kKindFirmware;
    identify(record, state);
    // Major and minor are one hex digit each: 0x21 gives " 2.01".
    const uint32_t cpld = u32At(state, kCpldVersion);
    record.versions[0] = format("%2d.%02d", int((cpld >> 4) & 0xF), int(cpld & 0xF));
    record.descriptions[0] = "Provides load functionality for the base board.";
    for (size_t n = 0; n < 3; ++n) {
        // A version word of zero means there is no such image, and its slot stays empty.
        if (uint32_t v = u32At(state, kBaseImageVersions + 4 * n)) {
            record.versions[1 + n] = imageVersionText(v);
            record.descriptions[1 + n] =
                optionsText(kBaseImageTexts[n], u32At(state, kBaseImageOptions + 4 * n));
        }
        if (uint32_t v = u32At(state, kAddonImageVersions + 4 * n)) {
            record.versions[4 + n] = imageVersionText(v);
            record.descriptions[4 + n] =
                optionsText(kAddonImageTexts[n], u32At(state, kAddonImageOptions + 4 * n));
        }
    }
    record.versions[7] = configurationCpldVersionText(u32At(state, kConfigCpldVersion));
    record.descriptions[7] = "Provides load functionality for the analog board.";
    return record;
}

// Accepts more than firmwareRecordFromState: a system without a separate base board, or with a
// zero version block, still gets a hardware record.
std::optional<ModuleRecord> hardwareRecordFromState(const QXSYSTEMSTATE& state) {
    if (u32At(state, kOptionBlockSize) == 0 || isEmulatedBoardType(state.BoardType))
        return std::nullopt;
    ModuleRecord record;
    record.kind = kKindHardware;
    identify(record, state);
    record.hasBaseBoard = !hasNoBaseBoard(state.BoardType);
    // The count comes from the service, so it is clamped before it is used to index the serial
    // numbers.
    record.boardCount = std::min<uint32_t>(state.BoardCount, kMaxBoards);
    for (uint32_t b = 0; b < record.boardCount; ++b)
        record.serialNumbers.push_back(serialNumber(state, b));
    if (record.hasBaseBoard) {
        const uint32_t id = u32At(state, kDeviceId);
        // The device id travels in the date slot of the record, in decimal and in hex.
        record.dates[0] = format("Device ID: %d  ( 0x%04X )", int(id), id);
        record.versions[0] = boardVersionText(u32At(state, kBaseVersion));
        record.descriptions[0] = optionsText("BaseBoard", u32At(state, kBaseHwOptions));
    }
    record.versions[1] = boardVersionText(u32At(state, kAddonVersion));
    record.descriptions[1] = optionsText("AddOn Board", u32At(state, kAddonHwOptions));
    if (isPcieBoardType(state.BoardType)) {
        // The state holds one link block; every board of the system shows it.
        const std::string maxLink =
            format("Gen %d x %d", u8At(state, kMaxLinkGen), u8At(state, kMaxLinkWidth));
        const std::string link =
            format("Gen %d x %d", u8At(state, kLinkGen), u8At(state, kLinkWidth));
        const unsigned exponent = u8At(state, kMaxPayloadExponent);
        // The exponent counts doublings of 128 bytes: 2 gives 512. Values from 32 up give "0",
        // which also keeps the shift within the width of the type.
        const std::string payload =
            exponent < 32 ? std::to_string(uint64_t(128) << exponent) : std::string("0");
        // One entry per board, so these lists run parallel to serialNumbers.
        record.maxLink.assign(record.boardCount, maxLink);
        record.link.assign(record.boardCount, link);
        record.maxPayload.assign(record.boardCount, payload);
    }
    return record;
}

int CollectFirmwareRecords(Inventory& inventory) {
    return collect(inventory, firmwareRecordFromState);
}

// Firmware records come before hardware records. The result is 0 when the client cannot be used,
// and 1 when the service is unreachable, although nothing was added.
int collectSystemRecords(Inventory& inventory) {
    bool reachable = true;
    const int firmware = collect(inventory, firmwareRecordFromState, &reachable);
    // A service that could not be reached a moment ago is not asked, and waited for, again.
    if (firmware == 0 || !reachable)
        return firmware;
    return CollectHardwareRecords(inventory);
}

int CollectHardwareRecords(Inventory& inventory) {
    return collect(inventory, hardwareRecordFromState);
}

// Handle 0 is answered without loading the library. A missing entry and a negative result also
// give nullopt, so the caller cannot tell these cases apart.
std::optional<QXSYSTEMSTATE> systemStateByHandle(uint32_t handle) {
    if (handle == 0)
        return std::nullopt;
    ResourceManagerClient client;
    if (client.byHandle == nullptr)
        return std::nullopt;
    QXSYSTEMSTATE state{};
    state.Size = sizeof state;
    if (client.byHandle(handle, &state) < 0)
        return std::nullopt;
    return state;
}

} // namespace zarn::info
