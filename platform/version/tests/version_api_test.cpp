/*
 * Drives the three C functions as a caller would: ask for the size, fill a block of that size,
 * then query the block. blockOf performs the first two steps, for a library built with a known
 * record. One test checks the answers from a filled block, the other the calls that have to fail,
 * among them one that must leave the caller's block as it was.
 */
#include "platform/testsupport/test_environment.h"
#include "platform/version/version.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string modulePath() {
    return (zarn::test::binDir().parent_path() / "tests" / "libZarnVersionTestModule.so").string();
}

// An empty vector means failure, so callers check for it before they query.
std::vector<uint8_t> blockOf(const std::string& path) {
    // Starts nonzero to show that the size call sets it to 0.
    uint32_t handle = 7;
    uint32_t size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<uint8_t> block(size);
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), handle, size, block.data()))
        return {};
    return block;
}

TEST(VersionApi, QueriesTheFixedPartTheTranslationsAndStrings) {
    std::vector<uint8_t> block = blockOf(modulePath());
    ASSERT_FALSE(block.empty());

    void* value = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, ZARN_VS_SIGNATURE);
    EXPECT_EQ(fixed->dwFileVersionMS, (3u << 16) | 84u);
    EXPECT_EQ(fixed->dwFileVersionLS, (1928u << 16) | 44u);

    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    // Copied out because value points to bytes that may not be aligned for uint16_t. The language
    // comes first, then the code page.
    uint16_t pair[2];
    std::memcpy(pair, value, sizeof pair);
    EXPECT_EQ(pair[0], 0x0409);
    EXPECT_EQ(pair[1], 0x04B0);

    struct Case {
        const char* subBlock;
        const char* expected; // nullptr: no answer
    };
    // Parts of a path match ignoring case, but the translation has to be one in the record,
    // written as eight hex digits, and a key must follow it.
    const Case cases[] = {
        {"\\StringFileInfo\\040904b0\\FileVersion", "3, 84, 1928, 44"},
        {"\\STRINGFILEINFO\\040904B0\\fileversion", "3, 84, 1928, 44"},
        {"\\StringFileInfo\\040904b0\\ProductName", "Quadralynx"},
        {"\\StringFileInfo\\040904b0\\OriginalFilename", "ZarnVersionTestModule.dll"},
        {"\\StringFileInfo\\100904b0\\FileVersion", nullptr}, // another translation
        {"\\StringFileInfo\\040904b0\\Platform", nullptr},
        {"\\StringFileInfo\\040904b0", nullptr},
        {"\\StringFileInfo\\0409\\FileVersion", nullptr},
        {"\\StringFileInfo\\0409zzzz\\FileVersion", nullptr},
        {"\\VarFileInfo", nullptr},
        {"\\Elsewhere\\Translation", nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each path, so that a left-over answer cannot pass for a new one.
        value = nullptr;
        length = 0;
        int found = VerQueryValueA(block.data(), c.subBlock, &value, &length);
        if (c.expected == nullptr) {
            EXPECT_FALSE(found) << c.subBlock;
            continue;
        }
        ASSERT_TRUE(found) << c.subBlock;
        EXPECT_STREQ(static_cast<const char*>(value), c.expected) << c.subBlock;
        // The length counts the NUL: 16 for the 15 characters of "3, 84, 1928, 44".
        EXPECT_EQ(length, std::strlen(c.expected) + 1) << c.subBlock;
    }
}

TEST(VersionApi, FilesWithoutARecordAndShortBlocksFail) {
    // A library with no record, a text file, a missing path and an empty one.
    for (std::string path : {(zarn::test::libDir() / "libZarnTestAccept.so").string(),
                             (zarn::test::sourceDir() / "CMakeLists.txt").string(),
                             std::string("/nonexistent/libQxNone.so"), std::string()}) {
        uint32_t handle = 7;
        EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), &handle), 0u) << path;
        EXPECT_EQ(handle, 0u);
        uint8_t block[512] = {};
        EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, sizeof block, block)) << path;
    }
    EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, nullptr), 0u);

    // A block too small for the record is refused and left as it was.
    const std::string path = modulePath();
    uint32_t size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    ASSERT_GT(size, sizeof(VS_FIXEDFILEINFO));
    // The fill pattern makes even a partial write visible.
    std::vector<uint8_t> block(size, 0xAB);
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 1, block.data()));
    EXPECT_EQ(block, std::vector<uint8_t>(size, 0xAB));
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size, nullptr));

    // A block that GetFileVersionInfoA did not fill answers nothing.
    void* value = nullptr;
    uint32_t length = 0;
    // The block still holds the 0xAB bytes, since both calls above were refused.
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\", &value, &length));
    EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &value, &length));
}

} // namespace
