#include "standins/hwboard/option_texts.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "standins/hwboard/family.h"

#include <cstring>

namespace hwboard {
namespace {

struct NamedBit {
    uint8_t bit;
    const char* name;
};

// Image options of the base board; bit 13 is the streaming image's.
constexpr NamedBit kImageOptionsA[] = {{0, "Histogram"}, {2, "Peak Detect"}, {13, "Streaming"}};
constexpr NamedBit kImageOptionsB[] = {{0, "Histogram"}, {4, "Averaging"}, {13, "Streaming"}};
constexpr NamedBit kHardwareOptionsA[] = {{0, "External Clock"}, {1, "Aux I/O"}};
constexpr NamedBit kHardwareOptionsB[] = {{0, "External Clock"}, {1, "Aux I/O"}, {3, "Aux In/Out"}};
constexpr NamedBit kAddonHardwareOptions[] = {{0, "50 Ohm Inputs"}};

template <size_t N> constexpr uint32_t maskOf(const NamedBit (&bits)[N]) {
    uint32_t mask = 0;
    for (const NamedBit& b : bits)
        mask |= 1u << b.bit;
    return mask;
}

struct Table {
    const NamedBit* bits;
    size_t count;
    uint32_t mask;
};
template <size_t N> constexpr Table tableOf(const NamedBit (&bits)[N]) {
    return {bits, N, maskOf(bits)};
}
constexpr Table kNone = {nullptr, 0, 0};

Table imageTable(uint8_t part) {
    if (part != kBasePart)
        return kNone;
    return kGeneration == 'A' ? tableOf(kImageOptionsA) : tableOf(kImageOptionsB);
}

Table hardwareTable(uint8_t part) {
    if (part != kBasePart)
        return tableOf(kAddonHardwareOptions);
    return kGeneration == 'A' ? tableOf(kHardwareOptionsA) : tableOf(kHardwareOptionsB);
}

int32_t answer(const Table& table, QXOPTIONTEXT* text) {
    if (text == nullptr)
        return qxdrv::kErrMissingPointer;
    if (text->Size != sizeof(QXOPTIONTEXT))
        return qxdrv::kErrWrongSize;
    if (text->Bit > 31)
        return qxdrv::kErrParamIdOutOfRange;
    const char* name = "??";
    for (size_t i = 0; i < table.count; ++i)
        if (table.bits[i].bit == text->Bit)
            name = table.bits[i].name;
    auto* bytes = reinterpret_cast<uint8_t*>(text);
    std::memcpy(bytes + 8, &table.mask, sizeof table.mask);
    std::memset(text->Text, 0, sizeof text->Text);
    std::strncpy(text->Text, name, sizeof text->Text - 1);
    return qxdrv::kSuccess;
}

} // namespace

uint32_t imageOptionMask(uint8_t part) {
    return imageTable(part).mask;
}

uint32_t hardwareOptionMask(uint8_t part) {
    return hardwareTable(part).mask;
}

int32_t imageOptionText(QXOPTIONTEXT* text) {
    return text == nullptr ? qxdrv::kErrMissingPointer : answer(imageTable(text->Kind), text);
}

int32_t hardwareOptionText(QXOPTIONTEXT* text) {
    return text == nullptr ? qxdrv::kErrMissingPointer : answer(hardwareTable(text->Kind), text);
}

} // namespace hwboard
