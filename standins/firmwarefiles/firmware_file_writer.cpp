/*
 * Turns image descriptions into complete firmware files in memory and puts finished buffers on
 * disk. Both builders use one scheme: a fixed header, a table with one entry per image, then the
 * image bytes, with a running offset that ties each entry to its data. The offsets hold only while
 * the table loop and the byte loop walk the images in the same order. Structs go out as raw
 * memory, so their definitions in image_files.h fix the file layout.
 */
#include "standins/firmwarefiles/firmware_file_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace zarn::firmwarefiles {
namespace {

// Copies the object's memory as it is, so T must be trivially copyable, and integers land in the
// byte order of the host.
template <typename T> void append(std::vector<uint8_t>& out, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// Cuts the text at N - 1 bytes, and the zero fill supplies the terminator: with N = 8, "Histogram"
// is stored as "Histogr" and a zero.
template <size_t N> void copyText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

} // namespace

std::vector<uint8_t> buildLibrary(const std::string& description, uint32_t format,
                                  const std::vector<LibraryImage>& images) {
    using namespace zarn::firmware;
    FwlHeader header{};
    header.HeaderSize = kFwlHeaderSize;
    copyText(header.Description, description);
    header.Format = format;
    header.Magic = kZarnMagic;
    header.EntryCount = uint32_t(images.size());
    std::vector<uint8_t> out;
    append(out, header);
    // Offsets count from the start of the file, so the first image begins right behind the table.
    // entrySize(format) has to equal the size of the struct appended below, or every offset is
    // wrong.
    uint32_t offset = kFwlHeaderSize + uint32_t(images.size()) * entrySize(format);
    for (const LibraryImage& image : images) {
        if (usesWideEntries(format)) {
            FwlEntry116 e{};
            e.Offset = offset;
            e.Size = uint32_t(image.bytes.size());
            e.Version = image.version;
            e.OptionMask = image.optionMask;
            e.Compatibility = image.compatibility;
            copyText(e.Name, image.name);
            append(out, e);
        } else {
            FwlEntry80 e{};
            e.Offset = offset;
            e.Size = uint32_t(image.bytes.size());
            e.Version = image.version;
            e.OptionMask = image.optionMask;
            copyText(e.Name, image.name);
            append(out, e);
        }
        offset += uint32_t(image.bytes.size());
    }
    for (const LibraryImage& image : images)
        out.insert(out.end(), image.bytes.begin(), image.bytes.end());
    return out;
}

std::vector<uint8_t> buildQxi(const std::string& description, uint32_t format,
                              const std::vector<QxiImage>& images) {
    using namespace zarn::firmware;
    QxiHeader header{};
    header.HeaderSize = kQxiHeaderSize;
    copyText(header.Description, description);
    header.Format = format;
    header.RecordCount = uint32_t(images.size());
    std::vector<uint8_t> out;
    append(out, header);
    uint32_t offset = kQxiHeaderSize + uint32_t(images.size() * sizeof(QxiRecord));
    for (const QxiImage& image : images) {
        QxiRecord r{};
        r.Key = image.key;
        r.Version = image.version;
        r.OptionWord = image.optionWord;
        r.Offset = offset;
        r.Size = uint32_t(image.bytes.size());
        append(out, r);
        offset += r.Size;
    }
    for (const QxiImage& image : images)
        out.insert(out.end(), image.bytes.begin(), image.bytes.end());
    return out;
}

std::vector<uint8_t> imageBytes(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        bytes[i] = uint8_t(x >> 16);
    }
    return bytes;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".part";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose flushes buffered data, so a full disk may show only here. It runs even after a short
    // write, which keeps the handle from leaking.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(temporary.c_str());
        return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

} // namespace zarn::firmwarefiles
