#pragma once
// The cleanup log "ZarnScourvex.log" in the temporary folder (private when run as root).
// Every write opens the file for appending without following a link at its name (mode 0600
// when created), writes one line and closes it. Section lines are "\n%s\n", item lines
// "\t%s\n"; a line holds at most 254 characters.

#include <filesystem>
#include <string>
#include <string_view>

namespace zarn::scourvex {

inline constexpr const char* kLogName = "ZarnScourvex.log";
inline constexpr size_t kLogLineLimit = 254;

class CleanupLog {
public:
    // Finds the log's path; an empty path (no temporary folder) drops every line.
    CleanupLog();
    explicit CleanupLog(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    // "Log File Started" with the local date and time.
    void start();
    // "Log File Ended" with the local date and time.
    void end();
    void section(std::string_view title);
    void item(std::string_view text);
    // An item from a format with one string argument ("FAILED: Cannot delete %s").
    void itemWith(std::string_view format, std::string_view argument);

private:
    void write(std::string line);
    void dateAndTime();
    std::filesystem::path path_;
};

} // namespace zarn::scourvex
