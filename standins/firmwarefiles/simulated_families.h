#pragma once
// The firmware files of the two simulated board families, as the driver installation would
// place them in the drivers folder: one firmware library and one image file per family,
// named by the family's base name in the board-family table.

#include "standins/firmwarefiles/firmware_file_writer.h"

#include <string>
#include <vector>

namespace zarn::firmwarefiles {

struct GeneratedFile {
    std::string name; // "QxFwlFendra.fwl"
    std::vector<uint8_t> bytes;
};

// Version word of parts a.b.c.d as both version texts read it.
constexpr uint32_t versionWord(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (a << 27) | (b << 18) | (c << 10) | d;
}

std::vector<GeneratedFile> simulatedFamilyFiles();

} // namespace zarn::firmwarefiles
