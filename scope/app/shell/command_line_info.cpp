/*
 * Sorts each argument into file name or switch and keeps the outcome in public fields. ParseParam
 * takes the arguments one at a time, hands a flagged one that is not a file path to ParseOption,
 * and at the last one decides whether the start opens a file. ParseOption searches for known words
 * in a fixed order, so one argument sets at most one switch and an unknown one is ignored.
 */
#include "scope/app/shell/command_line_info.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The leading decimal digits after the first ":", or nothing when there is no value.
bool valueAfterColon(const std::string& text, long& value) {
    const size_t colon = text.find(':');
    // "cardindex:" has no value and leaves the caller's number alone, but "cardindex:x" counts as
    // 0, because strtol finds no digits.
    if (colon == std::string::npos || colon + 1 >= text.size())
        return false;
    value = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    return true;
}

// A "/" argument is a POSIX file name when it holds a further "/" or names an existing
// file: "/data/a.sig", "/a.sig". The framework passes it without its leading "/".
bool isPosixFileName(const char* param) {
    if (param == nullptr || *param == 0)
        return false;
    if (std::strchr(param, '/') != nullptr)
        return true;
    // With an error_code a failed lookup answers false instead of throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(std::string("/") + param, error);
}

} // namespace

void VTCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL last) {
    if (flag && isPosixFileName(param)) {
        if (m_strFileName.empty())
            m_strFileName = std::string("/") + param;
    } else if (flag) {
        ParseOption(param);
    } else if (param != nullptr && m_strFileName.empty()) {
        m_strFileName = param;
    }
    // Waits for the last argument, as the file name may come anywhere. A shell command other than
    // FileNew is kept.
    if (last && m_nShellCommand == FileNew && !m_strFileName.empty())
        m_nShellCommand = FileOpen;
}

void VTCommandLineInfo::ParseOption(const char* param) {
    // The parameter as the option buffer holds it: at most 259 characters, lower case.
    std::string text(param == nullptr ? "" : param);
    if (text.size() > 259)
        text.resize(259);
    // tolower is undefined for negative values, which a plain char above 127 can have, hence the
    // unsigned cast.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto has = [&](const char* word) { return text.find(word) != std::string::npos; };
    long value = 0;
    if (has("extclk"))
        ExtClk = true;
    else if (has("display_aborted"))
        DisplayAborted = true;
    else if (has("btoe"))
        Btoe = true;
    else if (has("dept"))
        Dept = true;
    else if (has("default"))
        Default = true;
    else if (has("digital"))
        Digital = true;
    else if (has("perfmeas"))
        PerfMeas = true;
    else if (has("altsync"))
        AltSync = true;
    else if (has("ptm"))
        Ptm = true;
    else if (has("hwtimeout"))
        HwTimeout = true;
    else if (has("multiinstance"))
        MultiInstance = true;
    else if (has("abort_delay")) {
        // "abort_delay:5" gives 5000 ms; without a value the default of 10000 stays.
        if (valueAfterColon(text, value))
            AbortDelayMs = static_cast<int32_t>(value * 1000);
    } else if (has("drvtimeout")) {
        if (valueAfterColon(text, value))
            DriverTimeoutMs = static_cast<int32_t>(value);
    } else if (has("cardindex")) {
        if (valueAfterColon(text, value))
            CardIndex = static_cast<int16_t>(value);
    } else if (has("precision")) {
        PrecisionGiven = true;
        if (valueAfterColon(text, value))
            Precision = static_cast<uint8_t>(value);
        // "precision:0" becomes 1 and "precision:9" becomes 7.
        if (Precision == 0)
            Precision = 1;
        else if (Precision > 7)
            Precision = 7;
    }
}
