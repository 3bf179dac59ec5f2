#pragma once
// The two conversions between signal files and ASCII data files, and the batch helpers that
// the "ASCII File" page shares.

#include "util/fileconvert/message_sink.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarn::fileconvert {

// One signal file to one ASCII file, or one ASCII file per record ("out_Record01.txt" ...).
ConversionResult ConvertSigToAscii(int32_t fileType, const std::string& input,
                                   const std::string& output, bool timeColumn,
                                   const Reporting& reporting);

struct SigParameters {
    int32_t sampleSize = 2;
    int32_t triggerAddress = 0;
    int32_t resolution = -32768;
    int32_t offset = -4;
    int64_t sampleRate = 100'000'000;
    int32_t inputRange = 2000;
    int32_t dcOffset = 0;
};

// The names of a folder's entries that match a mask, in the order the system gives them.
using FolderEnumerator =
    std::function<std::vector<std::string>(const std::string& folder, const std::string& mask)>;
// The platform's search: folders that match are entries too ("." and ".." are not).
std::vector<std::string> listMatchingEntries(const std::string& folder, const std::string& mask);

// One ASCII file to one signal file; with `batch` and a mask every matching file of the folder
// to its own signal file below `output`.
ConversionResult ConvertAsciiToSig(const std::string& input, const std::string& output,
                                   const SigParameters& parameters, bool batch,
                                   const Reporting& reporting,
                                   const FolderEnumerator& enumerate = listMatchingEntries);

// The matching entries of a folder; -1 after an empty one (`errorText` then names it). A
// folder among them, or a file that cannot be opened, throws FileException.
int32_t FindBatchFiles(const std::string& folder, const std::string& mask, std::string& errorText,
                       std::vector<std::string>& paths,
                       const FolderEnumerator& enumerate = listMatchingEntries);
// Creates a folder with all missing parents; on success `path` becomes the full folder path
// ending in '/', else it is emptied.
bool CreateOutputFolder(std::string& path);
// The full form of a folder path, without a trailing separator.
std::string MakeFullFolderPath(const std::string& path);

// The refusal of a parameter that would make a wrong file, or nullopt: a sample size other
// than 1, 2 or 4 (130), a resolution of 0 (132), a rate (135) or an input range (136) of 0 or
// less.
std::optional<int> checkSigParameters(int32_t sampleSize, int64_t resolution, int64_t sampleRate,
                                      int64_t inputRange);

} // namespace zarn::fileconvert
