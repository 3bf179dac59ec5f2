// Saving the captured channels as SIG signal files (one per channel, transferred again from
// the system) and the segments' time stamps as a text file.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxtest/engine/engine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zarn::qxtest {

using namespace ::qxdrv;

namespace {

constexpr size_t kHeaderBytes = 512;
constexpr int64_t kScratchSamples = 4194304;
// The same number as kScratchSamples, so one full transfer just fits the scratch buffer; the two
// have to change together.
constexpr int64_t kTransferSamples = 0x400000;
constexpr uint32_t kOfnHideReadOnly = 0x4;
constexpr uint32_t kOfnPathMustExist = 0x800;
constexpr size_t kMostPathChars = 260;

// Copies bytes because many header offsets are odd (285, 287), where a typed store would be
// misaligned. The value goes in with the machine's own byte order.
template <typename T> void put(uint8_t* header, size_t offset, T value) {
    std::memcpy(header + offset, &value, sizeof value);
}

// The terminator is not copied; the header was zeroed before, so what follows the text is zero
// anyway.
void putText(uint8_t* header, size_t offset, const char* text) {
    std::memcpy(header + offset, text, std::strlen(text));
}

// The bit-15 range code of a full-scale range in mV; a range beyond what the code holds
// scales the multiplier word instead.
uint16_t rangeCodeOf(uint32_t inputRange, int16_t& multiplier) {
    // The code holds half the full range. A range of 0 or 1 becomes 2, which encodes as 0x8001.
    uint32_t r = inputRange / 2;
    if (r == 0)
        r = 2;
    // Each division by ten here is made good in the multiplier: a range of 10,000,000 halves to
    // 5,000,000, becomes 500,000 and turns a multiplier of -1 into -10.
    while (r > 998000) {
        r /= 10;
        multiplier = static_cast<int16_t>(multiplier * 10);
    }
    uint32_t e = 0;
    // At most three rounds, since r is no more than 998000 here, so the exponent fits the two bits
    // 11 and 12.
    while (r > 998) {
        r /= 10;
        ++e;
    }
    // The three digits go to bits 7 to 10, 3 to 6 and 0 to 2, the last one halved to fit three
    // bits. A range of 250 gives r = 125 and 0x8092; a range of 2000 gives r = 1000, then 100 with
    // exponent 1, and 0x8880.
    return static_cast<uint16_t>(0x8000 | e << 11 | (r / 100) << 7 | ((r % 100) / 10) << 3 |
                                 (r % 10) / 2);
}

int16_t boardTypeCodeOf(uint32_t boardType) {
    switch (boardType) {
    case 1:
        return 2;
    case 2:
    case 0x8002:
        return 130;
    case 3:
    case 4:
        return 14;
    case 9:
    case 10:
    case 0x8009:
        // 32774 is 0x8006, above the int16_t range; the cast keeps the bit pattern and the number
        // turns negative.
        return static_cast<int16_t>(32774);
    default:
        return 4102;
    }
}

int16_t triggerSourceCodeOf(int32_t source) {
    switch (source) {
    case 0:
        return 5;
    case 2:
        return 2;
    case -1:
        return 4;
    default:
        return 1;
    }
}

// The chosen path up to the first ".SIG" of its upper-cased copy, in its own case.
std::string baseNameOf(const std::string& path) {
    // The upper-cased copy serves the search alone. It is changed byte for byte, so a position
    // found in it is also right for the original: "Run.sig" gives "Run".
    std::string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const size_t cut = upper.find(".SIG");
    return cut == std::string::npos ? path : path.substr(0, cut);
}

// Opened for reading and writing, created when missing, emptied when present; held without
// sharing for as long as it is open.
int openForSaving(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    // LOCK_NB makes a file locked elsewhere fail at once instead of holding up the save.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    // A write may take fewer bytes than offered, so the loop goes on with the rest. An interrupted
    // call is repeated, and a write of zero bytes counts as failure, which keeps the loop from
    // spinning.
    while (bytes > 0) {
        const ssize_t n = ::write(fd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// Builds the 512-byte header in the caller's buffer, which must be that large. The multiplier is
// passed by value, so a change made for one channel's range does not reach the next channel's
// header.
void QxTestEngine::QxTestWriteSigHeader(uint8_t* header, uint32_t channelIndex,
                                        uint32_t recordLength, uint32_t recordCount,
                                        int16_t multiplier) {
    std::memset(header, 0, kHeaderBytes);
    putText(header, 0, "VT V.3.00");
    for (size_t eol : {14, 25, 283})
        putText(header, eol, "\r\n");
    putText(header, 16, "SIGNAL");
    putText(header, 27, "Velotrace File Format gernerated by QxTest+");
    put<uint16_t>(header, 285, 26);
    put<int16_t>(header, 287, 47);
    put<int16_t>(header, 289, 2);
    put<int32_t>(header, 291, static_cast<int32_t>(recordLength));

    // The trigger and channel tables may be absent; the fields taken from them then fall back to
    // fixed values instead of reading through null.
    const QXTRIGGERCONFIG* firstTrigger =
        triggerTable() != nullptr && systemInfo.TriggerMachineCount > 0 ? trigger(0) : nullptr;
    put<int16_t>(header, 295, firstTrigger != nullptr && firstTrigger->Condition != 0 ? 1 : 2);
    put<int16_t>(header, 297, triggerSourceCodeOf(firstTrigger ? firstTrigger->Source : 1));
    put<int32_t>(header, 301, static_cast<int32_t>(recordLength * recordCount));

    const QXCHANNELCONFIG* ch = channelTable() != nullptr && channelIndex < systemInfo.ChannelCount
                                    ? channel(channelIndex)
                                    : nullptr;
    // This has to come before the multiplier is stored at 333, because rangeCodeOf may scale it by
    // tens.
    put<uint16_t>(header, 305, rangeCodeOf(ch ? ch->InputRange : 0, multiplier));
    put<int16_t>(header, 307, ch != nullptr && ch->Coupling == 2 ? 2 : 1);
    put<int32_t>(header, 317, static_cast<int32_t>(acquisition.TriggerHoldoff));
    // The index of the last sample, so a record of 1024 samples stores 1023.
    put<int32_t>(header, 321, static_cast<int32_t>(recordLength) - 1);
    put<int16_t>(header, 329, 1);
    put<int16_t>(header, 331, 3);
    put<int16_t>(header, 333, multiplier);
    put<int16_t>(header, 337, boardTypeCodeOf(systemInfo.BoardType));
    put<int16_t>(header, 339, static_cast<int16_t>(acquisition.SampleSize - 1));
    put<int16_t>(header, 341, recordCount > 1 ? 2 : 0);
    // Just the low 16 bits of offset and resolution fit here; the full 32-bit values follow at 385
    // and 389.
    put<uint16_t>(header, 345, static_cast<uint16_t>(displaySampleOffset));
    put<uint16_t>(header, 347, static_cast<uint16_t>(displaySampleResolution));
    put<int16_t>(header, 349, static_cast<int16_t>(acquisition.SampleBits));
    const int16_t impedance = ch != nullptr && ch->Impedance == 50 ? 16 : 0;
    put<int16_t>(header, 355, impedance);
    put<int16_t>(header, 357, impedance);
    const float rate = static_cast<float>(acquisition.SampleRate);
    // The sample period in nanoseconds: 100,000,000 samples a second give 10.0. A rate of zero
    // stores zero instead of dividing by it.
    put<float>(header, 359,
               acquisition.SampleRate != 0
                   ? static_cast<float>(1e9 / static_cast<double>(acquisition.SampleRate))
                   : 0.0f);
    put<float>(header, 363, rate);
    const bool boardKnown = boardTable() != nullptr && boardTable()->BoardCount > 0;
    put<uint16_t>(header, 371,
                  boardKnown ? static_cast<uint16_t>(board(0)->BaseBoardVersion) : uint16_t(0));
    // The low word is sign-extended to 32 bits, so 0x8000 is stored as -32768.
    put<int32_t>(header, 373, static_cast<int16_t>(systemInfo.AddonOptions & 0xFFFF));
    put<int32_t>(header, 385, displaySampleOffset);
    put<int32_t>(header, 389, displaySampleResolution);
}

// Finds how many samples per record can be saved by asking for the records without a destination
// buffer and reading the lengths reported back. The header has room for one record length, so the
// shortest record decides for all of them.
uint32_t QxTestEngine::QxTestSavedRecordLength(uint32_t recordCount) {
    int64_t length = acquisition.Depth + acquisition.TriggerHoldoff;
    for (uint32_t r = 1; r <= recordCount; ++r) {
        QXTRANSFERREQUEST request{};
        request.Channel = 1;
        request.Mode = acquisition.SampleSize == 4 ? 16 : 0;
        request.Segment = r;
        request.StartAddress = -acquisition.TriggerHoldoff;
        request.Length = acquisition.Depth + 64 + acquisition.TriggerHoldoff;
        QXTRANSFERRESULT result{};
        access_.transfer(&request, &result);
        int64_t usable = result.ActualLength;
        // Samples before the requested start do not count. With a start of -24, an actual start of
        // -32 and an actual length of 1020, 8 are dropped and 1012 remain.
        if (request.StartAddress > result.ActualStart)
            usable -= request.StartAddress - result.ActualStart;
        length = std::min<int64_t>(length, static_cast<int32_t>(usable));
    }
    // A negative length would turn into a huge one in the unsigned return type.
    return static_cast<uint32_t>(std::max<int64_t>(length, 0));
}

// Writes one file per active channel: open, measure the record length, write the header, append
// the records, then compare the size. A file that cannot be created ends the whole save, while a
// later failure removes that channel's file and goes on with the next channel.
void QxTestEngine::QxTestSaveChannels() {
    const int64_t sampleSize = std::max<int64_t>(acquisition.SampleSize, 1);
    // Kept from save to save: fresh pages for every save cost more than the copy into them.
    const size_t scratchBytes = static_cast<size_t>(sampleSize * kScratchSamples);
    // The buffer grows and does not shrink: 2-byte samples need 8 MiB, and a later save with
    // 1-byte samples uses the same pages.
    if (saveScratch_.size() < scratchBytes)
        saveScratch_ = PageBuffer(scratchBytes);
    if (!saveScratch_)
        return;
    uint8_t* const scratch = saveScratch_.data();
    SaveFileRequest request;
    request.title = activeChannels() <= 1
                        ? "Save Channel"
                        : "Save Channels (The channel index will be appended to the file name)";
    request.filter = "Signal Files (*.sig)|*.SIG||";
    request.defaultExt = "SIG";
    request.initialName = "Channel";
    request.flags = kOfnPathMustExist | kOfnHideReadOnly;
    const std::optional<std::string> chosen = host_.chooseSaveFile(request);
    if (!chosen)
        return;
    // A path longer than the chooser's 260 characters is refused, never shortened into
    // another file's name.
    if (chosen->size() >= kMostPathChars) {
        host_.message("Error creating file !", "Save Channel", kBoxPlain);
        return;
    }
    const std::string base = baseNameOf(*chosen);

    const bool isAveraged = averaged();
    // An averaged capture holds one record; its multiplier carries the number of averaged segments
    // as a negative value, for example -100 for 100 segments.
    const uint32_t recordCount = isAveraged ? 1 : acquisition.SegmentCount;
    const int16_t multiplier =
        isAveraged ? static_cast<int16_t>(-static_cast<int32_t>(acquisition.SegmentCount)) : -1;

    const uint32_t active = activeChannels();
    for (uint32_t k = 0; k < active; ++k) {
        // Channel numbers start at 1 and move by the step: with a step of 2 they are 1, 3, 5.
        const uint32_t n = 1 + k * channelStep();
        if (n > systemInfo.ChannelCount)
            break;
        char suffix[8];
        // Two digits and the extension, so base "run" and channel 3 give "run03.sig".
        std::snprintf(suffix, sizeof suffix, "%u%u.sig", (n / 10) % 10, n % 10);
        const std::string path = base + suffix;
        const int fd = openForSaving(path);
        if (fd < 0) {
            host_.message("Error creating file !", "Save Channel", kBoxPlain);
            return;
        }
        // The length must be known before the header is built, since the header stores it and the
        // size check below relies on it.
        const uint32_t length = QxTestSavedRecordLength(recordCount);
        uint8_t header[kHeaderBytes];
        QxTestWriteSigHeader(header, n - 1, length, recordCount, multiplier);
        bool bad = !writeAll(fd, header, sizeof header);
        if (bad)
            host_.message("Error writing to file !", "Save Channel", kBoxPlain);
        int64_t written = bad ? 0 : int64_t(sizeof header);

        for (uint32_t r = 1; r <= recordCount && !bad; ++r) {
            int64_t remaining = acquisition.Depth + acquisition.TriggerHoldoff;
            int64_t start = -acquisition.TriggerHoldoff;
            int64_t taken = 0;
            while (remaining > 0) {
                QXTRANSFERREQUEST t{};
                t.Channel = static_cast<uint16_t>(n);
                t.Mode = acquisition.SampleSize == 4 ? 16 : 0;
                t.Segment = r;
                t.StartAddress = start;
                t.Length = kTransferSamples;
                t.Buffer = scratch;
                QXTRANSFERRESULT result{};
                const int32_t status = access_.transfer(&t, &result);
                // A start past the record's end is the normal way for a short record to finish, so
                // it is not reported; the size check decides whether enough was written.
                if (status == kErrStartBeyondRecord)
                    break;
                if (status < 0) {
                    QxTestReportStatus(status, "Error save channel");
                    bad = true;
                    break;
                }
                // The transfer may begin earlier than asked: for a start of -24 and an actual
                // start of -32 the first 8 samples in the scratch buffer are passed over.
                const int64_t skip = start > result.ActualStart ? start - result.ActualStart : 0;
                int64_t usable = static_cast<int32_t>(result.ActualLength - skip);
                // Cuts the record to the length promised in the header, and sets remaining so that
                // the subtraction below brings it to 0. For a length of 6,000,000, a first piece
                // of 4,194,304 is kept whole; a second of the same size makes taken 8,388,608, so
                // 2,388,608 too many are cut and 1,805,696 are written.
                if (usable >= length) {
                    usable = length;
                    remaining = length;
                } else {
                    taken += usable;
                    if (taken >= length) {
                        usable -= taken - length;
                        remaining = usable;
                    }
                }
                // Never past what the scratch buffer holds.
                if (usable < 0 || (skip + usable) > kScratchSamples) {
                    host_.message("Error Group Transfer !", "Save Channel", kBoxPlain);
                    bad = true;
                    break;
                }
                const size_t bytes = static_cast<size_t>(usable * sampleSize);
                if (!writeAll(fd, scratch + skip * sampleSize, bytes)) {
                    host_.message("Error writing to file !", "Save Channel", kBoxPlain);
                    bad = true;
                    break;
                }
                written += static_cast<int64_t>(bytes);
                // The next transfer starts right after the samples just written.
                if (remaining >= usable) {
                    remaining -= usable;
                    start += usable;
                }
                if (usable == 0)
                    break; // nothing more comes for this record
            }
        }
        ::close(fd);
        if (bad) {
            ::unlink(path.c_str());
            continue;
        }
        // For example, 10 records of 1024 samples at 2 bytes need 512 + 20480 = 20992 bytes. A
        // record that ended early shows up here, and its file is removed.
        const int64_t expected = int64_t(kHeaderBytes) + int64_t(length) * recordCount * sampleSize;
        if (written != expected) {
            host_.message("File size mismatch !", "Save Channel", kBoxPlain);
            ::unlink(path.c_str());
        }
    }
}

void QxTestEngine::QxTestSaveTimeStamps() {
    // Stamps already held are used as they are; the system is asked just when there are none.
    // Cancelling the file choice keeps them for the next try.
    if (timeStamps.empty() && QxTestGetTimeStamps(timeStamps) == 0)
        return;
    SaveFileRequest request;
    request.title = "Save TimeStampChannel";
    request.filter = "Text file (*.txt)|*.txt||";
    request.defaultExt = "txt";
    request.initialName = "TimeStamp";
    request.flags = kOfnPathMustExist | kOfnHideReadOnly;
    const std::optional<std::string> chosen = host_.chooseSaveFile(request);
    if (!chosen)
        return;
    // A path that is too long takes the same way out as a file that cannot be opened.
    const int fd = chosen->size() < kMostPathChars ? openForSaving(*chosen) : -1;
    if (fd < 0) {
        host_.message("Error creating file !", "Save Channel", kBoxPlain);
        return;
    }
    std::string text;
    char line[160];
    std::snprintf(line, sizeof line, "TimeStamp Frequency = %lld\r\n",
                  static_cast<long long>(tickFrequency));
    text += line;
    text += "Segment\tStart Ts (H/L)\t\tDelta(micros) -- Samples)\r\n";
    for (size_t i = 0; i < timeStamps.size(); ++i) {
        const uint64_t t = static_cast<uint64_t>(timeStamps[i]);
        // The first segment is compared with itself, so its delta is 0.
        const uint64_t p = static_cast<uint64_t>(timeStamps[i == 0 ? 0 : i - 1]);
        // The difference is taken in 32 bits, so a carry out of the low half does no harm: from
        // 0xFFFFFFF0 to 0x100000010 it is 0x20. Gaps of 2^32 ticks or more are reduced modulo
        // 2^32.
        const uint32_t d = static_cast<uint32_t>(t) - static_cast<uint32_t>(p);
        // A system that reports no tick frequency gets zero deltas rather than a division
        // by zero.
        const double micros =
            tickFrequency > 0 ? double(d) * 1e6 / static_cast<double>(tickFrequency) : 0.0;
        // At 10,000,000 ticks and 100,000,000 samples a second, a delta of 5000 ticks is 500
        // microseconds and 50,000 samples.
        const long long samples =
            tickFrequency > 0
                ? static_cast<long long>(int64_t(d) * acquisition.SampleRate / tickFrequency)
                : 0;
        std::snprintf(line, sizeof line, "%d\t0x%08x 0x%08x\t(%.3f) -- %lld \r\n",
                      static_cast<int>(i + 1), static_cast<uint32_t>(t >> 32),
                      static_cast<uint32_t>(t), micros, samples);
        text += line;
    }
    const bool ok = writeAll(fd, text.data(), text.size());
    ::close(fd);
    if (!ok)
        host_.message("Error writing to file !", "Save Channel", kBoxPlain);
    // The list is dropped after the write, even a failed one, so the next save reads the stamps
    // from the system again.
    timeStamps.clear();
    timeStamps.shrink_to_fit();
}

} // namespace zarn::qxtest
