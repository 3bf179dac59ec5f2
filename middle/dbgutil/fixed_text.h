#pragma once
// A bounded text in caller-provided storage. Every operation cuts instead of overflowing and
// none allocates, so the report can compose lines after the other threads are stopped.

#include <cstdarg>
#include <cstddef>
#include <cstring>

#pragma GCC visibility push(hidden)
namespace __dbg_util {

class FixedText {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    FixedText(char* storage, size_t capacity) : data_(storage), capacity_(capacity) {
        if (capacity_ > 0)
            data_[0] = '\0';
    }

    const char* c_str() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](size_t i) const { return i < size_ ? data_[i] : '\0'; }
    size_t capacity() const { return capacity_ > 0 ? capacity_ - 1 : 0; }

    void clear() { truncate(0); }
    void truncate(size_t n);
    void assign(const char* text) {
        clear();
        append(text);
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    void append(const char* text, size_t n);
    void append(char c) { append(&c, 1); }
    void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vappendf(const char* format, va_list args);

    size_t find(const char* needle, size_t from = 0) const;
    // First position at or after `from` holding one of `chars`.
    size_t findAny(const char* chars, size_t from = 0) const;
    bool startsWith(const char* prefix) const {
        return std::strncmp(data_, prefix, std::strlen(prefix)) == 0;
    }
    bool contains(const char* needle) const { return find(needle) != npos; }

    void erase(size_t pos, size_t n);
    void insert(size_t pos, const char* text);
    // Replaces every occurrence; the replacement text is not searched again.
    void replaceAll(const char* from, const char* to);
    // Removes a leading `prefix`; true when it was there.
    bool removePrefix(const char* prefix);

private:
    char* data_;
    size_t capacity_;
    size_t size_ = 0;
};

// A FixedText with its own storage.
template <size_t N> class FixedTextBuffer : public FixedText {
public:
    FixedTextBuffer() : FixedText(storage_, N) {}
    FixedTextBuffer(const FixedTextBuffer&) = delete;
    FixedTextBuffer& operator=(const FixedTextBuffer&) = delete;

private:
    char storage_[N];
};

// Position of the ">" that closes the "<" at `open`, nesting counted; npos when unbalanced.
size_t matchingAngle(const FixedText& text, size_t open);

} // namespace __dbg_util
#pragma GCC visibility pop
