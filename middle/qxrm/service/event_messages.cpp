/*
 * Builds the service's messages and sends them to the console or the event log. EventWriter::write
 * first turns the id, text and error code into insert strings. A console run then formats them
 * through the message table, while a service run hands the id and inserts to the event source,
 * whose table registerSource supplies. The id's top two bits decide both the event type and
 * whether there are inserts.
 */
#include "middle/qxrm/service/event_messages.h"

#include "middle/qxrm/service/service_identity.h"

#include <cstring>

namespace zarn::qxrm::service {

evlog::MessageTable messageTable() {
    return {
        {kMsgStarted, "Zarn Resource Manager has started.\r\n"},
        {kMsgStopped, "Zarn Resource Manager has stopped.\r\n"},
        {kMsgInformation, "Zarn Resource Manager: %1\r\n"},
        {kMsgStartFailed, "Zarn Resource Manager failed to start. Error %1\r\n"},
        {kMsgError, "Zarn Resource Manager: %1\r\n"},
        {kMsgUpdateError, "Zarn Resource Manager: %1\r\n"},
        {kMsgSharedMemory, "Zarn RM shared memory: %1\r\n"},
    };
}

evlog::EventType eventTypeOf(uint32_t eventId) {
    // For example, 0xC0020003 >> 30 is 3, an error, and 0x40020005 >> 30 is 1, information.
    switch (eventId >> 30) {
    case 1:
        return evlog::EventType::Information;
    case 2:
        return evlog::EventType::Warning;
    case 3:
        return evlog::EventType::Error;
    default:
        return static_cast<evlog::EventType>(0); // success
    }
}

std::string systemErrorText(int systemError) {
    // Error 2 typically reads "2 No such file or directory." on Linux.
    return std::to_string(systemError) + " " + std::strerror(systemError) + ".";
}

std::vector<std::string> insertsFor(uint32_t eventId, const std::string& text, int systemError) {
    if (eventId >> 30 == 0)
        return {};
    if (eventId == kMsgStartFailed)
        return {systemErrorText(systemError)};
    if (eventId == kMsgError)
        return {text, systemErrorText(systemError)};
    return {text};
}

std::string messageFor(uint32_t eventId, const std::vector<std::string>& inserts) {
    const auto table = messageTable();
    const auto entry = table.find(eventId);
    if (entry == table.end())
        return {};
    std::string text = evlog::formatMessage(entry->second, inserts);
    // Table texts end in "\r\n", so both characters are stripped; write then adds a single "\n".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

EventWriter::EventWriter(bool consoleMode, std::FILE* console)
    : consoleMode_(consoleMode), console_(console) {}

bool EventWriter::registerSource() const {
    return evlog::registerSource(kEventLogName, kServiceName, messageTable());
}

void EventWriter::write(uint32_t eventId, const std::string& text, int systemError) {
    const std::vector<std::string> inserts = insertsFor(eventId, text, systemError);
    if (consoleMode_) {
        const std::string line = messageFor(eventId, inserts) + "\n";
        // The line is built before locking; the lock keeps one thread's output and flush together
        // when several threads use this writer.
        std::lock_guard guard(lock_);
        std::fputs(line.c_str(), console_);
        std::fflush(console_);
        return;
    }
    evlog::EventSource source{std::string(kEventLogName), std::string(kServiceName)};
    source.report(eventTypeOf(eventId), 0, eventId, inserts);
}

} // namespace zarn::qxrm::service
