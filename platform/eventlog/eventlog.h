#pragma once
// The event log: append-only stores "System" and "Application", records with source, type,
// category, event id, time, insert strings and data, read newest first. Each source has a
// message table (id -> text with %1..%n inserts). Records are mirrored to syslog.
// Folder: $ZARN_EVENTLOG, else /var/log/zarn/eventlog.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::evlog {

enum class EventType : uint16_t {
    Error = 0x0001,
    Warning = 0x0002,
    Information = 0x0004,
    AuditSuccess = 0x0008,
    AuditFailure = 0x0010,
};

struct EventRecord {
    uint32_t recordNumber = 0;
    uint32_t timeGenerated = 0; // seconds since 1970
    std::string log;            // "System" or "Application"
    std::string source;
    EventType type = EventType::Information;
    uint16_t category = 0;
    uint32_t eventId = 0;
    std::vector<std::string> inserts;
    std::vector<uint8_t> data;
};

// A message table: event id -> text. Texts use %1..%99 for inserts, %n for a line break,
// %% for a percent sign.
using MessageTable = std::map<uint32_t, std::string>;

// Registers the message table of a source under a log, so readers can format its records.
// The table is stored beside the log, so other processes find it too.
bool registerSource(std::string_view log, std::string_view source, const MessageTable& table);

// Formats a message with inserts; a missing insert stays empty, a malformed escape stays as it is.
std::string formatMessage(std::string_view text, const std::vector<std::string>& inserts);

class EventSource {
public:
    EventSource(std::string log, std::string source);
    bool report(EventType type, uint16_t category, uint32_t eventId,
                const std::vector<std::string>& inserts = {}, const std::vector<uint8_t>& data = {});

private:
    std::string log_;
    std::string source_;
};

// Newest first.
std::vector<EventRecord> readLog(std::string_view log);
// The formatted text of a record from its source's message table; nullopt without a table entry.
std::optional<std::string> messageText(const EventRecord& record);
bool clearLog(std::string_view log);

} // namespace zarn::evlog
