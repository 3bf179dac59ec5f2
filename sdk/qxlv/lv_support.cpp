/*
 * Guards the border between the exports and their caller: numbers are saturated, pointers are
 * probed before use, and texts are copied within fixed limits. Both text readers share one scan
 * and differ only in how they treat a missing terminator. The system table is a single
 * process-wide object whose methods each take its mutex and hand out copies, so no reference to an
 * entry outlives the lock.
 */
#include "sdk/qxlv/lv_support.h"

#include "platform/system/memory_probe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace qxlv {

int64_t toInt64(double value) {
    // The special cases must come before the final cast, since converting NaN or an out-of-range
    // double to an integer is undefined.
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; everything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (value <= -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

int64_t bytesFor(std::initializer_list<int64_t> factors) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t product = 1;
    for (int64_t f : factors) {
        if (f <= 0)
            return 0;
        // Dividing first detects the overflow without causing it. Factors 4, 1000 and 2 give 8000.
        if (product > kMax / f)
            return kMax;
        product *= f;
    }
    return product;
}

int32_t checkOutputs(std::initializer_list<Output> outputs) {
    // Nulls are sought in a pass of their own, so a null anywhere wins over an unwritable output
    // earlier in the list.
    for (const Output& o : outputs)
        if (o.address == nullptr)
            return kNullOutput;
    for (const Output& o : outputs)
        if (!zarn::sys::isWritable(const_cast<void*>(o.address), o.bytes))
            return kNotWritable;
    return kOk;
}

int32_t checkOptionalOutputs(std::initializer_list<Output> outputs) {
    for (const Output& o : outputs)
        if (o.address != nullptr && !zarn::sys::isWritable(const_cast<void*>(o.address), o.bytes))
            return kNotWritable;
    return kOk;
}

int32_t checkInput(const void* address, size_t bytes) {
    if (address == nullptr)
        return kNullOutput;
    return zarn::sys::isReadable(address, bytes) ? kOk : kNotWritable;
}

namespace {

// Reads at most `limit` bytes of a text, page by page, stopping at its terminator. Answers
// the characters read and whether the terminator was found.
std::pair<std::string, bool> scanText(const char* text, size_t limit) {
    std::string read;
    if (text == nullptr)
        return {read, false};
    static const uintptr_t pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (size_t i = 0; i < limit; ++i) {
        const auto at = reinterpret_cast<uintptr_t>(text + i);
        // Readability changes only at page borders, so one probe per page is enough. With
        // 4096-byte pages, a text starting 6 bytes before a border is probed at characters 0 and
        // 6.
        if ((i == 0 || at % pageSize == 0) && !zarn::sys::isReadable(text + i, 1))
            return {read, false};
        if (text[i] == '\0')
            return {read, true};
        read.push_back(text[i]);
    }
    return {read, false};
}

} // namespace

std::optional<std::string> readText(const char* text, size_t maxChars) {
    // The extra byte is for the terminator: with a limit of 3, "abc" is accepted and "abcd" is
    // refused.
    auto [read, terminated] = scanText(text, maxChars + 1);
    if (!terminated)
        return std::nullopt;
    return read;
}

std::string readTextCut(const char* text, size_t maxChars) {
    return scanText(text, maxChars).first;
}

void writeText(char* destination, size_t capacity, std::string_view text) {
    if (destination == nullptr || capacity == 0)
        return;
    // One byte is kept for the terminator: "abcdef" into 4 bytes becomes "abc".
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

SystemTable& SystemTable::instance() {
    static SystemTable table;
    return table;
}

void SystemTable::insert(uint32_t handle, const QXSYSTEMINFO& info) {
    std::lock_guard guard(mutex_);
    systems_.emplace(handle, info);
}

void SystemTable::erase(uint32_t handle) {
    std::lock_guard guard(mutex_);
    systems_.erase(handle);
}

std::optional<QXSYSTEMINFO> SystemTable::find(uint32_t handle) const {
    std::lock_guard guard(mutex_);
    const auto found = systems_.find(handle);
    if (found == systems_.end())
        return std::nullopt;
    return found->second;
}

std::vector<uint32_t> SystemTable::takeAll() {
    // Copying and clearing under one lock ensures that an entry inserted by another thread is
    // either returned or kept, never lost.
    std::lock_guard guard(mutex_);
    std::vector<uint32_t> handles;
    for (const auto& entry : systems_)
        handles.push_back(entry.first);
    systems_.clear();
    return handles;
}

} // namespace qxlv
