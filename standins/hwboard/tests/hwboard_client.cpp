// A process that uses the acquisition API on a simulated hardware system, as an application
// does. It prints one line per step ("name values...").
//
//   hwboard_client hold TYPE
//       locks a system of that board type, prints "get <status> <handle>", waits until its
//       input closes, then frees it.
//   hwboard_client try TYPE
//       locks a system of that board type, prints "get <status> <handle>" and frees it.
//   hwboard_client capture TYPE FILE
//       locks a system of that board type, captures with the default record and writes the
//       8192 samples to FILE.
//   hwboard_client stream TYPE FILE
//       one round through the streaming entries; writes the buffer's samples to FILE.
//   hwboard_client hold-buffer TYPE
//       locks a system, allocates a streaming buffer, prints "buffer <status>" and waits to
//       be killed.
//   hwboard_client board TYPE
//       prints the board's records: flash layout, sector size, firmware information, boot
//       image, versions, the link record, the boards record, capabilities and option texts.
//   hwboard_client write TYPE OFFSET HEX|@FILE  /   hwboard_client read TYPE OFFSET LENGTH
//       writes the bytes to the board's flash (parameter 30) / prints them as hex (29).
//   hwboard_client set TYPE ID WORD[,WORD...]|none  /   hwboard_client get TYPE ID WORDS
//       one parameter as u32 words: prints "set <status>" / "get <status> words...".
//   hwboard_client reinit
//       rebuilds the systems (QxReInitialize(-1)) and prints the service's state of each
//       hardware system: "state NAME 81 82 83 slots valid... versions... serial".

#include "middle/qxdrv/qxdrv_image_transfer.h"
#include "middle/qxrmdll/qxrmdll.h"
#include "platform/sync/waitable.h"
#include "standins/qxssm/qxssm.h"
#include "standins/qxssm/tests/client_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kSamples = 8192;
constexpr uint32_t kStreamSamples = 65536;

using zarn::test::client::lockSystem;

int hold(uint32_t boardType) {
    return zarn::test::client::holdUntilInputCloses(lockSystem(boardType));
}

int capture(uint32_t boardType, const char* file) {
    const uint32_t h = lockSystem(boardType);
    if (h == 0)
        return 1;
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    const int32_t infoStatus = QxGetSystemInfo(h, &info);
    std::printf("info %d %u %u %u %u %lld %s\n", infoStatus, info.BoardType, info.ChannelCount,
                info.SampleBits, info.SampleSize, static_cast<long long>(info.MaxMemory),
                info.BoardName);

    // A capability the board does not have, and an entry the library leaves out.
    std::printf("caps %d\n", QxGetSystemCaps(h, 0x10000, nullptr, nullptr));
    uint32_t expert[2] = {8, 1};
    std::printf("expert %d\n", QxExpertCall(h, expert));

    QXACQUISITIONCONFIG acq{};
    acq.Size = sizeof acq;
    const int32_t got = QxGet(h, QX_GET_ACQUISITION, QX_CONFIG_COMMITTED, &acq);
    std::printf("acq %d %lld %lld %u\n", got, static_cast<long long>(acq.Depth),
                static_cast<long long>(acq.SegmentSize), acq.Mode);
    std::printf("commit %d\n", QxDo(h, 1));

    std::vector<int16_t> samples(kSamples);
    if (!zarn::test::client::captureRecord(h, samples.data(), kSamples))
        return 1;
    zarn::test::client::writeFile(file, samples.data(), samples.size() * sizeof(int16_t));
    std::printf("free %d\n", QxFreeSystem(h));
    return 0;
}

int stream(uint32_t boardType, const char* file) {
    const uint32_t h = lockSystem(boardType);
    if (h == 0)
        return 1;
    void* buffer = nullptr;
    std::printf("allocate %d\n", QxStmAllocateBuffer(h, 1, 1u << 20, &buffer));
    if (buffer == nullptr)
        return 1;
    std::memset(buffer, 0xEE, 1u << 20);
    std::printf("transfer %d\n", QxStmTransferToBuffer(h, 1, buffer, kStreamSamples));
    uint32_t errorFlag = 7, length = 0;
    uint8_t endOfData = 7;
    const int32_t status = QxStmGetTransferStatus(h, 1, 10000, &errorFlag, &length, &endOfData);
    std::printf("status %d %u %u %u\n", status, errorFlag, length, endOfData);
    zarn::test::client::writeFile(file, buffer, size_t{kStreamSamples} * 2);
    std::printf("again %d\n", QxStmGetTransferStatus(h, 1, 0, &errorFlag, nullptr, nullptr));
    std::printf("release %d\n", QxStmFreeBuffer(h, 1, buffer));
    std::printf("free %d\n", QxFreeSystem(h));
    return 0;
}

int holdBuffer(uint32_t boardType) {
    const uint32_t h = lockSystem(boardType);
    void* buffer = nullptr;
    std::printf("buffer %d\n", QxStmAllocateBuffer(h, 1, 1u << 20, &buffer));
    std::fflush(stdout);
    for (;;)
        ::pause();
}

std::string hexOf(const uint8_t* bytes, size_t n) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::vector<uint8_t> bytesOf(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void printWords(const char* name, int32_t status, const uint32_t* words, size_t n) {
    std::printf("%s %d", name, status);
    for (size_t i = 0; i < n; ++i)
        std::printf(" %d", int32_t(words[i]));
    std::printf("\n");
}

void optionTexts(uint32_t type, int32_t kind, uint8_t part) {
    std::printf("options%d.%u", kind, part);
    for (uint8_t bit = 0; bit < 32; ++bit) {
        QXOPTIONTEXT text{};
        text.Size = sizeof text;
        text.Kind = part;
        text.Bit = bit;
        const int32_t status = QxGetOptionText(type, kind, &text);
        uint32_t mask = 0;
        std::memcpy(&mask, reinterpret_cast<uint8_t*>(&text) + 8, 4);
        if (bit == 0)
            std::printf(" %d mask=%u", status, mask);
        if (status >= 0 && std::strcmp(text.Text, "??") != 0)
            std::printf(" %u=%s", bit, text.Text);
    }
    std::printf("\n");
}

int board(uint32_t type) {
    const uint32_t h = lockSystem(type);
    if (h == 0)
        return 1;
    uint32_t words[64] = {};
    printWords("layout", QxGet(h, 0, 52, words), words, 9);
    std::memset(words, 0, sizeof words);
    printWords("sector", QxGet(h, 0, 84, words), words, 1);
    std::memset(words, 0, sizeof words);
    words[0] = 160;
    const int32_t firmware = QxGet(h, 0, 48, words);
    std::printf("firmware %d size=%u hw=%u,%u options=%u,%u,%u versions=%u,%u,%u type=%u\n",
                firmware, words[0], words[1], words[2], words[3], words[4], words[5], words[19],
                words[20], words[21], words[38]);
    for (const int32_t id : {81, 82, 83}) {
        std::memset(words, 0, sizeof words);
        const int32_t status = QxGet(h, 0, id, words);
        std::printf("p%d %d %d\n", id, status, int32_t(words[0]));
    }
    std::memset(words, 0, sizeof words);
    words[0] = 44;
    printWords("versions", QxGet(h, 0, 40, words), words, 11);
    uint8_t link[10] = {1, 0};
    const int32_t linkStatus = QxGet(h, 0, 77, link);
    std::printf("link %d %u %u %u %u %u\n", linkStatus, link[2], link[3], link[4], link[5],
                link[6]);
    std::vector<uint8_t> boards(sizeof(QXBOARDSINFO) + sizeof(QXBOARDINFO));
    auto* info = reinterpret_cast<QXBOARDSINFO*>(boards.data());
    info->BoardCount = 1;
    qxBoardsInfoEntry(info, 0)->Size = sizeof(QXBOARDINFO);
    qxBoardsInfoEntry(info, 0)->BoardIndex = 1;
    const int32_t boardsStatus = QxGet(h, QX_GET_BOARDS_INFO, 0, info);
    const QXBOARDINFO* entry = qxBoardsInfoEntry(info, 0);
    std::printf("boards %d %s %u 0x%x 0x%x\n", boardsStatus, entry->SerialNumber, entry->BoardType,
                entry->BaseBoardVersion, entry->BaseBoardHwOptions);
    std::printf("caps150 %d", QxGetSystemCaps(h, 0x150000, nullptr, nullptr));
    uint32_t size = 0;
    const int32_t kindSize = QxGetSystemCaps(h, 0xF0000, nullptr, &size);
    uint8_t kind[28] = {28};
    uint32_t kindBytes = sizeof kind;
    const int32_t kindStatus = QxGetSystemCaps(h, 0xF0000, kind, &kindBytes);
    std::printf(" aux %d %u %d %u\n", kindSize, size, kindStatus, kind[4]);
    for (const uint32_t id : {0x100000u, 0x110000u, 0x120000u, 0x130000u, 0x140000u}) {
        uint32_t bytes = 0;
        const int32_t sized = QxGetSystemCaps(h, id, nullptr, &bytes);
        std::printf("list%X %d", id >> 16, sized);
        if (sized >= 0) {
            std::vector<uint8_t> list(bytes);
            const int32_t filled = QxGetSystemCaps(h, id, list.data(), &bytes);
            std::printf(" %d", filled);
            for (size_t at = 0; at + 132 <= list.size(); at += 132) {
                uint32_t value = 0;
                std::memcpy(&value, list.data() + at + 128, 4);
                std::printf(" %u=%s", value, reinterpret_cast<const char*>(list.data() + at));
            }
        }
        std::printf("\n");
    }
    optionTexts(type, 1, 1);
    optionTexts(type, 1, 0);
    optionTexts(type, 2, 1);
    std::printf("free %d\n", QxFreeSystem(h));
    return 0;
}

// One step on a locked system; prints one line.
//   write:OFFSET:HEX|@FILE   flash bytes through parameter 30 ("write <status>")
//   read:OFFSET:LENGTH       through parameter 29 ("read <status> <hex>")
//   set:ID:WORD[,WORD...]|none   u32 words ("set <status>")
//   get:ID:COUNT             COUNT u32 words ("get <status> words...")
void step(uint32_t h, const std::string& op) {
    const size_t first = op.find(':'), second = op.find(':', first + 1);
    const std::string name = op.substr(0, first);
    const std::string a = op.substr(first + 1, second - first - 1);
    const std::string b = second == std::string::npos ? "" : op.substr(second + 1);
    const auto number = [](const std::string& text) {
        return uint32_t(std::strtoul(text.c_str(), nullptr, 0));
    };
    if (name == "write") {
        std::vector<uint8_t> data;
        if (!b.empty() && b[0] == '@') {
            std::ifstream in(b.substr(1), std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            data = bytesOf(b);
        }
        QxImageTransferRecord record{kQxImageTransferRecordSize, uint32_t(data.size()), number(a),
                                     data.empty() ? nullptr : data.data()};
        std::printf("write %d\n", QxSet(h, 30, &record));
    } else if (name == "read") {
        std::vector<uint8_t> data(number(b), 0xEE);
        QxImageTransferRecord record{kQxImageTransferRecordSize, uint32_t(data.size()), number(a),
                                     data.data()};
        const int32_t status = QxGet(h, 7, 29, &record);
        std::printf("read %d %s\n", status, hexOf(data.data(), data.size()).c_str());
    } else if (name == "set") {
        uint32_t words[4] = {};
        const char* at = b.c_str();
        for (size_t i = 0; i < 4 && *at != '\0'; ++i) {
            char* end = nullptr;
            words[i] = uint32_t(std::strtoul(at, &end, 0));
            at = *end == ',' ? end + 1 : end;
        }
        std::printf("set %d\n", QxSet(h, int32_t(number(a)), b == "none" ? nullptr : words));
    } else if (name == "get") {
        uint32_t words[64] = {};
        const int32_t status = QxGet(h, 0, int32_t(number(a)), words);
        printWords("get", status, words, std::min<size_t>(number(b), 64));
    } else {
        std::printf("unknown %s\n", op.c_str());
    }
}

int steps(uint32_t type, char** ops, int count) {
    const uint32_t h = lockSystem(type);
    if (h == 0)
        return 1;
    for (int i = 0; i < count; ++i)
        step(h, ops[i]);
    std::printf("free %d\n", QxFreeSystem(h));
    return 0;
}

int reinit() {
    std::printf("init %d\n", QxInitialize());
    std::printf("reinit %d\n", QxReInitialize(-1));
    const int32_t count = QxRmGetNumberOfSystems();
    for (int16_t i = 1; i <= count; ++i) {
        QXSYSTEMSTATE state{};
        state.Size = sizeof state;
        if (QxRmGetSystemStateByIndex(i, &state) < 0 || (state.LookupHandle & 0x40000) != 0)
            continue;
        uint32_t firmware[40];
        std::memcpy(firmware, state.FirmwareInfo, sizeof firmware);
        std::printf("state %s %d %d %u %u %u%u%u %u,%u,%u %u %s\n", state.BoardName,
                    int32_t(state.Param81), int32_t(state.Param82), state.Param83,
                    state.FirmwareImageCount, state.ImageSignatureValid[0],
                    state.ImageSignatureValid[1], state.ImageSignatureValid[2], firmware[19],
                    firmware[20], firmware[21], state.CapsSupported, state.SerialNumber[0]);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string command = argc >= 3 ? argv[1] : "";
    const auto type = argc >= 3 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 0u;
    if (command == "hold")
        return hold(type);
    if (command == "try") {
        const uint32_t h = lockSystem(type);
        std::printf("free %d\n", h != 0 ? QxFreeSystem(h) : 0);
        return 0;
    }
    if (command == "capture" && argc >= 4)
        return capture(type, argv[3]);
    if (command == "stream" && argc >= 4)
        return stream(type, argv[3]);
    if (command == "hold-buffer")
        return holdBuffer(type);
    if (command == "board")
        return board(type);
    if (command == "steps")
        return steps(type, argv + 3, argc - 3);
    if (argc >= 2 && std::string(argv[1]) == "reinit")
        return reinit();
    std::fprintf(stderr, "usage: hwboard_client hold|try|capture|stream|hold-buffer|board|steps "
                         "TYPE ... | reinit\n");
    return 2;
}
