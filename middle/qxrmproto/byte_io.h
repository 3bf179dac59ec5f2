#pragma once
// Explicit byte writers and readers for the resource-manager messages: integers inside a
// payload are little-endian, the frame length in front of it is big-endian.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace zarn::qxrm {

class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

    void u8(uint8_t v) { out_.push_back(v); }
    void u16le(uint16_t v) { little(v, 2); }
    void u32le(uint32_t v) { little(v, 4); }
    void i16le(int16_t v) { u16le(static_cast<uint16_t>(v)); }
    void i32le(int32_t v) { u32le(static_cast<uint32_t>(v)); }
    void i64le(int64_t v) { little(static_cast<uint64_t>(v), 8); }
    void u32be(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out_.push_back(static_cast<uint8_t>(v >> shift));
    }
    void bytes(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    // A fixed-width text field: the text cut to `width` - 1 bytes, zero-filled to `width`.
    void text(std::string_view s, size_t width) {
        const size_t n = s.size() < width ? s.size() : width - 1;
        out_.insert(out_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        out_.insert(out_.end(), width - n, 0);
    }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }

private:
    void little(uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t>& out_;
};

// Reads at fixed offsets; the caller checks the length first.
inline uint16_t readU16le(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t readU32le(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline int16_t readI16le(std::span<const uint8_t> b, size_t at) {
    return static_cast<int16_t>(readU16le(b, at));
}
inline int32_t readI32le(std::span<const uint8_t> b, size_t at) {
    return static_cast<int32_t>(readU32le(b, at));
}
inline int64_t readI64le(std::span<const uint8_t> b, size_t at) {
    return static_cast<int64_t>(static_cast<uint64_t>(readU32le(b, at)) |
                                (static_cast<uint64_t>(readU32le(b, at + 4)) << 32));
}
inline uint32_t readU32be(std::span<const uint8_t> b, size_t at) {
    return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
           (static_cast<uint32_t>(b[at + 2]) << 8) | static_cast<uint32_t>(b[at + 3]);
}
// A fixed-width text field up to its first zero (or its whole width).
inline std::string_view readText(std::span<const uint8_t> b, size_t at, size_t width) {
    const auto* p = reinterpret_cast<const char*>(b.data() + at);
    const void* zero = std::memchr(p, 0, width);
    const size_t n =
        zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - p) : width;
    return {p, n};
}

// One list of a message's fields, in wire order, serves both directions: a function template
// takes the fields to `FieldWriter`, which appends each one, or to `FieldReader`, which takes
// each one from the next bytes of a payload whose length the caller checked.
class FieldWriter {
public:
    explicit FieldWriter(std::vector<uint8_t>& out) : w_(out) {}

    void u8(uint8_t v) { w_.u8(v); }
    void i16(int16_t v) { w_.i16le(v); }
    void u32(uint32_t v) { w_.u32le(v); }
    void i64(int64_t v) { w_.i64le(v); }
    template <typename Byte, size_t N>
    requires(sizeof(Byte) == 1) void raw(const Byte (&a)[N]) {
        w_.bytes({reinterpret_cast<const uint8_t*>(a), N});
    }

private:
    ByteWriter w_;
};

class FieldReader {
public:
    FieldReader(std::span<const uint8_t> b, size_t at) : b_(b), at_(at) {}

    void u8(uint8_t& v) { v = b_[at_++]; }
    void i16(int16_t& v) { v = readI16le(b_, next(2)); }
    void u32(uint32_t& v) { v = readU32le(b_, next(4)); }
    void i64(int64_t& v) { v = readI64le(b_, next(8)); }
    template <typename Byte, size_t N>
    requires(sizeof(Byte) == 1) void raw(Byte (&a)[N]) { std::memcpy(a, b_.data() + next(N), N); }

private:
    size_t next(size_t width) {
        const size_t at = at_;
        at_ += width;
        return at;
    }
    std::span<const uint8_t> b_;
    size_t at_;
};

} // namespace zarn::qxrm
