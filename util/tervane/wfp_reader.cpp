/*
 * Reads a fixed-size header and a run of fixed-size entries from a file, turns single entries into
 * text and writes a range of records as a report. ReadWfpFile checks the range against the
 * header's counts before it fills a block, and the entry functions then take indexes counted from
 * the start of that block, not of the file. SaveAsText calls it twice, first for the header alone
 * and then for the entries. Results are 0 or 1, and message texts go to the caller's function.
 */
#include "util/tervane/wfp_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zarn::tervane {
namespace {

// Joins the bytes by value, so it works at any address and on any host byte order: 4C 01 00 00
// gives 332. Each byte is widened first, because a high top byte shifted as an int would reach the
// sign bit.
uint32_t word(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// A text field read up to its first NUL and never beyond its size.
std::string field(const uint8_t* at, size_t size) {
    // memchr gives null when the field is full to its last byte; the whole field is then the text.
    const void* end = std::memchr(at, 0, size);
    return std::string(reinterpret_cast<const char*>(at),
                       end ? static_cast<const uint8_t*>(end) - at : size);
}

// Has to be called right after the call that failed, since other library calls may change errno.
void showLastError(const ShowMessage& show, const char* prefix) {
    show(std::string(prefix) + std::strerror(errno));
}

// Owns the descriptor and closes it on every way out of ReadWfpFile. Copying is ruled out because
// two owners would close the same number twice. The constructor reports nothing, so the user has
// to test fd() for a negative value.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Reads up to `size` bytes; -1 on a failed read, otherwise the number read.
int64_t readFully(int fd, uint8_t* into, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        // A read may deliver less than asked for without being at the end, so the loop goes on
        // behind what has already arrived.
        const ssize_t got = ::read(fd, into + done, size - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Zero means the end of the file. The count is then smaller than asked for, and the caller
        // decides what that means: an error for the header, accepted for entries.
        if (got == 0)
            break;
        done += uint64_t(got);
    }
    return int64_t(done);
}

// The index isn't checked; it has to be below block.size() / kEntrySize.
const uint8_t* entryAt(const EntryBlock& block, uint64_t index) {
    return block.data() + index * kEntrySize;
}

std::string reportLine(const char* format, uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, int(value));
    return text;
}

} // namespace

// The first word serves as the mark of a loaded header, so a file that begins with four zero bytes
// counts as not read.
bool WfpHeader::isRead() const {
    return word(bytes.data()) != 0;
}
uint32_t WfpHeader::records() const {
    return word(bytes.data() + 316);
}
uint32_t WfpHeader::parameters() const {
    return word(bytes.data() + 320);
}
uint32_t WfpHeader::perRecord() const {
    return word(bytes.data() + 324);
}
std::string WfpHeader::bufferName() const {
    return field(bytes.data() + 12, 32);
}

// Returns 0, or 1 after a message. `header` is overwritten before the range is checked, so it
// holds the file's counts even when the range is refused. With a null `entries` only the header is
// read, but the range is still checked.
int ReadWfpFile(const std::string& path, WfpHeader& header, EntryBlock* entries, uint32_t first,
                uint32_t last, const ShowMessage& show) {
    ReadOnlyFile file(path);
    if (file.fd() < 0) {
        showLastError(show, "Failed to create file:");
        return 1;
    }
    if (::lseek(file.fd(), 0, SEEK_SET) < 0) {
        showLastError(show, "Failed to set file pointer:");
        return 1;
    }
    const int64_t got = readFully(file.fd(), header.bytes.data(), kHeaderSize);
    if (got < 0) {
        showLastError(show, "Failed to read from file:");
        return 1;
    }
    if (uint64_t(got) < kHeaderSize) {
        show("Failed to read number of bytes to match the size of WfpHeader");
        return 1;
    }
    // Counts multiply in 64 bits so that a large range never wraps to a short block.
    const uint64_t perRecordEntries = uint64_t(header.perRecord()) * header.parameters();
    // For 4..3 the count is 0 and for 5..3 it wraps, which is defined for unsigned numbers. The
    // next test refuses both through first > last before the count is used.
    const uint64_t count = (uint64_t(last) - first + 1) * perRecordEntries;
    // The size limit applies only when a block is wanted, so the header of a file with very large
    // counts can still be read.
    if (first > last || first < 1 || last > header.records() ||
        (entries != nullptr && count * kEntrySize > kMaxBlockBytes)) {
        show("Incorrect records range !");
        return 1;
    }
    if (entries == nullptr)
        return 0;
    // Refilling the block also clears what an earlier call left in it. A zero entry has type 0 and
    // an empty unit, so it is shown as "Unknown".
    entries->assign(count * kEntrySize, 0);
    // first is at least 1 here, so the subtraction can't wrap. With 3 measurements of 2
    // parameters, first = 2 skips 6 entries.
    const uint64_t skip = uint64_t(first - 1) * perRecordEntries * kEntrySize;
    // Seeking past the end of a file succeeds, and the read then returns nothing. A range lying
    // wholly past the end therefore gives zero entries, not an error.
    if (::lseek(file.fd(), off_t(kHeaderSize + skip), SEEK_SET) < 0) {
        showLastError(show, "Failed to set file pointer:\n");
        return 1;
    }
    // A file that ends inside the range leaves the missing entries zero.
    if (readFully(file.fd(), entries->data(), entries->size()) < 0) {
        showLastError(show, "Failed to read from file:");
        return 1;
    }
    return 0;
}

std::string entryValueText(const EntryBlock& block, uint64_t index) {
    const uint8_t* entry = entryAt(block, index);
    // Types 1, 2 and 8 use only these four bytes; type 4 reads all eight itself.
    const uint32_t low = word(entry + 8);
    // The longest text is the largest double with three decimals: 309 digits, a sign, the point
    // and 3 places, 314 characters in all.
    char text[512];
    switch (int32_t(word(entry))) {
    case 1:
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(low));
        break;
    case 2: {
        float value;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&value, &low, sizeof value);
        std::snprintf(text, sizeof text, "%.3f", double(value));
        break;
    }
    case 4: {
        double value;
        std::memcpy(&value, entry + 8, sizeof value);
        std::snprintf(text, sizeof text, "%.3f", value);
        break;
    }
    case 8:
        // The same bits read differently by type: 0xFFFFFFFF is 4294967295 as type 1 and -1 here.
        std::snprintf(text, sizeof text, "%ld", long(int32_t(low)));
        break;
    default:
        return "Unknown";
    }
    return text;
}

std::string entryName(const EntryBlock& block, uint64_t index) {
    return field(entryAt(block, index) + 16, 32);
}

std::string entryUnit(const EntryBlock& block, uint64_t index) {
    return field(entryAt(block, index) + 48, 8);
}

std::string textPathFor(const std::string& wfpPath) {
    // find gives the first match, so the test below holds only when that match is also the end of
    // the path. Case counts: ".WFP" is not found.
    const size_t at = wfpPath.find(".wfp");
    if (at != std::string::npos && at + 4 == wfpPath.size())
        return wfpPath.substr(0, at) + ".txt";
    return wfpPath + ".txt";
}

int SaveAsText(const std::string& wfpPath, uint32_t first, uint32_t last, const ShowMessage& show) {
    const std::string textPath = textPathFor(wfpPath);
    WfpHeader header;
    // The range 1..1 is only there to get the header, so a file with no records is refused at this
    // point.
    if (ReadWfpFile(wfpPath, header, nullptr, 1, 1, show) != 0)
        return 1;
    // Tested here as well, so that a wrong range gives one message and not a second "Failed !"
    // from the read below.
    if (first > last || first < 1 || last > header.records()) {
        show("Incorrect records range !");
        return 1;
    }
    EntryBlock block;
    if (ReadWfpFile(wfpPath, header, &block, first, last, show) != 0) {
        show("Failed !");
        return 1;
    }
    const uint32_t m = header.perRecord();
    const uint32_t p = header.parameters();
    const std::string rule(77, '=');
    std::string text = rule + "\n\t" + textPath + "\n\tis ASCII representation of data from\n\t" +
                       wfpPath + "\n" + rule + "\n";
    text += "Source: " + header.bufferName() + reportLine("\tRecords: %d", header.records()) +
            reportLine("\tParameters: %d", p) + reportLine("\tMeasurements per record:  %d", m) +
            "\n" + rule + "\n";
    text += "Record#";
    // The headings come from the first p entries of the block, the first measurement of record
    // `first`. Names in later measurements aren't looked at.
    for (uint32_t k = 0; k < p; ++k)
        text += "\t" + entryName(block, k);
    // r has 64 bits so that the loop also ends when last is the largest 32-bit number.
    for (uint64_t r = first; r <= last; ++r) {
        for (uint32_t g = 0; g < m; ++g) {
            text += "\n" + std::to_string(long(r));
            for (uint32_t k = 0; k < p; ++k) {
                // Entries are ordered by record, then measurement, then parameter. With first = 2,
                // m = 3 and p = 2, record 3 with g = 1 and k = 1 gives (1 * 3 + 1) * 2 + 1 = 9.
                const uint64_t index = ((r - first) * m + g) * p + k;
                text += "\t" + entryValueText(block, index) + " " + entryUnit(block, index);
            }
        }
    }
    text += "\n" + rule + "\n";

    // Written in text mode: every line feed ends the line with CR LF.
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    // Opened as binary because the CR is already in the text. A report of the same name is
    // replaced.
    std::FILE* out = std::fopen(textPath.c_str(), "wb");
    if (out == nullptr)
        return 1;
    const bool written = std::fwrite(crlf.data(), 1, crlf.size(), out) == crlf.size();
    // Buffered data may reach the disk only at the close, so its result counts too. fclose stands
    // first in the test so that it also runs after a short write.
    if (std::fclose(out) != 0 || !written)
        return 1;
    show("Saved in " + textPath);
    return 0;
}

} // namespace zarn::tervane
