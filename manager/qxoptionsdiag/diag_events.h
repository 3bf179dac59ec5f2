#pragma once
// The events the Diagnostics page shows: the suite's own entries of the System and
// Application logs since a chosen time, with their message texts, sorted by any column,
// formatted as rows and saved as text.

#include "platform/eventlog/eventlog.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarn::diag {

struct DiagEventRecord {
    uint32_t eventId = 0;
    uint32_t timeGenerated = 0; // seconds since 1970-01-01 UTC
    uint16_t eventType = 0;
    std::string sourceName;
    std::string messageText;
};

// The periods of the "Display Since:" box, in its order.
enum class Period { Boot = 0, OneDay = 1, TwoDays = 2, FiveDays = 3, All = 4 };
inline constexpr const char* kPeriodNames[] = {"Boot", "1 Day", "2 Days", "5 Days", "All"};
inline constexpr int kPeriodCount = 5;

// Where "now" and the time since the computer started come from; tests replace both.
struct DiagClock {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<uint64_t()> millisecondsSinceBoot; // 64-bit: no wrap after 49 days
    static DiagClock system();
};

// The lowest time generated that the period keeps, in seconds since 1970; 0 keeps all.
uint32_t cutoffFor(int periodIndex, const DiagClock& clock);

// The sources shown: the suite's own and the driver libraries listed under HKLM
// "SOFTWARE\Zarn\Drivers" (REG_DWORD values, their names less ".dll", cut to 19 characters,
// at most 20).
std::vector<std::string> fixedSources();
std::vector<std::string> driverSources();
bool isShownSource(const std::string& source, const std::vector<std::string>& drivers);

// Message texts, with the message files of each source loaded once per refresh.
class MessageTexts {
public:
    // The text of a record; empty when no file or table knows its id, "Cannot read message
    // string." when the source's message-file list cannot be expanded.
    std::string textOf(const std::string& log, const evlog::EventRecord& record);

private:
    struct Source {
        bool listed = false; // "EventMessageFile" is set
        bool expandFailed = false;
        std::vector<evlog::MessageTable> files; // in list order, the loadable ones
        std::optional<evlog::MessageTable> registered;
    };
    const Source& sourceOf(const std::string& log, const std::string& source);
    std::map<std::pair<std::string, std::string>, Source> sources_;
};

// Reads one message-table file (the format the event log keeps its sources' tables in).
std::optional<evlog::MessageTable> loadMessageFile(const std::string& path);
// %NAME% variables replaced from the environment; nullopt when the result would pass 32 KiB.
std::optional<std::string> expandEnvironment(const std::string& text);
// The message with its inserts (at most 16); "%r" is a carriage return.
std::string formatEventMessage(const std::string& text, const std::vector<std::string>& inserts);

// Appends the kept records of one log ("System" or "Application"), newest first. False when
// the log cannot be read.
bool readEvents(const std::string& log, uint32_t cutoff, const std::vector<std::string>& drivers,
                MessageTexts& texts, std::vector<DiagEventRecord>& out);

// Sorts by column (0 type, 1 date, 2 time of day, 3 source, 4 event id) and direction
// (0 ascending, 1 descending).
void sortEvents(std::vector<DiagEventRecord>& records, int column, int direction);

// The texts of a row.
struct EventRow {
    QString type;
    int image = 0; // 0 information, 1 error, 2 warning
    QString date;
    QString time;
    QString source;
    QString eventId;
};
EventRow formatRow(const DiagEventRecord& record, bool twelveHourClock);
// HKCU "Control Panel\International" "iTime" is "0".
bool twelveHourClockSet();

// The saved listing, every line ended by CR LF as a text-mode file has it.
std::string listingText(const std::vector<EventRow>& rows,
                        const std::vector<std::string>& messages);

} // namespace zarn::diag
