/*
 * Converts a system state between its in-memory record and its 1288 wire bytes. Both directions
 * run through one field list, stateFields, so writing and reading cannot disagree about order.
 */
#include "middle/qxrmproto/system_state.h"

#include "middle/qxrmproto/byte_io.h"

#include <algorithm>
#include <vector>

namespace zarn::qxrm {
namespace {

// The fields of a system state, in wire order; `Io` is a FieldWriter or a FieldReader.
template <typename Io, typename State> void stateFields(Io& io, State& s) {
    // The order here is the wire format, and the reserved fields must be visited too: skipping
    // Reserved1, for example, would move LockHours from offset 580 to 577 and shift what follows.
    io.u32(s.Size);
    io.raw(s.BoardName);
    io.u32(s.BoardType);
    io.u32(s.BoardCount);
    io.u32(s.ChannelCount);
    io.i64(s.MaxMemory);
    io.u32(s.SampleBits);
    io.u32(s.LookupHandle);
    for (auto& serial : s.SerialNumber)
        io.raw(serial);
    io.u8(s.State);
    io.raw(s.Reserved1);
    io.u32(s.LockHours);
    io.u32(s.LockMinutes);
    io.u32(s.LockSeconds);
    io.u32(s.LockMilliseconds);
    io.u32(s.OwnerProcessId);
    io.raw(s.OwnerText);
    io.raw(s.VersionInfo);
    io.raw(s.Reserved2);
    io.raw(s.FirmwareInfo);
    io.u32(s.BaseBoardVersion);
    io.u32(s.AddonBoardVersion);
    for (auto& slot : s.BoardParam77)
        io.raw(slot);
    io.raw(s.RemoteAddress);
    io.u8(s.CapsSupported);
    io.raw(s.Reserved3);
    io.u32(s.Param81);
    io.u32(s.Param82);
    io.u32(s.Param83);
    io.u32(s.FirmwareImageCount);
    io.raw(s.ImageSignatureValid);
    io.u8(s.Reserved4);
}

} // namespace

std::array<uint8_t, 1288> encodeSystemState(const QXSYSTEMSTATE& s) {
    std::vector<uint8_t> out;
    out.reserve(1288);
    FieldWriter fields(out);
    stateFields(fields, s);
    std::array<uint8_t, 1288> bytes{};
    // The array has room for exactly 1288 bytes, so the fields written must never add up to more.
    std::copy(out.begin(), out.end(), bytes.begin());
    return bytes;
}

QXSYSTEMSTATE decodeSystemState(std::span<const uint8_t, 1288> fixed) {
    QXSYSTEMSTATE s{};
    // Reading starts at offset 0 and needs no length check, as the span's type fixes the size.
    FieldReader fields(fixed, 0);
    stateFields(fields, s);
    return s;
}

} // namespace zarn::qxrm
