/*
 * Builds version texts from two sources in a module's version record: the FileVersion string,
 * which is parsed and laid out as the application's title line, and the fixed numeric block, which
 * is unpacked by shifts. The running program is found through /proc/self/exe, other modules by
 * path or name. A missing record is no error here: callers get an empty text, 0 or false.
 */
#include "scope/app/util/version_texts.h"

#include "platform/system/module.h"
#include "platform/version/version.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

std::string trimmed(std::string text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// An existing file, also one relative to the current directory, wins over a module of the same
// name.
std::optional<zarn::version::VersionRecord> recordOf(const std::string& pathOrName) {
    std::filesystem::path path(pathOrName);
    if (!std::filesystem::exists(path)) {
        // A module name: the file the loader would take.
        zarn::sys::Module module = zarn::sys::Module::load(pathOrName);
        if (!module.valid())
            return std::nullopt;
        path = module.path();
    }
    return zarn::version::readVersionRecord(path);
}

// With the error code passed in, a failed read gives an empty path instead of an exception.
std::filesystem::path ownProgram() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

} // namespace

std::string FormatFileVersionText(const std::string& fileVersion, bool shortForm) {
    if (fileVersion.empty())
        return {};
    // Four numbers; older records separate them by commas, ours by points.
    std::string text = fileVersion;
    if (text.find(',') == std::string::npos)
        for (char& c : text)
            if (c == '.')
                c = ',';
    // Splits from the right: "3,84,1928,44" gives 44, then 1928, and leaves "3.84" for the first
    // two numbers. Fewer than two separators give an empty text.
    const size_t last = text.rfind(',');
    const size_t before =
        last == std::string::npos || last == 0 ? std::string::npos : text.rfind(',', last - 1);
    if (last == std::string::npos || before == std::string::npos)
        return {};
    long n4 = std::atol(trimmed(text.substr(last + 1)).c_str());
    const long n3 = std::atol(trimmed(text.substr(before + 1, last - before - 1)).c_str());
    std::string rest;
    for (char c : text.substr(0, before))
        if (c != ' ')
            rest += c == ',' ? '.' : c;
    const size_t point = rest.rfind('.');
    long n2 = point == std::string::npos ? 0 : std::atol(rest.c_str() + point + 1);
    const long n1 = std::atol(rest.c_str());
    std::string beta;
    // The fourth number is tested only when the second is even, so 3,85,1928,43 reads 3.86.43
    // (Beta) with 43 unchanged.
    if (n2 % 2 != 0) {
        ++n2;
        beta = " (Beta) ";
    } else if (n4 % 2 != 0) {
        ++n4;
        beta = " (Beta) ";
    }
    char build[32];
    // A fourth number of 0 is left out, with a blank in its place.
    if (n4 != 0)
        std::snprintf(build, sizeof build, ".%02ld", n4);
    else
        std::snprintf(build, sizeof build, " ");
    const std::string buildText = build + beta;
    char version[48];
    std::snprintf(version, sizeof version, "%ld.%02ld", n1, n2);
    char line[256];
    if (shortForm)
        std::snprintf(line, sizeof line, "%s (%s edition) ver. %s%s ", "Velotrace", "Professional",
                      version, buildText.c_str());
    else
        std::snprintf(line, sizeof line, "%s (%s edition)\nVersion %s%s (Build %ld)", "Velotrace",
                      "Professional", version, buildText.c_str(), n3);
    return line;
}

std::string GetFileVersionText(bool shortForm) {
    const auto record = zarn::version::readVersionRecord(ownProgram());
    if (!record)
        return {};
    // The blocks are tried in this order and the first with a non-empty FileVersion wins.
    for (const char* block : {"100904b0", "040904b0"}) {
        const auto value =
            record->query(std::string("\\StringFileInfo\\") + block + "\\FileVersion");
        if (value && !value->empty())
            return FormatFileVersionText(std::string(reinterpret_cast<const char*>(value->data())),
                                         shortForm);
    }
    return {};
}

// On false the three outputs keep their old values.
bool GetModuleFileVersion(int32_t& major, int32_t& minor, int32_t& build) {
    const auto record = zarn::version::readVersionRecord(ownProgram());
    if (!record)
        return false;
    const VS_FIXEDFILEINFO fixed = record->fixed();
    major = static_cast<int32_t>(fixed.dwFileVersionMS >> 16);
    minor = static_cast<int32_t>(fixed.dwFileVersionMS & 0xFFFF);
    build = static_cast<int32_t>(fixed.dwFileVersionLS >> 16);
    return true;
}

// Version 3.84 gives 3 x 65536 + 84 = 196692. A record with version 0.0 also gives 0, like a
// missing one.
uint32_t GetDllVersion(const std::string& path) {
    const auto record = recordOf(path);
    return record ? record->fixed().dwFileVersionMS : 0;
}

bool FormatDllVersion(const std::string& path, std::string& text) {
    const auto record = recordOf(path);
    if (!record)
        return false;
    // Each number is 16 bits, at most 5 digits, so the line fits; `text` is written only on
    // success.
    const VS_FIXEDFILEINFO fixed = record->fixed();
    char line[48];
    std::snprintf(line, sizeof line, "%u.%02u.%02u", fixed.dwFileVersionMS >> 16,
                  fixed.dwFileVersionMS & 0xFFFF, fixed.dwFileVersionLS >> 16);
    text = line;
    return true;
}
