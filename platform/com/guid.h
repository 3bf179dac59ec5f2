#pragma once
// Class and interface identities, with a compile-time reader of the registry form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional) so identities are written as
// they appear in the registry.

#include "platform/com/com_types.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool operator<(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof a) < 0;
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return a == b;
}

inline constexpr GUID GUID_NULL{};
inline constexpr CLSID CLSID_NULL{};

namespace zarn::com {

namespace detail {
constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
constexpr bool parseHex(std::string_view text, size_t pos, size_t digits, uint64_t& out) {
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        int d = hexDigit(text[pos + i]);
        if (d < 0)
            return false;
        out = out * 16 + static_cast<uint64_t>(d);
    }
    return true;
}
} // namespace detail

// Reads the registry form; nullopt for anything else.
constexpr std::optional<GUID> parseGuid(std::string_view text) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}')
            return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-')
        return std::nullopt;
    GUID g{};
    uint64_t v = 0;
    if (!detail::parseHex(text, 0, 8, v))
        return std::nullopt;
    g.Data1 = static_cast<uint32_t>(v);
    if (!detail::parseHex(text, 9, 4, v))
        return std::nullopt;
    g.Data2 = static_cast<uint16_t>(v);
    if (!detail::parseHex(text, 14, 4, v))
        return std::nullopt;
    g.Data3 = static_cast<uint16_t>(v);
    constexpr size_t bytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!detail::parseHex(text, bytePos[i], 2, v))
            return std::nullopt;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    return g;
}

// A GUID from a literal known when compiling; a malformed literal does not compile.
consteval GUID guid(std::string_view text) {
    auto g = parseGuid(text);
    if (!g)
        throw "malformed GUID literal";
    return *g;
}

// "{1E523EA3-5712-11D2-9578-966404F3F75A}": upper-case hex in braces.
std::string guidToString(const GUID& g);

} // namespace zarn::com

// The interface id of an interface type: interfaces declare it with ZARN_INTERFACE.
template <typename I> struct ZarnInterfaceTraits;
template <typename I> constexpr const IID& zarn_iid_of() {
    return ZarnInterfaceTraits<I>::iid;
}
#define __uuidof(I) zarn_iid_of<I>()

// Declares interface `I` with id `text`, derived from `BaseI` for the query of an object that
// implements it, and the constant IID_I.
#define ZARN_INTERFACE(I, BaseI, text)                                                             \
    struct I;                                                                                      \
    inline constexpr IID IID_##I = zarn::com::guid(text);                                          \
    template <> struct ZarnInterfaceTraits<I> {                                                    \
        static constexpr const IID& iid = IID_##I;                                                 \
        using Base = BaseI;                                                                        \
    };
