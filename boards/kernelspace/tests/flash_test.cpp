// The drivers' flash codes against the simulated flash chips: range programs and reads of
// both generations, raw access, the add-on flash, and the faults. After every program the
// chip's cells (read from the host, not through the driver) hold exactly the programmed
// bytes, with 0xFF in the rest of the erased sector or block.
#include "boards/kernelspace/tests/board_log.h"
#include "boards/kernelspace/tests/board_setup.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

using namespace qxk::test;
using ksim::test::HostProcess;

namespace {

// Offset and length go out as decimal text and the bytes come back as hex digits. A failed command
// is reported here, but the caller still gets whatever was decoded and must check the size itself.
std::vector<uint8_t> cells(const std::string& link, const char* chip, uint64_t offset,
                           uint64_t bytes) {
    const auto run =
        hostControl({"flash", link, chip, std::to_string(offset), std::to_string(bytes)});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<uint8_t> out;
    // Takes two digits at a time and stops before a lone last character: for "FF11" and a newline,
    // i is 0 and 2, and the newline is left out.
    for (size_t i = 0; i + 1 < run.output.size(); i += 2)
        out.push_back(uint8_t(std::stoul(run.output.substr(i, 2), nullptr, 16)));
    return out;
}

// The erased unit [base, base + size) holds `data` at `offset` and 0xFF everywhere else.
void expectExactly(const std::string& link, const char* chip, uint64_t base, uint64_t size,
                   uint64_t offset, const std::vector<uint8_t>& data) {
    // The data must fit, offset + data.size() <= size. An empty vector asks for a fully erased
    // unit.
    std::vector<uint8_t> expected(size, 0xFF);
    std::copy(data.begin(), data.end(), expected.begin() + long(offset));
    const auto actual = cells(link, chip, base, size);
    // The sizes must agree before the comparison, because std::mismatch walks `expected` for as
    // long as `actual` lasts.
    ASSERT_EQ(actual.size(), expected.size());
    const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
    EXPECT_TRUE(mismatch.first == actual.end())
        << link << " differs at byte 0x" << std::hex << (mismatch.first - actual.begin());
}

// Byte i is seed + 7 * i modulo 256, so pattern(3, 9) is 9, 16, 23. Neighbouring bytes differ,
// which shows up bytes that were swapped or shifted by one; the sequence repeats after 256 bytes.
std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = uint8_t(seed + i * 7);
    return out;
}

// Caller memory in the shared user map.
class UserMemory {
public:
    // The request records carry caller addresses as 32-bit fields, so the buffer comes from
    // KsimVirtualAlloc and not from the test's heap. The same number, widened, is the pointer the
    // test itself uses.
    explicit UserMemory(size_t bytes)
        : bytes_(bytes), address_(KsimVirtualAlloc(uint32_t(bytes))) {}
    ~UserMemory() { KsimVirtualFree(address_); }
    uint32_t address() const { return address_; }
    uint8_t* data() const { return reinterpret_cast<uint8_t*>(uintptr_t{address_}); }
    std::vector<uint8_t> bytes(size_t n) const { return {data(), data() + n}; }

private:
    size_t bytes_;
    uint32_t address_;
};

// Sends the four-word record of a range program: first, offset, length, caller address. What
// `first` means depends on the board: a sector number on the QxBrenthWDF boards, a byte address on
// QxUlmoWDF00.
int32_t program(const Device& device, uint32_t code, uint32_t first, uint32_t offset,
                const std::vector<uint8_t>& data) {
    // The 16 spare bytes keep the allocation from being empty when there is no data, as in the
    // check sequence.
    UserMemory memory(data.size() + 16);
    std::copy(data.begin(), data.end(), memory.data());
    const Answer a =
        device.control(code, {first, offset, uint32_t(data.size()), memory.address()}, 4);
    EXPECT_EQ(a.status, kSuccess);
    // The flash result is separate from the request's status: 1 for success, a negative code for a
    // refusal or fault, with the request itself still answering kSuccess.
    return int32_t(a.field(0));
}
int32_t programFlash(const std::string& link, uint32_t first, uint32_t offset,
                     const std::vector<uint8_t>& data) {
    // The temporary Device is open for this one program only, so the open and the close fall
    // inside a log that the caller has switched on.
    return program(Device(link), 0x821, first, offset, data);
}

struct Read {
    int32_t status;
    std::vector<uint8_t> bytes;
};
// The record has three words here, address, length and caller address, and the address counts
// bytes from the start of the chip. The 0xEE fill shows which bytes the driver did not deliver.
Read readRange(const std::string& link, uint32_t code, uint32_t address, uint32_t length) {
    UserMemory memory(length + 16);
    std::fill(memory.data(), memory.data() + length, 0xEE);
    const Answer a = Device(link).control(code, {address, length, memory.address()}, 4);
    EXPECT_EQ(a.status, kSuccess);
    return {int32_t(a.field(0)), memory.bytes(length)};
}

// Links are numbered per driver in the order of these lines, and the tests name them as literals.
// A board put in front of another of its kind would therefore shift the names after it; add new
// ones behind.
class Flash : public SharedHostTest<Flash> {
public:
    static std::string busText() {
        return "QxFendraWdf pci 0x5001\n"                     // QxBrenthWDF00
               "QxFendraWdf pcie 0x5002\n"                    // 01
               "QxFendraWdf pcie 0x5003 flash=stuck-erase\n"  // 02
               "QxFendraWdf pcie 0x5004 flash=dead\n"         // 03
               "QxUlmoWdf pcie 0x6001\n"                      // QxUlmoWDF00
               "QxUlmoWdf pcie 0x6002 flash=stuck-erase\n"    // 01
               "QxUlmoWdf pcie 0x6003 flash=stuck-program\n"  // 02
               "QxFendraMaxWdf pcie 0x7001\n"                 // QxFendraMaxWDF00
               "QxFendraPlusWdf pcie 0x7101\n"                // QxFendraPlusWDF00
               "QxMirrowWdf pci 0x5101\n"                     // QxMirrowWDF00
               "QxMirrowWdf pci 0x5102 flash=stuck-program\n" // 01
               "QxMirrowWdf pci 0x5103 addon=dead\n"          // 02
               "QxQuintalWdf pci 0x5201\n"                    // QxWyvraWDF00
               "QxQuintalWdf pci 0x5202 flash=stuck-program\n";
    }
};

// The 70 bytes are 35 words: 32 go through the buffer and the last 3 are programmed singly. The
// log gives the erase in bytes but programs in 16-bit words, so byte 0x40100 appears as word
// 0x20080 and the single words follow at 0x200A0.
TEST_F(Flash, WordFlashProgramErasesTheSectorAndUsesTheBufferWhere32WordsRemain) {
    const std::string link = "QxBrenthWDF01";
    // Sector 5: bytes 0x40000 to 0x5FFFF. An earlier program elsewhere in it is erased.
    ASSERT_EQ(programFlash(link, 5, 0x1000, pattern(16, 1)), 1);
    logOn(link);
    const auto data = pattern(70, 9);
    ASSERT_EQ(programFlash(link, 5, 0x100, data), 1);
    const auto log = linesStartingWith(takeLog(link), "flash-");
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "flash-erase 0x40000 0x20000");
    EXPECT_EQ(log[1], "flash-buffer 0x20080 0x20");
    // The first 22 characters end after the address, so the programmed value is left out of the
    // comparison; expectExactly checks it in the cells.
    EXPECT_EQ(log[2].substr(0, 22), "flash-program 0x200A0 ");
    EXPECT_EQ(log[3].substr(0, 22), "flash-program 0x200A1 ");
    EXPECT_EQ(log[4].substr(0, 22), "flash-program 0x200A2 ");
    expectExactly(link, "board", 0x40000, 0x20000, 0x100, data);
    const Read back = readRange(link, 0x822, 0x40100, 70);
    EXPECT_EQ(back.status, 1);
    EXPECT_EQ(back.bytes, data);
}

// The range starts and ends on the high byte of a word: 0x20011 shares its word with 0x20010, and
// 0x20015 shares one with 0x20014. The untouched low byte at 0x20010 must stay 0xFF, which the
// seven-byte read shows along with 0x20016 behind the data.
TEST_F(Flash, WordFlashOddOffsetAndLengthRoundTrip) {
    const std::string link = "QxBrenthWDF01";
    const std::vector<uint8_t> data = {0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(programFlash(link, 4, 0x11, data), 1); // bytes 0x20011 to 0x20015
    expectExactly(link, "board", 0x20000, 0x20000, 0x11, data);
    // Three bytes at an odd address: the first word's high byte, then the second word.
    const Read three = readRange(link, 0x822, 0x20011, 3);
    EXPECT_EQ(three.status, 1);
    EXPECT_EQ(three.bytes, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(readRange(link, 0x822, 0x20010, 7).bytes,
              (std::vector<uint8_t>{0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0xFF}));
}

TEST_F(Flash, WordFlashRangeRefusalsAndThePortReset) {
    const std::string link = "QxBrenthWDF01";
    logOn(link);
    // In sector 3 the range would run from 0x7FF0 to 0x8010; the next call names sector 262. Both
    // give the same code.
    EXPECT_EQ(programFlash(link, 3, 0x7FF0, pattern(32, 0)), -92);
    EXPECT_EQ(programFlash(link, 262, 0, pattern(2, 0)), -92);
    EXPECT_TRUE(takeLog(link).empty()); // refused before any cycle
    // With 0xFFFFFFFF as the sector nothing is programmed, although 8 bytes are passed: the whole
    // log is the two register writes.
    ASSERT_EQ(programFlash(link, 0xFFFFFFFF, 0, pattern(8, 0)), 1);
    EXPECT_EQ(takeLog(link), (std::vector<std::string>{"write 1 0xC4 0x4000", "write 1 0xC4 0x0"}));
}

TEST_F(Flash, WordFlashFaults) {
    EXPECT_EQ(programFlash("QxBrenthWDF02", 0, 0, pattern(4, 0)), -93); // erase never ends
    EXPECT_EQ(programFlash("QxBrenthWDF03", 0, 0, pattern(4, 0)), -96); // port never ready
    // A port that is never ready gives -95 for a read, where the program above gives -96.
    EXPECT_EQ(readRange("QxBrenthWDF03", 0x822, 0, 4).status, -95);
}

// Sector 2 starts at 0x20000, so offset 5 is byte 0x20005. As this flash is not erased first, the
// test needs those cells to be still 0xFF when it starts.
TEST_F(Flash, ByteFlashProgramReadAndTheUnerasedByte) {
    const std::string link = "QxBrenthWDF00";
    const auto data = pattern(6, 0x30);
    ASSERT_EQ(programFlash(link, 2, 5, data), 1); // no erase on the byte flash
    EXPECT_EQ(
        cells(link, "board", 0x20004, 8),
        (std::vector<uint8_t>{0xFF, data[0], data[1], data[2], data[3], data[4], data[5], 0xFF}));
    EXPECT_EQ(readRange(link, 0x822, 0x20005, 6).bytes, data);
    // 0xFF cannot be programmed over a cleared byte: 501 attempts, then -32767.
    logOn(link);
    // Byte 0x20005 holds 0x30 from the program above, and programming can only clear bits, so 0xFF
    // is never reached. The second half depends on the first.
    EXPECT_EQ(programFlash(link, 2, 5, {0xFF}), -32767);
    EXPECT_EQ(linesStartingWith(takeLog(link), "flash-program").size(), 501u);
}

TEST_F(Flash, ByteFlashRawCyclesEraseASector) {
    const std::string link = "QxBrenthWDF00";
    Device device(link);
    ASSERT_EQ(programFlash(link, 7, 0, {0x00, 0x01}), 1);
    // The usual six-cycle sector erase: unlock and setup cycles, then 0x30, which starts the
    // erase. The zero programmed before it makes the erase visible in the cells.
    for (uint32_t byte : {0xAA, 0x55, 0x80, 0xAA, 0x55, 0x30})
        ASSERT_EQ(device.control(0x815, {0x70000, byte}, 4).field(0), 1u);
    // Both reads must follow the erase command directly, since the toggling bit is only there
    // while the chip is busy. Field 0 is the driver's result and field 1 the byte read.
    const Answer first = device.control(0x816, {0x70000}, 8);
    const Answer second = device.control(0x816, {0x70000}, 8);
    EXPECT_EQ(first.field(0), 1u);
    EXPECT_EQ((first.field(1) ^ second.field(1)) & 0x40, 0x40u); // busy: DQ6 toggles
    // Polls at most ten times and does not fail by itself; whether the erase finished is decided
    // by the cell check that follows.
    for (int i = 0; i < 10 && device.control(0x816, {0x70000}, 8).field(1) != 0xFF; ++i) {
    }
    expectExactly(link, "board", 0x70000, 0x10000, 0, {});
}

TEST_F(Flash, ByteAccessDoesNotApplyWithoutTheByteInterface) {
    for (const char* link : {"QxBrenthWDF01", "QxUlmoWDF00", "QxFendraMaxWDF00"}) {
        SCOPED_TRACE(link);
        Device device(link);
        // Logging starts after the open and the log is taken before the close, so it covers these
        // two requests only.
        logOn(link);
        EXPECT_EQ(int32_t(device.control(0x815, {0, 0xAA}, 4).field(0)), -45);
        const Answer read = device.control(0x816, {0}, 8);
        EXPECT_EQ(read.status, kSuccess);
        EXPECT_EQ(int32_t(read.field(0)), -45);
        EXPECT_TRUE(takeLog(link).empty());
    }
}

TEST_F(Flash, CallerAddressesOutsideTheUserMapAnswerMinus48) {
    const uint32_t nowhere = 0x10;
    const std::pair<const char*, uint32_t> cases[] = {
        {"QxBrenthWDF01", 0x821}, {"QxBrenthWDF01", 0x822}, {"QxUlmoWDF00", 0x821},
        {"QxUlmoWDF00", 0x822},   {"QxMirrowWDF00", 0x824}, {"QxMirrowWDF00", 0x825}};
    for (const auto& [link, code] : cases) {
        SCOPED_TRACE(link + std::string(" ") + std::to_string(code));
        logOn(link);
        // Programs take the four-word record and reads the three-word one, so the code decides
        // which is sent.
        const bool write = code == 0x821 || code == 0x824;
        const Answer a = write ? Device(link).control(code, {1, 0, 8, nowhere}, 4)
                               : Device(link).control(code, {0, 8, nowhere}, 4);
        EXPECT_EQ(a.status, kSuccess);
        EXPECT_EQ(int32_t(a.field(0)), -48);
        EXPECT_TRUE(takeLog(link).empty());
    }
}

// Here `first` is the byte address and the log counts 32-bit words: 0x100000 / 4 = 0x40000. The
// 4100 bytes split into 2048 + 2048 + 4, and each full buffer moves the address on by 0x200 words.
TEST_F(Flash, GenerationBProgramsBuffersOfAtMost2048Bytes) {
    const std::string link = "QxUlmoWDF00";
    logOn(link);
    const auto data = pattern(4100, 3);
    ASSERT_EQ(programFlash(link, 0x100000, 0, data), 1); // block 2
    const auto log = linesStartingWith(takeLog(link), "flash-");
    EXPECT_EQ(log,
              (std::vector<std::string>{"flash-erase 0x40000 0x80000", "flash-buffer 0x40000 0x800",
                                        "flash-buffer 0x40200 0x800", "flash-buffer 0x40400 0x4"}));
    expectExactly(link, "board", 0x100000, 0x80000, 0, data);
    const Read back = readRange(link, 0x822, 0x100000, 4100);
    EXPECT_EQ(back.status, 1);
    EXPECT_EQ(back.bytes, data);
}

TEST_F(Flash, GenerationBRefusals) {
    const std::string link = "QxUlmoWDF00";
    logOn(link);
    // Offset plus length is 0x80010, more than one 0x80000 block, and that is refused even though
    // the bytes 0xFFFE0 to 0xFFFFF would lie inside a single block.
    EXPECT_EQ(programFlash(link, 0x7FFF0, 0x7FFF0, pattern(32, 0)), -92);
    // A length that is no multiple of 4 gives -112; a misaligned first address or offset gives
    // -113.
    EXPECT_EQ(programFlash(link, 0, 0, pattern(6, 0)), -112);
    EXPECT_EQ(programFlash(link, 2, 0, pattern(8, 0)), -113);
    EXPECT_EQ(programFlash(link, 0, 2, pattern(8, 0)), -113);
    const Read six = readRange(link, 0x822, 0, 6);
    EXPECT_EQ(six.status, -112);
    EXPECT_EQ(six.bytes, std::vector<uint8_t>(6, 0xEE)); // nothing read
    // Taken before the last program, whose own offset and length fit a block, so that its log is
    // not required to be empty.
    EXPECT_TRUE(takeLog(link).empty());
    // A buffer program that crosses a 512 KB block within the range answers -92 as well.
    EXPECT_EQ(programFlash(link, 0x7FFF0, 0, pattern(32, 0)), -92);
}

TEST_F(Flash, GenerationBFaultsAndTheClearStatusAfterAFailedProgram) {
    EXPECT_EQ(programFlash("QxUlmoWDF01", 0, 0, pattern(8, 0)), -114); // erase never ends
    const std::string link = "QxUlmoWDF02";
    logOn(link);
    EXPECT_EQ(programFlash(link, 0, 0, pattern(8, 0)), -96);
    const auto log = takeLog(link);
    // The search for the clear-status writes starts at the buffer program, so the same values
    // written earlier in the sequence cannot satisfy it.
    const auto buffer = std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.rfind("flash-buffer", 0) == 0;
    });
    ASSERT_NE(buffer, log.end());
    // Clear status (0x50 in both halves) into the data registers after the failure.
    EXPECT_NE(std::find(buffer, log.end(), "write 1 0xC4 0x140050"), log.end());
    EXPECT_NE(std::find(buffer, log.end(), "write 1 0xC4 0x150050"), log.end());
}

// The pattern is 20 words counting up from 0x87654321, 80 bytes per copy. The first value
// 0xFFFFFFFF selects the sequence on this board, where on QxBrenthWDF01 it resets the port.
TEST_F(Flash, CheckSequenceWritesItsPatternAtWord0x1000000) {
    std::vector<uint8_t> expected(80);
    for (uint32_t i = 0; i < 20; ++i) {
        const uint32_t word = 0x87654321 + i;
        std::memcpy(expected.data() + 4 * i, &word, 4);
    }
    const std::string link = "QxFendraMaxWDF00";
    ASSERT_EQ(programFlash(link, 0xFFFFFFFF, 0, {}), 1);
    const uint64_t block = 0x4000000; // word 0x1000000
    auto whole = cells(link, "board", block, 0x80000);
    ASSERT_EQ(whole.size(), 0x80000u);
    for (uint64_t at : {0x0ull, 0x4000ull, 0x8000ull, 0x40000ull}) {
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), whole.begin() + long(at))) << at;
        // Each copy found is blanked in the local image, so the count below can demand 0xFF in all
        // 0x80000 bytes and catch anything written between the copies.
        std::fill(whole.begin() + long(at), whole.begin() + long(at) + 80, 0xFF);
    }
    EXPECT_EQ(std::count(whole.begin(), whole.end(), 0xFF), 0x80000); // the rest erased
    // The fifth copy lies in the next block, which the sequence leaves locked.
    EXPECT_EQ(cells(link, "board", block + 0x80000, 80), std::vector<uint8_t>(80, 0xFF));

    const std::string plus = "QxFendraPlusWDF00";
    logOn(plus);
    // This board answers 1 as well, so only the log shows that the sequence did not run on it.
    EXPECT_EQ(programFlash(plus, 0xFFFFFFFF, 0, {}), 1);
    // Nothing reaches the flash port (the last close's interrupt masking may be logged).
    for (const auto& line : takeLog(plus))
        EXPECT_EQ(line.rfind("write 1 0xC4 ", 0), std::string::npos) << line;
}

// Codes 0x83A and 0x82F both write a register, and 0x839 and 0x830 both read one. On this board
// 0x830 adds 0x10000 to the stored value; on QxBrenthWDF01 it returns the value alone.
TEST_F(Flash, RegisterAndWordCodes) {
    Device max("QxFendraMaxWDF00");
    EXPECT_EQ(max.control(0x83A, {4, 0x1234}, 4).field(0), 1u);
    const Answer low = max.control(0x839, {4}, 8);
    EXPECT_EQ(low.field(0), 1u);
    EXPECT_EQ(low.field(1), 0x1234u);
    EXPECT_EQ(max.control(0x830, {4}, 8).field(1), 0x11234u); // with the ready bit
    EXPECT_EQ(max.control(0x82F, {5, 0xABCD}, 4).field(0), 1u);
    EXPECT_EQ(max.control(0x839, {5}, 8).field(1), 0xABCDu);
    // A raw word write of the identifier command, then a raw read.
    EXPECT_EQ(max.control(0x852, {0, 0x00900090}, 4).field(0), 1u);
    const Answer id = max.control(0x851, {0}, 8);
    EXPECT_EQ(id.field(0), 1u);
    EXPECT_EQ(id.field(1), 0x00890089u);
    // Ends the identifier mode, so that later raw reads return cell contents again.
    EXPECT_EQ(max.control(0x852, {0, 0x00FF00FF}, 4).field(0), 1u);

    Device fendra("QxBrenthWDF01");
    EXPECT_EQ(fendra.control(0x82F, {4, 0x56}, 4).field(0), 1u);
    EXPECT_EQ(fendra.control(0x830, {4}, 8).field(1), 0x56u);
    // Two words are too short for the four-word record, so the request itself fails, unlike the
    // negative flash codes that come back in field 0.
    EXPECT_EQ(Device("QxBrenthWDF01").control(0x821, {1, 2}, 4).status, kInvalidParameter);
}

// Sector 1 of the add-on flash starts at byte 0x20000. QxWyvraWDF00 programs the 40 bytes as
// buffers of 32 and 8, the other two log one line per byte. The log of QxWyvraWDF00 holds no
// erase, so the sector must be blank beforehand.
TEST_F(Flash, AddonFlashProgramAndRead) {
    for (const char* link : {"QxMirrowWDF00", "QxWyvraWDF00", "QxUlmoWDF00"}) {
        SCOPED_TRACE(link);
        logOn(link);
        const auto data = pattern(40, 0x41);
        ASSERT_EQ(program(Device(link), 0x824, 1, 3, data), 1);
        const auto log = linesStartingWith(takeLog(link), "flash-");
        if (std::string(link) == "QxWyvraWDF00")
            EXPECT_EQ(log, (std::vector<std::string>{"flash-buffer 0x20003 0x20",
                                                     "flash-buffer 0x20023 0x8"}));
        else
            EXPECT_EQ(log.size(), 40u);
        expectExactly(link, "addon", 0x20000, 0x20000, 3, data);
        const Read back = readRange(link, 0x825, 0x20003, 40);
        EXPECT_EQ(back.status, 1);
        EXPECT_EQ(back.bytes, data);
    }
    // The add-on's bounded polls: a flash that never finishes, an add-on that never answers.
    for (const char* link : {"QxMirrowWDF01", "QxWyvraWDF01", "QxMirrowWDF02"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(program(Device(link), 0x824, 0, 0, pattern(2, 0)), -96);
    }
    // The silent add-on gives -95 for a read and -96 for a program, the same pair as the dead
    // board flash.
    EXPECT_EQ(readRange("QxMirrowWDF02", 0x825, 0, 1).status, -95);
}

TEST_F(Flash, ContentsViewRefusesRangesThatAreNotThere) {
    // 33554430 + 2 is exactly 32 MB, the last range that fits; one byte further on is refused
    // below.
    EXPECT_EQ(hostControl({"flash", "QxBrenthWDF01", "board", "33554430", "2"}).exitCode, 0);
    // Each entry breaks one rule: range end, missing chip, unknown link, unknown chip name, zero
    // length.
    const std::vector<std::vector<std::string>> refused = {
        {"flash", "QxBrenthWDF01", "board", "33554431", "2"}, // past the 32 MB chip
        {"flash", "QxBrenthWDF01", "addon", "0", "1"},        // no add-on flash
        {"flash", "QxNoSuchWDF00", "board", "0", "1"},
        {"flash", "QxBrenthWDF01", "eeprom", "0", "1"},
        {"flash", "QxBrenthWDF01", "board", "0", "0"},
    };
    for (const auto& args : refused)
        EXPECT_EQ(hostControl(args).exitCode, 1) << args[1] << " " << args[2] << " " << args[3];
}

} // namespace
