/*
 * Builds signal files for tests: a header with workable defaults, followed by raw sample bytes. A
 * test constructs the fixture, overrides single header fields through the setters, and then writes
 * it out with data sized to match the sample count. The free functions make samples with known
 * values and turn bytes read back into 16-bit words for comparison.
 */
#pragma once
// Hand-built signal files for the loader and normaliser tests.

#include "util/fileconvert/sig_tables.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace zarn::caldrune::testing {

namespace fc = zarn::fileconvert;
namespace sig = zarn::fileconvert::sig;

struct SigFixture {
    fc::SigHeaderBytes header{};

    // Start, trigger and end are sample addresses, not byte offsets. Fields not set here stay 0
    // from the zeroed header, among them the flags and the post-trigger count that some tests fill
    // in.
    SigFixture(int32_t total, int32_t start, int32_t trigger, int32_t end, int sizeCode = 1,
               int recordMode = 0, int operationMode = 2) {
        uint8_t* h = header.data();
        std::snprintf(reinterpret_cast<char*>(h), 16, "%s", "VT V.3.00");
        fc::putI16(h, sig::kTextEnd, 26);
        fc::putI16(h, sig::kRateIndex, fc::kExternalClockIndex);
        fc::putF32(h, sig::kPeriodNs, 1000.0f);
        fc::putI32(h, sig::kTotalSamples, total);
        fc::putI32(h, sig::kStartAddress, start);
        fc::putI32(h, sig::kTriggerAddress, trigger);
        fc::putI32(h, sig::kEndAddress, end);
        fc::putI16(h, sig::kSizeCode, sizeCode);
        fc::putI16(h, sig::kRecordMode, recordMode);
        fc::putI16(h, sig::kOperationMode, operationMode);
        fc::putI16(h, sig::kBoardType, 14);
        fc::putI16(h, sig::kSampleBits, 16);
    }
    void set16(size_t at, int32_t value) { fc::putI16(header.data(), at, value); }
    void set32(size_t at, int64_t value) { fc::putI32(header.data(), at, value); }

    void write(const std::string& path, const std::vector<uint8_t>& data) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header.data()), header.size());
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
};

// Two-byte samples whose value is their address (low 16 bits).
inline std::vector<uint8_t> addressSamples(int32_t count) {
    std::vector<uint8_t> data(size_t(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
        // Low byte first, as asWords expects: address 1000 becomes 0xE8, 0x03. From address 65536
        // on the values repeat.
        data[size_t(i) * 2] = uint8_t(i);
        data[size_t(i) * 2 + 1] = uint8_t(i >> 8);
    }
    return data;
}

inline std::vector<uint16_t> asWords(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return words;
}

} // namespace zarn::caldrune::testing
