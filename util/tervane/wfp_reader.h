#pragma once
// Reading a waveform-parameter file for display: its 332-byte header, a range of records'
// 56-byte entries, the texts of an entry's value, name and unit, and the plain-text report.
// Failures are told through `ShowMessage` (a message box in the program) before the
// functions answer 1.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zarn::tervane {

inline constexpr size_t kHeaderSize = 332;
inline constexpr size_t kEntrySize = 56;
// The largest entry block a range may take; a larger range is refused as a wrong range.
inline constexpr uint64_t kMaxBlockBytes = 256ull << 20;

using ShowMessage = std::function<void(const std::string&)>;

struct WfpHeader {
    std::array<uint8_t, kHeaderSize> bytes{};

    bool isRead() const; // the first word (the header's size) is non-zero once read
    uint32_t records() const;
    uint32_t parameters() const;
    uint32_t perRecord() const;
    std::string bufferName() const;
};

// The entries of records first..last, M x P per record.
using EntryBlock = std::vector<uint8_t>;

// Reads the header of `path` into `header` and checks first..last against it; with
// `entries`, also reads the range's entries (entries past the end of the file stay zero).
// 0 on success, 1 on failure.
int ReadWfpFile(const std::string& path, WfpHeader& header, EntryBlock* entries, uint32_t first,
                uint32_t last, const ShowMessage& show);

// Entry `index` of a block: its value as the table shows it, its name and its unit.
std::string entryValueText(const EntryBlock& block, uint64_t index);
std::string entryName(const EntryBlock& block, uint64_t index);
std::string entryUnit(const EntryBlock& block, uint64_t index);

// The report's path: a final ".wfp" (its first occurrence, exact case) becomes ".txt",
// otherwise ".txt" is appended.
std::string textPathFor(const std::string& wfpPath);

// Writes records first..last of `wfpPath` as the text report beside it and says where.
// 0 on success, 1 on failure.
int SaveAsText(const std::string& wfpPath, uint32_t first, uint32_t last, const ShowMessage& show);

} // namespace zarn::tervane
