#include "standins/firmwarefiles/simulated_families.h"

namespace zarn::firmwarefiles {
namespace {

constexpr uint32_t kKiB = 1024;

// Board type 0x490 (generation A): image options bit 0 "Histogram", bit 2 "Peak Detect";
// base-board option word 0x3, add-on option word 0x1. Firmware library in the 80-byte form.
GeneratedFile fendraLibrary() {
    const std::vector<LibraryImage> images = {
        {"Histogram", versionWord(2, 1, 0, 5), 0x1, 0, imageBytes(256 * kKiB, 0x4901)},
        {"Peak Detect", versionWord(2, 1, 0, 3), 0x4, 0, imageBytes(256 * kKiB, 0x4902)},
        {"Histogram + Peak Detect", versionWord(2, 2, 0, 1), 0x5, 0,
         imageBytes(256 * kKiB, 0x4903)},
    };
    return {"QxFwlFendra.fwl", buildLibrary("Fendra alternative images", 0x10000, images)};
}

GeneratedFile fendraImages() {
    const std::vector<QxiImage> images = {
        {0xBE, versionWord(1, 5, 0, 0), 0x3, imageBytes(256 * kKiB, 0x4900)},
        {0xBF, versionWord(1, 2, 0, 0), 0x1, imageBytes(64 * kKiB, 0x490A)},
    };
    return {"QxFwlFendra.qxi", buildQxi("Fendra default and add-on images", 1, images)};
}

// Board type 0xA02 (generation B): image options bit 0 "Histogram", bit 4 "Averaging";
// base-board option word 0xB. Firmware library in the 116-byte form; the family has no
// separate add-on image (bit 31 of its keys).
GeneratedFile ulmoLibrary() {
    const std::vector<LibraryImage> images = {
        {"Histogram", versionWord(3, 0, 1, 2), 0x1, 0xB, imageBytes(512 * kKiB, 0xA021)},
        {"Averaging", versionWord(3, 0, 1, 4), 0x10, 0xB, imageBytes(512 * kKiB, 0xA022)},
        {"Histogram Averaging", versionWord(3, 1, 0, 0), 0x11, 0xB, imageBytes(512 * kKiB, 0xA023)},
        {"Histogram (other base board)", versionWord(3, 0, 0, 9), 0x1, 0x1,
         imageBytes(16 * kKiB, 0xA024)},
        {"Unused", versionWord(3, 0, 0, 1), 0x0, 0xB, imageBytes(16 * kKiB, 0xA025)},
    };
    return {"QxFwlUlmo.fwl", buildLibrary("Ulmo alternative images", 0x20000, images)};
}

GeneratedFile ulmoImages() {
    const std::vector<QxiImage> images = {
        {0x80000136, versionWord(2, 4, 0, 1), 0xB, imageBytes(512 * kKiB, 0xA020)},
    };
    return {"QxFwlUlmo.qxi", buildQxi("Ulmo default images", 1, images)};
}

} // namespace

std::vector<GeneratedFile> simulatedFamilyFiles() {
    return {fendraLibrary(), fendraImages(), ulmoLibrary(), ulmoImages()};
}

} // namespace zarn::firmwarefiles
