/*
 * Converts resource-manager requests and replies to payload bytes and back, and finds the
 * service's port. A request is a zero-padded command name followed by that command's fields;
 * encoding and decoding walk the same field list, so the two directions cannot drift apart. A
 * reply is a 32-bit status plus data that depends on the command, which the reply does not name,
 * so decodeReply() must be told what was asked. frameMessage() then puts the length in front of a
 * finished payload.
 */
#include "middle/qxrmproto/protocol.h"

#include "middle/qxrmproto/byte_io.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace zarn::qxrm {
namespace {

// Indexed by the enumerator's value, so rows must keep the enum's order. Both sizes are whole
// payloads: GetSystem's request is 10 bytes of name, four 32-bit fields and one 16-bit field, 28
// in all; its reply is status and handle, 8.
constexpr std::array<CommandSpec, kCommandCount> kCommands{{
    {Command::Init, "Init", 10, 4},
    {Command::ReSet, "ReSet", 12, 4},
    {Command::GetCount, "GetCount", 10, 4},
    {Command::GetAvail, "GetAvail", 10, 4},
    {Command::Refresh, "Refresh", 10, 4},
    {Command::GetSystem, "GetSystem", 28, 8},
    {Command::GetInfo, "GetInfo", 14, 4 + kSystemInfoBytes},
    {Command::GetHState, "GetHState", 14, 4 + kSystemStateBytes},
    {Command::GetState, "GetState", 12, 4 + kSystemStateBytes},
    {Command::Valid, "Valid", 18, 4},
    {Command::Lock, "Lock", 18, 4},
    {Command::Free, "Free", 14, 4},
}};

// A row or enumerator added ahead of Free on one side only shifts it from its index and stops the
// build.
static_assert(kCommands[static_cast<size_t>(Command::Free)].command == Command::Free);
// Pins the records' wire sizes at 88 and 1288 bytes, each behind a 4-byte status.
static_assert(4 + kSystemInfoBytes == 92 && 4 + kSystemStateBytes == 1292);

// The fields a command's request carries after its name, in wire order; `Io` is a
// FieldWriter or a FieldReader.
template <typename Io, typename RequestT> void requestFields(Io& io, Command command, RequestT& r) {
    // RequestT is deduced as const when writing and mutable when reading. A field added here
    // changes both directions, and the command's requestBytes must grow with it, because
    // decodeRequest() checks only that number before reading.
    switch (command) {
    case Command::ReSet:
        io.i16(r.mode);
        break;
    case Command::GetSystem:
        io.u32(r.boardType);
        io.u32(r.channelCount);
        io.u32(r.sampleBits);
        io.u32(r.processId);
        io.i16(r.systemIndex);
        break;
    case Command::GetInfo:
    case Command::GetHState:
    case Command::Free:
        io.u32(r.handle);
        break;
    case Command::GetState:
        io.i16(r.systemIndex);
        break;
    case Command::Valid:
    case Command::Lock:
        io.u32(r.handle);
        io.u32(r.processId);
        break;
    case Command::Init:
    case Command::GetCount:
    case Command::GetAvail:
    case Command::Refresh:
        break;
    }
}

} // namespace

uint16_t servicePort() {
    const char* text = std::getenv("ZARN_RM_PORT");
    if (text == nullptr || *text == '\0')
        return kDefaultPort;
    unsigned value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    // The whole text must be a number from 1 to 65535. "80x" stops short of the end, "-1" does not
    // parse as unsigned, and "70000" is too large; all three give the default port.
    if (ec != std::errc() || ptr != end || value == 0 || value > 65535)
        return kDefaultPort;
    return static_cast<uint16_t>(value);
}

const CommandSpec& commandSpec(Command command) {
    // No range check: the command must be a real enumerator, as those from commandByName() are.
    return kCommands[static_cast<size_t>(command)];
}

std::span<const CommandSpec> allCommands() {
    return kCommands;
}

std::optional<Command> commandByName(std::string_view name) {
    // The match is exact and case-sensitive, so "getsystem" is unknown.
    for (const CommandSpec& spec : kCommands)
        if (spec.name == name)
            return spec.command;
    return std::nullopt;
}

std::vector<uint8_t> encodeRequest(const Request& request) {
    const CommandSpec& spec = commandSpec(request.command);
    std::vector<uint8_t> out;
    out.reserve(spec.requestBytes);
    ByteWriter w(out);
    // Both writers append to the same vector, so the name has to go in before the fields.
    w.text(spec.name, kCommandNameBytes);
    FieldWriter fields(out);
    requestFields(fields, request.command, request);
    return out;
}

DecodedRequest decodeRequest(std::span<const uint8_t> payload) {
    DecodedRequest result;
    if (payload.size() < kCommandNameBytes) {
        result.status = DecodeStatus::TooShort;
        return result;
    }
    const std::optional<Command> command = commandByName(readText(payload, 0, kCommandNameBytes));
    if (!command) {
        result.status = DecodeStatus::UnknownCommand;
        return result;
    }
    Request& r = result.request;
    r.command = *command;
    // FieldReader does no bounds checks, so this must come first. A Lock of 17 bytes is too short,
    // 18 pass, and bytes beyond that are ignored.
    if (payload.size() < commandSpec(*command).requestBytes) {
        result.status = DecodeStatus::TooShort;
        return result;
    }
    FieldReader fields(payload, kCommandNameBytes);
    requestFields(fields, *command, r);
    result.status = DecodeStatus::Ok;
    return result;
}

std::vector<uint8_t> encodeReply(Command command, const Reply& reply) {
    std::vector<uint8_t> out;
    out.reserve(commandSpec(command).replyBytes);
    ByteWriter w(out);
    w.i32le(reply.status);
    // The data follows whatever the status is, so a reply's length depends on the command alone.
    switch (command) {
    case Command::GetSystem:
        w.u32le(reply.handle);
        break;
    case Command::GetInfo:
        w.bytes(reply.systemInfo);
        break;
    case Command::GetHState:
    case Command::GetState:
        w.bytes(reply.systemState);
        break;
    default:
        break;
    }
    return out;
}

std::vector<uint8_t> encodeStatusReply(int32_t status) {
    std::vector<uint8_t> out;
    ByteWriter(out).i32le(status);
    return out;
}

std::optional<Reply> decodeReply(Command command, std::span<const uint8_t> payload) {
    // Only a missing status makes a reply undecodable. Shorter data is accepted, so the bare four
    // bytes of encodeStatusReply() decode for any command, with the other fields left at their
    // defaults.
    if (payload.size() < 4)
        return std::nullopt;
    Reply reply;
    reply.status = readI32le(payload, 0);
    const std::span<const uint8_t> data = payload.subspan(4);
    switch (command) {
    case Command::GetSystem:
        if (data.size() >= 4)
            reply.handle = readU32le(data, 0);
        break;
    case Command::GetInfo:
        // Copies what both sides have room for: 50 bytes of data fill the first 50 of the record,
        // and a surplus is dropped.
        std::copy_n(data.begin(), std::min(data.size(), reply.systemInfo.size()),
                    reply.systemInfo.begin());
        break;
    case Command::GetHState:
    case Command::GetState:
        std::copy_n(data.begin(), std::min(data.size(), reply.systemState.size()),
                    reply.systemState.begin());
        break;
    default:
        break;
    }
    return reply;
}

std::vector<uint8_t> frameMessage(std::span<const uint8_t> payload) {
    std::vector<uint8_t> out;
    out.reserve(kFrameHeaderBytes + payload.size());
    ByteWriter w(out);
    // The length counts the payload without the header: a 28-byte request is preceded by 00 00 00
    // 1C.
    w.u32be(static_cast<uint32_t>(payload.size()));
    w.bytes(payload);
    return out;
}

} // namespace zarn::qxrm
