// The library's own tables: ordinals and error texts.

#include "standins/qxssm/qxssm.h"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace {

// Compares addresses, not just presence, so two swapped rows or a shifted ordinal fail the test.
TEST(QxSsmOrdinals, EveryOrdinalFindsTheExportOfItsName) {
    const struct {
        int32_t ordinal;
        const char* name;
    } table[] = {{1, "QxGet"},
                 {2, "QxSet"},
                 {3, "QxInitialize"},
                 {4, "QxDo"},
                 {5, "QxGetStatus"},
                 {6, "QxGetEventHandle"},
                 {7, "QxTransfer"},
                 {9, "QxFreeSystem"},
                 {10, "QxGetSystem"},
                 {11, "QxGetSystemInfo"},
                 {12, "QxGetSystemCaps"},
                 {13, "QxReInitialize"},
                 {20, "QxTransferAS"},
                 {25, "QxExpertCall"},
                 {26, "QxGetErrorString"},
                 {27, "QxGetErrorStringW"},
                 {28, "QxGetOptionText"},
                 {54, "QxConvertToSigHeader"},
                 {55, "QxConvertFromSigHeader"},
                 {56, "QxParseAdvMulRecData"},
                 {57, "QxTransferEx"},
                 {59, "QxStmAllocateBuffer"},
                 {60, "QxStmFreeBuffer"},
                 {61, "QxStmTransferToBuffer"},
                 {62, "QxStmGetTransferStatus"}};
    // With RTLD_NOLOAD, dlopen finds the library only if this process has loaded it already, so
    // both lookups concern the same instance.
    void* library = dlopen("libQxSsm.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    for (const auto& row : table) {
        void* byName = dlsym(library, row.name);
        // Checked separately because two null pointers would pass the comparison below.
        EXPECT_NE(byName, nullptr) << row.name;
        EXPECT_EQ(QxSsmEntryByOrdinal(row.ordinal), byName) << row.ordinal;
    }
    // Covers gaps inside the table as well as values below and above its range.
    for (int32_t unused : {0, 8, 14, 58, 63, -1})
        EXPECT_EQ(QxSsmEntryByOrdinal(unused), nullptr) << unused;
    EXPECT_NE(dlsym(library, "QxGetFwlQxiInfo"), nullptr) << "bound by name only";
    EXPECT_EQ(dlsym(library, "_ZN5qxssm9errorTextEi"), nullptr) << "nothing else is exported";
    // The dlopen above took a reference even though it loaded nothing; this gives it back.
    dlclose(library);
}

// The list includes the non-negative codes 0, 1 and 2, which need a text just as the errors do.
TEST(QxSsmErrorTexts, EveryStatusCodeHasAPlainText) {
    const int32_t codes[] = {
        1,    2,    0,    -3,   -5,   -6,   -7,   -8,   -9,   -11,  -12,  -13,  -14,  -16,  -17,
        -18,  -19,  -20,  -21,  -22,  -23,  -24,  -26,  -27,  -28,  -31,  -32,  -44,  -54,  -62,
        -34,  -35,  -36,  -52,  -60,  -61,  -64,  -65,  -38,  -39,  -40,  -51,  -41,  -45,  -47,
        -48,  -53,  -57,  -58,  -59,  -63,  -68,  -80,  -83,  -87,  -92,  -93,  -94,  -95,  -96,
        -100, -101, -112, -113, -114, -306, -411, -412, -800, -801, -803, -804, -805, -806, -32767};
    for (int32_t code : codes) {
        char text[260];
        char16_t wide[260];
        ASSERT_EQ(QxGetErrorString(code, text, sizeof text), 1) << code;
        ASSERT_EQ(QxGetErrorStringW(code, wide, 260), 1) << code;
        const std::string narrow(text);
        EXPECT_GT(narrow.size(), 5u) << code;
        // Widening character by character gives the right text only for ASCII, so this also
        // requires the messages to be plain ASCII.
        EXPECT_EQ(std::u16string(wide), std::u16string(narrow.begin(), narrow.end())) << code;
    }
}

TEST(QxSsmErrorTexts, ShortBuffersUnknownCodesAndMissingBuffers) {
    char small[8];
    // The filling makes a missing terminator show up in the comparison.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(QxGetErrorString(-21, small, sizeof small), -26);
    // Eight bytes hold seven characters and the terminator, and "No free" is exactly seven long.
    EXPECT_EQ(std::string(small), "No free") << "cut and terminated";
    char16_t wideSmall[4];
    // The wide size counts characters, not bytes: 4 leaves room for three and the terminator.
    EXPECT_EQ(QxGetErrorStringW(-21, wideSmall, 4), -26);
    EXPECT_EQ(std::u16string(wideSmall), u"No ");

    char text[260];
    // An unknown code returns an error but still writes a text, which must name the code.
    EXPECT_EQ(QxGetErrorString(-65544, text, sizeof text), -7);
    EXPECT_NE(std::string(text).find("-65544"), std::string::npos) << text;
    // A missing buffer and a zero size have different errors; the latter counts as a buffer too
    // short.
    EXPECT_EQ(QxGetErrorString(-21, nullptr, 260), -22);
    EXPECT_EQ(QxGetErrorString(-21, text, 0), -26);
}

} // namespace
