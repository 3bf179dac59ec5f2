#pragma once
// The ASCII data file: an optional header block of named values between two delimiter lines,
// then one line per sample, in volts, decimal or hex, with or without a time column before
// the value. Written with CR LF; read from files written here or by hand, detecting the
// number format and the time column from the first sample line.

#include "util/fileconvert/data_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zarn::fileconvert {

enum AsciiFileType : int32_t { kVolts = 0, kDecimal = 1, kHex = 2 };

// A value that begins with "0x" or "00" is hex, one that begins with '-' decimal; otherwise it
// is hex when it holds a letter a-f (any case) or is longer than six characters.
bool IsHexValue(std::string_view value);

class CAsciiFile {
public:
    struct Present {
        bool sampleRate = false, startAddress = false, dataLength = false, sampleSize = false,
             sampleBits = false, resolution = false, offset = false, inputRange = false,
             dcOffset = false, segmentCount = false, segmentNumber = false, averageCount = false,
             timeStamp = false;
    };

    // Creates a file for writing samples of `fileType` (with a time column when `timeColumn`).
    CAsciiFile(const std::string& name, int32_t fileType, bool timeColumn);
    // Opens a file for reading and reads its header; see errorStringId().
    explicit CAsciiFile(const std::string& name);

    // 0 when the file can be read, 141 for an empty file, 143 when no sample line follows.
    int32_t errorStringId() const { return errorStringId_; }
    bool HasCompleteHeader() const;

    void WriteHeader(int64_t startAddress, int64_t dataLength, int32_t dcOffset,
                     int32_t segmentCount, int32_t segmentNumber, int32_t averageCount);
    // 1, or 0 (nothing written) for a file type other than volts, decimal or hex.
    int WriteSample(int32_t sample);
    int WriteSampleWithTime(double time, int32_t sample);
    void SetParameters(int16_t sampleSize, double offset, double resolution, int32_t inputRange,
                       int32_t dcOffset, int32_t averageCount, int32_t sampleBits);
    // Each value replaces the header's when the header lacks it or `override` is set.
    void MergeParameters(double resolution, double offset, int32_t dcOffset, int32_t inputRange,
                         int32_t startAddress, int64_t sampleRate, bool override);

    // The next sample as a raw value of the signal file; 0 at the end of the file.
    int ReadSample8(uint8_t& sample);
    int ReadSample16(int16_t& sample);
    int ReadSample32(int32_t& sample);

    void Close() { file_.close(); }

    int32_t fileType = kDecimal;
    bool timeColumn = false;
    bool twoColumns = false;
    int64_t sampleRate = 100'000'000;
    int32_t startAddress = 0;
    int32_t dataLength = 0;
    int16_t sampleSize = 2;
    int32_t sampleBits = 16;
    double resolution = -32768.0;
    double offset = -4.0;
    int32_t inputRange = 2000;
    int32_t dcOffset = 0;
    int32_t segmentCount = 1;
    int32_t segmentNumber = 1;
    int32_t averageCount = 1;
    int32_t timeStamp = 0;
    Present present;

private:
    void ReadHeader();
    void readHeaderLine(const std::string& line);
    void skipLines(int64_t count);
    // The value text of the next sample line; false at the end of the file.
    bool nextValue(std::string_view& value);
    double voltsToCode(double volts) const;
    double voltsTolerance() const;
    void writeValue(std::string& line, int32_t sample) const;

    DataFile file_;
    int32_t errorStringId_ = 0;
    std::string line_;
};

} // namespace zarn::fileconvert
