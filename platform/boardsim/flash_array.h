#pragma once
// The cells of a flash chip: erased cells read 0xFF, programming only clears bits. Kept in
// pages that exist once programmed, so that a large chip costs only what is written.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zarn::boardsim {

class FlashArray {
public:
    explicit FlashArray(uint64_t bytes) : bytes_(bytes) {}

    uint64_t size() const { return bytes_; }
    uint8_t read(uint64_t at) const {
        const auto it = pages_.find(at / kPageBytes);
        return it == pages_.end() ? 0xFF : (*it->second)[at % kPageBytes];
    }
    // Clears the bits that are clear in `value`; answers whether the cell now holds `value`.
    bool program(uint64_t at, uint8_t value) {
        auto& page = pages_[at / kPageBytes];
        if (!page) {
            page = std::make_unique<Page>();
            page->fill(0xFF);
        }
        uint8_t& cell = (*page)[at % kPageBytes];
        cell &= value;
        return cell == value;
    }
    // Sets every bit of [first, first + bytes).
    void erase(uint64_t first, uint64_t bytes) {
        for (uint64_t at = first; at < first + bytes;) {
            const uint64_t page = at / kPageBytes;
            const uint64_t pageEnd = (page + 1) * kPageBytes;
            const uint64_t end = pageEnd < first + bytes ? pageEnd : first + bytes;
            if (at == page * kPageBytes && end == pageEnd) {
                pages_.erase(page);
            } else if (auto it = pages_.find(page); it != pages_.end()) {
                for (uint64_t i = at; i < end; ++i)
                    (*it->second)[i % kPageBytes] = 0xFF;
            }
            at = end;
        }
    }
    // The bytes of [at, at + bytes), or nothing when the range leaves the chip.
    std::vector<uint8_t> contents(uint64_t at, uint64_t bytes) const {
        if (at > bytes_ || bytes > bytes_ - at)
            return {};
        std::vector<uint8_t> out(bytes);
        for (uint64_t i = 0; i < bytes; ++i)
            out[i] = read(at + i);
        return out;
    }

private:
    static constexpr uint64_t kPageBytes = 4096;
    using Page = std::array<uint8_t, kPageBytes>;
    uint64_t bytes_;
    std::unordered_map<uint64_t, std::unique_ptr<Page>> pages_;
};

} // namespace zarn::boardsim
