#include "platform/eventlog/eventlog.h"
#include "platform/eventlog/log_store.h"
#include "platform/eventlog/message_table.h"
#include "platform/eventlog/syslog_mirror.h"
#include "platform/registry/registry.h"
#include "platform/system/clock.h"

#include <chrono>
#include <limits>

namespace zarn::evlog {

namespace {

uint32_t secondsNow() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(sys::Clock::now().time_since_epoch())
            .count();
    if (seconds < 0)
        return 0;
    if (seconds > std::numeric_limits<uint32_t>::max())
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(seconds);
}

// What syslog gets: the formatted message, or the id and inserts where the source has none.
std::string syslogText(const EventRecord& record) {
    if (auto text = messageText(record))
        return *text;
    std::string text = "event " + std::to_string(record.eventId);
    for (size_t i = 0; i < record.inserts.size(); ++i)
        text += (i == 0 ? ": " : "; ") + record.inserts[i];
    return text;
}

} // namespace

bool registerSource(std::string_view log, std::string_view source, const MessageTable& table) {
    const auto canonical = detail::canonicalLogName(log);
    if (!canonical || !detail::validSourceName(source))
        return false;
    const std::string name(source);
    if (!detail::storeMessageTable(*canonical, name, table))
        return false;
    // Readers that follow the source's registration find the table through its message-file
    // list. Writing it needs a writable machine store; the table itself is what counts, so a
    // store that refuses the write leaves readers the table under the source's own name.
    reg::Registry::instance().setValue(
        reg::Hive::LocalMachine,
        "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\" + *canonical + "\\" + name,
        reg::Value::string("EventMessageFile", detail::messageTableFile(*canonical, name).string(),
                           reg::ValueType::ExpandString));
    return true;
}

EventSource::EventSource(std::string log, std::string source)
    : log_(std::move(log)), source_(std::move(source)) {}

bool EventSource::report(EventType type, uint16_t category, uint32_t eventId,
                         const std::vector<std::string>& inserts,
                         const std::vector<uint8_t>& data) {
    const auto canonical = detail::canonicalLogName(log_);
    if (!canonical || !detail::validSourceName(source_))
        return false;
    EventRecord record;
    record.timeGenerated = secondsNow();
    record.log = *canonical;
    record.source = source_;
    record.type = type;
    record.category = category;
    record.eventId = eventId;
    record.inserts = inserts;
    record.data = data;
    const bool stored = detail::appendRecord(*canonical, record);
    // Mirrored even when the store failed: then syslog is the only trace of the report.
    detail::mirrorToSyslog(source_, type, record.timeGenerated, syslogText(record));
    return stored;
}

std::vector<EventRecord> readLog(std::string_view log) {
    const auto canonical = detail::canonicalLogName(log);
    if (!canonical)
        return {};
    return detail::readRecords(*canonical);
}

std::optional<std::string> messageText(const EventRecord& record) {
    const auto canonical = detail::canonicalLogName(record.log);
    if (!canonical || !detail::validSourceName(record.source))
        return std::nullopt;
    const auto table = detail::loadMessageTable(*canonical, record.source);
    if (!table)
        return std::nullopt;
    const auto entry = table->find(record.eventId);
    if (entry == table->end())
        return std::nullopt;
    return formatMessage(entry->second, record.inserts);
}

bool clearLog(std::string_view log) {
    const auto canonical = detail::canonicalLogName(log);
    return canonical && detail::truncateLog(*canonical);
}

} // namespace zarn::evlog
