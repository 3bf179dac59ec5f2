#pragma once
// The failures of file access inside the converter: thrown by the file classes and caught by
// the conversions, which report them as "%s could not be opened:  %s\n".

#include <string>

namespace zarn::fileconvert {

struct FileException {
    std::string fileName;
    std::string systemText; // the system's text of the error
    // "NAME could not be opened:  TEXT\n"
    std::string message() const;
};

// The system's text of an errno value.
std::string systemErrorText(int err);

} // namespace zarn::fileconvert
