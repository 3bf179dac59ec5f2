/*
 * Buffers a file descriptor in one block that serves either reading or writing, as the mode chosen
 * at opening decides. The inline calls in the header handle what fits the buffer, and the slow
 * paths here refill or flush it. In reading, begin_ moves towards end_; in writing only end_
 * grows, until flush empties the buffer. System errors end in fail, which throws with the file's
 * name. A writer should call close, since the destructor swallows its errors.
 */
#include "util/fileconvert/data_file.h"

#include "util/fileconvert/file_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::fileconvert {

namespace {

constexpr size_t kBufferSize = 256 << 10;

// Translates the path layer's errors to errno values, so that both ways of opening get their text
// from systemErrorText. Anything not listed becomes a general I/O error.
int errnoOf(zarn::paths::Error error) {
    using zarn::paths::Error;
    switch (error) {
    case Error::FileNotFound:
    case Error::PathNotFound:
    case Error::BadNetName:
        return ENOENT;
    case Error::AccessDenied:
        return EACCES;
    case Error::FileExists:
    case Error::AlreadyExists:
        return EEXIST;
    default:
        return EIO;
    }
}

} // namespace

std::string FileException::message() const {
    return fileName + " could not be opened:  " + systemText + "\n";
}

std::string systemErrorText(int err) {
    char buffer[256];
    // This is the GNU strerror_r, which returns the text and may leave `buffer` unused, so the
    // returned pointer must be taken and not the buffer.
    const char* text = strerror_r(err, buffer, sizeof buffer);
    return text;
}

DataFile::DataFile(const std::string& name, Mode mode, bool exactName) : name_(name), mode_(mode) {
    using zarn::paths::Disposition;
    if (exactName && mode == Mode::Write) {
        fd_ = zarn::paths::UniqueFd(
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd_.valid())
            fail(errno);
    } else {
        auto error = zarn::paths::openFile(
            name, mode == Mode::Read ? Disposition::OpenExisting : Disposition::CreateAlways,
            mode == Mode::Write, fd_);
        if (error != zarn::paths::Error::Success)
            fail(errnoOf(error));
    }
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0)
        fail(errno);
    // The system lets a folder be opened for reading and fails only at the first read, so it is
    // refused here.
    if (S_ISDIR(info.st_mode))
        fail(EISDIR);
    buffer_.reset(new char[kBufferSize]);
    capacity_ = kBufferSize;
}

DataFile::~DataFile() {
    // After close the descriptor is no longer valid, so nothing is written twice. An exception
    // must not leave a destructor, hence the empty catch.
    if (mode_ == Mode::Write && fd_.valid() && end_ > 0) {
        try {
            flush();
        } catch (const FileException&) {
        }
    }
}

void DataFile::fail(int err) const {
    throw FileException{name_, systemErrorText(err)};
}

uint64_t DataFile::length() const {
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0)
        fail(errno);
    // Buffered bytes are not in st_size yet. The sum is the length as long as writing goes on at
    // the end of the file.
    return uint64_t(info.st_size) + (mode_ == Mode::Write ? end_ : 0);
}

// Overwrites the buffer, so it may be called only when all of it has been read. False means the
// end of the file and leaves the buffer empty.
bool DataFile::fill() {
    begin_ = 0;
    end_ = 0;
    for (;;) {
        ssize_t got = ::read(fd_.get(), buffer_.get(), capacity_);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(errno);
        end_ = size_t(got);
        return got > 0;
    }
}

// Joins the pieces of a line that spans several buffers. `any` tells an empty line from the end of
// the file: "\n" gives one empty line and then false. A last line without a line end is still
// returned.
bool DataFile::readLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (begin_ == end_ && !fill())
            break;
        any = true;
        const char* start = buffer_.get() + begin_;
        const void* found = std::memchr(start, '\n', end_ - begin_);
        if (found) {
            size_t n = size_t(static_cast<const char*>(found) - start);
            line.append(start, n);
            begin_ += n + 1;
            // Tested on the joined line, not on the buffer, because CR may have been the last byte
            // of the previous buffer.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        line.append(start, end_ - begin_);
        begin_ = end_;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

size_t DataFile::readSlow(void* out, size_t size) {
    auto* dest = static_cast<char*>(out);
    size_t done = 0;
    while (done < size) {
        if (begin_ == end_) {
            // With an empty buffer, a request at least as large as the buffer is read straight
            // into the caller's memory, which saves a copy.
            if (size - done >= capacity_) {
                ssize_t got = ::read(fd_.get(), dest + done, size - done);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    fail(errno);
                if (got == 0)
                    break;
                done += size_t(got);
                continue;
            }
            if (!fill())
                break;
        }
        size_t n = std::min(size - done, end_ - begin_);
        std::memcpy(dest + done, buffer_.get() + begin_, n);
        begin_ += n;
        done += n;
    }
    return done;
}

void DataFile::seek(uint64_t offset) {
    // The buffered bytes belong at the old position and must be written before the descriptor
    // moves.
    if (mode_ == Mode::Write)
        flush();
    begin_ = end_ = 0;
    if (lseek(fd_.get(), off_t(offset), SEEK_SET) < 0)
        fail(errno);
}

void DataFile::flush() {
    size_t done = 0;
    while (done < end_) {
        // write may take only part of the bytes, so it is repeated from where it stopped.
        ssize_t put = ::write(fd_.get(), buffer_.get() + done, end_ - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            // Emptied before the throw, so that the destructor doesn't try to write the same bytes
            // again.
            end_ = 0;
            fail(errno);
        }
        done += size_t(put);
    }
    end_ = 0;
}

void DataFile::writeSlow(std::string_view bytes) {
    while (!bytes.empty()) {
        if (end_ == capacity_)
            flush();
        size_t n = std::min(bytes.size(), capacity_ - end_);
        std::memcpy(buffer_.get() + end_, bytes.data(), n);
        end_ += n;
        bytes.remove_prefix(n);
    }
}

void DataFile::writeLine(std::string_view text) {
    write(text);
    write("\r\n");
}

void DataFile::close() {
    if (!fd_.valid())
        return;
    if (mode_ == Mode::Write)
        flush();
    // Released first, so a close that fails is not repeated by the UniqueFd. Its error counts only
    // in writing, where it can mean lost data.
    int fd = fd_.release();
    if (::close(fd) != 0 && mode_ == Mode::Write)
        fail(errno);
}

} // namespace zarn::fileconvert
