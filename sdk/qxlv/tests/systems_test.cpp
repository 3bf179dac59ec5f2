// Systems, status, names, versions, capabilities and the commit on change.

#include "sdk/qxlv/board_names.h"
#include "sdk/qxlv/tests/fake_fixture.h"

#include <cmath>

namespace qxlvtest {
namespace {

using Systems = QxLvFake;

// Locking copies the system information into the library's table. The getters answer from that
// copy, and freeing removes it, after which the same handle is unknown and gives -6.
TEST_F(Systems, GetSystemKeepsTheInformationAndFreeForgetsIt) {
    addSystem(0x20011, {.boardType = 0x804,
                        .channelCount = 4,
                        .boardCount = 2,
                        .sampleSize = 2,
                        .triggerCount = 2,
                        .name = "QxDemo 16-bit"});
    uint32_t h = 0;
    ASSERT_EQ(QxLv_GetSystem(&h, 0x804, 0, 16, 0), 1);
    EXPECT_EQ(h, 0x20011u);

    double memory = 0;
    int32_t type = 0, triggers = 0, channels = 0, boards = 0, bits = 0;
    ASSERT_EQ(QxLv_GetSystemInfo(h, &memory, &type, &triggers, &channels, &boards, &bits), 1);
    EXPECT_EQ(memory, 64.0 * 1024 * 1024);
    EXPECT_EQ(type, 0x804);
    EXPECT_EQ(triggers, 2);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(boards, 2);
    // The fixture derives the bits from the sample size, 2 x 8 = 16, and from those the resolution
    // -(1 << 14) = -16384 checked below.
    EXPECT_EQ(bits, 16);
    int32_t size = 0, resolution = 0, offset = 1;
    ASSERT_EQ(QxLv_GetSampleInfo(h, &size, &resolution, &offset), 1);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(resolution, -16384);
    EXPECT_EQ(offset, 0);
    char name[QXLV_NAME_CAPACITY];
    ASSERT_EQ(QxLv_GetSystemName(h, name), 1);
    EXPECT_STREQ(name, "QxDemo 16-bit");

    // The table answers without asking the API again.
    QxSsmFakeClearLog();
    QxLv_GetSystemInfo(h, &memory, &type, &triggers, &channels, &boards, &bits);
    EXPECT_EQ(QxSsmFakeCallCount(), 0u);

    ASSERT_EQ(QxLv_FreeSystem(h), 1);
    EXPECT_EQ(QxLv_GetSystemName(h, name), -6);
    EXPECT_EQ(QxLv_GetSampleInfo(h, &size, &resolution, &offset), -6);
    EXPECT_EQ(QxLv_ResetSystem(h), -6);
    // The count covers everything since the log was cleared, so the three calls on the freed
    // handle were turned away by the library itself.
    EXPECT_EQ(QxSsmFakeCallCount(), 1u) << "only QxFreeSystem reached the API";
}

// Locking takes two steps, and here the second one fails. The library then has to undo the first,
// or the system would stay locked with nobody holding its handle.
TEST_F(Systems, FailedInformationCallGivesTheSystemBack) {
    addSystem(0x20011, {});
    // Scripted with 0 in the handle's place, and still effective for the system 0x20011.
    QxSsmFakeSetAnswer("QxGetSystemInfo", 0, -11);
    // Starts at 77 so that the 0 expected after the failure shows that the output was cleared.
    uint32_t h = 77;
    EXPECT_EQ(QxLv_GetSystem(&h, 0, 0, 0, 0), -11);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(countOf("QxFreeSystem"), 1u);
    char name[QXLV_NAME_CAPACITY];
    EXPECT_EQ(QxLv_GetSystemName(0x20011, name), -6);
    QxSsmFakeClearAnswer("QxGetSystemInfo", 0);
    // This can only succeed if the failed attempt really released the system, since it is the only
    // one the fake has.
    EXPECT_EQ(QxLv_GetSystem(&h, 0, 0, 0, 0), 1) << "the system is free again";
}

// Pointers are tested before the driver is asked: null gives -27 and memory that cannot be written
// gives -26.
TEST_F(Systems, NullAndReadOnlyOutputsAreRefusedBeforeAnyCall) {
    EXPECT_EQ(QxLv_GetSystem(nullptr, 0, 0, 0, 0), -27);
    EXPECT_EQ(QxSsmFakeCallCount(), 0u);
    const uint32_t h = lockSystem({.boardType = 0x803});
    // Zero bytes long, so its address is the first byte of the guard page: not null, yet not
    // writable.
    GuardedBuffer readOnly(0);
    EXPECT_EQ(QxLv_GetSystemName(h, readOnly.as<char>()), -26);
    int32_t x = 0;
    // The null pointer sits between two valid ones, so a check of the first output alone would
    // miss it.
    EXPECT_EQ(QxLv_GetSampleInfo(h, &x, nullptr, &x), -27);
    EXPECT_EQ(QxLv_QueryTmbInfo(h, readOnly.as<uint8_t>(), reinterpret_cast<uint8_t*>(&x)), -26);
    // Locking cleared the log, so zero means that none of the three refused calls got through.
    EXPECT_EQ(QxSsmFakeCallCount(), 0u);
}

// Freeing everything has to abort a system before giving it back, and finish one system before
// turning to the next, in the order they were locked.
TEST_F(Systems, FreeAllAbortsAndFreesEverySystemOfTheTable) {
    const uint32_t a = lockSystem({.boardType = 0x801});
    const uint32_t b = lockSystem({.boardType = 0x804});
    ASSERT_EQ(QxLv_FreeAllSystems(), 1);
    std::vector<std::string> operations;
    std::vector<uint32_t> handles;
    for (const QxSsmFakeCall& c : qxSsmFakeCalls()) {
        // The action number is appended for QxDo only, so an abort reads QxDo4 and cannot be
        // confused with another action, while the free call keeps its plain name.
        operations.emplace_back(std::string(c.Operation) + (std::string(c.Operation) == "QxDo"
                                                                ? std::to_string(c.Args[0])
                                                                : ""));
        handles.push_back(c.Handle);
    }
    EXPECT_EQ(operations,
              (std::vector<std::string>{"QxDo4", "QxFreeSystem", "QxDo4", "QxFreeSystem"}));
    EXPECT_EQ(handles, (std::vector<uint32_t>{a, a, b, b}));
    char name[QXLV_NAME_CAPACITY];
    EXPECT_EQ(QxLv_GetSystemName(a, name), -6);
    EXPECT_EQ(QxLv_GetSystemName(b, name), -6);
}

// Seven calls differ only in the action number they hand to QxDo. The numbers do not follow the
// order of the calls: the reset is 6, for instance, and the TMB reset 8.
TEST_F(Systems, ActionsReachTheirOperations) {
    const uint32_t h = lockSystem();
    struct Case {
        int32_t (*call)(uint32_t);
        int64_t action;
    };
    for (const Case& c :
         {Case{QxLv_StartCapture, 2}, Case{QxLv_ForceCapture, 3}, Case{QxLv_AbortCapture, 4},
          Case{QxLv_ResetTmb, 8}, Case{QxLv_ResetSystem, 6}, Case{QxLv_ForceCalibrationAll, 5},
          Case{QxLv_ResetHistogramCounter, 9}}) {
        // Cleared on each pass, so exactly one action per call can be demanded.
        QxSsmFakeClearLog();
        EXPECT_EQ(c.call(h), 1);
        const auto calls = callsOf("QxDo");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].second.Args[0], c.action);
    }
    QxSsmFakeClearLog();
    // The second argument selects the kind of commit: 0 sends action 1, and 1 sends action 7, the
    // coercing one.
    QxLv_Commit(h, 0);
    QxLv_Commit(h, 1);
    const auto commits = callsOf("QxDo");
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0].second.Args[0], 1);
    EXPECT_EQ(commits[1].second.Args[0], 7);
    EXPECT_EQ(QxLv_QueryStatus(h), 0);
}

// Boards are numbered from 1, so board 2 reads entry 1 of the table. Numbers outside 1 to 2 are
// refused with -68.
TEST_F(Systems, SerialNumberOfEachBoardAndTheBoardRange) {
    const uint32_t h = lockSystem({.channelCount = 4, .boardCount = 2});
    // The table's length depends on the number of boards, so it is built in a byte vector of the
    // computed size and not as a plain structure.
    std::vector<uint8_t> boards(qxBoardsInfoSize(2));
    auto* table = reinterpret_cast<QXBOARDSINFO*>(boards.data());
    table->BoardCount = 2;
    std::strcpy(qxBoardsInfoEntry(table, 0)->SerialNumber, "A-100");
    // A serial that fills its field without a terminator.
    std::memset(qxBoardsInfoEntry(table, 1)->SerialNumber, 'S', 32);
    ASSERT_EQ(QxSsmFakeSetRecord(h, QX_GET_BOARDS_INFO, 0, 0, boards.data(),
                                 static_cast<uint32_t>(boards.size())),
              1);
    // One byte beyond the capacity, filled with x, to detect a write past the end.
    char text[QXLV_NAME_CAPACITY + 1];
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(QxLv_GetSerialNumber(h, 2, text), 1);
    // The field holds 32 characters and no terminator; 31 of them are returned so that the text
    // can be terminated.
    EXPECT_EQ(std::string(text), std::string(31, 'S'));
    EXPECT_EQ(text[QXLV_NAME_CAPACITY], 'x') << "nothing beyond the capacity";
    ASSERT_EQ(QxLv_GetSerialNumber(h, 1, text), 1);
    EXPECT_STREQ(text, "A-100");
    const auto calls = callsOf("QxGet");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().second.Args[0], 1);
    // The serial number last asked for was that of board 1, so the 2 here is the number of boards
    // in the system, not the board wanted.
    EXPECT_EQ(calls.back().second.Args[1], 2);

    QxSsmFakeClearLog();
    EXPECT_EQ(QxLv_GetSerialNumber(h, 0, text), -68);
    EXPECT_EQ(QxLv_GetSerialNumber(h, 3, text), -68);
    EXPECT_EQ(QxLv_GetSerialNumber(0x999, 1, text), -6);
    // Both the board range and the unknown handle were decided from the library's own table,
    // without a driver call.
    EXPECT_EQ(QxSsmFakeCallCount(), 0u);
}

// Builds the expected type list by rule: 1 to 16, ten from each of six bases, then nine single
// types, 16 + 60 + 9 = 85 rows. The comparison includes the order, so a row added to the table
// needs its place here as well.
TEST(BoardNames, TableHoldsEveryTypeInOrder) {
    std::vector<uint32_t> expected;
    for (uint32_t t = 1; t <= 16; ++t)
        expected.push_back(t);
    for (uint32_t base : {0x40u, 0x50u, 0x60u, 0x80u, 0x90u, 0xA0u})
        for (uint32_t i = 0; i < 10; ++i)
            expected.push_back(base + i);
    // 0x800C stands before 0x800B, so the table is not sorted by number and must not be searched
    // as if it were.
    for (uint32_t t : {0x801u, 0x802u, 0x803u, 0x804u, 0x8002u, 0x8007u, 0x8009u, 0x800Cu, 0x800Bu})
        expected.push_back(t);
    std::vector<uint32_t> types;
    for (const auto& row : qxlv::boardNameTable()) {
        types.push_back(row.boardType);
        // Keeps the names within 19 characters, a limit a new row has to respect too.
        EXPECT_LE(std::strlen(row.name), 19u);
        // Looks the row's own name up again. If two rows shared a name, the lookup would return
        // one type for both and fail for the other row.
        EXPECT_EQ(QxLv_BoardNameToType(row.name), row.boardType) << row.name << " is unique";
    }
    EXPECT_EQ(types, expected);
}

// A match needs the whole name: upper and lower case are equal, but a shortened name, a trailing
// space, an empty or overlong text and null give 0, the answer for an unknown board.
TEST(BoardNames, LookUpIgnoresCaseAndRefusesLongNames) {
    struct Case {
        const char* name;
        uint32_t type;
    };
    for (const Case& c :
         {Case{"QxDemo8", 0x801}, Case{"qxdemo12", 0x802}, Case{"QXDEMO14", 0x803},
          Case{"QxDemo16", 0x804}, Case{"ql fendraplus 800b", 0x800B}, Case{"QxDemo", 0},
          Case{"QxDemo16 ", 0}, Case{"", 0}, Case{"QxDemo16QxDemo16QxDemo16", 0}, Case{nullptr, 0}})
        EXPECT_EQ(QxLv_BoardNameToType(c.name), c.type) << (c.name ? c.name : "null");
    // A name that runs into memory that cannot be read is no name.
    GuardedBuffer text(4);
    std::memcpy(text.as<char>(), "QxDe", 4);
    EXPECT_EQ(QxLv_BoardNameToType(text.as<char>()), 0u);
}

// The function formats one version word per item and returns the length of the text. The record
// below is built from the numbers the texts have to show.
TEST_F(Systems, FirmwareVersionTexts) {
    const uint32_t h = lockSystem();
    QXVERSIONINFO v{};
    v.Size = sizeof v;
    // The major number starts at bit 22, the minor one at bit 9, and the build takes the low nine
    // bits: 3, 7 and 12 print as 3.07.12.
    v.BaseBoardFpga = (3u << 22) | (7u << 9) | 12u;
    // One hexadecimal digit for each part: 0x25 prints as 2.05.
    v.BaseBoardCpld = 0x25;
    v.AddonFpga = (1u << 22) | (2u << 9) | 3u;
    // Packs a version together with its date. The three version parts start at bits 24, 20 and 16,
    // the month at 11, the day at 6, and the low six bits hold the year counted from 2000, so 9
    // prints as 2009.
    const auto dated = [](uint32_t a, uint32_t b, uint32_t c, uint32_t day, uint32_t month,
                          uint32_t year) {
        return a << 24 | b << 20 | c << 16 | month << 11 | day << 6 | year;
    };
    v.AddonConfigCpld = dated(1, 2, 3, 17, 3, 9);
    // Month 14 does not exist; the text then shows ### in place of the name and keeps the rest.
    v.AddonAnalogCpld = dated(4, 5, 6, 1, 14, 20);
    // Fills the version parts, day and year to their limits, so bits leaking into a neighbouring
    // field would show in the text.
    v.AddonTriggerCpld = dated(127, 15, 15, 31, 12, 63);
    setRecord(h, QX_GET_DRIVER_PARAM, 40, v);
    struct Case {
        int16_t item;
        const char* text;
    };
    // Spacing and line ends are part of the contract and differ between items: item 2 has a blank
    // before the line end, item 5 has no line end. One-digit major numbers are padded to two
    // places, while 127 takes three. Items outside 0 to 5 give an empty text and length 0.
    for (const Case& c :
         {Case{0, "Baseboard fpga\t 3.07.12\n"}, Case{1, "Baseboard cpld\t 2.05\n"},
          Case{2, "Addonboard fpga\t 1.02.03 \n"},
          Case{3, "Addon config cpld\t 1.02.03 (17 March 2009)\n"},
          Case{4, "Addon analog cpld\t 4.05.06 (1 ### 2020)\n"},
          Case{5, "Addon trigger cpld\t127.15.15 (31 December 2063)"}, Case{6, ""}, Case{-1, ""}}) {
        char text[QXLV_FIRMWARE_TEXT_CAPACITY];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(QxLv_GetFirmwareVersion(h, c.item, text),
                  static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_STREQ(text, c.text);
    }
    // The driver's -7 is not passed on: the function reports -45. The old text must be gone too,
    // so a caller who ignores the status prints nothing stale.
    QxSsmFakeSetAnswer("QxGet", h, -7);
    char text[QXLV_FIRMWARE_TEXT_CAPACITY] = "old";
    EXPECT_EQ(QxLv_GetFirmwareVersion(h, 0, text), -45);
    EXPECT_STREQ(text, "");
}

TEST_F(Systems, DriverVersionsWithoutRecordsAreUnknown) {
    // Neither the fake nor the test program carries a version record.
    char texts[4][QXLV_NAME_CAPACITY];
    ASSERT_EQ(QxLv_GetDriverVersion(texts[0], texts[1], texts[2], texts[3]), 1);
    for (const auto& t : texts)
        EXPECT_STREQ(t, "Unknown");
    // All four texts are required; a single null among them refuses the call.
    EXPECT_EQ(QxLv_GetDriverVersion(texts[0], nullptr, texts[2], texts[3]), -27);
}

TEST_F(Systems, ErrorTextsComeFromTheApi) {
    char text[128] = {};
    char direct[128] = {};
    // Returned value and text are both compared with a direct call, so the library may not alter
    // either.
    EXPECT_EQ(QxLv_GetErrorString(-21, text, sizeof text), QxGetErrorString(-21, direct, 128));
    EXPECT_STREQ(text, direct);
    // Guards against two empty texts passing as equal.
    EXPECT_GT(std::strlen(text), 5u);
}

// ---- Capabilities

class Caps : public QxLvFake {
protected:
    // The base must run first: its reset would otherwise remove the system that is locked here.
    void SetUp() override {
        QxLvFake::SetUp();
        h_ = lockSystem();
    }
    uint32_t h_ = 0;
};

// The answer is a bit mask and the caller gets one value per set bit: 0x22 has the bits 0x02 and
// 0x20, hence the values 2 and 32.
TEST_F(Caps, ModesFromTheMask) {
    const uint32_t mask = 0x22;
    ASSERT_EQ(QxSsmFakeSetCaps(h_, 0x50000, &mask, 4, 1), 1);
    uint32_t count = 0;
    // Without an array the call only reports how many values there are, so a caller can size the
    // array first.
    ASSERT_EQ(QxLv_GetSystemCaps(h_, 0x50000, 0, nullptr, &count), 1);
    EXPECT_EQ(count, 2u);
    double values[4] = {-1, -1, -1, -1};
    // Goes in as the capacity of the array and comes out as the number of values written; the
    // entries after them stay as they were.
    count = 4;
    ASSERT_EQ(QxLv_GetSystemCaps(h_, 0x50000, 0, values, &count), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values[0], 2);
    EXPECT_EQ(values[1], 32);
    EXPECT_EQ(values[2], -1);
}

// How an answer is read depends on its category: rates and ranges give the number at the head of
// each entry, others plain words. The sub-category is added to the category, so 0x20000 with sub 1
// asks for 0x20001.
TEST_F(Caps, TablesOfEntriesAndWords) {
    QXSAMPLERATEENTRY rates[3] = {
        {1000000000, "1 GS/s"}, {250000000, "250 MS/s"}, {1000, "1 kS/s"}};
    ASSERT_EQ(QxSsmFakeSetCaps(h_, 0x10000, rates, sizeof rates, 3), 1);
    QXCAPSVALUEENTRY ranges[2] = {{2000, "2 V", 1}, {400, "400 mV", 2}};
    ASSERT_EQ(QxSsmFakeSetCaps(h_, 0x20001, ranges, sizeof ranges, 2), 1);
    // Stored for two categories to show the difference in sign: 0x90000 returns -5, while 0x60000
    // reads the same bits as unsigned, 4294967296 - 5 = 4294967291.
    const int32_t words[3] = {-5, 7, 9};
    ASSERT_EQ(QxSsmFakeSetCaps(h_, 0x90000, words, sizeof words, 3), 1);
    ASSERT_EQ(QxSsmFakeSetCaps(h_, 0x60000, words, sizeof words, 3), 1);
    // For this category the contents are not returned: 11 and 12 go in, but the values are the
    // positions 0 and 1.
    const uint64_t eight[2] = {11, 12};
    ASSERT_EQ(QxSsmFakeSetCaps(h_, 0xA0000, eight, sizeof eight, 2), 1);
    struct Case {
        uint32_t category, sub;
        std::vector<double> values;
    };
    for (const Case& c : {Case{0x10000, 0, {1e9, 2.5e8, 1000}}, Case{0x20000, 1, {2000, 400}},
                          Case{0x90000, 0, {-5, 7, 9}}, Case{0x60000, 0, {-5.0 + 4294967296.0}},
                          Case{0xA0000, 0, {0, 1}}}) {
        double values[8] = {};
        uint32_t count = 8;
        ASSERT_EQ(QxLv_GetSystemCaps(h_, c.category, c.sub, values, &count), 1) << c.category;
        // Handled apart because the expected list holds just one value while the count is 3; the
        // general comparison would read three.
        if (c.category == 0x60000) {
            EXPECT_EQ(count, 3u) << "the count of the answer's words";
            EXPECT_EQ(values[0], c.values[0]);
            continue;
        }
        EXPECT_EQ(std::vector<double>(values, values + count), c.values) << c.category;
    }
}

TEST_F(Caps, TooSmallArrayEmptyTableAndOtherCategories) {
    QXCAPSVALUEENTRY ranges[2] = {{2000, "2 V", 1}, {400, "400 mV", 2}};
    ASSERT_EQ(QxSsmFakeSetCaps(h_, 0x20000, ranges, sizeof ranges, 2), 1);
    double values[2] = {-1, -1};
    // One place is offered for two values. The call must refuse with -26 and leave both the array
    // and the count alone, not deliver a part.
    uint32_t count = 1;
    EXPECT_EQ(QxLv_GetSystemCaps(h_, 0x20000, 0, values, &count), -26);
    EXPECT_EQ(values[0], -1) << "nothing written";
    EXPECT_EQ(count, 1u);
    // Here the count claims two places but the memory ends after one double, so comparing counts
    // is not enough and the array itself has to be tested.
    GuardedBuffer oneDouble(sizeof(double));
    count = 2;
    EXPECT_EQ(QxLv_GetSystemCaps(h_, 0x20000, 0, oneDouble.as<double>(), &count), -26);

    // The query itself is answered, but with no entries, and that is reported as -27. A category
    // with no answer at all, tried next, passes on the driver's -7.
    ASSERT_EQ(QxSsmFakeSetCaps(h_, 0x30000, nullptr, 0, 0), 1);
    count = 0;
    EXPECT_EQ(QxLv_GetSystemCaps(h_, 0x30000, 0, values, &count), -27);
    EXPECT_EQ(QxLv_GetSystemCaps(h_, 0x40000, 0, values, &count), -7) << "the API's status";
    EXPECT_EQ(QxLv_GetSystemCaps(h_, 0x20000, 0, values, nullptr), -27);
    EXPECT_EQ(QxLv_GetSystemCaps(0x999, 0x20000, 0, values, &count), -6);

    QxSsmFakeClearLog();
    count = 5;
    // A category the library does not handle is no error: it returns 1, leaves the count as it was
    // and asks the driver nothing.
    EXPECT_EQ(QxLv_GetSystemCaps(h_, 0x330000, 0, values, &count), 1);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(QxSsmFakeCallCount(), 0u);
}

TEST_F(Caps, AdcBitsAndTheSupportTest) {
    double value = 0;
    uint32_t count = 1;
    // No answer is stored yet, so the driver query fails, but the call still succeeds and supplies
    // 64. Callers cannot tell this fallback from a real answer by the status.
    ASSERT_EQ(QxLv_GetSystemCaps(h_, 0x410000, 0, &value, &count), 1);
    EXPECT_EQ(value, 64) << "the value when the query fails";
    // The count went in as 1 and comes back as 8, although one value is written.
    EXPECT_EQ(count, 8u);
    const uint32_t bits = 14;
    ASSERT_EQ(QxSsmFakeSetCaps(h_, 0x410000, &bits, 4, 1), 1);
    ASSERT_EQ(QxLv_GetSystemCaps(h_, 0x410000, 0, &value, &count), 1);
    EXPECT_EQ(value, 14);

    // This category has no value to return: the status is the answer, so both outputs may be null.
    // It is -7 while unsupported and 1 once the fake knows the category.
    EXPECT_EQ(QxLv_GetSystemCaps(h_, 0x450000, 0, nullptr, nullptr), -7);
    ASSERT_EQ(QxSsmFakeSetCaps(h_, 0x450000, nullptr, 0, 0), 1);
    EXPECT_EQ(QxLv_GetSystemCaps(h_, 0x450000, 0, nullptr, nullptr), 1);
    const auto last = callsOf("QxGetSystemCaps").back().second;
    EXPECT_EQ(last.Args[0], 0x450000);
    EXPECT_EQ(last.Args[1], 0) << "no buffer";
    EXPECT_EQ(last.Args[2], 0) << "no size";
}

// The options are one 64-bit word of two halves, and the mask is tried on both. The flag tells
// which half matched, and the second output gives the matching bits.
TEST_F(Caps, ExtendedOptionsPickTheImage) {
    struct Case {
        uint64_t options;
        uint32_t mask, flag, value;
    };
    // In the first case the low half 0x240 contains 0x200, giving 0x40000000. In the second the
    // same 0x240 sits in the high half, where 0x40 matches, giving 0x80000000. In the third
    // neither half contains 4, so both outputs become 0.
    for (const Case& c :
         {Case{0x0000000400000240, 0x200, 0x40000000, 0x200},
          Case{0x0000024000000000, 0x40, 0x80000000, 0x40}, Case{0x0000000100000002, 0x4, 0, 0}}) {
        setRecord(h_, QX_GET_DRIVER_PARAM, 9, c.options);
        uint32_t flag = 7, options = 7;
        ASSERT_EQ(QxLv_GetExtendedOptionsEx(h_, c.mask, &flag, &options), 1);
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(options, c.value);
        flag = 7;
        ASSERT_EQ(QxLv_GetExtendedOptions(h_, c.mask, &flag), 1);
        EXPECT_EQ(flag, c.flag);
    }
    // Both outputs are optional.
    EXPECT_EQ(QxLv_GetExtendedOptionsEx(h_, 1, nullptr, nullptr), 1);
    QxSsmFakeSetAnswer("QxGet", h_, -45);
    uint32_t flag = 7;
    EXPECT_EQ(QxLv_GetExtendedOptions(h_, 1, &flag), -45);
    // The flag is cleared on failure, so a caller who ignores the status sees no option.
    EXPECT_EQ(flag, 0u);
}

// Runs through four small getters, with and without stored records. Their behaviour after a
// failure differs, which the last part pins down.
TEST_F(Caps, ClockRateSkipAndTickFrequency) {
    double clock = 0;
    EXPECT_EQ(QxLv_GetClockRate(h_, 1e8, &clock), 1);
    EXPECT_EQ(clock, 1e8) << "skip 0: the clock is the rate";
    // Starts from the committed record and changes one field, so the rest stays as the fake set it
    // up.
    QXACQUISITIONCONFIG acq = acquisition(h_, QX_CONFIG_COMMITTED);
    acq.ExtClockSampleSkip = 3;
    setRecord(h_, QX_GET_ACQUISITION, QX_CONFIG_COMMITTED, acq);
    uint32_t skip = 0;
    EXPECT_EQ(QxLv_GetExtClockSampleSkip(h_, &skip), 1);
    EXPECT_EQ(skip, 3u);
    EXPECT_EQ(QxLv_GetClockRate(h_, 1000.5, &clock), 1);
    // The skip acts as a divisor per thousand samples: 1000.5 x 1000 / 3 = 333500. A skip of 0 is
    // therefore kept out of the division and yields the rate itself.
    EXPECT_EQ(clock, 333500.0);

    double frequency = 0;
    // Without a record the status reports the failure, but the frequency is set to 1, so that
    // dividing by it stays possible.
    EXPECT_EQ(QxLv_GetTimeStampTickFrequency(h_, &frequency), -7);
    EXPECT_EQ(frequency, 1.0);
    setRecord(h_, QX_GET_DRIVER_PARAM, 10, int64_t{125000000});
    EXPECT_EQ(QxLv_GetTimeStampTickFrequency(h_, &frequency), 1);
    EXPECT_EQ(frequency, 1.25e8);

    // With all reads failing, the clock falls back to the rate passed in, the skip becomes 0 and
    // the tail size keeps its old value 5.
    QxSsmFakeSetAnswer("QxGet", h_, -45);
    EXPECT_EQ(QxLv_GetClockRate(h_, 42.0, &clock), -45);
    EXPECT_EQ(clock, 42.0);
    skip = 9;
    EXPECT_EQ(QxLv_GetExtClockSampleSkip(h_, &skip), -45);
    EXPECT_EQ(skip, 0u);
    uint32_t tail = 5;
    EXPECT_EQ(QxLv_GetSegmentTailSizeInBytes(h_, &tail), -45);
    EXPECT_EQ(tail, 5u);
    QxSsmFakeClearAnswer("QxGet", h_);
    setRecord(h_, QX_GET_SYSTEM_PARAM, 201, uint32_t{96});
    EXPECT_EQ(QxLv_GetSegmentTailSizeInBytes(h_, &tail), 1);
    EXPECT_EQ(tail, 96u);
}

// ---- Commit on change

class CommitOnChange : public QxLvFake {
protected:
    void SetUp() override {
        // Resets the fake before the system is added, as the reset would drop it.
        QxLvFake::SetUp();
        h_ = lockSystem({.channelCount = 4, .boardCount = 1, .triggerCount = 2});
    }
    uint32_t h_ = 0;
};

// Current and committed configuration are compared first. When they agree the call succeeds
// without a commit and reports 0, overwriting the 9 placed there before.
TEST_F(CommitOnChange, EqualConfigurationMakesNoCommit) {
    uint8_t changed = 9;
    EXPECT_EQ(QxLv_CommitOnChange(h_, 0, &changed), 1);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(countOf("QxDo"), 0u);
    EXPECT_EQ(QxLv_CommitOnChange(h_, 0, nullptr), -27);
}

// A changed channel causes one commit, and since that makes both configurations equal, the next
// call finds nothing to do.
TEST_F(CommitOnChange, DifferenceCommitsOnceAndCoercedStatusPassesThrough) {
    ASSERT_EQ(QxLv_ConfigureChannel(h_, 1, 1, 0, 0, 10000, 50, 0), 1);
    uint8_t changed = 0;
    EXPECT_EQ(QxLv_CommitOnChange(h_, 0, &changed), 1);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(countOf("QxDo"), 1u);
    EXPECT_EQ(callsOf("QxDo")[0].second.Args[0], 1);
    EXPECT_EQ(QxLv_CommitOnChange(h_, 0, &changed), 1);
    EXPECT_EQ(changed, 0) << "committed: nothing differs any more";
    EXPECT_EQ(countOf("QxDo"), 1u);

    // From here on the commit is answered by the script and does not carry the change over. The
    // difference made by the next line therefore remains, and each of the following calls commits
    // again.
    QxSsmFakeSetAnswer("QxDo", h_, 2);
    ASSERT_EQ(QxLv_ConfigureTrigger(h_, 2, 0, 30, 1, 1, 2000), 1);
    EXPECT_EQ(QxLv_CommitOnChange(h_, 1, &changed), 2) << "the coercing commit's status";
    EXPECT_EQ(callsOf("QxDo").back().second.Args[0], 7);
    // Status 2 is passed on only to callers who asked for coercion; for a plain commit it is
    // turned into the ordinary success 1.
    EXPECT_EQ(QxLv_CommitOnChange(h_, 0, &changed), 1) << "a plain commit's 2 becomes 1";
    QxSsmFakeSetAnswer("QxDo", h_, -38);
    EXPECT_EQ(QxLv_CommitOnChange(h_, 0, &changed), -38);
    // The output says that a difference was found, not that it was committed: it is 1 even though
    // the commit failed with -38.
    EXPECT_EQ(changed, 1);
}

TEST_F(CommitOnChange, FailedReadsAndUnknownHandles) {
    uint8_t changed = 0;
    // If the configurations cannot be read they cannot be compared, so the read error is returned
    // and no commit is attempted.
    QxSsmFakeSetAnswer("QxGet", h_, -45);
    EXPECT_EQ(QxLv_CommitOnChange(h_, 0, &changed), -45);
    EXPECT_EQ(countOf("QxDo"), 0u);
    QxSsmFakeClearAnswer("QxGet", h_);
    // A system the library did not lock, with equal acquisition records.
    addSystem(0x30001, {.boardType = 0x801});
    uint32_t other = 0;
    // Locked directly through the driver, so the handle is valid there but absent from the
    // library's table, which leads to -6.
    ASSERT_EQ(QxGetSystem(&other, 0x801, 0, 0, 0), 1);
    EXPECT_EQ(QxLv_CommitOnChange(other, 0, &changed), -6);
    // Has to be freed here, because the fixture's cleanup frees only the systems in the library's
    // table.
    QxFreeSystem(other);
}

} // namespace
} // namespace qxlvtest
