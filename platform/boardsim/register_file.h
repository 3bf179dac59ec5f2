#pragma once
// The plain storage behind a board's memory BARs: one array of 32-bit words per BAR.
// Not locked itself; the board serialises every access.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zarn::boardsim {

class RegisterFile {
public:
    RegisterFile(unsigned bars, uint32_t barSize)
        : barSize_(barSize), words_(bars, std::vector<uint32_t>(barSize / 4, 0)) {}

    unsigned bars() const { return unsigned(words_.size()); }
    uint32_t barSize() const { return barSize_; }
    // `offset` is a byte offset of a word inside the BAR, a multiple of 4.
    uint32_t& word(unsigned bar, uint32_t offset) { return words_[bar][offset / 4]; }
    uint32_t word(unsigned bar, uint32_t offset) const { return words_[bar][offset / 4]; }
    void clear() {
        for (auto& bar : words_)
            std::fill(bar.begin(), bar.end(), 0);
    }

private:
    uint32_t barSize_;
    std::vector<std::vector<uint32_t>> words_;
};

// Merges the bytes of `value` that `byteMask` enables into `target`.
inline void mergeBytes(uint32_t& target, uint32_t value, uint32_t byteMask) {
    target = (target & ~byteMask) | (value & byteMask);
}

} // namespace zarn::boardsim
