/*
 * Turns an error code and its arguments into a finished message. Each constructor passes the table
 * of its own class to Build, which picks the template, fills it and stores text and code in the
 * base, so a handler can catch CZarnException and read both.
 */
#include "scope/app/model/zarn_exception.h"

void CZarnException::Build(const std::vector<TemplateEntry>& table, int32_t code,
                           const std::vector<std::string>& arguments) {
    std::string pattern;
    for (const TemplateEntry& e : table)
        if (e.code == code) {
            pattern = e.text;
            break;
        }
    std::string message;
    size_t next = 0;
    size_t at = 0;
    while (at < pattern.size()) {
        // Only the pattern is searched, so a "%s" inside an argument is copied as it stands. Code
        // 12 with "A" gives "Key A already in collection". With too few arguments the rest of the
        // pattern is copied with its marker: code 10 without any gives "Key %s not in collection".
        const size_t marker = pattern.find("%s", at);
        if (marker == std::string::npos || next >= arguments.size()) {
            message += pattern.substr(at);
            break;
        }
        message += pattern.substr(at, marker - at);
        message += arguments[next++];
        at = marker + 2;
    }
    // Code 13 has an empty template, so its whole message comes from here.
    for (; next < arguments.size(); ++next)
        message += arguments[next];
    message_ = message;
    code_ = code;
}

const std::vector<CZarnException::TemplateEntry>& CZarnCollectionException::Table() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<TemplateEntry> table = {
        {10, "Key %s not in collection\n"},     {11, "Index %s out of range\n"},
        {12, "Key %s already in collection\n"}, {13, ""},
        {14, "Unrecognized key Data type\n"},
    };
    return table;
}

const std::vector<CZarnException::TemplateEntry>& CZarnCacheException::Table() {
    static const std::vector<TemplateEntry> table = {
        {20, "Cache system overflow\n"},
        {21, "Request for an element against an empty cache\n"},
        {22, "Attempt to access an element not in the cache\n"},
        {23, "Attempt to perform garbage collection at an invalid address\n"},
        {24, "Cache is in an inconsistent state\n"},
    };
    return table;
}

const std::vector<CZarnException::TemplateEntry>& CZarnSettingException::Table() {
    static const std::vector<TemplateEntry> table = {
        {30, "Illegal access to a get/set base class member\n"},
        {31, "Failed to open application settings file %s\n"},
        {32, "VTBaseSetting Parent %s is not a composite setting\n"},
    };
    return table;
}

CZarnCollectionException::CZarnCollectionException(int32_t code,
                                                   std::vector<std::string> arguments) {
    Build(Table(), code, arguments);
}
CZarnCacheException::CZarnCacheException(int32_t code, std::vector<std::string> arguments) {
    Build(Table(), code, arguments);
}
CZarnSettingException::CZarnSettingException(int32_t code, std::vector<std::string> arguments) {
    Build(Table(), code, arguments);
}
