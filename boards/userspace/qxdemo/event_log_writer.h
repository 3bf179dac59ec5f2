#pragma once
// Messages of the emulated-board driver to the Application event log, source "QxDemo".

#include <cstdint>
#include <string_view>

namespace zarn::qxdemo {

inline constexpr uint32_t kMsgSystemsInitialized = 0x40020001;
inline constexpr uint32_t kMsgZarnDirNotFound = 0x80020040;
inline constexpr const char* kEventSourceName = "QxDemo";

// One writer per message. The event type follows bits 31-30 of the id; errors of the event log
// stay inside the writer (error() keeps the code) and are otherwise ignored.
class EventLogWriter {
public:
    EventLogWriter();
    void Report(uint32_t eventId, std::string_view text);
    int error() const { return error_; }

private:
    int error_ = 0;
};

} // namespace zarn::qxdemo
