/*
 * Edits text in place inside a buffer owned by the caller. While capacity_ is nonzero, size_ stays
 * at or below capacity_ - 1 and data_[size_] is the terminator; the strstr and strncmp calls rely
 * on that, so each edit must restore it. replaceAll and removePrefix are built from find, erase
 * and insert.
 */
#include "middle/dbgutil/fixed_text.h"

#include <cstdio>

namespace __dbg_util {

void FixedText::truncate(size_t n) {
    if (n < size_)
        size_ = n;
    if (capacity_ > 0)
        data_[size_] = '\0';
}

void FixedText::append(const char* text, size_t n) {
    const size_t room = capacity() - size_;
    if (n > room)
        n = room;
    std::memcpy(data_ + size_, text, n);
    size_ += n;
    if (capacity_ > 0)
        data_[size_] = '\0';
}

void FixedText::appendf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vappendf(format, args);
    va_end(args);
}

void FixedText::vappendf(const char* format, va_list args) {
    if (capacity_ == 0)
        return;
    const size_t room = capacity_ - size_;
    // vsnprintf returns the length the full text would have had. With room 10 and a result of 25,
    // it stored 9 characters and a terminator, so size_ grows by room - 1 = 9.
    const int written = std::vsnprintf(data_ + size_, room, format, args);
    if (written < 0) {
        data_[size_] = '\0';
        return;
    }
    size_ += static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room - 1;
}

size_t FixedText::find(const char* needle, size_t from) const {
    if (from > size_)
        return npos;
    const char* hit = std::strstr(data_ + from, needle);
    return hit == nullptr ? npos : static_cast<size_t>(hit - data_);
}

size_t FixedText::findAny(const char* chars, size_t from) const {
    for (size_t i = from; i < size_; ++i) {
        if (std::strchr(chars, data_[i]) != nullptr)
            return i;
    }
    return npos;
}

void FixedText::erase(size_t pos, size_t n) {
    if (pos >= size_)
        return;
    if (n > size_ - pos)
        n = size_ - pos;
    // The extra byte carries the terminator along with the tail.
    std::memmove(data_ + pos, data_ + pos + n, size_ - pos - n + 1);
    size_ -= n;
}

void FixedText::insert(size_t pos, const char* text) {
    if (pos > size_)
        pos = size_;
    size_t n = std::strlen(text);
    const size_t room = capacity() - size_;
    // When room is short the inserted text is cut and the tail is kept whole.
    if (n > room)
        n = room;
    std::memmove(data_ + pos + n, data_ + pos, size_ - pos + 1);
    std::memcpy(data_ + pos, text, n);
    size_ += n;
}

void FixedText::replaceAll(const char* from, const char* to) {
    const size_t fromLength = std::strlen(from);
    const size_t toLength = std::strlen(to);
    if (fromLength == 0)
        return;
    size_t pos = find(from);
    while (pos != npos) {
        erase(pos, fromLength);
        insert(pos, to);
        // Resuming behind the replacement lets the loop end even when `to` contains `from`.
        pos = find(from, pos + toLength);
    }
}

bool FixedText::removePrefix(const char* prefix) {
    if (!startsWith(prefix))
        return false;
    erase(0, std::strlen(prefix));
    return true;
}

// For "a<b<c>>" with `open` at 1, depth reaches 2 and returns to 0 at index 6.
size_t matchingAngle(const FixedText& text, size_t open) {
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '<')
            ++depth;
        else if (text[i] == '>' && --depth == 0)
            return i;
    }
    return FixedText::npos;
}

} // namespace __dbg_util
