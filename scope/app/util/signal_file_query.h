#pragma once
// Quick looks at a signal file: its version tag, and whether it fits into the capture buffer.

#include <cstdint>
#include <string>

// 1, 2, 3 or 40 by the file's version tag; 0 when the file cannot be opened (`error` then
// holds "Cannot open <path> file.") or is not a signal file ("<path> is not a Velotrace
// signal file."). A path in double quotes loses them.
int GetSignalFileVersion(const std::string& path, std::string* error = nullptr);

// Reads the file's header through the waveform object model: samples before and after the
// trigger and the record count. True when 4 x samples x records fits into `bufferBytes`;
// false with all outputs 0 when the header cannot be read.
bool QuerySignalFile(const std::string& path, int64_t bufferBytes, int64_t& postTrigger,
                     int64_t& preTrigger, int32_t& records);
