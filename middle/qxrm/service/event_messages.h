#pragma once
// The service's event-log messages: their ids, the message table registered for the
// service's event source, and the writer that either logs a message or, in a console run,
// prints it to standard output.

#include "platform/eventlog/eventlog.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace zarn::qxrm::service {

inline constexpr uint32_t kMsgStarted = 0x20001;         // success
inline constexpr uint32_t kMsgStopped = 0x20002;         // success
inline constexpr uint32_t kMsgInformation = 0x40020005;  // information
inline constexpr uint32_t kMsgStartFailed = 0xC0020003;  // error
inline constexpr uint32_t kMsgError = 0xC0020004;        // error
inline constexpr uint32_t kMsgUpdateError = 0xC0020006;  // error
inline constexpr uint32_t kMsgSharedMemory = 0xC0020007; // error

evlog::MessageTable messageTable();

// The event type an id stands for: its two top bits (00 success, 01 information,
// 10 warning, 11 error).
evlog::EventType eventTypeOf(uint32_t eventId);

// The insert strings a message gets: none for a success id; for 0xC0020003 the text of the
// system error in place of the given text; for 0xC0020004 that text as a second insert.
std::vector<std::string> insertsFor(uint32_t eventId, const std::string& text, int systemError);

// "%d %s." of an error code and the system's text for it.
std::string systemErrorText(int systemError);

// A message as a reader sees it, without the final line break; empty for an unknown id.
std::string messageFor(uint32_t eventId, const std::vector<std::string>& inserts);

class EventWriter {
public:
    // In console mode messages go to `console`, otherwise to the event log under the
    // service's source.
    EventWriter(bool consoleMode, std::FILE* console = stdout);

    // Registers the message table for the service's source; false when the log refused it.
    bool registerSource() const;

    // `systemError` is the error code the 0xC0020003 and 0xC0020004 texts report.
    void write(uint32_t eventId, const std::string& text, int systemError = 0);

    bool consoleMode() const { return consoleMode_; }

private:
    bool consoleMode_;
    std::FILE* console_;
    std::mutex lock_;
};

} // namespace zarn::qxrm::service
