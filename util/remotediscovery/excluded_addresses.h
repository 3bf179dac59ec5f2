#pragma once
// The addresses that discovery leaves alone: every value name under HKLM
// "SOFTWARE\\Zarn\\RemoteSystems\\Exclude" (the values' data are not used).

#include "manager/qxoptionsremote/instrument_discovery.h"

#include <string>
#include <vector>

namespace zarn::remotediscovery {

inline constexpr const char* kExcludeKey = "SOFTWARE\\Zarn\\RemoteSystems\\Exclude";

// Fills `out` with the excluded addresses; a missing key means none.
void ReadExcludedAddresses(std::vector<std::string>& out);

// Discovery without the excluded addresses: reads the exclusions, collects the replies and
// keeps those whose sender is not excluded (compared exactly). Answers the number kept, or -1
// with `error` set when the search could not be made.
int DiscoverInstruments(std::vector<zarn::remote::DiscoveredInstrument>& list, int& error,
                        const zarn::remote::DiscoveryTiming& timing = {});

} // namespace zarn::remotediscovery
