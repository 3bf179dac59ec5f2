/*
 * Writes single messages to the event log. Constructing a writer makes sure the source is
 * registered, once per process, and Report then derives the event type from the id, opens the
 * source and sends the text. A failed send leaves its code in the writer.
 */
#include "boards/userspace/qxdemo/event_log_writer.h"

#include "platform/eventlog/eventlog.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace zarn::qxdemo {
namespace {

constexpr const char* kLogName = "Application";

// The source's message table passes the text through, so readers show it as written.
void RegisterSourceOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        evlog::registerSource(kLogName, kEventSourceName,
                              {{kMsgSystemsInitialized, "%1"}, {kMsgZarnDirNotFound, "%1"}});
    });
}

} // namespace

EventLogWriter::EventLogWriter() {
    RegisterSourceOnce();
}

void EventLogWriter::Report(uint32_t eventId, std::string_view text) {
    evlog::EventType type = evlog::EventType::Information;
    std::vector<std::string> inserts{std::string(text)};
    // For example 0x40020001 gives 1 and stays Information through the default branch, while
    // 0x80020040 gives 2, a Warning.
    switch (eventId >> 30) {
    case 0: // success: no text attached
        inserts.clear();
        break;
    case 2:
        type = evlog::EventType::Warning;
        break;
    case 3:
        type = evlog::EventType::Error;
        break;
    default:
        break;
    }
    evlog::EventSource source(kLogName, kEventSourceName);
    // A later success does not reset error_, so it keeps the last failure.
    if (!source.report(type, 0, eventId, inserts))
        error_ = errno != 0 ? errno : EIO;
}

} // namespace zarn::qxdemo
