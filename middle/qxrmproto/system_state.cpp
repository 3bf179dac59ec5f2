#include "middle/qxrmproto/system_state.h"

#include "middle/qxrmproto/byte_io.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zarn::qxrm {
namespace {

template <size_t N> std::span<const uint8_t> raw(const uint8_t (&a)[N]) {
    return {a, N};
}
template <size_t N> std::span<const uint8_t> raw(const char (&a)[N]) {
    return {reinterpret_cast<const uint8_t*>(a), N};
}
template <size_t N> void copyOut(std::span<const uint8_t> b, size_t at, uint8_t (&a)[N]) {
    std::memcpy(a, b.data() + at, N);
}
template <size_t N> void copyOut(std::span<const uint8_t> b, size_t at, char (&a)[N]) {
    std::memcpy(a, b.data() + at, N);
}

} // namespace

std::array<uint8_t, 1288> encodeSystemState(const QXSYSTEMSTATE& s) {
    std::vector<uint8_t> out;
    out.reserve(1288);
    ByteWriter w(out);
    w.u32le(s.Size);
    w.bytes(raw(s.BoardName));
    w.u32le(s.BoardType);
    w.u32le(s.BoardCount);
    w.u32le(s.ChannelCount);
    w.i64le(s.MaxMemory);
    w.u32le(s.SampleBits);
    w.u32le(s.LookupHandle);
    for (const auto& serial : s.SerialNumber)
        w.bytes(raw(serial));
    w.u8(s.State);
    w.bytes(raw(s.Reserved1));
    w.u32le(s.LockHours);
    w.u32le(s.LockMinutes);
    w.u32le(s.LockSeconds);
    w.u32le(s.LockMilliseconds);
    w.u32le(s.OwnerProcessId);
    w.bytes(raw(s.OwnerText));
    w.bytes(raw(s.VersionInfo));
    w.bytes(raw(s.Reserved2));
    w.bytes(raw(s.FirmwareInfo));
    w.u32le(s.BaseBoardVersion);
    w.u32le(s.AddonBoardVersion);
    for (const auto& slot : s.BoardParam77)
        w.bytes(raw(slot));
    w.bytes(raw(s.RemoteAddress));
    w.u8(s.CapsSupported);
    w.bytes(raw(s.Reserved3));
    w.u32le(s.Param81);
    w.u32le(s.Param82);
    w.u32le(s.Param83);
    w.u32le(s.FirmwareImageCount);
    w.bytes(raw(s.ImageSignatureValid));
    w.u8(s.Reserved4);
    std::array<uint8_t, 1288> bytes{};
    std::copy(out.begin(), out.end(), bytes.begin());
    return bytes;
}

QXSYSTEMSTATE decodeSystemState(std::span<const uint8_t, 1288> fixed) {
    const std::span<const uint8_t> b = fixed;
    QXSYSTEMSTATE s{};
    s.Size = readU32le(b, 0);
    copyOut(b, 4, s.BoardName);
    s.BoardType = readU32le(b, 36);
    s.BoardCount = readU32le(b, 40);
    s.ChannelCount = readU32le(b, 44);
    s.MaxMemory = readI64le(b, 48);
    s.SampleBits = readU32le(b, 56);
    s.LookupHandle = readU32le(b, 60);
    for (size_t i = 0; i < 16; ++i)
        copyOut(b, 64 + 32 * i, s.SerialNumber[i]);
    s.State = b[576];
    copyOut(b, 577, s.Reserved1);
    s.LockHours = readU32le(b, 580);
    s.LockMinutes = readU32le(b, 584);
    s.LockSeconds = readU32le(b, 588);
    s.LockMilliseconds = readU32le(b, 592);
    s.OwnerProcessId = readU32le(b, 596);
    copyOut(b, 600, s.OwnerText);
    copyOut(b, 856, s.VersionInfo);
    copyOut(b, 900, s.Reserved2);
    copyOut(b, 904, s.FirmwareInfo);
    s.BaseBoardVersion = readU32le(b, 1064);
    s.AddonBoardVersion = readU32le(b, 1068);
    for (size_t i = 0; i < 16; ++i)
        copyOut(b, 1072 + 10 * i, s.BoardParam77[i]);
    copyOut(b, 1232, s.RemoteAddress);
    s.CapsSupported = b[1264];
    copyOut(b, 1265, s.Reserved3);
    s.Param81 = readU32le(b, 1268);
    s.Param82 = readU32le(b, 1272);
    s.Param83 = readU32le(b, 1276);
    s.FirmwareImageCount = readU32le(b, 1280);
    copyOut(b, 1284, s.ImageSignatureValid);
    s.Reserved4 = b[1287];
    return s;
}

} // namespace zarn::qxrm
