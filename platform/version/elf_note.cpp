/*
 * Follows an ELF file from its header to the section header table, on to the note sections, and
 * through their notes to the one with the wanted owner and type. findElfNote picks the ElfClass
 * offsets that fit the file and drives the walk; readSection decodes a table entry, and
 * findInNoteSection searches the loaded bytes of a section. Numbers from the file are widened to
 * 64 bits and compared with what is left of the file or section before they serve as positions.
 * The first match comes back as a copy of its descriptor.
 */
#include "platform/version/elf_note.h"

#include <array>
#include <cstring>

namespace zarn::version::detail {
namespace {

constexpr uint32_t kSectionTypeNote = 7;
// Note sections are a few hundred bytes; a larger one is not read.
constexpr uint64_t kMaxNoteSection = 1u << 20;
// Linked libraries and programs have a few dozen sections.
constexpr uint64_t kMaxSections = 1u << 16;

// Builds the number byte by byte, so neither the host's byte order nor the pointer's alignment
// matters. The width may be at most 8; the bytes 09 04 give 0x0409.
uint64_t littleEndian(const uint8_t* bytes, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

// Where the fields sit in the two classes of ELF file.
struct ElfClass {
    size_t headerSize;
    size_t sectionOffsetField; // e_shoff
    // Also the width of the offset, size and alignment fields of a section header.
    size_t addressWidth;
    size_t sectionEntrySizeField; // e_shentsize, then e_shnum
    size_t sectionHeaderSize;
    size_t shOffsetField;
    size_t shSizeField;
    size_t shAlignField;
};
constexpr ElfClass kElf32{52, 0x20, 4, 0x2E, 40, 0x10, 0x14, 0x20};
constexpr ElfClass kElf64{64, 0x28, 8, 0x3A, 64, 0x18, 0x20, 0x30};

struct Section {
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t align = 0;
};

std::optional<Section> readSection(const ByteSource& file, const ElfClass& elf, uint64_t at) {
    std::array<uint8_t, 64> raw{};
    if (!file.read(at, raw.data(), elf.sectionHeaderSize))
        return std::nullopt;
    Section section;
    section.type = static_cast<uint32_t>(littleEndian(raw.data() + 4, 4));
    section.offset = littleEndian(raw.data() + elf.shOffsetField, elf.addressWidth);
    section.size = littleEndian(raw.data() + elf.shSizeField, elf.addressWidth);
    section.align = littleEndian(raw.data() + elf.shAlignField, elf.addressWidth);
    return section;
}

std::optional<std::vector<uint8_t>> findInNoteSection(std::span<const uint8_t> notes,
                                                      uint64_t align, std::string_view owner,
                                                      uint32_t type) {
    // Name and descriptor each start on a multiple of 4 bytes from the section's start, or
    // of 8 in sections aligned so.
    const uint64_t step = align == 8 ? 8 : 4;
    // Rounds up to a multiple of the step. In a note at 0, an owner size of 5 ends at 12 + 5 = 17,
    // so the descriptor starts at 20 with step 4 and at 24 with step 8.
    auto padded = [step](uint64_t n) { return (n + step - 1) / step * step; };
    uint64_t pos = 0;
    while (notes.size() - pos >= 12) {
        uint64_t nameSize = littleEndian(notes.data() + pos, 4);
        uint64_t descSize = littleEndian(notes.data() + pos + 4, 4);
        auto noteType = static_cast<uint32_t>(littleEndian(notes.data() + pos + 8, 4));
        uint64_t nameAt = pos + 12;
        uint64_t descAt = padded(nameAt + nameSize);
        // Both sizes can be near 4 GiB, which 64-bit sums hold without wrapping. The subtraction
        // cannot wrap either, as descAt is known to be in range by then. Passing also puts the
        // whole name inside the section, which the comparison below relies on.
        if (descAt > notes.size() || descSize > notes.size() - descAt)
            return std::nullopt;
        // The owner is stored with its NUL.
        if (noteType == type && nameSize == owner.size() + 1 &&
            std::memcmp(notes.data() + nameAt, owner.data(), owner.size()) == 0 &&
            notes[nameAt + owner.size()] == 0)
            return std::vector<uint8_t>(notes.begin() + static_cast<std::ptrdiff_t>(descAt),
                                        notes.begin() +
                                            static_cast<std::ptrdiff_t>(descAt + descSize));
        uint64_t next = descAt + padded(descSize);
        if (next >= notes.size())
            return std::nullopt;
        pos = next;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::vector<uint8_t>> findElfNote(const ByteSource& file, std::string_view owner,
                                                uint32_t type) {
    std::array<uint8_t, 64> header{};
    if (!file.read(0, header.data(), 16))
        return std::nullopt;
    // The literal is split because E is a hex digit and would otherwise become part of the escape.
    if (std::memcmp(header.data(),
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        header[5] != 1 /* little-endian */)
        return std::nullopt;
    const ElfClass* elf = header[4] == 1 ? &kElf32 : header[4] == 2 ? &kElf64 : nullptr;
    if (elf == nullptr || !file.read(0, header.data(), elf->headerSize))
        return std::nullopt;

    const uint64_t fileSize = file.size();
    uint64_t tableAt = littleEndian(header.data() + elf->sectionOffsetField, elf->addressWidth);
    uint64_t entrySize = littleEndian(header.data() + elf->sectionEntrySizeField, 2);
    uint64_t count = littleEndian(header.data() + elf->sectionEntrySizeField + 2, 2);
    if (tableAt == 0 || tableAt >= fileSize || entrySize < elf->sectionHeaderSize)
        return std::nullopt;
    if (count == 0) {
        // Many sections: the real count is the size field of section 0.
        auto first = readSection(file, *elf, tableAt);
        if (!first)
            return std::nullopt;
        count = first->size;
    }
    // Dividing what is left of the file avoids a product that could overflow. From here on, a
    // whole entry at tableAt + i * entrySize lies inside the file for i below count.
    if (count > kMaxSections || count > (fileSize - tableAt) / entrySize)
        return std::nullopt;

    std::vector<uint8_t> notes;
    for (uint64_t i = 0; i < count; ++i) {
        auto section = readSection(file, *elf, tableAt + i * entrySize);
        if (!section)
            return std::nullopt;
        // A section with unusable bounds is passed over, since a later one may still hold the
        // note.
        if (section->type != kSectionTypeNote || section->size == 0 ||
            section->size > kMaxNoteSection || section->offset > fileSize ||
            section->size > fileSize - section->offset)
            continue;
        notes.resize(section->size);
        if (!file.read(section->offset, notes.data(), notes.size()))
            continue;
        // A damaged note ends the search of its own section, not of the file.
        if (auto found = findInNoteSection(notes, section->align, owner, type))
            return found;
    }
    return std::nullopt;
}

} // namespace zarn::version::detail
