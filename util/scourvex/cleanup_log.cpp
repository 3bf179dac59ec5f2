/*
 * Appends the cleanup's progress to a text file, opening and closing it for each piece of text so
 * that no descriptor stays open between steps. Sections, items and time stamps all end in write(),
 * which applies the length limit and the checks on the file. Nothing is reported back when a line
 * cannot be written, so a failing log does not stop the cleanup.
 */
#include "util/scourvex/cleanup_log.h"

#include "platform/paths/paths.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::scourvex {

CleanupLog::CleanupLog() {
    std::filesystem::path folder;
    if (zarn::paths::tempFolder(folder) == zarn::paths::Error::Success)
        path_ = folder / kLogName;
}

void CleanupLog::start() {
    section("Log File Started");
    dateAndTime();
}

void CleanupLog::end() {
    section("Log File Ended");
    dateAndTime();
}

void CleanupLog::section(std::string_view title) {
    write("\n" + std::string(title) + "\n");
}

void CleanupLog::item(std::string_view text) {
    write("\t" + std::string(text) + "\n");
}

void CleanupLog::itemWith(std::string_view format, std::string_view argument) {
    // Only the first %s is replaced, and by plain text substitution, so percent signs in a path
    // stay as they are. A format without %s is logged unchanged.
    std::string text(format);
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, argument);
    item(text);
}

void CleanupLog::dateAndTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[64] = {};
    char time[64] = {};
    std::strftime(date, sizeof date, "%x", &local);
    std::strftime(time, sizeof time, "%X", &local);
    item(date);
    item(time);
}

void CleanupLog::write(std::string line) {
    if (path_.empty())
        return;
    // The limit counts the newline: a text of 300 characters is cut to 253 and gets a new newline,
    // 254 in all.
    if (line.size() > kLogLineLimit) {
        line.resize(kLogLineLimit - 1);
        line.push_back('\n');
    }
    // A link at the log's name is never followed: the administrator's run must not append
    // to a file someone else points it at.
    const int fd = ::open(
        path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st {};
    // Only a regular file is written to. O_NONBLOCK above keeps the open from hanging on a pipe
    // that has no reader.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
}

} // namespace zarn::scourvex
