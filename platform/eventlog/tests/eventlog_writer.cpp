// Reports COUNT records of SOURCE to LOG, inserts "<n>" and SOURCE, after registering TEXT as
// the message of EVENTID when given. Exit 0 when every report was stored.
//   zarn_eventlog_writer LOG SOURCE COUNT EVENTID [TEXT]
#include "platform/eventlog/eventlog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s LOG SOURCE COUNT EVENTID [TEXT]\n", argv[0]);
        return 2;
    }
    const std::string log = argv[1];
    const std::string source = argv[2];
    const int count = std::atoi(argv[3]);
    const auto eventId = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
    if (argc > 5 && !zarn::evlog::registerSource(log, source, {{eventId, argv[5]}}))
        return 3;
    zarn::evlog::EventSource events(log, source);
    for (int i = 1; i <= count; ++i)
        if (!events.report(zarn::evlog::EventType::Information, 0, eventId,
                           {std::to_string(i), source}))
            return 1;
    return 0;
}
