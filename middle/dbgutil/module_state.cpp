/*
 * Holds the module's single state object and a fixed buffer in front of the report file, so report
 * text is collected and written without allocating. writeReport fills the buffer and drains it
 * through flushReport whenever it is full; the end of a report needs one more flushReport for the
 * remainder.
 */
#include "middle/dbgutil/module_state.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace __dbg_util::detail {
namespace {

// Constant-initialised, so it is ready before any static constructor of the module runs.
constinit ModuleState g_moduleState;

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

ModuleState& state() {
    return g_moduleState;
}

void flushReport() {
    ModuleState& s = g_moduleState;
    if (s.reportFile >= 0)
        writeAll(s.reportFile, s.output, s.outputSize);
    // Emptied even when no file is open: the text is dropped then, and writeReport finds room
    // again.
    s.outputSize = 0;
}

void writeReport(const char* text, size_t size) {
    ModuleState& s = g_moduleState;
    while (size > 0) {
        if (s.outputSize == kOutputCapacity)
            flushReport();
        const size_t room = kOutputCapacity - s.outputSize;
        const size_t n = size < room ? size : room;
        std::memcpy(s.output + s.outputSize, text, n);
        s.outputSize += n;
        text += n;
        size -= n;
    }
}

} // namespace __dbg_util::detail
