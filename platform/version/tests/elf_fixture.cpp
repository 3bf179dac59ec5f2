/*
 * Builds ELF files as byte vectors, appending little-endian numbers with put and filling in header
 * fields with patch. makeDescriptor produces the record, noteSection wraps descriptors in notes,
 * and makeElf lays the sections out between the header and the section table; recordFile chains
 * the three. Tests change bytes at offsets worked out from this layout, so a different order,
 * padding or field width here moves their targets.
 */
#include "platform/version/tests/elf_fixture.h"

#include "platform/version/version_note.h"

namespace zarn::version::test {
namespace {

void put(Bytes& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void patch(Bytes& out, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}
void padTo(Bytes& out, uint64_t align) {
    while (out.size() % align != 0)
        out.push_back(0);
}

} // namespace

Bytes makeDescriptor(uint32_t fileMS, uint32_t fileLS, uint32_t productMS, uint32_t productLS,
                     const std::vector<FixtureTranslation>& translations) {
    Bytes out;
    // Thirteen words, 52 bytes, in the order of VS_FIXEDFILEINFO, with the signature first.
    for (uint32_t word :
         {ZARN_VS_SIGNATURE, ZARN_VS_STRUCT_VERSION, fileMS, fileLS, productMS, productLS,
          ZARN_VS_FLAGS_MASK, 0u, ZARN_VS_OS_WINDOWS32, ZARN_VS_TYPE_DLL, 0u, 0u, 0u})
        put(out, word, 4);
    put(out, translations.size(), 4);
    // The language takes the low half and so comes first in the file: 0x0409 and 0x04B0 are stored
    // as 09 04 B0 04.
    for (const FixtureTranslation& t : translations)
        put(out, t.language | static_cast<uint32_t>(t.codePage) << 16, 4);
    for (const FixtureTranslation& t : translations) {
        Bytes block;
        for (const auto& [key, value] : t.strings) {
            block.insert(block.end(), key.begin(), key.end());
            block.push_back(0);
            block.insert(block.end(), value.begin(), value.end());
            block.push_back(0);
        }
        // The stored size leaves out the padding after the block. The pair "Key", "Value" makes 4
        // + 6 = 10 bytes, so two zero bytes follow it.
        put(out, block.size(), 4);
        out.insert(out.end(), block.begin(), block.end());
        padTo(out, 4);
    }
    return out;
}

Bytes noteSection(const std::vector<FixtureNote>& notes, uint32_t align) {
    Bytes out;
    for (const FixtureNote& note : notes) {
        // The owner's size counts its NUL, and neither size counts padding. For "Zarn" at align 4
        // the size is 5, and the descriptor starts 8 bytes after the owner does.
        put(out, note.owner.size() + 1, 4);
        put(out, note.descriptor.size(), 4);
        put(out, note.type, 4);
        out.insert(out.end(), note.owner.begin(), note.owner.end());
        out.push_back(0);
        padTo(out, align);
        out.insert(out.end(), note.descriptor.begin(), note.descriptor.end());
        padTo(out, align);
    }
    return out;
}

Bytes makeElf(const std::vector<FixtureSection>& sections, bool sixtyFourBit) {
    const int word = sixtyFourBit ? 8 : 4;
    const size_t headerSize = sixtyFourBit ? 64 : 52;
    const size_t entrySize = sixtyFourBit ? 64 : 40;
    Bytes out = {0x7f, 'E', 'L', 'F', static_cast<uint8_t>(sixtyFourBit ? 2 : 1), 1, 1};
    out.resize(headerSize, 0);
    patch(out, 16, 3, 2);                              // e_type: shared object
    patch(out, 18, sixtyFourBit ? 62 : 3, 2);          // e_machine
    patch(out, 20, 1, 4);                              // e_version
    patch(out, sixtyFourBit ? 52 : 40, headerSize, 2); // e_ehsize

    std::vector<uint64_t> offsets;
    for (const FixtureSection& section : sections) {
        padTo(out, section.align);
        // Taken after the padding, so that the alignment in noteSection, counted from the
        // section's start, agrees with that in the file.
        offsets.push_back(out.size());
        out.insert(out.end(), section.content.begin(), section.content.end());
    }
    padTo(out, 8);
    const size_t tableAt = out.size();
    out.resize(out.size() + entrySize, 0); // the null section
    for (size_t i = 0; i < sections.size(); ++i) {
        // Four 4-byte fields and six of the word size must add up to entrySize: 16 + 6 * 4 = 40
        // bytes, or 16 + 6 * 8 = 64.
        Bytes entry;
        put(entry, 0, 4);                // sh_name
        put(entry, sections[i].type, 4); // sh_type
        put(entry, 2, word);             // sh_flags: allocated
        put(entry, 0, word);             // sh_addr
        put(entry, offsets[i], word);    // sh_offset
        put(entry, sections[i].content.size(), word);
        put(entry, 0, 4); // sh_link
        put(entry, 0, 4); // sh_info
        put(entry, sections[i].align, word);
        put(entry, 0, word); // sh_entsize
        out.insert(out.end(), entry.begin(), entry.end());
    }
    patch(out, sixtyFourBit ? 40 : 32, tableAt, word);          // e_shoff
    patch(out, sixtyFourBit ? 58 : 46, entrySize, 2);           // e_shentsize
    patch(out, sixtyFourBit ? 60 : 48, sections.size() + 1, 2); // e_shnum
    return out;
}

Bytes recordFile(bool sixtyFourBit) {
    Bytes descriptor =
        makeDescriptor(0x00010002, 0x00030004, 0x00050006, 0x00070008,
                       {{0x0409,
                         0x04B0,
                         {{"CompanyName", "Dorvanic"},
                          {"FileDescription", "Emulated board driver"},
                          {"FileVersion", "1, 2, 3, 4"},
                          {"OriginalFilename", "QxDemo.dll"},
                          {"Comments", ""}}},
                        {0x0407, 0x04E4, {{"FileDescription", "Emulierter Kartentreiber"}}}});
    // Seven bytes, so that the note ends off a 4-byte boundary and the reader has to step over
    // padding: 12 + 4 + 7 = 23, and the next note starts at 24.
    Bytes buildId = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03};
    return makeElf({{1 /* program data */, Bytes(40, 0x90), 16},
                    {7, noteSection({{"GNU", 3, buildId}, {"Zarn", 1, descriptor}}), 4}},
                   sixtyFourBit);
}

} // namespace zarn::version::test
