#pragma once
// Reads the records of a signal file whatever their layout (one circular record, records
// placed by the acquisition board, records of equal depth one after another, samples split
// between the two halves of the data area) and hands them back one record after another,
// each beginning with its first sample. All reads are positioned (pread) on a file
// descriptor the caller owns.

#include "util/fileconvert/sig_tables.h"

#include <cstdint>

namespace zarn::caldrune {

using zarn::fileconvert::SigHeaderBytes;

inline constexpr int32_t kLoadFailed = static_cast<int32_t>(0x80004005);
inline constexpr int32_t kNoWindow = 2147483647;

// What a load describes and where it puts the samples.
struct RecordDescription {
    int32_t records = 0;
    double start = 0;  // seconds from the trigger to a record's first sample
    double finish = 0; // seconds
    int32_t samplesPerRecord = 0;
    void* data = nullptr;      // caller-owned buffer
    int64_t capacityBytes = 0; // its size; a load that would not fit fails
};

// Describes the records and, with `load`, copies records first .. first + count - 1
// (from 1) into the description's buffer. A window is given when both window values are
// below kNoWindow: `before` samples before each record's trigger to `after` samples from
// it on. Answers 0 or kLoadFailed.
int32_t LoadBufferFromSigFile(int fd, const SigHeaderBytes& header, int32_t triggerAddress,
                              RecordDescription& description, bool load, int32_t first,
                              int32_t count, int32_t before, int32_t after);

struct RecordSpan {
    int64_t start = 0;
    int64_t length = 0;
};
// The addresses of a window around `triggerAddress` in the circular data area.
RecordSpan WindowToRecordSpan(const SigHeaderBytes& header, int32_t triggerAddress, int32_t before,
                              int32_t after);

double GetSamplePeriodNs(const SigHeaderBytes& header);

struct RecordGeometry {
    int64_t p = 0; // reference position: the record's trigger offset is counted from it
    int64_t q = 0; // first address
    int64_t r = 0; // last address
};
inline constexpr int32_t kGeometryInvalid = -2;
// Record k of a board-specific layout; k = -1 asks for the number of records. Answers the
// record number found, or kGeometryInvalid for a layout that has none (a zero stride, an
// unknown channel mode).
int32_t GetRecordGeometry(int32_t k, int32_t boardCode, int64_t span, int64_t total, int32_t flags,
                          float periodNs, RecordGeometry& geometry);
// Moves a record's positions after its marker sample `marker`.
void AdjustRecordStart(int32_t boardCode, int32_t flags, float periodNs, uint16_t marker,
                       RecordGeometry& geometry);

// Reads addresses first .. last into `out`, converting split-layout samples; false on a
// failed or short read.
bool ReadSampleRange(int fd, const SigHeaderBytes& header, int64_t first, int64_t last,
                     uint8_t* out);
// One sample at `address` as a 16-bit value (a 1-byte sample sign-extended); 0 on failure.
int16_t ReadOneSample(int fd, int64_t address, int sampleSize);

} // namespace zarn::caldrune
