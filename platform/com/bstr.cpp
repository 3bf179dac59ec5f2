// Strings of the component model and the text conversions around them.
#include "platform/com/variant.h"

#include <cstdlib>
#include <cstring>

namespace {

// The block holds the byte length, the characters and a terminating zero character.
BSTR allocateBytes(const void* bytes, UINT byteLength) {
    // Four bytes of length come first, then the data and three zero bytes. The third zero serves
    // odd lengths: with 3 data bytes the character at index 2 covers bytes 4 and 5, and both must
    // be zero to end the text.
    auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + byteLength + 2 + 1));
    if (!block)
        return nullptr;
    std::memcpy(block, &byteLength, sizeof byteLength);
    uint8_t* chars = block + sizeof(uint32_t);
    // Null input is a request for a zeroed buffer of that length, to be filled in later.
    if (bytes)
        std::memcpy(chars, bytes, byteLength);
    else
        std::memset(chars, 0, byteLength);
    chars[byteLength] = chars[byteLength + 1] = chars[byteLength + 2] = 0;
    // The caller gets a pointer 4 bytes into the block, so it must go back through SysFreeString
    // and never straight to free.
    return reinterpret_cast<BSTR>(chars);
}

// The text must not be null; the callers test that first.
uint32_t byteLengthOf(BSTR text) {
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t), sizeof n);
    return n;
}

} // namespace

extern "C" {

// Null stays null, while an empty text gives a real block of length 0. The scan stops at the first
// zero character, so text with embedded zeros needs SysAllocStringLen.
BSTR SysAllocString(const OLECHAR* text) {
    if (!text)
        return nullptr;
    UINT n = 0;
    while (text[n])
        ++n;
    return SysAllocStringLen(text, n);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // Keeps the doubling inside 32 bits: 0x3FFFFFFF characters make 0x7FFFFFFE bytes, whereas
    // 0x80000000 would wrap to 0.
    if (length > 0x3FFFFFFF)
        return nullptr;
    return allocateBytes(text, length * 2);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
    if (length > 0x7FFFFFF0)
        return nullptr;
    return allocateBytes(bytes, length);
}

void SysFreeString(BSTR text) {
    if (text)
        std::free(reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t));
}

// The count comes from the stored prefix, so embedded zeros are included. An odd byte length
// rounds down: 3 bytes count as 1 character.
UINT SysStringLen(BSTR text) {
    return text ? byteLengthOf(text) / 2 : 0;
}
UINT SysStringByteLen(BSTR text) {
    return text ? byteLengthOf(text) : 0;
}

// The copy is made before the old string is freed, so the text may point into the target itself,
// and a failed allocation leaves the target as it was. Null text sets the target to null and
// counts as success.
int SysReAllocString(BSTR* target, const OLECHAR* text) {
    BSTR copy = SysAllocString(text);
    if (text && !copy)
        return FALSE;
    SysFreeString(*target);
    *target = copy;
    return TRUE;
}

} // extern "C"

namespace zarn::com {

// The lead byte gives the number of continuation bytes, each adding six bits: E2 82 AC starts as
// 2, becomes 0x82 and ends as 0x20AC. Malformed input never fails the call; it yields U+FFFD.
std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        auto c = static_cast<uint8_t>(utf8[i]);
        // A byte that fits no lead pattern, such as a stray 0x80, keeps this value and is consumed
        // alone.
        uint32_t cp = 0xFFFD;
        size_t extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        }
        ++i;
        bool ok = cp != 0xFFFD || extra == 0;
        for (size_t k = 0; k < extra; ++k, ++i) {
            // The offending byte is not consumed, so decoding resumes with it: E2 41 gives U+FFFD
            // and then "A".
            if (i >= utf8.size() || (static_cast<uint8_t>(utf8[i]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[i]) & 0x3F);
        }
        if (!ok || cp > 0x10FFFF)
            cp = 0xFFFD;
        // Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, which splits
        // into D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // A high surrogate counts only with a low one right after it; D83D DE00 joins to 0x1F600
        // and the extra increment skips the second half. A lone half becomes U+FFFD.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {
// Characters of Windows-1252 at 0x80..0x9F; 0 where the code page leaves a hole.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

// Bytes outside 0x80..0x9F equal their Unicode values. A hole keeps its number too, so 0x81
// becomes U+0081.
std::u16string fromCp1252(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto b = static_cast<uint8_t>(ch);
        if (b >= 0x80 && b < 0xA0)
            out.push_back(kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : char16_t(b));
        else
            out.push_back(b);
    }
    return out;
}

// Characters without a byte in the code page become "?", and a surrogate pair gives two of them.
// The zero entries of the table cannot match, since character 0 is handled by the first branch.
std::string toCp1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] == c)
                mapped = static_cast<char>(0x80 + i);
        out.push_back(mapped);
    }
    return out;
}

// The temporary UTF-16 string lives until the delegated constructor has copied it.
Bstr::Bstr(std::string_view utf8) : Bstr(std::u16string_view(toUtf16(utf8))) {}
Bstr::Bstr(std::u16string_view text)
    : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
// Copying by byte length preserves odd lengths and embedded zeros; null stays null.
Bstr::Bstr(const Bstr& other)
    : text_(other.text_ ? SysAllocStringByteLen(reinterpret_cast<const char*>(other.text_),
                                                SysStringByteLen(other.text_))
                        : nullptr) {}

} // namespace zarn::com
