/*
 * Wraps the instrument search so that replies from addresses named in the registry are dropped;
 * the names are read anew for each search, so a change counts from the next refresh.
 */
#include "util/remotediscovery/excluded_addresses.h"

#include "platform/registry/registry.h"

#include <algorithm>

namespace zarn::remotediscovery {

void ReadExcludedAddresses(std::vector<std::string>& out) {
    out.clear();
    std::vector<zarn::reg::Value> values;
    if (zarn::reg::Registry::instance().values(zarn::reg::Hive::LocalMachine, kExcludeKey,
                                               values) != zarn::reg::Result::Success)
        return;
    for (const auto& value : values)
        out.push_back(value.name);
}

int DiscoverInstruments(std::vector<zarn::remote::DiscoveredInstrument>& list, int& error,
                        const zarn::remote::DiscoveryTiming& timing) {
    std::vector<std::string> excluded;
    ReadExcludedAddresses(excluded);
    std::vector<zarn::remote::DiscoveredInstrument> found;
    if (zarn::remote::DiscoverInstruments(found, error, timing) < 0)
        return -1;
    // Kept instruments are appended and the answer is the whole size of list, so callers pass it
    // empty, as OnRefresh does.
    for (auto& instrument : found)
        if (std::find(excluded.begin(), excluded.end(), instrument.address) == excluded.end())
            list.push_back(std::move(instrument));
    return int(list.size());
}

} // namespace zarn::remotediscovery
