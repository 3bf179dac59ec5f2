#pragma once
// Small ELF files built in memory: a header, the given sections and their section headers.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zarn::version::test {

using Bytes = std::vector<uint8_t>;

struct FixtureTranslation {
    uint16_t language = 0x0409;
    uint16_t codePage = 0x04B0;
    std::vector<std::pair<std::string, std::string>> strings;
};

// A version note descriptor: the fixed part with the two versions, then the translations.
Bytes makeDescriptor(uint32_t fileMS, uint32_t fileLS, uint32_t productMS, uint32_t productLS,
                     const std::vector<FixtureTranslation>& translations);

struct FixtureNote {
    std::string owner;
    uint32_t type = 1;
    Bytes descriptor;
};
// The notes one after another, each padded to `align`.
Bytes noteSection(const std::vector<FixtureNote>& notes, uint32_t align = 4);

struct FixtureSection {
    uint32_t type = 7; // a note section
    Bytes content;
    uint64_t align = 4;
};
// Header, then the sections' contents, then the section header table (null entry first).
Bytes makeElf(const std::vector<FixtureSection>& sections, bool sixtyFourBit = true);

// The fixture most tests use: a 64-bit file with a build-id note and a record of two
// translations, file version 1.2.3.4, product version 5.6.7.8.
Bytes recordFile(bool sixtyFourBit = true);

} // namespace zarn::version::test
