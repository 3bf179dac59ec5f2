#pragma once
// A data allocation of committed read-write pages: page-aligned, zero-filled, and a refused
// size (however large) is an empty buffer, never an abort.

#include <cstddef>
#include <cstdint>

namespace zarn::qxtest {

class PageBuffer {
public:
    PageBuffer() = default;
    explicit PageBuffer(size_t bytes);
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer();

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }
    void reset();

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace zarn::qxtest
