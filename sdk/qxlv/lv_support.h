#pragma once
// What every export of the library shares: the conversions of the environment's doubles,
// the checks of the caller's pointers and the table of locked systems.

#include "middle/qxdrv/qxdrv.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qxlv {

inline constexpr int32_t kOk = 1;
inline constexpr int32_t kNotInTable = -6;
inline constexpr int32_t kNotWritable = -26;
inline constexpr int32_t kNullOutput = -27;
inline constexpr int32_t kNotApplicable = -45;
inline constexpr int32_t kBadRawBuffer = -48;
inline constexpr int32_t kBoardOutOfRange = -68;

// Truncation toward zero; NaN gives 0, values beyond the range saturate.
int64_t toInt64(double value);

// a x b x ... for byte counts, saturating at INT64_MAX; negative factors count as 0.
int64_t bytesFor(std::initializer_list<int64_t> factors);

// An output the export writes: `bytes` at `address`.
struct Output {
    const void* address;
    size_t bytes;
};
template <typename T> Output out(T* p, size_t count = 1) {
    return {p, sizeof(T) * count};
}

// kOk when every output can be written; else -27 for the first null one, or -26.
int32_t checkOutputs(std::initializer_list<Output> outputs);
// The same for outputs that may be null.
int32_t checkOptionalOutputs(std::initializer_list<Output> outputs);
// An input of `bytes` that must be readable: kOk, -27 null, -26 unreadable.
int32_t checkInput(const void* address, size_t bytes);

// A caller's NUL-terminated text, read without reading past it or past `maxChars`
// characters; nullopt when it cannot be read or has no terminator within maxChars + 1 bytes.
std::optional<std::string> readText(const char* text, size_t maxChars);
// A caller's text cut to `maxChars` characters; empty for null or unreadable text.
std::string readTextCut(const char* text, size_t maxChars);

// Copies text into a capacity of `capacity` bytes, cut and always terminated.
void writeText(char* destination, size_t capacity, std::string_view text);

// The systems locked through the library, with the information taken when they were locked.
// The environment calls from several threads: every access is under the table's mutex.
class SystemTable {
public:
    static SystemTable& instance();

    // An existing entry for the handle stays unchanged.
    void insert(uint32_t handle, const QXSYSTEMINFO& info);
    void erase(uint32_t handle);
    std::optional<QXSYSTEMINFO> find(uint32_t handle) const;
    // Empties the table and answers the handles it held, in order.
    std::vector<uint32_t> takeAll();

private:
    mutable std::mutex mutex_;
    std::map<uint32_t, QXSYSTEMINFO> systems_;
};

} // namespace qxlv
