#pragma once
// Version texts of the application and of other modules, from their version records.

#include <cstdint>
#include <string>

// The application's version line from a file-version text "n1,n2,n3,n4" (commas or points):
// short "Velotrace (Professional edition) ver. 3.84.44 ", long
// "Velotrace (Professional edition)\nVersion 3.84.44 (Build 1928)". An odd second or fourth
// number marks a beta: it is raised by one and " (Beta) " follows the build.
std::string FormatFileVersionText(const std::string& fileVersion, bool shortForm);
// The same from the running program's own version record; empty without one.
std::string GetFileVersionText(bool shortForm);
// Major, minor and third number of the running program's fixed version.
bool GetModuleFileVersion(int32_t& major, int32_t& minor, int32_t& build);
// (major << 16) | minor of a module's version record, by path or module name; 0 when it has
// none.
uint32_t GetDllVersion(const std::string& path);
// "%d.%02d.%02d" of a module's fixed version; false without one.
bool FormatDllVersion(const std::string& path, std::string& text);
