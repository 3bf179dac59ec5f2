/*
 * Opens the family's device files, sends device-control requests through them and works out which
 * boards exist. Requests pass through control, which turns a function number into a device-control
 * code and hands back the NTSTATUS; controlStatus adds a status word on top of that. listBoards
 * asks the first matching device for the whole board table, while findBoard opens one board by its
 * link name and picks its entry from that device's table. A device that does not open or refuses
 * the list request gives an empty result, not an exception.
 */
#include "standins/hwboard/board_device.h"

#include "standins/hwboard/family.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace hwboard {
namespace {

constexpr const char* kDeviceInterface = "{781EF630-72B2-11D2-B852-00C04FAD5171}";
constexpr uint32_t kGetBoardList = 0x801;
constexpr uint32_t kBoardEntryBytes = 64;
constexpr uint32_t kMostBoards = 32;
constexpr uint32_t kFirstBoardId = 0x400;

// Whether a device-interface path ("\\.\DRIVER#N#{GUID}") names a device of this family's
// driver; answers the name to open it by.
std::optional<std::string> familyDevice(const std::string& path) {
    const std::string prefix = std::string("\\\\.\\") + kFamily + "#";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    // Drops the four characters "\\.\", because the BoardDevice constructor puts them in front
    // again.
    return path.substr(4);
}

std::vector<std::string> interfacePaths() {
    const uint32_t needed = KsimGetDeviceInterfaces(kDeviceInterface, nullptr, 0);
    if (needed == 0)
        return {};
    // The extra zero byte ends the walk below even if the list itself lacks its final empty
    // string.
    std::vector<char> list(needed + 1, '\0');
    if (KsimGetDeviceInterfaces(kDeviceInterface, list.data(), needed) != needed)
        return {};
    std::vector<std::string> paths;
    for (const char* at = list.data(); *at != '\0'; at += std::strlen(at) + 1)
        paths.emplace_back(at);
    return paths;
}

} // namespace

std::string linkName(uint32_t index) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02u", kLinkBase, index);
    return name;
}

BoardDevice::BoardDevice(const std::string& link, bool overlapped)
    : handle_(KsimCreateFileA(("\\\\.\\" + link).c_str(), KSIM_GENERIC_READ | KSIM_GENERIC_WRITE, 0,
                              nullptr, KSIM_OPEN_EXISTING,
                              overlapped ? KSIM_FILE_FLAG_OVERLAPPED : 0, 0)) {}

BoardDevice::~BoardDevice() {
    if (open())
        KsimCloseHandle(handle_);
}

// The source gives up its handle, so its destructor closes nothing and the handle is closed once.
BoardDevice::BoardDevice(BoardDevice&& other) noexcept : handle_(other.handle_) {
    other.handle_ = KSIM_INVALID_HANDLE_VALUE;
}

BoardDevice& BoardDevice::operator=(BoardDevice&& other) noexcept {
    if (this != &other) {
        if (open())
            KsimCloseHandle(handle_);
        handle_ = other.handle_;
        other.handle_ = KSIM_INVALID_HANDLE_VALUE;
    }
    return *this;
}

uint32_t BoardDevice::control(uint32_t function, const void* input, uint32_t inputBytes,
                              void* output, uint32_t outputBytes, uint32_t* returned) const {
    uint32_t bytes = 0;
    // An empty side goes down as a null pointer. The NTSTATUS belongs to the latest request, so it
    // must be fetched before another one is made.
    KsimDeviceIoControl(handle_, ioctlCode(function), inputBytes ? input : nullptr, inputBytes,
                        outputBytes ? output : nullptr, outputBytes, &bytes, nullptr);
    if (returned != nullptr)
        *returned = bytes;
    return KsimLastNtStatus();
}

int32_t BoardDevice::controlStatus(uint32_t function, std::vector<uint32_t> input,
                                   std::vector<uint32_t>& output, int32_t failed) const {
    if (output.empty())
        output.resize(1);
    // The first field answers success unless the driver writes another status.
    output[0] = 1;
    // Sizes go down in bytes: three input fields make 12. The driver can refuse in two ways, by
    // its NTSTATUS, which becomes `failed`, or by the first output word, which is returned as a
    // signed number.
    const uint32_t status = control(function, input.data(), uint32_t(input.size() * 4),
                                    output.data(), uint32_t(output.size() * 4));
    if (status != kStatusSuccess)
        return failed;
    return static_cast<int32_t>(output[0]);
}

// The driver lists its boards with their device ids on any of its devices.
static std::vector<BoardEntry> boardsListedBy(const BoardDevice& device) {
    if (!device.open())
        return {};
    std::vector<unsigned char> list(kMostBoards * kBoardEntryBytes, 0);
    uint32_t returned = 0;
    if (device.control(kGetBoardList, nullptr, 0, list.data(), uint32_t(list.size()), &returned) !=
        kStatusSuccess)
        return {};
    std::vector<BoardEntry> boards;
    // Takes whole entries only: 130 returned bytes hold two entries, at 0 and 64, and the last two
    // bytes are ignored.
    for (uint32_t at = 0; at + kBoardEntryBytes <= returned; at += kBoardEntryBytes) {
        const unsigned char* entry = list.data() + at;
        BoardEntry board;
        std::memcpy(&board.deviceId, entry, 2);
        uint32_t boardId = 0;
        std::memcpy(&boardId, entry + 8, 4);
        // An id below the first one would wrap to a huge index in the subtraction; id 0x403 gives
        // index 3.
        if (boardId < kFirstBoardId)
            continue;
        board.index = boardId - kFirstBoardId;
        const char* name = reinterpret_cast<const char*>(entry + 12);
        // The name field may fill its 50 bytes without a terminator, so its length is bounded.
        board.link.assign(name, strnlen(name, 50));
        boards.push_back(board);
    }
    std::sort(boards.begin(), boards.end(),
              [](const BoardEntry& a, const BoardEntry& b) { return a.index < b.index; });
    return boards;
}

std::vector<BoardEntry> listBoards() {
    // The first path of this family decides the answer, since one device lists the boards of its
    // driver; later paths are not tried even if it lists none.
    for (const std::string& path : interfacePaths())
        if (const auto device = familyDevice(path))
            return boardsListedBy(BoardDevice(*device));
    return {};
}

std::optional<BoardEntry> findBoard(uint32_t index) {
    for (const BoardEntry& board : boardsListedBy(BoardDevice(linkName(index))))
        if (board.index == index)
            return board;
    return std::nullopt;
}

} // namespace hwboard
