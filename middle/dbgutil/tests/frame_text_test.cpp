/*
 * Checks the text that FormatFrameFunction makes for a single stack frame, without a real stack or
 * debug information. Each test fills a FakeMemory with argument words just above a made-up frame
 * address, puts the objects they point at elsewhere, and compares the result with a literal. Most
 * go through format(), which supplies the symbol; the tests for a missing symbol and a small
 * buffer call the function directly.
 */
#include "middle/dbgutil/frame_text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace __dbg_util;
using namespace __dbg_util::frame_flags;

constexpr uintptr_t kFrame = 0x1000;
// The two words skipped are the places of the saved frame pointer and the return address in an x86
// frame; the first argument word comes after them.
constexpr uintptr_t kArguments = kFrame + 2 * kWordSize;
constexpr uintptr_t kText = 0x8000;
constexpr uintptr_t kObject = 0x9000;

// A hand-made address space: the argument words above the frame and a few objects elsewhere.
// Arguments in `unlocated` come "in registers" the debug information did not find.
class FakeMemory final : public ArgumentMemory {
public:
    // Stores the values as consecutive 8-byte words: words(0x9000, {1, 2}) puts 1 at 0x9000 and 2
    // at 0x9008.
    void words(uintptr_t at, std::vector<uint64_t> values) {
        for (uint64_t v : values) {
            bytes(at, &v, sizeof v);
            at += sizeof v;
        }
    }
    // The extra byte is the terminating zero, which a reader needs to find the end of the text.
    void text(uintptr_t at, const std::string& s) { bytes(at, s.c_str(), s.size() + 1); }
    void bytes(uintptr_t at, const void* data, size_t n) {
        for (size_t i = 0; i < n; ++i)
            memory_[at + i] = static_cast<const unsigned char*>(data)[i];
    }
    std::set<int> unlocated;

    // An address that was never written acts as unmapped memory: the read fails there, and `out`
    // may already be partly filled.
    bool read(uintptr_t address, void* out, size_t size) override {
        for (size_t i = 0; i < size; ++i) {
            const auto it = memory_.find(address + i);
            if (it == memory_.end())
                return false;
            static_cast<unsigned char*>(out)[i] = it->second;
        }
        return true;
    }
    // Leaves the address as the caller set it, so a located argument is read from the place the
    // formatter worked out itself.
    bool locate(int index, uintptr_t&) override { return unlocated.count(index) == 0; }

private:
    std::map<uintptr_t, unsigned char> memory_;
};

// The default displacement puts the pc 16 bytes into the function, which is where the "+ 16 bytes"
// in the expected texts comes from.
std::string format(const char* decorated, const char* signature, uint32_t flags, FakeMemory& memory,
                   uintptr_t displacement = 16) {
    FixedTextBuffer<kFrameTextCapacity> out;
    FrameSymbol symbol;
    symbol.decorated = decorated;
    symbol.signature = signature;
    symbol.address = 0x401000;
    FormatFrameFunction(0x401000 + displacement, kFrame, flags, &symbol, memory, out);
    // The conversion to std::string copies the text before the local buffer goes away.
    return out.c_str();
}

struct FrameCase {
    const char* what;
    const char* signature;
    std::vector<uint64_t> arguments; // words above the frame
    std::string expected;
};

// Some cases show how words are matched to parameters. A fastcall function has its first two
// arguments in registers, so the only stack word, 3, belongs to the third. A class passed by value
// has an unknown size: three words are shown and the parameters after it become question marks.
// "_Paint@12" means 12 bytes of 4-byte arguments, so three of the four words are printed.
TEST(FrameText, ReportFlagsShowSignaturesWithArgumentValues) {
    const FrameCase cases[] = {
        {"member stdcall with int and text",
         "public: __stdcall Widget::Resize(int,char const *)",
         {kObject, 5, kText},
         "Widget::Resize(this*=0x00009000,int=5,char const*=\"abc\") + 16 bytes"},
        {"fastcall: two register arguments",
         "__fastcall Sum(int,int,int)",
         {3},
         "Sum(int=?\?,int=?\?,int=3) + 16 bytes"},
        {"class by value stops later values",
         "__cdecl Draw(class Point,int)",
         {1, 2, 3, 4},
         "Draw(Point={0x00000001,0x00000002,0x00000003,...},int=?\?) + 16 bytes"},
        {"unsigned int is a number",
         "__cdecl SetMask(unsigned int,int)",
         {0x10, 4},
         "SetMask(unsigned int=0x10,int=4) + 16 bytes"},
        {"stdcall without list, 12 bytes",
         "_Paint@12",
         {7, 8, 9, 10},
         "_Paint@12(0x00000007,0x00000008,0x00000009) + 16 bytes"},
        {"C name without list: five raw words",
         "start_thread",
         {1, 2, 3, 4, 5, 6},
         "start_thread(0x00000001,0x00000002,0x00000003,0x00000004,0x00000005) + 16 bytes"},
        {"no arguments",
         "public: virtual __thiscall Widget::Show(void)",
         {},
         "Widget::Show(void) + 16 bytes"},
        {"demangled, anonymous namespace",
         "app::(anonymous namespace)::step(int, char const*)",
         {5, kText},
         "app::(anonymous namespace)::step(int=5,char const*=\"abc\") + 16 bytes"},
        {"templates removed, value by reference",
         "std::vector<int, std::allocator<int> >::push_back(int const&)",
         {kObject},
         "vector<>::push_back(int const&=7) + 16 bytes"},
        {"string object by reference",
         "print(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > "
         "const&)",
         {kObject},
         "print(basic_string<> const&=\"abc\") + 16 bytes"},
        {"call operator",
         "Functor::operator()(int) const",
         {5},
         "Functor::operator()(int=5) const + 16 bytes"},
        {"numbers of other widths",
         "f(double, bool, long, unsigned char)",
         {0x4004000000000000ULL, 1, static_cast<uint64_t>(-3), 'A'},
         "f(double=2.5,bool=true,long=-3,BYTE=0x41('A')) + 16 bytes"},
        {"pointer to pointer", "g(char**)", {kObject}, "g(char**=0x00009000) + 16 bytes"},
        {"variable arguments",
         "log(char const*, ...)",
         {kText},
         "log(char const*=\"abc\",...) + 16 bytes"},
    };
    for (const FrameCase& c : cases) {
        FakeMemory memory;
        memory.words(kArguments, c.arguments);
        memory.text(kText, "abc");
        // The object a reference or pointer points at: a string object whose first word is the
        // text, or the int 7 behind a reference.
        const bool intBehindReference = std::strstr(c.signature, "push_back") != nullptr;
        memory.words(kObject, {intBehindReference ? 7 : kText});
        // None of the expected texts contains this stored name, so a match also shows that the
        // signature was used.
        EXPECT_EQ(format("?decorated@@", c.signature, kReport, memory), c.expected) << c.what;
    }
}

TEST(FrameText, TextArguments) {
    struct TextCase {
        const char* what;
        std::string text;
        uint32_t flags;
        std::string expected;
    };
    // The 40 characters are cut to 28 followed by "...", 31 in all between the quotes.
    const TextCase cases[] = {
        {"40 printable characters are cut", std::string(40, 'a'), kReport,
         "h(char*=\"" + std::string(28, 'a') + "...\")"},
        {"non-printable bytes show the pointer", "\x01\x02\x03", kReport, "h(char*=0x00008000)"},
        {"with the address", "abc", kReport & ~kTextWithoutAddress,
         "h(char*={0x00008000 \"abc\"})"},
    };
    for (const TextCase& c : cases) {
        FakeMemory memory;
        memory.words(kArguments, {kText});
        memory.text(kText, c.text);
        // The displacement flag is removed so that the expected texts can end at the closing
        // parenthesis.
        EXPECT_EQ(format("_Z1hPc", "h(char*)", c.flags & ~kDisplacement, memory), c.expected)
            << c.what;
    }
    FakeMemory nullText;
    // A zero word is a null pointer and must be shown as NULL without any attempt to read text
    // there.
    nullText.words(kArguments, {0});
    EXPECT_EQ(format("_Z1hPc", "h(char*)", kReport & ~kDisplacement, nullText), "h(char*=NULL)");
}

TEST(FrameText, UnlocatedArgumentsShowQuestionMarks) {
    FakeMemory memory;
    memory.words(kArguments, {9});
    // Argument 0 uses up no stack word: the 9 in the first slot is shown as the value of argument
    // 1.
    memory.unlocated = {0};
    EXPECT_EQ(format("_Z1fii", "f(int, int)", kReport, memory), "f(int=?\?,int=9) + 16 bytes");
}

TEST(FrameText, FlagsShapeTheText) {
    // Symbol, argument word and displacement are the same in each case, so differences in the text
    // come from the flags alone. The displacement of 16 appears as "0x10" when hexadecimal is
    // asked for.
    const struct {
        const char* what;
        uint32_t flags;
        std::string expected;
    } cases[] = {
        {"name only", 0, "Widget<>::Resize"},
        {"stored name", kDecoratedName | kDisplacement, "?Resize@Widget@@QAGXH@Z + 16 bytes"},
        {"signature without values", kSignature, "Widget<int>::Resize(int)"},
        {"hexadecimal displacement", kSignature | kDisplacement | kDisplacementHex,
         "Widget<int>::Resize(int) + 0x10 bytes"},
        {"template arguments kept", kArgumentValues, "Widget<int>::Resize(int=5)"},
        {"signed in hexadecimal", kArgumentValues | kSignedHex, "Widget<int>::Resize(int=0x5)"},
    };
    for (const auto& c : cases) {
        FakeMemory memory;
        memory.words(kArguments, {5});
        EXPECT_EQ(format("?Resize@Widget@@QAGXH@Z", "Widget<int>::Resize(int)", c.flags, memory),
                  c.expected)
            << c.what;
    }
}

TEST(FrameText, WithoutSymbolThePcAndRawWords) {
    FakeMemory memory;
    memory.words(kArguments, {1, 2, 3, 4, 5, 6});
    FixedTextBuffer<kFrameTextCapacity> out;
    // The result is false when there is no symbol, yet text is still written: the pc, then five of
    // the six words and "..." for the rest.
    EXPECT_FALSE(FormatFrameFunction(0x401000, kFrame, kReport, nullptr, memory, out));
    EXPECT_STREQ(out.c_str(),
                 "0x00401000(0x00000001,0x00000002,0x00000003,0x00000004,0x00000005,...)");
    FakeMemory unreadable;
    // No values are requested and nothing is mapped, so the parentheses stay empty. `out` still
    // holds the earlier text, so the comparison also shows that a call replaces the buffer's
    // content.
    EXPECT_FALSE(FormatFrameFunction(0x401000, kFrame, kSignature, nullptr, unreadable, out));
    EXPECT_STREQ(out.c_str(), "0x00401000()");
}

TEST(FrameText, LongSignaturesAreCutNotOverflowed) {
    const std::string huge = "f(" + std::string(5000, 'x') + ")";
    FakeMemory memory;
    FixedTextBuffer<64> out;
    FrameSymbol symbol{"_Z1f", huge.c_str(), 0x401000};
    FormatFrameFunction(0x401000, kFrame, kReport, &symbol, memory, out);
    // A capacity of 64 leaves 63 characters beside the terminating zero, however long the
    // signature is; this one has 5003.
    EXPECT_EQ(out.size(), 63U);
}

} // namespace
