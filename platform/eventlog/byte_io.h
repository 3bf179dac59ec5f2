/*
 * ByteWriter appends integers, low byte first, and raw bytes to a buffer it owns; ByteReader takes
 * the same layouts back from a span. Raw data carries no length, so the reader's caller must know
 * how many bytes to ask for. A failed read is sticky: later reads return zero or empty values, so
 * a sequence can be read through and ok() checked once at the end.
 */
#pragma once
// Little-endian writers and readers for the event log's files, and the CRC that guards them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::evlog::detail {

uint32_t crc32(std::span<const uint8_t> bytes);

class ByteWriter {
public:
    void u16(uint16_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<uint8_t>(v >> shift));
    }
    void raw(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
    void raw(std::span<const uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    // Overwrites bytes that are already there and does not grow the buffer: offset + 4 must not
    // exceed size().
    void patchU32(size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Reads from a span; every read past the end fails the reader instead of reading on.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
    uint16_t u16() {
        if (!take(2))
            return 0;
        // take has already moved pos_ past the bytes, so they are addressed backwards from it; 34
        // 12 reads as 0x1234.
        return static_cast<uint16_t>(bytes_[pos_ - 2] | (bytes_[pos_ - 1] << 8));
    }
    uint32_t u32() {
        if (!take(4))
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(bytes_[pos_ - 4 + static_cast<size_t>(i)]) << (8 * i);
        return v;
    }
    std::string text(size_t n) {
        if (!take(n))
            return {};
        return std::string(reinterpret_cast<const char*>(bytes_.data() + pos_ - n), n);
    }
    std::vector<uint8_t> data(size_t n) {
        if (!take(n))
            return {};
        return std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ - n),
                                    bytes_.begin() + static_cast<std::ptrdiff_t>(pos_));
    }

private:
    bool take(size_t n) {
        // Comparing with the bytes left avoids pos_ + n, which could wrap for a huge length read
        // from a file.
        if (!ok_ || n > bytes_.size() - pos_) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    // Not owned: the underlying bytes must outlive the reader.
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace zarn::evlog::detail
