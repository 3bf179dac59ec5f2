// Reads any bytes as a bus file: a failure names a line and keeps no entries; on success
// every entry's own line, read alone, gives the same board.

#include "platform/boardsim/boardsim.h"

#include <string_view>

using namespace zarn::boardsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    BusParseResult result = parseBusText(text, "fuzz");
    if (!result.ok()) {
        if (!result.entries.empty() || result.error.find("fuzz line ") != 0)
            __builtin_trap();
        return 0;
    }
    unsigned previous = 0;
    for (const BusEntry& entry : result.entries) {
        if (entry.lineNumber <= previous)
            __builtin_trap();
        previous = entry.lineNumber;
        BusParseResult alone = parseBusLine(entry.line, entry.lineNumber);
        if (!alone.ok() || alone.entries.size() != 1)
            __builtin_trap();
        const BusEntry& again = alone.entries[0];
        if (again.driver != entry.driver || again.kind != entry.kind ||
            again.deviceId != entry.deviceId || again.keys != entry.keys ||
            again.options.bars != entry.options.bars ||
            again.options.barSize != entry.options.barSize)
            __builtin_trap();
    }
    return 0;
}
