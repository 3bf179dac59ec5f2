// Reading bus files: one board a line, `DRIVER pci|pcie DEVICE-ID [key=value ...]`.

#include "platform/boardsim/board_limits.h"
#include "platform/boardsim/boardsim.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace zarn::boardsim {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The words are views into `text`, which must outlive them; `parseOneLine` copies what the entry
// keeps.
std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isSpace(text[at]))
            ++at;
        size_t end = at;
        while (end < text.size() && !isSpace(text[end]))
            ++end;
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// Decimal, or hex after 0x; no sign, nothing after the digits.
std::optional<uint64_t> parseNumber(std::string_view text) {
    unsigned base = 10;
    // More than two characters are needed, so a bare `0x` stays decimal and is refused at the `x`.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Sixteen characters hold every 64-bit hex value; leading zeros count towards the limit, and
    // decimal stops at 9999999999999999.
    if (text.empty() || text.size() > 16)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return std::nullopt;
        if (value > (UINT64_MAX - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// The driver name becomes a file name under lib/drivers/, so it is a plain name.
bool isPlainName(std::string_view name) {
    // Dots and slashes are refused, so the name cannot carry a path or an extension. The leading
    // `-` is tested after the empty name is ruled out, because `name[0]` needs a character.
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return !name.empty() && name[0] != '-';
}

// Applies one key to the options; answers what is wrong, or nothing.
std::string applyKey(std::string_view key, std::string_view value, BoardOptions& options) {
    // Keys with word values are handled first and return before the number is parsed. A failure
    // can leave `options` partly changed; `parseOneLine` then drops the whole entry.
    if (key == "dma") {
        if (value != "hang")
            return "dma takes only the value hang";
        options.dmaHang = true;
        return {};
    }
    if (key == "ready") {
        if (value != "never")
            return "ready takes only the value never";
        options.neverReady = true;
        return {};
    }
    if (key == "addon") {
        if (value != "dead")
            return "addon takes only the value dead";
        options.addonDead = true;
        return {};
    }
    if (key == "flash") {
        using Fault = BoardOptions::FlashFault;
        if (value == "stuck-erase")
            options.flashFault = Fault::StuckErase;
        else if (value == "stuck-program")
            options.flashFault = Fault::StuckProgram;
        else if (value == "dead")
            options.flashFault = Fault::Dead;
        else
            return "flash takes the value stuck-erase, stuck-program or dead";
        return {};
    }
    if (key == "command") {
        if (value != "dead" && value != "error")
            return "command takes the value dead or error";
        options.commandFault =
            value == "dead" ? BoardOptions::CommandFault::Dead : BoardOptions::CommandFault::Error;
        return {};
    }
    // This must stand ahead of the numeric `irq` branch, which would refuse the word `line`. The
    // interrupt number itself keeps its default.
    if (key == "irq" && value == "line") {
        options.lineInterrupt = true;
        return {};
    }
    if (key == "msi") {
        const auto n = parseNumber(value);
        // A power of two shares no bit with its predecessor: 8 & 7 is 0 and passes, 12 & 11 is 8
        // and is refused. Zero would pass the bit test, hence its own check.
        if (!n || *n == 0 || *n > 32 || (*n & (*n - 1)) != 0)
            return "msi=" + std::string(value) + ": 1, 2, 4, 8, 16 or 32 messages are wanted";
        options.msiMessages = unsigned(*n);
        return {};
    }
    if (key == "fpga") {
        if (value != "ok" && value != "stuck")
            return "fpga takes the value ok or stuck";
        options.fpgaStuck = value == "stuck";
        return {};
    }
    if (key == "segments") {
        options.segments.clear();
        size_t at = 0;
        // `<=` gives an empty value or a trailing comma one more round with an empty item, which
        // has no colon and is refused. For `1:2,3:4` (7 characters) `at` runs 0, 4, 8 and the loop
        // ends after two pairs.
        while (at <= value.size()) {
            size_t end = value.find(',', at);
            if (end == std::string_view::npos)
                end = value.size();
            const auto item = value.substr(at, end - at);
            const size_t colon = item.find(':');
            const auto a =
                colon == std::string_view::npos ? std::nullopt : parseNumber(item.substr(0, colon));
            const auto b = colon == std::string_view::npos ? std::nullopt
                                                           : parseNumber(item.substr(colon + 1));
            // The size is tested before the append, so 4096 pairs are accepted and the next is
            // refused. The 32-bit tests keep the casts below from cutting bits off.
            if (!a || !b || *a > 0xFFFFFFFF || *b > 0xFFFFFFFF || options.segments.size() >= 4096)
                return "segments=" + std::string(value) +
                       ": A:B pairs of 32-bit numbers, comma-separated, are wanted";
            options.segments.emplace_back(uint32_t(*a), uint32_t(*b));
            at = end + 1;
        }
        return {};
    }
    // Parsed once for the numeric keys; a value that is no number only matters once a key matches,
    // so an unknown key is still reported as unknown.
    auto number = parseNumber(value);
    auto bad = [&](std::string_view rule) {
        return std::string(key) + "=" + std::string(value) + ": " + std::string(rule);
    };
    if (key == "bars") {
        if (!number || *number > kMaxBars)
            return bad("a number of BARs from 0 to 6 is wanted");
        options.bars = unsigned(*number);
        return {};
    }
    if (key == "barsize") {
        // `allocateBusRange` rounds with a mask of size - 1, which works only for powers of two.
        if (!number || !isPowerOfTwo(*number) || *number < kMinBarSize || *number > kMaxBarSize)
            return bad("a power of two from 16 bytes to 16 MiB is wanted");
        options.barSize = uint32_t(*number);
        return {};
    }
    if (key == "irq") {
        if (!number || *number > kMaxIrq)
            return bad("an interrupt line from 0 to 255 is wanted");
        options.irq = unsigned(*number);
        return {};
    }
    if (key == "caps") {
        if (!number || *number > kMaxCapsBefore)
            return bad("a capability count from 0 to 8 is wanted");
        options.capsBefore = unsigned(*number);
        return {};
    }
    if (key == "header") {
        if (!number || (*number != 0 && *number != 2))
            return bad("header type 0 or 2 is wanted");
        options.headerType = unsigned(*number);
        return {};
    }
    if (key == "memory") {
        // `boardMemoryWord` puts the acquisition count at bit 40, so offsets must stay below 2^40,
        // which is 1 TiB; it also works on whole 8-byte words.
        if (!number || *number < kMinMemory || *number > kMaxMemory || *number % 8 != 0)
            return bad("a multiple of 8 bytes from 8 bytes to 1 TiB is wanted");
        options.memoryBytes = *number;
        return {};
    }
    if (key == "seed") {
        if (!number || *number > 0xFF)
            return bad("a seed from 0 to 255 is wanted");
        options.seed = uint8_t(*number);
        return {};
    }
    if (key == "dma-rate") {
        // Zero is refused because a `dmaRateMBps` of 0 already means unlimited.
        if (!number || *number == 0 || *number > 1000000)
            return bad("a rate from 1 to 1000000 MB/s is wanted");
        options.dmaRateMBps = uint32_t(*number);
        return {};
    }
    if (key == "acq-us") {
        // Zero is accepted and differs from leaving the key out, which keeps -1 and lets the
        // acquisition run until ended.
        if (!number || *number > 60000000)
            return bad("microseconds from 0 to 60000000 are wanted");
        options.acquisitionMicros = int64_t(*number);
        return {};
    }
    if (key == "fpga-size") {
        if (!number || *number == 0 || *number > 0x10000000)
            return bad("a bit-stream length from 1 byte to 256 MiB is wanted");
        options.fpgaBytes = uint32_t(*number);
        return {};
    }
    if (key == "records") {
        if (!number || *number == 0 || *number > 0x1FFFFFF)
            return bad("a record count from 1 to 0x1FFFFFF is wanted");
        options.records = uint32_t(*number);
        return {};
    }
    return "unknown key '" + std::string(key) + "'";
}

// Three outcomes: an entry, a problem, or neither when the line holds no board. Callers test
// `problem` first.
struct LineOutcome {
    std::optional<BusEntry> entry; // none for a blank or comment line
    std::string problem;
};

LineOutcome parseOneLine(std::string_view line) {
    // The comment starts at the first `#`, even in the middle of a word. Without one, `find` gives
    // npos and `substr` keeps the whole line.
    std::string_view content = line.substr(0, line.find('#'));
    auto words = splitWords(content);
    if (words.empty())
        return {};
    if (words.size() < 3)
        return {std::nullopt, "DRIVER pci|pcie DEVICE-ID is wanted"};

    BusEntry entry;
    if (!isPlainName(words[0]))
        return {std::nullopt, "driver name '" + std::string(words[0]) +
                                  "' may hold only letters, digits, '_' and '-'"};
    entry.driver = std::string(words[0]);
    if (words[1] == "pci")
        entry.kind = BusKind::Pci;
    else if (words[1] == "pcie")
        entry.kind = BusKind::Pcie;
    else
        return {std::nullopt, "bus '" + std::string(words[1]) + "' is neither pci nor pcie"};
    auto id = parseNumber(words[2]);
    if (!id || *id > 0xFFFF)
        return {std::nullopt, "device id '" + std::string(words[2]) + "' is not a 16-bit number"};
    entry.deviceId = uint16_t(*id);
    // Set before the keys are applied, so that `bars=` can override it.
    entry.options.bars = entry.kind == BusKind::Pci ? 3 : 2;

    for (size_t i = 3; i < words.size(); ++i) {
        auto word = words[i];
        // Only the first `=` splits, so later ones belong to the value. An empty key is refused
        // here; an empty value goes on to `applyKey`.
        size_t equals = word.find('=');
        if (equals == std::string_view::npos || equals == 0)
            return {std::nullopt, "'" + std::string(word) + "' is not key=value"};
        auto key = word.substr(0, equals);
        auto value = word.substr(equals + 1);
        // Compares keys alone, so `irq=5 irq=line` is refused as a repeat too.
        for (const auto& seen : entry.keys)
            if (seen.first == key)
                return {std::nullopt, "key '" + std::string(key) + "' given twice"};
        if (auto problem = applyKey(key, value, entry.options); !problem.empty())
            return {std::nullopt, problem};
        entry.keys.emplace_back(std::string(key), std::string(value));
    }
    return {std::move(entry), {}};
}

// Strips any run of CR and LF from the end, so CRLF files give the same text as LF files.
std::string trimLineBreak(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return std::string(line);
}

std::string lineError(std::string_view source, unsigned number, std::string_view text,
                      std::string_view problem) {
    std::ostringstream out;
    out << source << " line " << number << ": " << problem << " (\"" << text << "\")";
    return out.str();
}

} // namespace

// Stops at the first bad line and drops the entries gathered before it, so a caller sees either
// the whole bus or an error. Line numbers count from 1 and include blank and comment lines,
// matching an editor's.
BusParseResult parseBusText(std::string_view text, std::string_view source) {
    BusParseResult result;
    unsigned number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line = trimLineBreak(text.substr(at, end - at));
        // For a last line without a break this passes the end of the text and stops the loop; a
        // final break adds no extra blank line.
        at = end + 1;
        ++number;
        auto outcome = parseOneLine(line);
        if (!outcome.problem.empty()) {
            result.entries.clear();
            result.error = lineError(source, number, line, outcome.problem);
            return result;
        }
        if (!outcome.entry)
            continue;
        // Moved only after the error path, which still quotes `line`. The entry's strings are
        // copies, so no view into `line` survives. A trailing comment stays in the kept text.
        outcome.entry->line = std::move(line);
        outcome.entry->lineNumber = number;
        result.entries.push_back(std::move(*outcome.entry));
    }
    return result;
}

BusParseResult parseBusFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        BusParseResult result;
        result.error = "cannot open bus file " + path;
        return result;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        BusParseResult result;
        result.error = "cannot read bus file " + path;
        return result;
    }
    return parseBusText(text.str(), path);
}

BusParseResult parseBusLine(std::string_view line, unsigned lineNumber) {
    BusParseResult result;
    std::string text = trimLineBreak(line);
    // Breaks at the end are already gone, so a newline found here means a second line.
    if (text.find('\n') != std::string::npos) {
        result.error = lineError("bus line", lineNumber, text, "one line is wanted");
        return result;
    }
    auto outcome = parseOneLine(text);
    if (!outcome.problem.empty()) {
        result.error = lineError("bus line", lineNumber, text, outcome.problem);
        return result;
    }
    // Unlike in a bus file, a blank or comment line is an error, because the caller is promised
    // exactly one entry.
    if (!outcome.entry) {
        result.error = lineError("bus line", lineNumber, text, "no board on the line");
        return result;
    }
    outcome.entry->line = std::move(text);
    outcome.entry->lineNumber = lineNumber;
    result.entries.push_back(std::move(*outcome.entry));
    return result;
}

} // namespace zarn::boardsim
