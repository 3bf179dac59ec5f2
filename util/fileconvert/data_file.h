#pragma once
// A buffered file on a descriptor, opened by a path in either form (names resolve ignoring
// case where the exact one is missing). Text is written with CR LF line ends and read with
// CR LF or LF; binary access reads and writes bytes as they are. Failures throw
// FileException with the file's name.

#include "platform/paths/paths.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace zarn::fileconvert {

class DataFile {
public:
    enum class Mode { Read, Write };
    // Opens for reading an existing file (a folder is refused), or creates or truncates one
    // for writing. `exactName` takes a name to write as it is spelled (a name the program
    // made itself in a folder it made), without looking for it in another case.
    DataFile(const std::string& name, Mode mode, bool exactName = false);
    ~DataFile(); // writes what is buffered; errors are lost there, call close() to see them
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    const std::string& name() const { return name_; }
    uint64_t length() const;

    // The next line without its line end; false at the end of the file.
    bool readLine(std::string& line);
    // The same, as a view valid until the next read: in place when the buffer holds the
    // whole line, else in `spill`.
    bool readLineView(std::string_view& line, std::string& spill) {
        if (mode_ == Mode::Read && begin_ < end_) {
            const char* start = buffer_.get() + begin_;
            if (const void* found = std::memchr(start, '\n', end_ - begin_)) {
                size_t n = size_t(static_cast<const char*>(found) - start);
                begin_ += n + 1;
                if (n > 0 && start[n - 1] == '\r')
                    --n;
                line = std::string_view(start, n);
                return true;
            }
        }
        if (!readLine(spill))
            return false;
        line = spill;
        return true;
    }
    // Up to `size` bytes; the count read (less only at the end of the file).
    size_t read(void* out, size_t size) {
        if (end_ - begin_ >= size && mode_ == Mode::Read) {
            std::memcpy(out, buffer_.get() + begin_, size);
            begin_ += size;
            return size;
        }
        return readSlow(out, size);
    }
    // Moves to a byte offset (reading or writing).
    void seek(uint64_t offset);

    void write(std::string_view bytes) {
        if (capacity_ - end_ >= bytes.size()) {
            std::memcpy(buffer_.get() + end_, bytes.data(), bytes.size());
            end_ += bytes.size();
            return;
        }
        writeSlow(bytes);
    }
    // Room for up to `size` bytes (at most the buffer's size) to be written in place, then
    // `commit` of the bytes put there.
    char* reserve(size_t size) {
        if (capacity_ - end_ < size)
            flush();
        return buffer_.get() + end_;
    }
    void commit(size_t size) { end_ += size; }
    // The next `size` bytes read in place, or null when fewer are buffered (read() then).
    const char* peek(size_t size) {
        if (end_ - begin_ < size || mode_ != Mode::Read)
            return nullptr;
        const char* at = buffer_.get() + begin_;
        begin_ += size;
        return at;
    }
    // A text line: the text and CR LF.
    void writeLine(std::string_view text);
    void close();

private:
    size_t readSlow(void* out, size_t size);
    void writeSlow(std::string_view bytes);
    bool fill();
    void flush();
    [[noreturn]] void fail(int err) const;

    std::string name_;
    Mode mode_;
    zarn::paths::UniqueFd fd_;
    std::unique_ptr<char[]> buffer_; // not zero-filled: only what was read or put is used
    size_t capacity_ = 0;
    size_t begin_ = 0; // reading: the unread bytes are [begin_, end_)
    size_t end_ = 0;   // writing: the buffered bytes are [0, end_)
};

} // namespace zarn::fileconvert
