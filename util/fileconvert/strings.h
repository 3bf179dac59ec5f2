#pragma once
// The converter's texts by their string-table numbers.

#include <string>

namespace zarn::fileconvert {

enum StringId : int {
    kCompleted = 102,       // "File conversion successfully completed"
    kNotSignalFile = 103,   // "File is not a valid Velotrace signal file"
    kNeedsNormaliser = 120, //
    kAborted = 121,         // "The last operation was aborted."
    kRecordsCreated = 122,  // "... %i records were created."
    kNoMatchingFiles = 124, // "Unable to find any files matching the mask"
    kCompleteHeader = 125,  // "(Complete data from header)"
    kPartialHeader = 126,   // "(Partial or no data from header)"
    kEmptyMask = 127,       // "The file mask field cannot be empty."
    kOneRecordFound = 128,  // "1 record was found for conversion."
    kFilesFound = 129,      // "%i files were found for conversion."
    kBadSampleSize = 130,   //
    kEmptyResolution = 131, //
    kBadResolution = 132,   //
    kEmptyOffset = 133,     //
    kBadSampleRate = 135,   //
    kBadInputRange = 136,   //
    kBadDcOffset = 137,     //
    kSigFileEmpty = 140,    // "Conversion aborted.\r\nThe input file cannot be empty."
    kAsciiFileEmpty = 141,  // "Error: The input file cannot be empty."
    kBatchFileEmpty = 142,  // "Error: %s file is empty."
    kNoSamples = 143,       // "Error: The input file has no sample values detected."
    kNotAParameter = 144,   // "Error: %s is not recognized as a parameter."
    kNeedBothFiles = 145,   // "Error: need to specify both input and output file."
    kUsage = 200,
};

// The text of a string; empty for an unknown number.
std::string loadString(int id);
// The text of a string with its one "%s" or "%i" replaced by `argument`.
std::string formatString(int id, const std::string& argument);

} // namespace zarn::fileconvert
