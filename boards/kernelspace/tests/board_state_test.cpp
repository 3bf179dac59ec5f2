// The board-state block and the per-process entries against the real kernel host: the block
// mapped into processes, its header per driver, events registered per process, what the last
// close of a board gives up, and the eleventh process that finds no entry.
#include "boards/kernelspace/tests/board_setup.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace qxk::test;
using ksim::test::Child;
using ksim::test::HostProcess;

namespace {

constexpr int32_t kRefused = -13;
constexpr uint32_t kAlreadyExists = 183;

class BoardState : public SharedHostTest<BoardState> {
public:
    static std::string busText() {
        return "QxFendraWdf pci 0x5101\n"
               "QxMirrowMaxWdf pcie 0x5201\n"
               "QxMirrowWdf pci 0x5301\n"
               "QxQuintalWdf pcie 0x5401\n"
               "QxQuintalWdf pcie 0x5402\n" // for the eleven processes alone
               "QxUlmoWdf pcie 0x6101\n"
               "QxFendraMaxWdf pcie 0x7101\n"
               "QxFendraPlusWdf pcie 0x7201\n";
    }
};

std::filesystem::path client() {
    return zarn::test::binDir() / "../tests/qxk_board_client";
}

uint32_t mapBlock(const Device& device) {
    const Answer answer = device.control(0x838, {}, 4);
    EXPECT_EQ(answer.status, kSuccess);
    EXPECT_EQ(answer.bytes, 4u);
    return answer.field(0);
}

uint32_t* at(uint32_t mapping, uint32_t offset) {
    return reinterpret_cast<uint32_t*>(uintptr_t{mapping} + offset);
}

// Whether this process can read the u32 at a user address (the kernel refuses to copy from
// memory that is not mapped, where a plain read would fault).
bool readable(uint32_t address) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return false;
    const bool ok = ::write(pipe[1], reinterpret_cast<void*>(uintptr_t{address}), 4) == 4;
    ::close(pipe[0]);
    ::close(pipe[1]);
    return ok;
}

// A handle's close reaches the driver once the handle's last request has finished, which
// may be just after the close call returned.
template <typename Condition> bool eventually(Condition condition) {
    for (int i = 0; i < 200; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int32_t registerEvent(const Device& device, uint32_t handle, uint32_t kind) {
    const Answer answer = device.control(0x80D, {handle, kind}, 4);
    EXPECT_EQ(answer.status, kSuccess);
    return static_cast<int32_t>(answer.field(0));
}

// Whether anyone, the kernel included, still holds the named event; opening it to look
// creates it anew when nobody did.
bool eventHeld(const char* name) {
    const KSIM_HANDLE h = KsimCreateEventA(nullptr, 1, 0, name);
    const bool existed = KsimGetLastError() == kAlreadyExists;
    KsimCloseHandle(h);
    return existed;
}

std::vector<unsigned char> block(const Device& device, uint32_t size) {
    const Answer answer = device.control(0x820, {}, size);
    EXPECT_EQ(answer.bytes, size);
    return answer.output;
}

uint32_t u32In(const std::vector<unsigned char>& bytes, uint32_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

TEST_F(BoardState, MappingCarriesTheHeaderOfEachDriver) {
    struct Case {
        const char* link;
        uint32_t size;
        uint32_t version; // 0: the header is the size alone
    } cases[] = {{"QxBrenthWDF00", 10784, 0},    {"QxMirrowMaxWDF00", 2512, 0},
                 {"QxMirrowWDF00", 2512, 0},     {"QxWyvraWDF00", 18128, 0},
                 {"QxUlmoWDF00", 4376, 7},       {"QxFendraMaxWDF00", 11192, 3},
                 {"QxFendraPlusWDF00", 14400, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Device device(c.link);
        ASSERT_TRUE(device.open());
        // User mode scribbles over the header; mapping again writes it back.
        std::vector<unsigned char> zeros(c.size, 0);
        ASSERT_EQ(device.controlBytes(0x81F, zeros.data(), c.size, 0).status, kSuccess);
        const uint32_t mapping = mapBlock(device);
        ASSERT_NE(mapping, 0u);
        ASSERT_EQ(mapping % 4, 0u);
        if (c.version == 0) {
            EXPECT_EQ(*at(mapping, 0), c.size);
        } else {
            EXPECT_EQ(*at(mapping, 0), c.version);
            EXPECT_EQ(*at(mapping, 4), c.size);
        }
        *at(mapping, c.size - 4) = 0xC0FFEE01; // the mapping and the copy codes share the block
        EXPECT_EQ(u32In(block(device, c.size), c.size - 4), 0xC0FFEE01u);
        *at(mapping, 0) = 0;
        EXPECT_EQ(mapBlock(device), mapping);
        EXPECT_EQ(*at(mapping, c.version == 0 ? 0 : 4), c.size);
        EXPECT_EQ(device.control(0x838, {}, 2).status, kBufferTooSmall);
        EXPECT_EQ(device.control(0x838, {}, 0).status, kInvalidParameter);
    }
}

// A mapping covers whole pages: the bytes of those pages around the block belong to nothing
// of the board's, so what the process finds there is zero and what it writes there reaches
// neither the driver's state nor the block.
TEST_F(BoardState, MappedPagesHoldTheBlockAlone) {
    constexpr uint32_t kPage = 4096;
    struct Case {
        const char* link;
        uint32_t size;
        uint32_t configBytes;
    } cases[] = {{"QxBrenthWDF00", 10784, 152},    {"QxMirrowMaxWDF00", 2512, 184},
                 {"QxMirrowWDF00", 2512, 184},     {"QxWyvraWDF00", 18128, 152},
                 {"QxUlmoWDF00", 4376, 152},       {"QxFendraMaxWDF00", 11192, 152},
                 {"QxFendraPlusWDF00", 14400, 152}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Device device(c.link);
        ASSERT_TRUE(device.open());
        // The driver's own state around the block holds something to find: the board's name,
        // its links and a configuration block of 0xA7 bytes.
        const std::vector<unsigned char> config(c.configBytes, 0xA7);
        ASSERT_EQ(device.controlBytes(0x80E, config.data(), c.configBytes, 0).status, kSuccess);
        const uint32_t mapping = mapBlock(device);
        ASSERT_NE(mapping, 0u);
        const uint32_t first = mapping / kPage * kPage;
        const uint32_t end = (mapping + c.size + kPage - 1) / kPage * kPage;
        auto* bytes = reinterpret_cast<volatile unsigned char*>(uintptr_t{first});
        const uint32_t blockStart = mapping - first, blockEnd = blockStart + c.size;
        auto outside = [&](uint32_t i) { return i < blockStart || i >= blockEnd; };
        uint32_t nonZero = 0;
        for (uint32_t i = 0; i < end - first; ++i)
            if (outside(i) && bytes[i] != 0)
                ++nonZero;
        EXPECT_EQ(nonZero, 0u) << "of " << (end - first - c.size) << " bytes around the block";

        const std::vector<unsigned char> before = block(device, c.size);
        const Answer listed = device.control(0x801, {}, 64 * 20);
        for (uint32_t i = 0; i < end - first; ++i)
            if (outside(i))
                bytes[i] = 0x5C;
        EXPECT_EQ(block(device, c.size), before);
        const Answer relisted = device.control(0x801, {}, 64 * 20);
        ASSERT_EQ(relisted.status, kSuccess);
        EXPECT_EQ(relisted.output, listed.output);
        ASSERT_EQ(configureBoard(device).status, kSuccess); // walks the board's links
        for (uint32_t i = 0; i < end - first; ++i)
            if (outside(i))
                bytes[i] = 0;
    }
}

TEST_F(BoardState, TwoHandlesOfOneProcessShareOneMapping) {
    auto first = std::make_unique<Device>("QxMirrowWDF00");
    auto second = std::make_unique<Device>("QxMirrowWDF00");
    ASSERT_TRUE(first->open());
    ASSERT_TRUE(second->open());
    const uint32_t mapping = mapBlock(*first);
    ASSERT_NE(mapping, 0u);
    EXPECT_EQ(mapBlock(*second), mapping);
    *at(mapping, 100) = 0x12345678;
    first.reset();
    ASSERT_TRUE(readable(mapping));
    EXPECT_EQ(*at(mapping, 100), 0x12345678u);
    second.reset();
    EXPECT_TRUE(eventually([&] { return !readable(mapping); }));
}

TEST_F(BoardState, BlockWrittenByOneProcessIsReadByAnother) {
    const auto run = ksim::test::runWithNamespace(
        client(), {"write-block", "QxFendraPlusWDF00", "400", "0xBEEF0042"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    Device device("QxFendraPlusWDF00");
    EXPECT_EQ(u32In(block(device, 14400), 400), 0xBEEF0042u);
    const uint32_t mapping = mapBlock(device);
    ASSERT_NE(mapping, 0u);
    EXPECT_EQ(*at(mapping, 400), 0xBEEF0042u);
}

TEST_F(BoardState, EleventhProcessOpensWithoutAnEntry) {
    constexpr const char* kLink = "QxWyvraWDF01";
    std::vector<std::unique_ptr<Child>> holders;
    for (int i = 0; i < 10; ++i) {
        holders.push_back(
            std::make_unique<Child>(client(), std::vector<std::string>{"hold", kLink}));
        const std::string line = holders.back()->readLine(5000);
        ASSERT_EQ(line.rfind("held 0x", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 2), " 1") << line; // its event is registered
        EXPECT_NE(line.substr(5, 10), "0x00000000") << line;
    }
    {
        Device eleventh(kLink);
        ASSERT_TRUE(eleventh.open());
        const KSIM_HANDLE event = KsimCreateEventA(nullptr, 1, 0, nullptr);
        EXPECT_EQ(registerEvent(eleventh, event, 0), kRefused);
        EXPECT_EQ(registerEvent(eleventh, 0, 2), kRefused);
        EXPECT_EQ(mapBlock(eleventh), 0u);
        KsimCloseHandle(event);
        EXPECT_EQ(eleventh.control(0x805, {0}, 8).status, kSuccess); // otherwise a normal open

        // A process that ends frees its entry; this process's next open takes it.
        holders.front()->kill();
        uint32_t mapping = 0;
        for (int i = 0; i < 200 && mapping == 0; ++i) {
            Device again(kLink);
            mapping = mapBlock(again);
            if (mapping == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(mapping, 0u);
        holders.clear();
    }
}

TEST_F(BoardState, EventRegistrationPerKind) {
    Device device("QxMirrowMaxWDF00");
    ASSERT_TRUE(device.open());
    const char* names[] = {"qxk-trigger-first", "qxk-trigger-second", "qxk-end", "qxk-board"};
    KSIM_HANDLE events[4];
    for (int i = 0; i < 4; ++i)
        events[i] = KsimCreateEventA(nullptr, 1, 0, names[i]);

    // The kernel keeps what it registered; a second trigger event drops the first.
    EXPECT_EQ(registerEvent(device, events[0], 0), 1);
    KsimCloseHandle(events[0]);
    EXPECT_TRUE(eventHeld(names[0]));
    EXPECT_EQ(registerEvent(device, events[1], 0), 1);
    EXPECT_FALSE(eventHeld(names[0]));
    EXPECT_EQ(registerEvent(device, events[2], 1), 1);
    EXPECT_EQ(registerEvent(device, events[3], 3), 1);
    for (int i = 1; i < 4; ++i)
        KsimCloseHandle(events[i]);
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(eventHeld(names[i])) << names[i];

    // Handle 0 clears its slot; kind 2 changes nothing; a handle that is no event is refused
    // and leaves the slot empty.
    EXPECT_EQ(registerEvent(device, 0, 1), 1);
    EXPECT_FALSE(eventHeld(names[2]));
    EXPECT_EQ(registerEvent(device, events[0], 2), 1);
    EXPECT_TRUE(eventHeld(names[1]));
    const KSIM_HANDLE file =
        KsimCreateFileA("\\\\.\\QxMirrowMaxWDF00", 0, 0, nullptr, KSIM_OPEN_EXISTING, 0, 0);
    EXPECT_EQ(registerEvent(device, file, 0), kRefused);
    EXPECT_FALSE(eventHeld(names[1]));
    EXPECT_EQ(registerEvent(device, 0xFFFF, 0), kRefused);
    KsimCloseHandle(file);

    // Without its record or its answer the request itself is refused.
    EXPECT_EQ(device.control(0x80D, {}, 0).status, kInvalidParameter);
    EXPECT_EQ(device.control(0x80D, {0, 0}, 0).status, kInvalidParameter);
    EXPECT_EQ(device.control(0x80D, {}, 4).status, kInvalidParameter);
    EXPECT_EQ(device.control(0x80D, {0}, 4).status, kInvalidParameter);
}

TEST_F(BoardState, LastCloseDropsEventsAndGivesUpABoardInUse) {
    struct Case {
        const char* link;
        uint32_t size, inUseAt, initialisedAt;
    } cases[] = {{"QxBrenthWDF00", 10784, 36, 40},
                 {"QxUlmoWDF00", 4376, 80, 84},
                 {"QxFendraMaxWDF00", 11192, 40, 44}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string name = std::string("qxk-last-close-") + c.link;
        {
            Device first(c.link);
            Device second(c.link);
            const KSIM_HANDLE event = KsimCreateEventA(nullptr, 1, 0, name.c_str());
            EXPECT_EQ(registerEvent(first, event, 3), 1);
            KsimCloseHandle(event);
            const uint32_t mapping = mapBlock(first);
            ASSERT_NE(mapping, 0u);
            *at(mapping, c.inUseAt) = 1;
            *reinterpret_cast<uint8_t*>(uintptr_t{mapping} + c.initialisedAt) = 1;
            EXPECT_EQ(first.control(0x800, {}, 0).status, kSuccess); // clears the changed flag
        }
        EXPECT_TRUE(eventually([&] { return !eventHeld(name.c_str()); }));
        // Looking opens the board too; whichever close is the last gives it up.
        EXPECT_TRUE(eventually([&] {
            Device look(c.link);
            return u32In(block(look, c.size), c.inUseAt) == 0;
        }));
        Device device(c.link);
        std::vector<unsigned char> after = block(device, c.size);
        EXPECT_EQ(u32In(after, c.inUseAt), 0u);
        EXPECT_EQ(after[c.initialisedAt], 0);
        EXPECT_EQ(device.control(0x800, {}, 8).field(1), 1u);

        // A board nobody marked in use keeps its initialised flag, and nothing changed.
        after[c.initialisedAt] = 1;
        ASSERT_EQ(device.controlBytes(0x81F, after.data(), c.size, 0).status, kSuccess);
        EXPECT_EQ(device.control(0x800, {}, 0).status, kSuccess);
        { Device other(c.link); }
        EXPECT_EQ(block(device, c.size)[c.initialisedAt], 1); // `device` is still open
    }
    for (const Case& c : cases) {
        {
            Device last(c.link); // opened and closed: the board's last close
        }
        Device device(c.link);
        EXPECT_EQ(block(device, c.size)[c.initialisedAt], 1) << c.link;
        EXPECT_EQ(device.control(0x800, {}, 8).field(1), 0u) << c.link;
    }
}

} // namespace
