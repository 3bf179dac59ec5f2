#pragma once
// Finding network instruments: one portmapper GETPORT broadcast for the instrument core
// program over TCP, collecting every host that answers with a port, then an identification
// query ("*IDN?") over a link to each one's device "inst0".
//
// $ZARN_DISCOVERY_TARGET ("address:port") replaces the broadcast target, for tests only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn::remote {

struct DiscoveredInstrument {
    std::string address; // the sender's IPv4 address, dotted decimal
    uint32_t port = 0;   // the instrument core channel's TCP port, host byte order
};

// How long replies are collected: until `quietMs` pass without an accepted reply, and never
// longer than `overallMs` after the call was sent.
struct DiscoveryTiming {
    int quietMs = 1000;
    int overallMs = 10000;
};

// Appends one entry per accepted reply, in arrival order (a host answering twice is listed
// twice). Answers the list's size, or -1 when the socket could not be created, set up or
// sent on; `error` then holds the socket layer's error number. A receive error other than
// the quiet time ends the collection early and is left in `error` too.
int DiscoverInstruments(std::vector<DiscoveredInstrument>& list, int& error,
                        const DiscoveryTiming& timing = {});

// Asks the instrument at `address`, whose core channel listens on `port`, for its
// identification: 1 with the answer (at most 199 characters, cut further to `capacity`)
// in `buffer`, or -1 with `buffer` untouched. Each call waits at most `callLimitSeconds`.
int IdentifyInstrument(const char* address, uint32_t port, char* buffer, size_t capacity,
                       int callLimitSeconds = 25);

// The 56-byte GETPORT call as it goes on the wire.
std::vector<uint8_t> portmapperCall();

} // namespace zarn::remote
