#pragma once
// Sends a copy of a report to the system log. Best effort: it never waits for the log
// daemon and its failure never fails the report.

#include "platform/eventlog/eventlog.h"

#include <string>

namespace zarn::evlog::detail {

// The syslog priority (facility user) of an event type.
int syslogPriority(EventType type);

// Socket of the log daemon: $ZARN_SYSLOG_SOCKET (for tests), else /dev/log.
void mirrorToSyslog(const std::string& source, EventType type, uint32_t timeGenerated,
                    const std::string& text);

} // namespace zarn::evlog::detail
