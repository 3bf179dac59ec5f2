/*
 * Keeps an anonymous private mapping under one owner: moving hands over pointer and length
 * together and leaves the source empty, and release goes through reset.
 */
#include "middle/qxtest/engine/page_buffer.h"

#include <sys/mman.h>
#include <utility>

namespace zarn::qxtest {

PageBuffer::PageBuffer(size_t bytes) {
    if (bytes == 0)
        return;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // MAP_FAILED is not null, so storing it would make the buffer look filled.
    if (p == MAP_FAILED)
        return;
    data_ = static_cast<uint8_t*>(p);
    size_ = bytes;
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    // Without this test a self-move would unmap its own pages.
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

PageBuffer::~PageBuffer() {
    reset();
}

void PageBuffer::reset() {
    if (data_ != nullptr)
        ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace zarn::qxtest
