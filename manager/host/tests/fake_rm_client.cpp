// The one resource-manager entry the host's system scan uses, answering from
// $ZARN_TEST_RM_STATES: a comma-separated list of "boardtype:bootsupport" in hexadecimal, one
// per system; an entry "fail" makes that index fail.
#include "middle/qxrmproto/system_state.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern "C" __attribute__((visibility("default"))) int32_t
QxRmGetSystemStateByIndex(int16_t index, QXSYSTEMSTATE* state) {
    const char* script = std::getenv("ZARN_TEST_RM_STATES");
    std::vector<std::string> entries;
    std::stringstream in(script != nullptr ? script : "");
    for (std::string item; std::getline(in, item, ',');)
        entries.push_back(item);
    if (index < 1 || size_t(index) > entries.size())
        return -21;
    const std::string& entry = entries[size_t(index - 1)];
    if (entry == "fail")
        return -20;
    std::memset(state, 0, sizeof *state);
    state->Size = sizeof *state;
    state->BoardType = uint32_t(std::strtoul(entry.c_str(), nullptr, 16));
    const size_t colon = entry.find(':');
    uint32_t boot = colon == std::string::npos
                        ? 0
                        : uint32_t(std::strtoul(entry.c_str() + colon + 1, nullptr, 16));
    std::memcpy(reinterpret_cast<uint8_t*>(state) + 1264, &boot, sizeof boot);
    return 1;
}
