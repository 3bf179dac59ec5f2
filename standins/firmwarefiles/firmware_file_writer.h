#pragma once
// Builds firmware libraries (".fwl") and image files (".qxi") in the layouts the firmware
// pages read (manager/firmware/image_files.h): the generator of the simulated families'
// files and the readers' tests use it.

#include "manager/firmware/image_files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::firmwarefiles {

struct LibraryImage {
    std::string name;
    uint32_t version = 0; // as stored (already packed for the packed format)
    uint32_t optionMask = 0;
    uint32_t compatibility = 0; // 116-byte form only
    std::vector<uint8_t> bytes;
};

struct QxiImage {
    uint32_t key = 0;
    uint32_t version = 0;
    uint32_t optionWord = 0;
    std::vector<uint8_t> bytes;
};

// The whole file: header, entries, then the image bytes in entry order.
std::vector<uint8_t> buildLibrary(const std::string& description, uint32_t format,
                                  const std::vector<LibraryImage>& images);
std::vector<uint8_t> buildQxi(const std::string& description, uint32_t format,
                              const std::vector<QxiImage>& images);

// Deterministic image bytes: a recognisable pattern per seed.
std::vector<uint8_t> imageBytes(uint32_t size, uint32_t seed);

// Writes a file whole (temporary name, then rename). False on failure.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace zarn::firmwarefiles
