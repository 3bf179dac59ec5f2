/*
 * Turns the records of an event log into sorted display rows and a plain text listing. The caller
 * first gets a cutoff from cutoffFor and the driver names from driverSources; readEvents then
 * filters the log by both and asks MessageTexts for the text of each record it keeps. MessageTexts
 * resolves a log and source pair once and keeps the outcome, failures included, so a changed
 * registration is noticed only by a new object. Sorting, row formatting and the listing work on
 * the copied records and do not go back to the log.
 */
#include "manager/qxoptionsdiag/diag_events.h"

#include "platform/eventlog/message_table.h"
#include "platform/registry/registry.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <time.h>

namespace zarn::diag {

namespace {

constexpr size_t kMaxDrivers = 20;
constexpr size_t kMaxValueName = 49;
constexpr size_t kMaxDriverSource = 19;
constexpr size_t kMaxInserts = 16;
constexpr size_t kMaxExpanded = 32 * 1024;
constexpr uint32_t kTableMagic = 0x4D56455A; // "ZEVM"
constexpr const char* kCannotRead = "Cannot read message string.";

bool sameNoCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

uint32_t crc32(const uint8_t* bytes, size_t size) {
    // The table is computed once, on the first call; each entry is the remainder of one byte
    // value, so the loop below handles a byte per step instead of a bit.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Little-endian on any host: the bytes 5A 45 56 4D give 0x4D56455A. The casts to uint8_t stop
// bytes from 0x80 up from being sign-extended. The caller must make sure that four bytes exist at
// the offset.
uint32_t readU32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

std::tm localTime(uint32_t seconds) {
    const time_t t = time_t(seconds);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

} // namespace

DiagClock DiagClock::system() {
    return {[] { return std::chrono::system_clock::now(); },
            [] {
                timespec ts{};
                // CLOCK_BOOTTIME also counts time spent suspended. With a clock that stops during
                // sleep, the computed boot moment would come out too late and hide records written
                // since boot.
                clock_gettime(CLOCK_BOOTTIME, &ts);
                return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
            }};
}

// Gives the oldest time still shown, in whole seconds. With a clock at 1700000000500 ms, one day
// back is 1699913600500 ms, which becomes 1699913600. An index that matches none of the four
// periods gives 0, which lets every record through.
uint32_t cutoffFor(int periodIndex, const DiagClock& clock) {
    using namespace std::chrono;
    const int64_t now = duration_cast<milliseconds>(clock.now().time_since_epoch()).count();
    int64_t from = 0;
    switch (periodIndex) {
    case int(Period::Boot):
        from = now - int64_t(clock.millisecondsSinceBoot());
        break;
    case int(Period::OneDay):
        from = now - 86400000LL;
        break;
    case int(Period::TwoDays):
        from = now - 2 * 86400000LL;
        break;
    case int(Period::FiveDays):
        from = now - 5 * 86400000LL;
        break;
    default:
        return 0;
    }
    // The clamp comes before the narrowing: a negative start would otherwise wrap to a huge cutoff
    // and hide nearly everything.
    return uint32_t(std::clamp<int64_t>(from / 1000, 0, UINT32_MAX));
}

std::vector<std::string> fixedSources() {
    return {"ZarnResourceManager", "ZarnResourceManager64", "ZarnVersionDB",
            "ZarnDiskStream",      "QuadralynxManager",     "ZarnFieldFendras"};
}

std::vector<std::string> driverSources() {
    std::vector<reg::Value> values;
    std::vector<std::string> names;
    // One architecture: there is no 32-bit registry view to step out of.
    if (reg::Registry::instance().values(reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers",
                                         values) != reg::Result::Success)
        return names;
    for (const reg::Value& v : values) {
        // Only names already taken count towards the limit of 20; values of another type do not
        // use up a place.
        if (names.size() == kMaxDrivers)
            break;
        if (v.type != reg::ValueType::Dword)
            continue;
        std::string name = v.name.substr(0, kMaxValueName);
        // The last four characters go without a look at what they are. A name of four or fewer
        // becomes empty, still takes a place in the list, and is passed over by isShownSource.
        name = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
        names.push_back(name.substr(0, kMaxDriverSource));
    }
    return names;
}

bool isShownSource(const std::string& source, const std::vector<std::string>& drivers) {
    static const std::vector<std::string> fixed = fixedSources();
    for (const std::string& s : fixed)
        if (sameNoCase(source, s))
            return true;
    // Without the test for empty names, a record with no source would match a driver whose name
    // was cut to nothing.
    for (const std::string& s : drivers)
        if (!s.empty() && sameNoCase(source, s))
            return true;
    return false;
}

// Replaces %NAME% in a single pass; inserted values are not expanded again. With X unset and
// HOME=/root, "%X%HOME%" first copies "%X", then reads "%HOME%" from the shared sign and gives
// "%X/root". A percent sign without a partner is copied with the rest of the text. Results over
// 32768 bytes give nullopt.
std::optional<std::string> expandEnvironment(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('%', i);
        const size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        if (close == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, open - i);
        const std::string name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value != nullptr) {
            out += value;
            i = close + 1;
        } else {
            // An unknown variable stays as written; its closing sign may open the next one.
            out.append(text, open, close - open);
            i = close;
        }
        if (out.size() > kMaxExpanded)
            return std::nullopt;
    }
    // The break above leaves the loop before its own size check, so a long tail is caught here.
    if (out.size() > kMaxExpanded)
        return std::nullopt;
    return out;
}

// The file holds the magic, an entry count, the entries as id, length and text, and a CRC-32 of
// everything before it. One five-byte message makes 4 + 4 + 8 + 5 + 4 = 25 bytes. Any mismatch
// rejects the whole file, never part of it.
std::optional<evlog::MessageTable> loadMessageFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Twelve bytes is a table with no entries: magic, count and checksum. The check also keeps the
    // subtraction and the reads below in range.
    if (bytes.size() < 12)
        return std::nullopt;
    const size_t body = bytes.size() - 4;
    if (readU32(bytes, body) != crc32(reinterpret_cast<const uint8_t*>(bytes.data()), body) ||
        readU32(bytes, 0) != kTableMagic)
        return std::nullopt;
    const uint32_t count = readU32(bytes, 4);
    evlog::MessageTable table;
    size_t at = 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (body - at < 8)
            return std::nullopt;
        const uint32_t id = readU32(bytes, at);
        const uint32_t length = readU32(bytes, at + 4);
        at += 8;
        // Comparing with the bytes left, rather than adding length to the offset, cannot overflow;
        // the offset never passes body, so the subtraction cannot wrap either.
        if (body - at < length)
            return std::nullopt;
        // A repeated id replaces the earlier text.
        table[id] = bytes.substr(at, length);
        at += length;
    }
    if (at != body)
        return std::nullopt;
    return table;
}

std::string formatEventMessage(const std::string& text, const std::vector<std::string>& inserts) {
    std::string prepared;
    prepared.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'r') {
            prepared += '\r';
            ++i;
        } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            // The pair is copied whole so that its second sign cannot start a "%r": "%%r" stays as
            // it is instead of becoming a percent sign and a carriage return.
            prepared += "%%";
            ++i;
        } else {
            prepared += text[i];
        }
    }
    // Inserts beyond the sixteenth are dropped.
    const std::vector<std::string> used(
        inserts.begin(), inserts.begin() + long(std::min(inserts.size(), kMaxInserts)));
    return evlog::formatMessage(prepared, used);
}

// The key is compared exactly, so spellings of a source that differ in case are resolved and kept
// separately, although isShownSource treats them as equal.
const MessageTexts::Source& MessageTexts::sourceOf(const std::string& log,
                                                   const std::string& source) {
    const auto key = std::make_pair(log, source);
    auto found = sources_.find(key);
    if (found != sources_.end())
        return found->second;
    Source s;
    const std::string keyPath =
        "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\" + log + "\\" + source;
    auto value =
        reg::Registry::instance().getValue(reg::Hive::LocalMachine, keyPath, "EventMessageFile");
    std::optional<std::string> list = value ? value->asString() : std::nullopt;
    if (list) {
        s.listed = true;
        list->resize(std::min(list->size(), kMaxExpanded));
        std::optional<std::string> expanded = expandEnvironment(*list);
        if (!expanded) {
            s.expandFailed = true;
        } else {
            std::stringstream parts(*expanded);
            // The order of the list is kept because textOf takes the first table that has the id.
            // A file that is missing or fails its checks is left out and the others still count.
            for (std::string file; std::getline(parts, file, ';');) {
                if (auto table = file.empty() ? std::nullopt : loadMessageFile(file))
                    s.files.push_back(std::move(*table));
            }
        }
    } else {
        s.registered = evlog::detail::loadMessageTable(log, source);
    }
    return sources_.emplace(key, std::move(s)).first->second;
}

std::string MessageTexts::textOf(const std::string& log, const evlog::EventRecord& record) {
    const Source& s = sourceOf(log, record.source);
    if (s.expandFailed)
        return kCannotRead;
    // A source with a file list never falls back to the registered table, even when no file could
    // be loaded; its text is then empty.
    if (s.listed) {
        for (const evlog::MessageTable& table : s.files) {
            auto entry = table.find(record.eventId);
            if (entry != table.end())
                return formatEventMessage(entry->second, record.inserts);
        }
        return {};
    }
    if (s.registered) {
        auto entry = s.registered->find(record.eventId);
        if (entry != s.registered->end())
            return formatEventMessage(entry->second, record.inserts);
    }
    return {};
}

// Appends to out without clearing it. Any log name but the two accepted ones returns false and
// leaves out untouched; a log without matching records still returns true.
bool readEvents(const std::string& log, uint32_t cutoff, const std::vector<std::string>& drivers,
                MessageTexts& texts, std::vector<DiagEventRecord>& out) {
    if (log != "System" && log != "Application")
        return false;
    const std::vector<evlog::EventRecord> records = evlog::readLog(log);
    for (const evlog::EventRecord& r : records) {
        // A record exactly at the cutoff is kept. Filtering comes before textOf, so message files
        // are looked up only for sources that are shown.
        if (r.timeGenerated < cutoff || !isShownSource(r.source, drivers))
            continue;
        out.push_back(
            {r.eventId, r.timeGenerated, uint16_t(r.type), r.source, texts.textOf(log, r)});
    }
    return true;
}

void sortEvents(std::vector<DiagEventRecord>& records, int column, int direction) {
    const bool descending = direction != 0;
    // Descending order swaps the operands instead of negating the result: a negated comparison
    // would put equal elements before each other, which std::sort does not allow. Equal elements
    // end up in no particular order.
    auto ordered = [descending](auto a, auto b) { return descending ? b < a : a < b; };
    auto dayTime = [](const DiagEventRecord& r) {
        const std::tm t = localTime(r.timeGenerated);
        // Orders by local time of day whatever the date, so 09:00 today comes before 10:00
        // yesterday; the full time settles equal clock times.
        return std::make_tuple(t.tm_hour, t.tm_min, t.tm_sec, r.timeGenerated);
    };
    switch (column) {
    case 0:
        // Compares the raw type numbers, so types that formatRow shows alike as Information still
        // form separate groups.
        std::sort(records.begin(), records.end(),
                  [&](const auto& a, const auto& b) { return ordered(a.eventType, b.eventType); });
        break;
    case 1:
        std::sort(records.begin(), records.end(), [&](const auto& a, const auto& b) {
            return ordered(a.timeGenerated, b.timeGenerated);
        });
        break;
    case 2:
        std::sort(records.begin(), records.end(),
                  [&](const auto& a, const auto& b) { return ordered(dayTime(a), dayTime(b)); });
        break;
    case 3:
        std::sort(records.begin(), records.end(), [&](const auto& a, const auto& b) {
            return ordered(a.sourceName, b.sourceName);
        });
        break;
    case 4:
        std::sort(records.begin(), records.end(), [&](const auto& a, const auto& b) {
            // Only the low 16 bits count, as in the displayed number: 0xC0000004 sorts as 4, after
            // 0x40020001, which sorts as 1.
            return ordered(uint16_t(a.eventId), uint16_t(b.eventId));
        });
        break;
    default:
        break;
    }
}

EventRow formatRow(const DiagEventRecord& r, bool twelveHourClock) {
    EventRow row;
    switch (r.eventType) {
    case 1:
        row.type = "Error";
        row.image = 1;
        break;
    case 2:
        row.type = "Warning";
        row.image = 2;
        break;
    default: // information, and the audit types too
        row.type = "Information";
        row.image = 0;
        break;
    }
    const std::tm t = localTime(r.timeGenerated);
    char text[64];
    std::strftime(text, sizeof text, "%d/%m/%Y", &t);
    row.date = QString::fromLatin1(text);
    // Half past midnight reads 12:30:00 with the AM mark on the twelve-hour clock and 00:30:00
    // otherwise.
    std::strftime(text, sizeof text, twelveHourClock ? "%I:%M:%S %p" : "%H:%M:%S", &t);
    row.time = QString::fromLatin1(text);
    row.source = QString::fromStdString(r.sourceName);
    row.eventId = QString::number(r.eventId & 0xFFFF);
    return row;
}

bool twelveHourClockSet() {
    auto value = reg::Registry::instance().getValue(reg::Hive::CurrentUser,
                                                    "Control Panel\\International", "iTime");
    auto text = value ? value->asString() : std::nullopt;
    // A missing or non-text setting counts as the 24-hour clock.
    return text && *text == "0";
}

// Rows and messages are paired by index, so both must be in the same order; a row beyond the end
// of messages gets an empty message.
std::string listingText(const std::vector<EventRow>& rows,
                        const std::vector<std::string>& messages) {
    std::string out = "Event Log Information\r\n\r\n\r\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const EventRow& r = rows[i];
        out += "Type: " + r.type.toStdString() + "\r\n";
        out += "Date: " + r.date.toStdString() + "\r\n";
        out += "Time:  " + r.time.toStdString() + "\r\n";
        out += "Source: " + r.source.toStdString() + "\r\n";
        out += "Event ID: " + r.eventId.toStdString() + "\r\n";
        std::string message = i < messages.size() ? messages[i] : std::string();
        // Text mode: every line break of the message is written as CR LF as well.
        std::string converted;
        for (size_t k = 0; k < message.size(); ++k) {
            // Only a line feed without a carriage return before it gains one: "a\nb" becomes
            // "a\r\nb", while an existing "\r\n" is not doubled.
            if (message[k] == '\n' && (k == 0 || message[k - 1] != '\r'))
                converted += '\r';
            converted += message[k];
        }
        out += "Message: " + converted + "\r\n\r\n\r\n";
    }
    return out;
}

} // namespace zarn::diag
