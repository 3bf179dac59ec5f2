/*
 * Makes the converter's input files and reads its results back as whole byte strings. A SigSpec
 * describes a signal file: makeHeader turns it into header bytes, writeSig adds the samples and
 * writeFile stores the lot, while readLines splits what readFile returns. No helper reports a file
 * error, so a file that cannot be opened reads as empty and shows up only in the test's own
 * expectations.
 */
#pragma once
// Small files of the converter's tests, written and read whole.

#include "platform/testsupport/test_environment.h"
#include "util/fileconvert/sig_tables.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zarn::fileconvert::test {

inline std::string inRoot(const std::string& name) {
    return (zarn::test::testRoot() / name).string();
}

// Replaces an existing file; the folder must exist. The temporary stream closes at the end of the
// statement, so a program started next finds all the bytes.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The lines of a text file without their CR LF.
inline std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = readFile(path);
    size_t begin = 0;
    // "a\r\nb\r\n" gives "a" and "b": begin goes 0, 3, 6 and stops at the size, with no empty last
    // line. A lone LF does not split.
    while (begin < text.size()) {
        size_t end = text.find("\r\n", begin);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 2;
    }
    return lines;
}

// A version 3.00 header of `records` linear records of `depth` samples of `sampleSize` bytes.
struct SigSpec {
    int32_t records = 1;
    int32_t depth = 10;
    int32_t sampleSize = 2;
    int32_t rateIndex = 22; // 10 MHz
    int32_t rangeCode = 3;  // 2000 mV
    int32_t resolution = 8192;
    int32_t offset = 0;
    int32_t bits = 16;
    int32_t start = 0;
    int32_t trigger = 0;
    int32_t dcCode = 0;
    const char* version = "VT V.3.00";
};

inline SigHeaderBytes makeHeader(const SigSpec& s) {
    SigHeaderBytes h{};
    std::string version = s.version;
    std::copy(version.begin(), version.end(), h.begin());
    putI16(h.data(), sig::kTextEnd, 26);
    putI16(h.data(), sig::kRateIndex, s.rateIndex);
    // Multiplied in 64 bits, so that large specs do not overflow int32_t.
    putI32(h.data(), sig::kTotalSamples, int64_t(s.records) * s.depth);
    putI16(h.data(), sig::kRangeCode, s.rangeCode);
    putI32(h.data(), sig::kStartAddress, s.start);
    putI32(h.data(), sig::kTriggerAddress, s.trigger);
    // The end address is the last sample's own: start 0 and depth 10 give 9.
    putI32(h.data(), sig::kEndAddress, s.start + s.depth - 1);
    putI16(h.data(), sig::kAverage, -1);
    putI16(h.data(), sig::kBoardType, BoardTypeFromBits(s.bits));
    putI16(h.data(), sig::kSizeCode, s.sampleSize - 1);
    putI16(h.data(), sig::kRecordMode, s.records > 1 ? 2 : 0);
    putI16(h.data(), sig::kOffset16, s.offset);
    // Fixed at 1; the spec's resolution goes into the 32-bit field alone.
    putI16(h.data(), sig::kResolution16, 1);
    putI16(h.data(), sig::kSampleBits, s.bits);
    putI32(h.data(), sig::kOffset32, s.offset);
    putI32(h.data(), sig::kResolution32, s.resolution);
    putI32(h.data(), sig::kRecordCount, s.records);
    putI16(h.data(), sig::kDcOffsetCode, s.dcCode);
    return h;
}

// A signal file of the header and the samples, each of the header's size.
inline void writeSig(const std::string& path, const SigSpec& s,
                     const std::vector<int32_t>& samples) {
    SigHeaderBytes h = makeHeader(s);
    std::string bytes(h.begin(), h.end());
    // Samples go low byte first: with two bytes 10 becomes 0A 00 and -2 becomes FE FF. sampleSize
    // may be at most 4, and the caller must pass records * depth values.
    for (int32_t v : samples)
        for (int i = 0; i < s.sampleSize; ++i)
            bytes += static_cast<char>(uint32_t(v) >> (8 * i));
    writeFile(path, bytes);
}

} // namespace zarn::fileconvert::test
