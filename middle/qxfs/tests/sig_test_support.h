/*
 * Supplies the SIG header tests with a repeatable time, little-endian access to header fields and
 * one valid record to vary. The accessors work byte by byte, so odd offsets such as 287 and the
 * host's byte order do not matter, but they do not check that the offset lies inside the header.
 */
#pragma once
// Helpers of the SIG header tests: a fixed clock, header field access and standard records.

#include "middle/qxfs/qxfs.h"
#include "platform/system/clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace sigtest {

using Header = std::array<uint8_t, QX_SIG_HEADER_SIZE>;

// Pins the clock to 2024-03-15 13:45:30.250 in UTC for the life of the object.
class FixedClock {
public:
    FixedClock() {
        // The zone is set so that local time conversions also yield 13:45.
        setenv("TZ", "UTC", 1);
        tzset();
        std::tm t{};
        t.tm_year = 2024 - 1900;
        t.tm_mon = 2;
        t.tm_mday = 15;
        t.tm_hour = 13;
        t.tm_min = 45;
        t.tm_sec = 30;
        const auto point =
            std::chrono::system_clock::from_time_t(timegm(&t)) + std::chrono::milliseconds(250);
        zarn::sys::Clock::inject([point] { return point; });
    }
    // Ends the pin even if another FixedClock is still alive, so two must not overlap.
    ~FixedClock() { zarn::sys::Clock::inject({}); }
};

inline uint16_t u16(const Header& h, size_t at) {
    return static_cast<uint16_t>(h[at] | h[at + 1] << 8);
}
inline int16_t i16(const Header& h, size_t at) {
    return static_cast<int16_t>(u16(h, at));
}
inline uint32_t u32(const Header& h, size_t at) {
    return uint32_t{u16(h, at)} | uint32_t{u16(h, at + 2)} << 16;
}
inline int32_t i32(const Header& h, size_t at) {
    return static_cast<int32_t>(u32(h, at));
}
// Taking an int admits both signed and unsigned values: -10000 is stored as F0 D8 and 0xFFFF as FF
// FF.
inline void put16(Header& h, size_t at, int v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Header& h, size_t at, uint32_t v) {
    put16(h, at, static_cast<int>(v & 0xFFFF));
    put16(h, at + 2, static_cast<int>(v >> 16));
}

// The time stamp stays zero, which makes the writer use the clock. The sample offset needs more
// than 16 bits, so a narrower field could not return it.
inline QXSIGFILEINFO standardInfo() {
    QXSIGFILEINFO info{};
    info.size = QX_SIG_FILE_INFO_SIZE;
    info.SampleRate = 100000000;
    info.RecordStart = -1000;
    info.RecordLength = 5000;
    info.RecordCount = 4;
    info.SampleBits = 12;
    info.SampleSize = 2;
    info.SampleOffset = 0x12345;
    info.SampleRes = 2048;
    info.Channel = 2;
    info.InputRange = 2000;
    info.DcOffset = 250;
    return info;
}

} // namespace sigtest
