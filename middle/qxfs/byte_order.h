#pragma once
// Little-endian readers and writers for the bytes of headers and buffers; no alignment needed.

#include <bit>
#include <cstdint>

namespace qxfs {

inline uint16_t getU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline int16_t getI16(const uint8_t* p) {
    return static_cast<int16_t>(getU16(p));
}
inline uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t getI32(const uint8_t* p) {
    return static_cast<int32_t>(getU32(p));
}
inline uint64_t getU64(const uint8_t* p) {
    return static_cast<uint64_t>(getU32(p)) | static_cast<uint64_t>(getU32(p + 4)) << 32;
}
inline int64_t getI64(const uint8_t* p) {
    return static_cast<int64_t>(getU64(p));
}
inline float getF32(const uint8_t* p) {
    return std::bit_cast<float>(getU32(p));
}

inline void putU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putI16(uint8_t* p, int16_t v) {
    putU16(p, static_cast<uint16_t>(v));
}
inline void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putI32(uint8_t* p, int32_t v) {
    putU32(p, static_cast<uint32_t>(v));
}
inline void putF32(uint8_t* p, float v) {
    putU32(p, std::bit_cast<uint32_t>(v));
}

} // namespace qxfs
