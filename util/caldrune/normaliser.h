#pragma once
// The normaliser: rewrites a signal file whose records are circular, placed by the board
// or split between the halves of the data area as the same records one after another,
// each from its first sample, with the trigger at the same sample in all of them.

#include "util/fileconvert/sig_tables.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarn::caldrune {

using zarn::fileconvert::SigHeaderBytes;

// The command line as option name (exact text) -> its values; an option given twice keeps
// its first values.
class NormaliserOptions {
public:
    static bool IsSwitch(const std::string& text);
    int Parse(int argc, const char* const* argv);
    bool Has(const std::string& name) const;
    std::optional<std::string> GetValue(const std::string& name, size_t index) const;
    std::string GetValueOr(const std::string& name, size_t index,
                           const std::string& fallback) const;

private:
    std::map<std::string, std::vector<std::string>> options_;
};

int64_t RoundHalfAway(double x);
// The largest transfer buffer in bytes this process may take.
int32_t GetWorkingSetLimit();
// Reads and checks the header of `fd` and upgrades it in memory.
bool ReadSIGHeader(int fd, SigHeaderBytes& header);
int GetVersionIndex(const SigHeaderBytes& header);

// 1 converted, 0 nothing to do, -1 failure, -3 no memory.
int32_t ConvertMultiRecordFile(SigHeaderBytes& header, int64_t bufferBytes,
                               const std::string& inputPath, const std::string& outputPath);
int32_t ConvertByRecord(const SigHeaderBytes& header, int32_t triggerAddress, int outputFd,
                        int inputFd, int32_t records, int32_t samplesPerRecord, uint8_t* buffer,
                        int64_t bufferBytes);
int32_t ConvertByRecordBuffer(const SigHeaderBytes& header, int32_t triggerAddress, int outputFd,
                              int inputFd, int32_t records, int32_t samplesPerRecord,
                              uint8_t* buffer, int64_t bufferBytes);

namespace detail {
// Makes the next write of the output that starts at byte `offset` fail, as a full disk
// would; a negative offset clears it.
void injectWriteFailureAt(int64_t offset);
} // namespace detail

// The whole program; answers its exit code.
int NormaliserMain(int argc, const char* const* argv);

} // namespace zarn::caldrune
