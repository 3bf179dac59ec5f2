/*
 * Rewrites a SIG file so that its records lie in time order behind an updated header.
 * NormaliserMain parses the options, reads and upgrades the header and checks the memory size;
 * ConvertMultiRecordFile then prepares the output and picks one of two copy loops, depending on
 * whether a whole record fits the transfer buffer. Both loops let LoadBufferFromSigFile put the
 * samples in order and write them from byte 512 on. The new header is written last, after all data
 * has succeeded.
 */
#include "util/caldrune/normaliser.h"

#include "util/caldrune/sig_record_loader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::caldrune {
namespace {

namespace fc = zarn::fileconvert;
namespace sig = zarn::fileconvert::sig;

constexpr int64_t kMegabyte = 1048576;
// The position matters: GetVersionIndex answers 400 plus the index, and its loop bound of 17 must
// match the number of entries.
constexpr const char* kVersionTexts[] = {
    "VT V.1.20", "VT V.2.00", "VT V.2.05", "VT V.2.10", "VT V.2.15",    "VT V.2.20",
    "VT V.2.25", "VT V.2.50", "VT V.2.60", "VT V.2.65", "VT V.2.70",    "VT V.2.75",
    "VT V.2.80", "VT V.2.85", "VT V.2.95", "VT V.3.00", "VT Win V.1.00"};

// Owns one descriptor and closes it on destruction; copying is barred because two owners would
// close it twice. A negative value stands for nothing open.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false when the close failed.
    bool close() {
        int fd = fd_;
        // Forgotten before the close, so the destructor does nothing after an explicit close, even
        // a failed one.
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Owns an anonymous memory mapping. A failed mapping leaves data() null instead of throwing, and
// the caller must test for that.
class TransferBuffer {
public:
    explicit TransferBuffer(int64_t bytes) : size_(static_cast<size_t>(bytes)) {
        void* block =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data_ = block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
    }
    ~TransferBuffer() {
        if (data_)
            munmap(data_, size_);
    }
    TransferBuffer(const TransferBuffer&) = delete;
    TransferBuffer& operator=(const TransferBuffer&) = delete;
    uint8_t* data() const { return data_; }

private:
    size_t size_;
    uint8_t* data_ = nullptr;
};

// Offset at which writeAt is to fail once; -1 means none, as real offsets are not negative.
int64_t injectedWriteFailure = -1;

// Writes the full count or fails, since pwrite may accept only part of a request. A failure can
// leave some of the bytes written.
bool writeAt(int fd, int64_t offset, const uint8_t* from, int64_t bytes) {
    // Compared with the start of the request only, so an offset in the middle of a block does not
    // trigger it.
    if (offset == injectedWriteFailure) {
        injectedWriteFailure = -1;
        errno = ENOSPC;
        return false;
    }
    while (bytes > 0) {
        ssize_t put = pwrite(fd, from, static_cast<size_t>(bytes), offset);
        // Zero counts as failure too, otherwise the loop could spin without progress.
        if (put <= 0)
            return false;
        from += put;
        offset += put;
        bytes -= put;
    }
    return true;
}

void PrintUsage() {
    const char* lines[] = {"\n",
                           "Caldrune -I File1 -O File2 [-S MemSize] \n",
                           "\n",
                           "Required Parameters\n",
                           "\t-I File1 is the file source to be converted\n",
                           "\t-O File2 is the result file that will be created\n",
                           "Optional Parameters\n",
                           "\t-S Memory size in Meg to used for transfer.\n",
                           "\tDefault is 10MB (10)\n",
                           "\n",
                           "Ostrev -h\n",
                           "\tDisplay the help. All other parameters are ignored\n",
                           "\n"};
    for (const char* line : lines)
        std::fputs(line, stdout);
}

// Bytes per sample from the low two bits of the size code: 0 gives 1, 1 gives 2, up to 4.
int sampleSizeOf(const SigHeaderBytes& header) {
    return (fc::getI16(header.data(), sig::kSizeCode) & 3) + 1;
}

// A decimal count as a signed 64-bit number: leading blanks and a sign allowed, stops at
// the first other character, saturates instead of overflowing.
int64_t parseMegabytes(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Below this bound value * 10 + 9 still fits in 64 bits, so the step after it cannot
        // overflow.
        if (value > (INT64_MAX - 9) / 10) {
            value = INT64_MAX;
            break;
        }
        value = value * 10 + (text[i] - '0');
    }
    // Negating is in range because the value never exceeds INT64_MAX. Text without leading digits
    // gives 0, which NormaliserMain refuses.
    return negative ? -value : value;
}

// The monotonic clock is not moved by changes to the system time, so differences give true elapsed
// time.
int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Device and inode together identify a file, so links and different spellings of a path are
// recognised.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// Works once: the matching write fails with ENOSPC and disarms it.
void detail::injectWriteFailureAt(int64_t offset) {
    injectedWriteFailure = offset;
}

// Halves move away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
int64_t RoundHalfAway(double x) {
    return static_cast<int64_t>(x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5));
}

// Takes the smallest of INT32_MAX, physical memory and the soft data and address-space limits.
// Values that cannot be read, or are unlimited, are passed over.
int32_t GetWorkingSetLimit() {
    // Starting at the largest int32_t is what makes the narrowing cast at the end lossless.
    int64_t limit = 2147483647;
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        limit = std::min<int64_t>(limit, int64_t(pages) * pageSize);
    for (int resource : {RLIMIT_DATA, RLIMIT_AS}) {
        rlimit current{};
        if (getrlimit(resource, &current) == 0 && current.rlim_cur != RLIM_INFINITY)
            limit = std::min<int64_t>(limit, static_cast<int64_t>(current.rlim_cur));
    }
    return static_cast<int32_t>(limit);
}

// Answers 400 to 416 for a known version text and 0 for an unknown one. "VT V.3.00" is entry 15
// and gives 415.
int GetVersionIndex(const SigHeaderBytes& header) {
    // One byte longer than the field and zero-filled, so the text ends even when all 16 bytes are
    // used.
    char text[17] = {};
    std::memcpy(text, header.data(), 16);
    for (int i = 0; i < 17; ++i)
        if (std::strcmp(text, kVersionTexts[i]) == 0)
            return 400 + i;
    return 0;
}

// Accepts a header only if it is complete, has 26 at the text end and names a known version; only
// then is it upgraded. The buffer may already be overwritten when this returns false.
bool ReadSIGHeader(int fd, SigHeaderBytes& header) {
    if (pread(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
        return false;
    if (fc::getI16(header.data(), sig::kTextEnd) != 26)
        return false;
    if (GetVersionIndex(header) == 0)
        return false;
    fc::UpgradeHeader(header.data());
    return true;
}

// Copies whole records in batches. The caller chooses this path only when the buffer holds at
// least one record, and has made sure samplesPerRecord is positive.
int32_t ConvertByRecord(const SigHeaderBytes& header, int32_t triggerAddress, int outputFd,
                        int inputFd, int32_t records, int32_t samplesPerRecord, uint8_t* buffer,
                        int64_t bufferBytes) {
    const int sz = sampleSizeOf(header);
    std::printf("\tConversion By Record\n");
    std::printf("\t%i record to convert\n", records);
    // With 10485760 bytes, 2-byte samples and 1000000 samples per record, 5242880 / 1000000 gives
    // 5, so 12 records go in batches of 5, 5 and 2.
    const int64_t perBuffer = (bufferBytes / sz) / samplesPerRecord;
    std::printf("\t%i loaded record by buffer\n",
                static_cast<int>(std::min<int64_t>(perBuffer, records)));
    int64_t position = 512;
    // Record numbers start at 1, hence the + 1 in the count of those left.
    for (int64_t r = 1; r <= records;) {
        const int64_t n = std::min<int64_t>(perBuffer, records - r + 1);
        // An empty batch would never advance r.
        if (n <= 0)
            break;
        RecordDescription description;
        description.data = buffer;
        description.capacityBytes = bufferBytes;
        if (LoadBufferFromSigFile(inputFd, header, triggerAddress, description, true,
                                  static_cast<int32_t>(r), static_cast<int32_t>(n), kNoWindow,
                                  kNoWindow) < 0) {
            std::printf("Error in LoadBufferFromSigFile\n");
            return -1;
        }
        r += n;
        // Computed in 64 bits from what the loader reported, and position moves by the same
        // amount, so batches follow each other without gaps.
        const int64_t bytes = int64_t(sz) * description.samplesPerRecord * description.records;
        if (!writeAt(outputFd, position, buffer, bytes))
            return -1;
        position += bytes;
    }
    return 1;
}

// Handles records larger than the buffer by loading each in successive windows counted from the
// trigger: before is the number of samples ahead of it, after the number behind it.
int32_t ConvertByRecordBuffer(const SigHeaderBytes& header, int32_t triggerAddress, int outputFd,
                              int inputFd, int32_t records, int32_t samplesPerRecord,
                              uint8_t* buffer, int64_t bufferBytes) {
    const int sz = sampleSizeOf(header);
    std::printf("\tConversion By Record Buffer\n");
    std::printf("\t%i record to convert\n", records);
    const int64_t chunk = bufferBytes / sz;
    const int64_t S = samplesPerRecord;
    // Each window asks for 10 samples fewer than the buffer holds, so 10 or less would leave
    // nothing to load.
    if (chunk <= 10)
        return -1;
    // Loaded without data, only to learn the record's start and finish times.
    RecordDescription described;
    if (LoadBufferFromSigFile(inputFd, header, 0, described, false, 0, kNoWindow, kNoWindow,
                              kNoWindow) < 0 ||
        !(described.finish > described.start)) {
        std::printf("Error in LoadBufferFromSigFile\n");
        return -1;
    }
    // The trigger is at time zero. A record from -0.25 to 0.75 with 1000000 samples has 250000
    // before it and 750000 after.
    const int64_t pre =
        RoundHalfAway(-described.start * double(S) / (described.finish - described.start));
    const int64_t postTotal = S - pre;
    for (int64_t r = 1; r <= records; ++r) {
        // With a chunk of 100, 250 samples and 50 before the trigger, the windows run from -50 to
        // 40, 40 to 130 and 130 to 200: 90 + 90 + 70 = 250.
        int64_t before = pre, after = chunk - pre - 10;
        int64_t position = 512 + (r - 1) * S * sz;
        const int64_t recordEnd = 512 + r * S * sz;
        while (position < recordEnd) {
            RecordDescription description;
            description.data = buffer;
            description.capacityBytes = bufferBytes;
            // kNoWindow is the loader's mark for no window, so a real bound must stay below it,
            // checked before the casts to 32 bits.
            if (before >= kNoWindow || after >= kNoWindow ||
                LoadBufferFromSigFile(inputFd, header, triggerAddress, description, true,
                                      static_cast<int32_t>(r), 1, static_cast<int32_t>(before),
                                      static_cast<int32_t>(after)) < 0) {
                std::printf("Error in LoadBufferFromSigFile\n");
                return -1;
            }
            // Cut at the end of the record, so a longer piece cannot run into the next record's
            // place.
            const int64_t bytes =
                std::min<int64_t>(int64_t(sz) * description.samplesPerRecord, recordEnd - position);
            if (!writeAt(outputFd, position, buffer, bytes))
                return -1;
            position += bytes;
            // The next window begins where this one ended; a negative before puts its start behind
            // the trigger.
            before = -after;
            after = std::min(after + chunk - 10, postTotal);
        }
    }
    return 1;
}

// Answers 1 when converted, 0 when no conversion is needed and a negative code on failure. The
// header is both input and output, and changes only once the data has been written.
int32_t ConvertMultiRecordFile(SigHeaderBytes& header, int64_t bufferBytes,
                               const std::string& inputPath, const std::string& outputPath) {
    uint8_t* h = header.data();
    // Already in the target form: no output file is created in this case.
    if (fc::getI16(h, sig::kOperationMode) == 2 &&
        (fc::getI16(h, sig::kRecordMode) == 0 || fc::getI16(h, sig::kRecordMode) == 2) &&
        fc::getI32(h, sig::kStartAddress) < fc::getI32(h, sig::kEndAddress)) {
        std::printf("No conversion is needed.\n");
        return 0;
    }
    FileDescriptor input(open(inputPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat inputStat {};
    if (input.get() < 0 || fstat(input.get(), &inputStat) != 0) {
        std::printf("Error source filesize : %i\n", errno);
        return -1;
    }
    // Writing over the file being read would destroy it: refuse before touching it.
    struct stat outputStat {};
    if (stat(outputPath.c_str(), &outputStat) == 0 && sameFile(inputStat, outputStat)) {
        std::printf("Unable to create file:  %s\n", outputPath.c_str());
        return -1;
    }
    // Opened without O_TRUNC on purpose of order: the identity check comes after, and truncating
    // at open would already have emptied the file if it were the input.
    FileDescriptor output(open(outputPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (output.get() < 0 || fstat(output.get(), &outputStat) != 0 ||
        sameFile(inputStat, outputStat)) {
        std::printf("Unable to create file:  %s\n", outputPath.c_str());
        return -1;
    }
    // Gives the output the input's length, which also cuts off the tail of a longer file already
    // there.
    if (ftruncate(output.get(), inputStat.st_size) != 0) {
        std::printf("Cannot set end of file (Is there enough space?). Error = %i :\n", errno);
        return -1;
    }
    RecordDescription described;
    if (LoadBufferFromSigFile(input.get(), header, 0, described, false, 0, kNoWindow, kNoWindow,
                              kNoWindow) < 0 ||
        described.samplesPerRecord <= 0 || !(described.finish > described.start)) {
        std::printf("Error in LoadBufferFromSigFile\n");
        return -1;
    }
    const int32_t R = described.records, S = described.samplesPerRecord;
    const double t0 = described.start, t1 = described.finish;
    int32_t T = fc::getI32(h, sig::kTriggerAddress);
    // A zero trigger address counts as unset and is derived from the times: -t0 divided by the
    // sample period.
    if (T == 0)
        T = static_cast<int32_t>(RoundHalfAway(-t0 / ((t1 - t0) / S)));
    const int sz = sampleSizeOf(header);
    const int64_t recordBytes = int64_t(sz) * S;
    // The block below ends the buffer's life before the header is written and the files are
    // closed.
    int32_t result;
    {
        TransferBuffer buffer(bufferBytes);
        if (!buffer.data()) {
            std::printf("Cannot allocate memory: %d\n", errno);
            return -3;
        }
        // With 10 MiB and 2-byte samples, records of up to 5242880 samples are copied whole;
        // longer ones go in windows.
        result = bufferBytes < recordBytes
                     ? ConvertByRecordBuffer(header, T, output.get(), input.get(), R, S,
                                             buffer.data(), bufferBytes)
                     : ConvertByRecord(header, T, output.get(), input.get(), R, S, buffer.data(),
                                       bufferBytes);
    }
    if (result < 0)
        return result;
    // From here the header describes the new layout. For 1000000 samples with the trigger at
    // 250000, post-trigger is 750000, start 0 and end 999999.
    fc::putI16(h, sig::kRecordMode, 2);
    fc::putI16(h, sig::kOperationMode, 2);
    fc::putI32(h, sig::kTotalSamples, int64_t(R) * S);
    const double p = (t1 - t0) / S;
    const int64_t triggerIndex = RoundHalfAway(-t0 / p);
    fc::putI32(h, sig::kPostTrigger, S - triggerIndex);
    fc::putI32(h, sig::kStartAddress, 0);
    fc::putI32(h, sig::kTriggerAddress, triggerIndex);
    fc::putI32(h, sig::kEndAddress, S - 1);
    if (!writeAt(output.get(), 0, h, int64_t(header.size())))
        return -1;
    input.close();
    // Closed explicitly because a delayed write error may only surface here; the destructor would
    // drop it.
    if (!output.close()) {
        std::printf("\nOops! Error # %ld occurred closing the file!", long(errno));
        return -1;
    }
    return 1;
}

// Returns 1 after a conversion, 0 for help or when nothing needs converting, and a negative code
// otherwise, so success is not a zero exit status.
int NormaliserMain(int argc, const char* const* argv) {
    std::printf("\nSignal File Conversion\n");
    NormaliserOptions options;
    if (options.Parse(argc, argv) == 0) {
        PrintUsage();
        return -1;
    }
    // Tested before the required parameters, so -h works on its own.
    if (options.Has("-h")) {
        PrintUsage();
        return 0;
    }
    auto inputPath = options.GetValue("-I", 0);
    auto outputPath = options.GetValue("-O", 0);
    if (!inputPath || !outputPath) {
        PrintUsage();
        std::fflush(stdout);
        // Missing paths end the process here instead of returning, which a caller inside a larger
        // program or test must allow for.
        std::exit(-1);
    }
    SigHeaderBytes header{};
    {
        // Open only for the header; ConvertMultiRecordFile opens the path again itself.
        FileDescriptor input(open(inputPath->c_str(), O_RDONLY | O_CLOEXEC));
        if (input.get() < 0) {
            std::printf("Error %i opening file %s\n", errno, inputPath->c_str());
            return -1;
        }
        if (!ReadSIGHeader(input.get(), header)) {
            std::printf("Error on ReadSIGHeader\n");
            return -1;
        }
    }
    char fallback[16];
    // The default is made as text so that it passes through the same parsing and range check as a
    // given value.
    std::snprintf(fallback, sizeof fallback, "%i", 10);
    const std::string memoryText = options.GetValueOr("-S", 0, fallback);
    const int64_t megabytes = parseMegabytes(memoryText);
    const int64_t limit = GetWorkingSetLimit();
    // The division comes first so that the product cannot overflow for a huge count. At the
    // highest possible limit, 2147483647, 2047 is accepted and 2048 refused.
    if (megabytes <= 0 || megabytes > limit / kMegabyte || megabytes * kMegabyte > limit) {
        std::printf("Invalid memory size : %s", memoryText.c_str());
        return -2;
    }
    const int64_t started = monotonicNs();
    std::fflush(stdout);
    const int32_t result =
        ConvertMultiRecordFile(header, megabytes * kMegabyte, *inputPath, *outputPath);
    // Whole seconds, rounded down: 1.9 seconds prints as 1.
    std::printf("\tTime : %" PRId64 " seconds\n", (monotonicNs() - started) / 1000000000);
    if (result > 0) {
        std::printf("Conversion Success!!!\n");
        return 1;
    }
    if (result < 0) {
        std::printf("Conversion was not completed!!\n");
        return result;
    }
    return 0;
}

} // namespace zarn::caldrune
