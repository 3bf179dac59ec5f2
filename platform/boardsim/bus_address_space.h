#pragma once
// The simulated bus's memory address space below 4 GB, shared by every board of the
// process: each BAR gets a range aligned to its size, returned when its board goes.

#include <cstdint>
#include <optional>
#include <vector>

namespace zarn::boardsim {

inline constexpr uint64_t kBusMemoryStart = 0xC0000000;
inline constexpr uint64_t kBusMemoryEnd = 0xFEC00000;

// A size-aligned range of `size` bytes (a power of two), or none when the space is full.
std::optional<uint64_t> allocateBusRange(uint64_t size);
void releaseBusRange(uint64_t start);

// The ranges of one board's BARs, returned when the owner goes.
class BusRanges {
public:
    BusRanges() = default;
    BusRanges(BusRanges&& other) noexcept : starts_(std::move(other.starts_)) {
        other.starts_.clear();
    }
    BusRanges& operator=(BusRanges&&) = delete;
    ~BusRanges() {
        for (uint64_t start : starts_)
            releaseBusRange(start);
    }
    // Takes one more range; false when the space is full.
    bool add(uint64_t size) {
        auto start = allocateBusRange(size);
        if (!start)
            return false;
        starts_.push_back(*start);
        return true;
    }
    const std::vector<uint64_t>& starts() const { return starts_; }

private:
    std::vector<uint64_t> starts_;
};

} // namespace zarn::boardsim
