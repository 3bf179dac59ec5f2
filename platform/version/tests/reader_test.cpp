/*
 * Checks the reading of version records from ELF images built in memory, from files on disk and
 * from a module and a program of the build. Many cases of damage take the fixture's good file,
 * whose layout they know, change a field at a computed offset and expect no record. Another test
 * cuts the file at each length and changes each byte in turn. The last two tests read real build
 * results, so the test module and zarnver have to be built beforehand.
 */
#include "platform/testsupport/test_environment.h"
#include "platform/version/tests/elf_fixture.h"
#include "platform/version/version.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zarn::version {
namespace {

using test::Bytes;

// The source is a temporary, and several callers pass a temporary file as well, so the record must
// not refer to either once this returns.
std::optional<VersionRecord> readBytes(const Bytes& bytes) {
    return readVersionRecord(MemorySource(bytes));
}

void putU32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

size_t find(const Bytes& haystack, std::string_view needle) {
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return static_cast<size_t>(it - haystack.begin());
}

TEST(VersionReader, ReadsFixedPartTranslationsAndStringsOfBothClasses) {
    for (bool sixtyFour : {true, false}) {
        SCOPED_TRACE(sixtyFour ? "ELF64" : "ELF32");
        auto record = readBytes(test::recordFile(sixtyFour));
        ASSERT_TRUE(record);
        VS_FIXEDFILEINFO fixed = record->fixed();
        // Each 32-bit half holds two numbers, the high one first: 0x00010002 and 0x00030004 read
        // 1.2.3.4.
        EXPECT_EQ(versionText(fixed.dwFileVersionMS, fixed.dwFileVersionLS), "1.2.3.4");
        EXPECT_EQ(versionText(fixed.dwProductVersionMS, fixed.dwProductVersionLS), "5.6.7.8");
        EXPECT_EQ(fixed.dwFileType, ZARN_VS_TYPE_DLL);

        std::vector<Translation> expected{{0x0409, 0x04B0}, {0x0407, 0x04E4}};
        EXPECT_EQ(record->translations(), expected);
        EXPECT_EQ(translationName(expected[0]), "040904b0");

        auto english = record->strings(expected[0]);
        ASSERT_EQ(english.size(), 5u);
        EXPECT_EQ(english[0].first, "CompanyName");
        EXPECT_EQ(english[4].first, "Comments");
        EXPECT_EQ(english[4].second, "");
        EXPECT_EQ(record->string(expected[0], "filedescription"), "Emulated board driver");
        EXPECT_EQ(record->string(expected[1], "FileDescription"), "Emulierter Kartentreiber");
        EXPECT_FALSE(record->string(expected[1], "CompanyName"));
        // This language and this code page both occur in the file, but in different translations;
        // a match needs the pair.
        EXPECT_FALSE(record->string({0x0409, 0x04E4}, "CompanyName"));
        EXPECT_TRUE(record->strings({0x1009, 0x04B0}).empty());
    }
}

TEST(VersionReader, FindsTheNoteInAnEightByteAlignedSectionAmongOthers) {
    Bytes descriptor = test::makeDescriptor(0x00010000, 0, 0x00010000, 0, {{}});
    Bytes file = test::makeElf({{7, test::noteSection({{"GNU", 5, Bytes(16, 1)}}, 8), 8},
                                {7, test::noteSection({{"Zarn", 1, descriptor}}, 8), 8}});
    // The first section holds no matching note, so the search has to go on to the second. There
    // the owner ends at 12 + 5 = 17 and the descriptor starts at 24; rounding to 4 would look for
    // it at 20.
    auto record = readBytes(file);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->translations().size(), 1u);
    EXPECT_TRUE(record->strings({0x0409, 0x04B0}).empty());
}

TEST(VersionReader, KeysThatNoQueryPathCanNameAreStillRead) {
    Bytes descriptor = test::makeDescriptor(
        0, 0, 0, 0, {{0x0409, 0x04B0, {{"Odd\\Key", "one"}, {"ODD\\KEY", "two"}}}});
    auto record = readBytes(test::makeElf({{7, test::noteSection({{"Zarn", 1, descriptor}})}}));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->string({0x0409, 0x04B0}, "odd\\key"), "one"); // the first of equal keys
    EXPECT_FALSE(record->query("\\StringFileInfo\\040904b0\\Odd\\Key"));
}

// Every way a file can fail to carry a record answers "no version resource".
TEST(VersionReader, DamagedOrForeignFilesHaveNoRecord) {
    const Bytes good = test::recordFile();
    // Just before the owner stand three words: its size at zarn - 12, the descriptor's size at
    // zarn - 8 and the type at zarn - 4.
    const size_t zarn = find(good, "Zarn");
    const size_t descriptorAt = zarn + 8;
    const size_t countAt = descriptorAt + sizeof(VS_FIXEDFILEINFO);
    // Skips the count and two translations of 4 bytes, to the size word of the first string block.
    const size_t firstBlockAt = countAt + 4 + 8;
    struct Case {
        const char* name;
        std::function<Bytes()> make;
    };
    Case cases[] = {
        {"empty file", [] { return Bytes{}; }},
        {"not ELF", [] { return Bytes(200, 'x'); }},
        {"big-endian",
         [&] {
             Bytes b = good;
             b[5] = 2;
             return b;
         }},
        {"unknown class",
         [&] {
             Bytes b = good;
             b[4] = 3;
             return b;
         }},
        {"no note section",
         [] {
             return test::makeElf({{1, Bytes(64, 0), 4}});
         }},
        {"no sections", [] { return test::makeElf({}); }},
        {"other owner",
         [&] {
             Bytes b = good;
             b[zarn + 3] = 'x';
             return b;
         }},
        {"other type",
         [&] {
             Bytes b = good;
             putU32(b, zarn - 4, 2);
             return b;
         }},
        {"owner without its NUL",
         [] {
             // The owner begins with the wanted name but has an x where the NUL belongs, and its
             // size is 6 rather than 5.
             return test::makeElf(
                 {{7, test::noteSection({{"Zarnx", 1, test::makeDescriptor(0, 0, 0, 0, {})}})}});
         }},
        {"wrong signature",
         [&] {
             Bytes b = good;
             b[descriptorAt] ^= 1;
             return b;
         }},
        {"descriptor runs past the section",
         [&] {
             Bytes b = good;
             putU32(b, zarn - 8, 0x10000);
             return b;
         }},
        {"descriptor size near 4 GiB",
         [&] {
             Bytes b = good;
             putU32(b, zarn - 8, 0xFFFFFFFF);
             return b;
         }},
        {"owner size near 4 GiB",
         [&] {
             // In 32 bits the owner's end would wrap: the name starts at 36 in the section, and 36
             // + 0xFFFFFFFD leaves 33, which looks valid.
             Bytes b = good;
             putU32(b, zarn - 12, 0xFFFFFFFD);
             return b;
         }},
        {"translation count huge",
         [&] {
             // At 4 bytes per translation the list would take 0x100000000 bytes, which is 0 in 32
             // bits.
             Bytes b = good;
             putU32(b, countAt, 0x40000000);
             return b;
         }},
        {"string block runs past the descriptor",
         [&] {
             Bytes b = good;
             putU32(b, firstBlockAt, 5000);
             return b;
         }},
        {"value without its NUL",
         [] {
             // With one translation the block's size word is at 52 + 4 + 4 = 60, and the whole
             // block is 4 + 6 = 10 bytes.
             Bytes d = test::makeDescriptor(0, 0, 0, 0, {{0x0409, 0x04B0, {{"Key", "Value"}}}});
             putU32(d, sizeof(VS_FIXEDFILEINFO) + 8, 9); // cuts the value's NUL off
             return test::makeElf({{7, test::noteSection({{"Zarn", 1, d}})}});
         }},
        {"empty key",
         [] {
             return test::makeElf(
                 {{7,
                   test::noteSection({{"Zarn", 1,
                                       test::makeDescriptor(
                                           0, 0, 0, 0, {{0x0409, 0x04B0, {{"", "Value"}}}})}})}});
         }},
        {"descriptor shorter than the fixed part",
         [] {
             return test::makeElf({{7, test::noteSection({{"Zarn", 1, Bytes(20, 0)}})}});
         }},
        {"section table beyond the end",
         [&] {
             Bytes b = good;
             putU32(b, 40, static_cast<uint32_t>(b.size() + 8));
             return b;
         }},
        {"section entries too small",
         [&] {
             Bytes b = good;
             b[58] = 16;
             b[59] = 0;
             return b;
         }},
        {"section count beyond the file",
         [&] {
             // 65535 sections are still under the reader's own limit of 65536, so the size of the
             // file is what rules them out.
             Bytes b = good;
             b[60] = 0xFF;
             b[61] = 0xFF;
             return b;
         }},
        {"note section offset beyond the end",
         [&] {
             Bytes b = good;
             // The table's offset fits in two bytes here. Entry 2 is the note section, after the
             // null entry and the program data, and its sh_offset is 24 bytes in. The reader
             // passes over that section and finds no other.
             size_t tableAt = b[40] | b[41] << 8;
             putU32(b, tableAt + 2 * 64 + 24, 0x7FFFFFF0);
             return b;
         }},
    };
    for (const Case& c : cases) {
        Bytes file = c.make();
        EXPECT_FALSE(readBytes(file)) << c.name;
    }
}

// Cut anywhere, or with any byte changed, the file never makes the reader read outside it.
TEST(VersionReader, SurvivesEveryCutAndEveryChangedByte) {
    for (bool sixtyFour : {true, false}) {
        const Bytes good = test::recordFile(sixtyFour);
        // The section table ends the file, so even the loss of the last byte leaves it incomplete.
        for (size_t length = 0; length < good.size(); ++length)
            EXPECT_FALSE(readBytes(Bytes(good.begin(), good.begin() + length))) << length;
        for (size_t at = 0; at < good.size(); ++at) {
            for (uint8_t change : {0x01, 0x80, 0xFF}) {
                Bytes bad = good;
                bad[at] ^= change;
                // A change in a string's text or in padding can leave a readable record, so
                // nothing is expected of the result. Asking for the strings makes the reader walk
                // the blocks as well.
                if (auto record = readBytes(bad))
                    (void)record->strings({0x0409, 0x04B0});
            }
        }
    }
}

TEST(VersionReader, ReadsFilesOnDiskAndRefusesWhatIsNotARegularFile) {
    const std::filesystem::path dir = zarn::test::testRoot() / "reader";
    std::filesystem::create_directories(dir);
    const Bytes good = test::recordFile();
    // The temporary stream is closed at the end of the statement, so the file is complete by the
    // time it is read.
    std::ofstream(dir / "record.so", std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()),
               static_cast<std::streamsize>(good.size()));
    std::ofstream(dir / "text.dll") << "not a module\n";
    // mkfifo fails when the name exists, so the test root must not hold a pipe from an earlier
    // run.
    ASSERT_EQ(::mkfifo((dir / "pipe.so").c_str(), 0600), 0);

    auto record = readVersionRecord(dir / "record.so");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->string({0x0409, 0x04B0}, "OriginalFilename"), "QxDemo.dll");
    for (const char* name : {"text.dll", "pipe.so", "missing.so", ""})
        EXPECT_FALSE(readVersionRecord(dir / name)) << name; // the FIFO must not block
}

TEST(VersionReader, BuildWritesTheRecordItIsGiven) {
    auto record = readVersionRecord(zarn::test::binDir().parent_path() / "tests" /
                                    "libZarnVersionTestModule.so");
    ASSERT_TRUE(record);
    VS_FIXEDFILEINFO fixed = record->fixed();
    EXPECT_EQ(fixed.dwSignature, ZARN_VS_SIGNATURE);
    EXPECT_EQ(versionText(fixed.dwFileVersionMS, fixed.dwFileVersionLS), "3.84.1928.44");
    std::string product = versionText(fixed.dwProductVersionMS, fixed.dwProductVersionLS);
    // rfind from position 0 tests for a prefix: the product version starts with the project's
    // version, and the rest is left open.
    EXPECT_EQ(product.rfind(ZARN_PROJECT_VERSION ".", 0), 0u) << product;
    EXPECT_EQ(fixed.dwFileType, ZARN_VS_TYPE_DLL);
    EXPECT_EQ(fixed.dwFileFlagsMask, ZARN_VS_FLAGS_MASK);

    ASSERT_EQ(record->translations(), (std::vector<Translation>{{0x0409, 0x04B0}}));
    std::string commas = product;
    for (size_t dot; (dot = commas.find('.')) != std::string::npos;)
        commas.replace(dot, 1, ", ");
    // Order counts in the comparison below. One view refers to commas, which has to outlive the
    // list. The last value is split because the e after \x9F would be read as a further hex digit.
    std::vector<std::pair<std::string_view, std::string_view>> expected{
        {"CompanyName", "Dorvanic"},
        {"FileDescription", "Record \"quoted\" with a back\\slash, $dollar and ?? marks"},
        {"FileVersion", "3, 84, 1928, 44"},
        {"InternalName", "ZarnVersionTestModule"},
        {"LegalCopyright", "Copyright (C) 2026 The testers"},
        {"OriginalFilename", "ZarnVersionTestModule.dll"},
        {"ProductName", "Quadralynx"},
        {"ProductVersion", commas},
        {"Comments", "Gr\xC3\xBC\xC3\x9F"
                     "e, 0x41"},
    };
    EXPECT_EQ(record->strings({0x0409, 0x04B0}), expected);
}

TEST(VersionReader, ProgramsAreRecordedAsApplicationsUnderTheirExeName) {
    auto record = readVersionRecord(zarn::test::binDir() / "zarnver");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fixed().dwFileType, ZARN_VS_TYPE_APP);
    // The recorded name carries a suffix that the file on disk lacks.
    EXPECT_EQ(record->string({0x0409, 0x04B0}, "OriginalFilename"), "zarnver.exe");
    EXPECT_EQ(record->string({0x0409, 0x04B0}, "InternalName"), "zarnver");
}

} // namespace
} // namespace zarn::version
