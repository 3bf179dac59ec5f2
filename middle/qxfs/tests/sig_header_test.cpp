/*
 * Converts QXSIGFILEINFO records to raw SIG header bytes and back, and checks both the bytes at
 * fixed offsets and the values returned. A test writes a valid header with written(), may patch it
 * with put16(), put32() or setVersion() to imitate older or damaged input, and then reads it.
 * Reading an older header also rewrites it in place, so byte comparisons depend on when the copy
 * was taken. Where expected bytes come from the clock, a FixedClock must exist before the header
 * is written.
 */
#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxfs/qxfs.h"
#include "middle/qxfs/tests/sig_test_support.h"
#include "platform/testsupport/test_environment.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/mman.h>

namespace {

using namespace sigtest;

Header written(const QXSIGFILEINFO& info, const char* comment = nullptr,
               const char* name = nullptr) {
    Header h{};
    EXPECT_EQ(ConvertToSigHeader(h.data(), &info, comment, name), qxdrv::kSuccess);
    return h;
}

// The size must be set before the call, since a record with another size is refused. The header is
// not const because reading can upgrade its bytes.
QXSIGFILEINFO readBack(Header& h, int32_t expectedStatus = qxdrv::kSuccess) {
    QXSIGFILEINFO info{};
    info.size = QX_SIG_FILE_INFO_SIZE;
    EXPECT_EQ(ConvertFromSigHeader(h.data(), &info, nullptr, nullptr), expectedStatus);
    return info;
}

std::string goldenPath() {
    return (zarn::test::sourceDir() / "middle/qxfs/tests/data/sig_header_golden.bin").string();
}

TEST(SigHeader, GoldenHeaderByteForByte) {
    // The clock must be pinned before writing: the record's time stamp is zero, so date and time
    // in the header come from the clock.
    FixedClock clock;
    const Header h = written(standardInfo(), "Golden header", "Trace A");
    std::ifstream in(goldenPath(), std::ios::binary);
    ASSERT_TRUE(in) << goldenPath();
    const std::string golden((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // Asserted before the loop, because indexing a shorter string there would run past its end.
    ASSERT_EQ(golden.size(), QX_SIG_HEADER_SIZE);
    for (size_t i = 0; i < QX_SIG_HEADER_SIZE; ++i)
        ASSERT_EQ(h[i], static_cast<uint8_t>(golden[i])) << "byte " << i;
}

TEST(SigHeader, GoldenHeaderReadsBack) {
    std::ifstream in(goldenPath(), std::ios::binary);
    Header h{};
    in.read(reinterpret_cast<char*>(h.data()), h.size());
    ASSERT_TRUE(in);
    QXSIGFILEINFO info{};
    info.size = QX_SIG_FILE_INFO_SIZE;
    char comment[QX_SIG_COMMENT_SIZE];
    char name[QX_SIG_NAME_SIZE];
    ASSERT_EQ(ConvertFromSigHeader(h.data(), &info, comment, name), qxdrv::kSuccess);
    QXSIGFILEINFO expected = standardInfo();
    expected.Channel = 1; // a SIG file holds one channel and does not say which
    // The header was written from a zero time stamp and so carries the pinned clock's time, with
    // 250 ms held as 25 hundredths.
    expected.TimeStamp = {13, 45, 30, 25};
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
    EXPECT_EQ(info.SampleRate, expected.SampleRate);
    EXPECT_EQ(info.RecordStart, expected.RecordStart);
    EXPECT_EQ(info.RecordLength, expected.RecordLength);
    EXPECT_EQ(info.RecordCount, expected.RecordCount);
    EXPECT_EQ(info.SampleOffset, expected.SampleOffset);
    EXPECT_EQ(info.DcOffset, expected.DcOffset);
    EXPECT_STREQ(comment, "Golden header");
    EXPECT_STREQ(name, "Trace A");
}

TEST(SigHeader, SampleRatesByRowAndExternal) {
    const struct {
        int64_t rate;
        int16_t row;
        int64_t readBack;
    } cases[] = {
        {100000000, 32, 100000000},
        {1234567, 47, 1234567},
        {1, 0, 1},
        {2500000, 20, 2500000},
        {12500000, 23, 12500000},
        {30000000, 26, 30000000},
        {2500000000, 43, 2500000000},
        {10000000000, 46, 10000000000},
        {100000001, 32, 100000000}, // within 0.01 % of a row: the row's rate
        {0, 47, 0},                 // no rate at all is the external row
    };
    for (const auto& c : cases) {
        QXSIGFILEINFO info = standardInfo();
        info.SampleRate = c.rate;
        Header h = written(info);
        EXPECT_EQ(i16(h, 287), c.row) << c.rate;
        // Row 47 takes its rate from this float. 1234567 is below 2^24 and survives exactly, while
        // near 100000000 neighbouring floats are 8 apart, so 100000001 cannot be told from it.
        float hz;
        std::memcpy(&hz, &h[363], 4);
        EXPECT_EQ(hz, static_cast<float>(c.rate)) << c.rate;
        EXPECT_EQ(readBack(h).SampleRate, c.readBack) << c.rate;
    }
}

TEST(SigHeader, ExternalRateFromThePeriod) {
    const struct {
        float periodNs;
        int64_t rate;
    } cases[] = {{2.0f, 500000000},
                 {33.333332f, 30000000},
                 {0.4f, 2500000000},
                 {8.0f, 125000000},
                 {3.0f, 333300000}};
    for (const auto& c : cases) {
        QXSIGFILEINFO info = standardInfo();
        // This rate matches no row, so the header gets the external row 47; a rate with a row of
        // its own would be read from the row.
        info.SampleRate = 1234567;
        Header h = written(info);
        // With the rate cleared, the reader falls back on the period in nanoseconds at 359: 1e9 /
        // 2.0 gives 500000000. The result is coarsened, so 3.0 gives 333300000 and not 333333333.
        std::memset(&h[363], 0, 4); // SampleRateHz 0
        std::memcpy(&h[359], &c.periodNs, 4);
        EXPECT_EQ(readBack(h).SampleRate, c.rate) << c.periodNs;
    }
}

TEST(SigHeader, InputRangesAndOffsets) {
    const struct {
        uint32_t range;
        int16_t code; // 0: only the bit-15 form is checked
        int16_t multiplier;
        uint32_t readBack; // the multiplier applied
        int32_t dcOffset;
        int32_t dcBack;
    } cases[] = {
        {2000, 3, 0, 2000, 250, 250},
        {20000, 0, 0, 20000, -5000, -5000},
        {200, 6, 0, 200, 1000, 100}, // the offset is limited to the half range
        {2468, 0, 0, 2440, 0, 0},
        {3000000, 0, 1, 3000000, 0, 0},
        {4294967295u, 0, -10000, 4280000000u, 0, 0},
        {1, 0, 0, 4, 0, 0},
        {0, 0, 0, 4, 7, 0}, // no range: no offset code
    };
    for (const auto& c : cases) {
        QXSIGFILEINFO info = standardInfo();
        info.InputRange = c.range;
        info.DcOffset = c.dcOffset;
        Header h = written(info);
        // The table code of 20000 really is 0, so it is compared here although 0 otherwise marks a
        // range without a code.
        if (c.code != 0 || c.range == 20000)
            EXPECT_EQ(i16(h, 305), c.code) << c.range;
        else
            EXPECT_NE(u16(h, 305) & 0x8000, 0) << c.range;
        EXPECT_EQ(i16(h, 333), c.multiplier) << c.range;
        const QXSIGFILEINFO back = readBack(h);
        // The bit-15 form is coarser than the record: 2468 returns as 2440, and both 1 and 0
        // return as 4.
        EXPECT_EQ(back.InputRange, c.readBack) << c.range;
        EXPECT_EQ(back.DcOffset, c.dcBack) << c.range;
    }
}

TEST(SigHeader, NamesAndComments) {
    const struct {
        const char* name;
        uint32_t channel;
        const char* stored;
    } cases[] = {
        {"TwelveLetter", 1, "TwelveLe"},
        {nullptr, 3, "Ch 03"},
        {nullptr, 123, "Ch 123"},
        {nullptr, 4294967295u, "Ch 42949"}, // never longer than the field
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        QXSIGFILEINFO info = standardInfo();
        info.Channel = c.channel;
        Header h;
        // The fill shows which bytes the conversion writes, as those it skips still read 0xAA.
        h.fill(0xAA);
        // A null name is replaced by the channel number with at least two digits, while an empty
        // name stays empty. Names are cut at 8 characters, which leaves the ninth byte of the
        // field for the terminator.
        ASSERT_EQ(ConvertToSigHeader(h.data(), &info, nullptr, c.name), qxdrv::kSuccess);
        EXPECT_STREQ(reinterpret_cast<const char*>(&h[16]), c.stored) << c.stored;
        // The default for a null comment has 18 characters. Its terminator lies at 27 + 18, so 27
        // + 19 is the first byte left alone.
        EXPECT_STREQ(reinterpret_cast<const char*>(&h[27]), "Velotrace SIG file");
        // Bytes behind a text's terminator and the tail of the header keep what they held.
        EXPECT_EQ(h[27 + 19], 0xAA);
        EXPECT_EQ(h[404], 0); // terminator of "V"
        EXPECT_EQ(h[405], 0xAA);
        for (size_t i = 408; i < QX_SIG_HEADER_SIZE; ++i)
            ASSERT_EQ(h[i], 0xAA) << i;
    }
    const std::string longComment(300, 'c');
    Header h = written(standardInfo(), longComment.c_str(), "n");
    // 300 characters are cut to 255, which puts the terminator at 282, just before the carriage
    // return that must survive at 283.
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(&h[27])), 255u);
    EXPECT_EQ(h[283], '\r');
}

TEST(SigHeader, ForeignTextsWithoutTerminatorAreCut) {
    Header h = written(standardInfo());
    // Both text fields are filled to their last byte, 9 from 16 and 256 from 27, so the reader
    // must stop at the field's end and place its own terminator.
    std::memset(&h[16], 'N', 9);
    std::memset(&h[27], 'C', 256);
    QXSIGFILEINFO info{};
    info.size = QX_SIG_FILE_INFO_SIZE;
    char comment[QX_SIG_COMMENT_SIZE];
    char name[QX_SIG_NAME_SIZE];
    ASSERT_EQ(ConvertFromSigHeader(h.data(), &info, comment, name), qxdrv::kSuccess);
    EXPECT_EQ(std::string(name), std::string(8, 'N'));
    EXPECT_EQ(std::string(comment), std::string(255, 'C'));
}

TEST(SigHeader, TimeStampFromRecordOrClock) {
    FixedClock clock;
    QXSIGFILEINFO info = standardInfo();
    Header h = written(info); // all zero: the clock's time
    // Hour, minute, second and hundredths start at bits 19, 13, 7 and 0, so 13:45:30.25 packs to
    // 7188249.
    EXPECT_EQ(u32(h, 351), (13u << 19) | (45u << 13) | (30u << 7) | 25u);
    // DOS dates count years from 1980, so 2024 is stored as 44.
    const uint16_t march15th2024 = static_cast<uint16_t>((44 << 9) | (3 << 5) | 15);
    EXPECT_EQ(u16(h, 327), march15th2024);
    EXPECT_EQ(u16(h, 325), 0);

    info.TimeStamp = {23, 59, 58, 99};
    h = written(info);
    EXPECT_EQ(u32(h, 351), (23u << 19) | (59u << 13) | (58u << 7) | 99u);
    EXPECT_EQ(u16(h, 327), march15th2024); // the date is always today's
    const QXSIGFILEINFO back = readBack(h);
    EXPECT_EQ(back.TimeStamp.Hour, 23);
    EXPECT_EQ(back.TimeStamp.Point1Second, 99);

    // Without the packed word the DOS time is read: seconds in steps of two.
    put32(h, 351, 0);
    // The stored 15 reads as 30 seconds. The packed word had to be cleared first, as it is
    // preferred whenever it is set.
    put16(h, 325, (10 << 11) | (20 << 5) | 15);
    const QXSIGFILEINFO dos = readBack(h);
    EXPECT_EQ(dos.TimeStamp.Hour, 10);
    EXPECT_EQ(dos.TimeStamp.Minute, 20);
    EXPECT_EQ(dos.TimeStamp.Second, 30);
    EXPECT_EQ(dos.TimeStamp.Point1Second, 0);
}

void setVersion(Header& h, const char* version) {
    // All 14 bytes are cleared so that a shorter string leaves nothing of the former version
    // behind. At most 13 characters may follow, or the terminator is lost.
    std::memset(&h[0], 0, 14);
    std::memcpy(&h[0], version, std::strlen(version));
}

// The meaning of a stored number depends on the version: row 26 becomes 32 under V.2.60, while row
// 42 stays put under V.3.00. Range code 3 is 2000 in V.2.15 but 1000 in V.2.10, where it moves up
// to 4.
TEST(SigHeader, OlderHeadersAreUpgradedOnce) {
    const struct {
        const char* version;
        int16_t rowBefore;
        int16_t rowAfter;
        int16_t rangeBefore;
        uint32_t range;
    } cases[] = {
        {"VT V.2.60", 26, 32, 3, 2000}, // 30 MHz of old is 100 MHz now
        {"VT V.2.60", 22, 24, 3, 2000}, {"VT V.2.75", 39, 44, 3, 2000},
        {"VT V.2.80", 23, 24, 3, 2000}, {"VT V.2.95", 42, 47, 3, 2000},
        {"VT V.3.00", 42, 42, 3, 2000}, {"VT V.1.20", 0, 0, 0, 1000}, // 2 * 0 + 3, then + 1
        {"VT V.2.10", 0, 0, 3, 1000},   {"VT V.2.15", 0, 0, 3, 2000},
    };
    for (const auto& c : cases) {
        QXSIGFILEINFO info = standardInfo();
        info.SampleRate = 1000; // the rate index is set by hand below
        Header h = written(info);
        setVersion(h, c.version);
        put16(h, 287, c.rowBefore);
        put16(h, 305, c.rangeBefore);
        // This call rewrites the row, range code and version in h together. If the version stayed
        // old, the second reading would shift the row again.
        const QXSIGFILEINFO first = readBack(h);
        EXPECT_EQ(i16(h, 287), c.rowAfter) << c.version << " row " << c.rowBefore;
        EXPECT_STREQ(reinterpret_cast<const char*>(&h[0]), "VT V.3.00");
        EXPECT_EQ(first.InputRange, c.range) << c.version;
        // The bytes now say what they are: reading them again changes nothing.
        const Header upgraded = h;
        const QXSIGFILEINFO second = readBack(h);
        EXPECT_EQ(h, upgraded) << c.version;
        EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0) << c.version;
    }
}

TEST(SigHeader, UpgradeFillsSampleFormatAndBoardType) {
    Header h = written(standardInfo());
    setVersion(h, "VT V.2.50");
    put16(h, 339, 1); // two bytes per sample
    put16(h, 337, 0); // no board type
    put16(h, 287, 18);
    put32(h, 301, 32768);
    const QXSIGFILEINFO info = readBack(h);
    EXPECT_EQ(info.SampleBits, 12u);
    EXPECT_EQ(info.SampleOffset, 0x12345); // the 32-bit field wins when set
    EXPECT_EQ(i16(h, 345), -1);
    EXPECT_EQ(i16(h, 347), 2048);
    // A zero board type is replaced, by 1024 for this 12-bit header and by 512 for the 8-bit one
    // below.
    EXPECT_EQ(i16(h, 337), 1024);

    Header eight = written(standardInfo());
    setVersion(eight, "VT V.2.95");
    // With this word and the one at 339 cleared, the reader has to derive the sample bits itself
    // and arrives at 8.
    put16(eight, 349, 0);
    put16(eight, 339, 0);
    put16(eight, 337, 0);
    put16(eight, 335, 1);
    EXPECT_EQ(readBack(eight).SampleBits, 8u);
    EXPECT_EQ(i16(eight, 337), 512);
}

TEST(SigHeader, RecordCountFallbacks) {
    // A non-zero count at 393 wins even over a total of 0. Without it, a zero at 341 means one
    // record; otherwise the total is divided by the record length, and 20000 / 5000 gives 4.
    const struct {
        int32_t count32;
        int16_t multiple;
        int32_t total;
        uint32_t count;
    } cases[] = {{7, 2, 0, 7}, {0, 0, 20000, 1}, {0, 2, 20000, 4}};
    for (const auto& c : cases) {
        Header h = written(standardInfo());
        put32(h, 393, static_cast<uint32_t>(c.count32));
        put16(h, 341, c.multiple);
        put32(h, 301, static_cast<uint32_t>(c.total));
        EXPECT_EQ(readBack(h).RecordCount, c.count) << c.count32 << "/" << c.multiple;
    }
}

TEST(SigHeader, RefusedHeadersAndRecords) {
    QXSIGFILEINFO good = standardInfo();
    QXSIGFILEINFO wrongSize = standardInfo();
    wrongSize.size = 64;
    Header h{};
    EXPECT_EQ(ConvertToSigHeader(h.data(), &wrongSize, nullptr, nullptr), qxdrv::kErrWrongSize);
    EXPECT_EQ(h, Header{}); // nothing written
    EXPECT_EQ(ConvertToSigHeader(nullptr, &good, nullptr, nullptr), qxdrv::kErrBadPointer);
    EXPECT_EQ(ConvertToSigHeader(h.data(), nullptr, nullptr, nullptr), qxdrv::kErrBadPointer);

    // Each entry spoils one aspect of an otherwise valid header, so the refusal can be traced to
    // it. The lambdas capture nothing, which lets them convert to a plain function pointer.
    const struct {
        const char* what;
        void (*spoil)(Header&);
    } spoilt[] = {
        {"end of text", [](Header& x) { x[285] = 27; }},
        {"end of text high byte", [](Header& x) { x[286] = 1; }},
        {"unknown version", [](Header& x) { setVersion(x, "VT V.3.01"); }},
        {"version without terminator", [](Header& x) { std::memset(&x[0], 'V', 14); }},
        {"no record length to divide by",
         [](Header& x) {
             // A zero count with 341 set makes the reader divide by the record length. The words
             // at 313 and 321 leave no length, so it must refuse before dividing.
             put32(x, 393, 0);
             put16(x, 341, 2);
             put32(x, 313, 10);
             put32(x, 321, 9);
         }},
        {"rate row past the table", [](Header& x) { put16(x, 287, 48); }},
        {"upgraded past the table",
         [](Header& x) {
             // Row 47 is valid by itself, but V.2.95 moves row 42 to 47, and the same step of 5
             // takes 47 to 52. The row therefore has to be checked after the shift.
             setVersion(x, "VT V.2.95");
             put16(x, 287, 47);
         }},
        {"negative rate row", [](Header& x) { put16(x, 287, -1); }},
        {"range beyond 32 bits",
         [](Header& x) {
             put16(x, 305, static_cast<int16_t>(0xFFFF));
             put16(x, 333, -10000);
         }},
    };
    for (const auto& s : spoilt) {
        Header x = written(good);
        s.spoil(x);
        // A refusal must leave no trace: this copy reveals an upgrade stored before all checks
        // have passed, and the 77 and "keep" below reveal outputs filled too early.
        const Header before = x;
        QXSIGFILEINFO info{};
        info.size = QX_SIG_FILE_INFO_SIZE;
        info.SampleRate = 77;
        char name[QX_SIG_NAME_SIZE] = "keep";
        EXPECT_EQ(ConvertFromSigHeader(x.data(), &info, nullptr, name), qxdrv::kErrNotSigHeader)
            << s.what;
        EXPECT_EQ(x, before) << s.what;
        EXPECT_EQ(info.SampleRate, 77) << s.what;
        EXPECT_STREQ(name, "keep") << s.what;
    }

    Header x = written(good);
    QXSIGFILEINFO info{};
    info.size = 71;
    EXPECT_EQ(ConvertFromSigHeader(x.data(), &info, nullptr, nullptr), qxdrv::kErrWrongSize);
    EXPECT_EQ(ConvertFromSigHeader(x.data(), nullptr, nullptr, nullptr), qxdrv::kErrBadPointer);
    // The size is corrected so that the null header is the only reason left to refuse.
    info.size = QX_SIG_FILE_INFO_SIZE;
    EXPECT_EQ(ConvertFromSigHeader(nullptr, &info, nullptr, nullptr), qxdrv::kErrBadPointer);
}

TEST(SigHeader, ReadOnlyHeaderIsReadWithoutUpgradingIt) {
    Header h = written(standardInfo());
    setVersion(h, "VT V.2.60");
    // Row 26 is 30 MHz in the current table but 100 MHz in V.2.60, so the rate read below proves
    // that the upgrade reached the result.
    put16(h, 287, 26);
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    std::memcpy(page, h.data(), h.size());
    // The copy has to come before this call, since a later store to the page raises a fatal
    // signal. The conversion must succeed without storing its upgrade.
    ASSERT_EQ(mprotect(page, 4096, PROT_READ), 0);
    QXSIGFILEINFO info{};
    info.size = QX_SIG_FILE_INFO_SIZE;
    EXPECT_EQ(ConvertFromSigHeader(page, &info, nullptr, nullptr), qxdrv::kSuccess);
    EXPECT_EQ(info.SampleRate, 100000000);
    EXPECT_EQ(std::memcmp(page, h.data(), h.size()), 0);
    munmap(page, 4096);
}

} // namespace
