#pragma once
// What both pages share: paths proposed beside an input, the wait cursor.

#include <QApplication>
#include <string>

namespace zarn::fileconvert {

// The path with its last three characters replaced by `extension`, when the last '.' of the
// trimmed path is the fourth character from its end; nullopt otherwise.
inline bool proposeBeside(const std::string& path, const char* extension, std::string& out) {
    size_t begin = path.find_first_not_of(" \t");
    size_t end = path.find_last_not_of(" \t");
    if (begin == std::string::npos)
        return false;
    std::string trimmed = path.substr(begin, end - begin + 1);
    size_t dot = trimmed.rfind('.');
    if (dot == std::string::npos || trimmed.size() < 4 || dot != trimmed.size() - 4)
        return false;
    out = trimmed.substr(0, trimmed.size() - 3) + extension;
    return true;
}

// The wait cursor while a conversion runs.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace zarn::fileconvert
