#pragma once
// The plain storage behind a board's memory BARs: 32-bit words per BAR, kept in pages that
// exist once written, so that large BARs cost only what is used. Not locked itself; the
// board serialises every access.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zarn::boardsim {

class RegisterFile {
public:
    RegisterFile(unsigned bars, uint32_t barSize) : barSize_(barSize), pages_(bars) {
        for (auto& bar : pages_)
            bar.resize(pageCount(barSize));
    }

    unsigned bars() const { return unsigned(pages_.size()); }
    uint32_t barSize() const { return barSize_; }
    // `offset` is the byte offset of a word inside the BAR, a multiple of 4.
    uint32_t read(unsigned bar, uint32_t offset) const {
        const auto& page = pages_[bar][offset / kPageBytes];
        return page ? (*page)[offset % kPageBytes / 4] : 0;
    }
    uint32_t& word(unsigned bar, uint32_t offset) {
        auto& page = pages_[bar][offset / kPageBytes];
        if (!page)
            page = std::make_unique<Page>();
        return (*page)[offset % kPageBytes / 4];
    }
    void clear() {
        for (auto& bar : pages_)
            for (auto& page : bar)
                page.reset();
    }

private:
    static constexpr uint32_t kPageBytes = 4096;
    using Page = std::array<uint32_t, kPageBytes / 4>; // value-initialised: zero
    static size_t pageCount(uint32_t barSize) { return (barSize + kPageBytes - 1) / kPageBytes; }

    uint32_t barSize_;
    std::vector<std::vector<std::unique_ptr<Page>>> pages_;
};

// Merges the bytes of `value` that `byteMask` enables into `target`.
inline void mergeBytes(uint32_t& target, uint32_t value, uint32_t byteMask) {
    target = (target & ~byteMask) | (value & byteMask);
}

} // namespace zarn::boardsim
