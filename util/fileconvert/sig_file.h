#pragma once
// The converter's own access to signal files: the 512-byte header read, checked and brought
// up to date, the record geometry and physical values derived from it, single samples, and a
// complete current header for a file made from ASCII data.

#include "util/fileconvert/data_file.h"
#include "util/fileconvert/sig_tables.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zarn::sys {
struct LocalTime;
}

namespace zarn::fileconvert {

class CSigFile {
public:
    // GetRecordCount's answers besides a count.
    static constexpr int32_t kNeedsNormaliser = -1; // board-specific multiple records
    static constexpr int32_t kBadGeometry = -2;     // a record depth of 0 or less

    // Opens a signal file for reading.
    explicit CSigFile(const std::string& name);
    // Creates a signal file for writing; with `skipHeader` samples go after the header's space.
    // `exactName` as for DataFile.
    CSigFile(const std::string& name, bool skipHeader, bool exactName = false);

    uint64_t Length() const { return file_.length(); }
    // True when 512 bytes arrived, the end-of-text mark is 26 and the version is known; the
    // header is then brought up to date.
    bool ReadHeader();
    int32_t GetRecordCount();
    int32_t GetInputRange() const;
    int32_t GetSampleResolution() const;
    int32_t GetSampleOffset() const;
    double GetSampleRate() const;

    // The next sample of 1 (zero-extended), 2 or 4 (sign-extended) bytes; false at the end of
    // the data.
    bool ReadSample8(int32_t& sample);
    bool ReadSample16(int32_t& sample);
    bool ReadSample32(int32_t& sample);

    void WriteSample8(int32_t sample);
    void WriteSample16(int32_t sample);
    void WriteSample32(int32_t sample);

    void SetParameters(int32_t sampleSize, int32_t resolution, int32_t offset, int64_t sampleRate,
                       int32_t inputRange, int32_t dcOffset, int32_t triggerAddress,
                       int32_t averageCount, int32_t sampleBits);
    // Builds the header from the fields and writes it at offset 0; the capture time is the
    // platform clock's local time.
    void WriteHeader();
    // The header bytes WriteHeader writes, for a given capture time.
    SigHeaderBytes BuildHeader(const zarn::sys::LocalTime& when) const;

    void Close() { file_.close(); }

    const SigHeaderBytes& header() const { return header_; }
    int32_t headerWord(size_t offset) const { return getI16(header_.data(), offset); }
    int32_t headerLong(size_t offset) const { return getI32(header_.data(), offset); }

    int64_t sampleRate = 10'000'000;
    int32_t sampleSize = 0;
    int32_t sampleBits = 16;
    int32_t resolution = 0;
    int32_t offset = 0;
    int64_t recordDepth = 0;
    int32_t recordCount = 0;
    int32_t averageCount = 0;
    int32_t triggerAddress = 0;
    int32_t inputRange = 2000;
    int32_t dcOffset = 0;
    int32_t sampleCount = 0;

private:
    bool readBytes(void* out, size_t size);
    void writeBytes(int32_t sample, size_t size);

    DataFile file_;
    SigHeaderBytes header_{};
};

} // namespace zarn::fileconvert
