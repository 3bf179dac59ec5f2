#pragma once
// The resource manager's loopback protocol: framing, the twelve requests and their replies.
// A message is a big-endian u32 payload length followed by the payload. A request payload
// is a 10-byte command name (zero-terminated inside the 10 bytes) and the command's
// little-endian arguments; a reply payload is an i32 status and the command's data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zarn::qxrm {

inline constexpr uint16_t kDefaultPort = 2143;
inline constexpr size_t kFrameHeaderBytes = 4;
inline constexpr size_t kCommandNameBytes = 10;
inline constexpr size_t kServiceRequestBufferBytes = 2048; // largest request the service takes
inline constexpr size_t kSystemInfoBytes = 88;
inline constexpr size_t kSystemStateBytes = 1288;

// The port the client and the service use: 2143, or $ZARN_RM_PORT when set (tests).
uint16_t servicePort();

enum class Command : uint8_t {
    Init,
    ReSet,
    GetCount,
    GetAvail,
    Refresh,
    GetSystem,
    GetInfo,
    GetHState,
    GetState,
    Valid,
    Lock,
    Free,
};
inline constexpr size_t kCommandCount = 12;

struct CommandSpec {
    Command command;
    std::string_view name;
    size_t requestBytes; // payload size of the request
    size_t replyBytes;   // payload size of the full reply
};
const CommandSpec& commandSpec(Command command);
std::span<const CommandSpec> allCommands();
std::optional<Command> commandByName(std::string_view name);

// Every request's arguments; each command uses the fields its layout names.
struct Request {
    Command command = Command::Init;
    int16_t mode = 0;          // ReSet
    uint32_t boardType = 0;    // GetSystem (0 = any)
    uint32_t channelCount = 0; // GetSystem (0 = any)
    uint32_t sampleBits = 0;   // GetSystem (0 = any)
    uint32_t processId = 0;    // GetSystem, Valid, Lock
    int16_t systemIndex = 0;   // GetSystem (0 = any), GetState (from 1)
    uint32_t handle = 0;       // GetInfo, GetHState, Valid, Lock, Free

    bool operator==(const Request&) const = default;
};

// The request payload (without the frame header).
std::vector<uint8_t> encodeRequest(const Request& request);

enum class DecodeStatus {
    Ok,
    TooShort,       // answered with the 4-byte status -26
    UnknownCommand, // answered with nothing: the connection is closed
};
struct DecodedRequest {
    DecodeStatus status = DecodeStatus::UnknownCommand;
    Request request;
};
// Bytes beyond a command's arguments are ignored.
DecodedRequest decodeRequest(std::span<const uint8_t> payload);

// A reply and its data; the command decides which data field travels.
struct Reply {
    int32_t status = 0;
    uint32_t handle = 0;                                  // GetSystem
    std::array<uint8_t, kSystemInfoBytes> systemInfo{};   // GetInfo
    std::array<uint8_t, kSystemStateBytes> systemState{}; // GetHState, GetState
};

// The full reply payload of a command.
std::vector<uint8_t> encodeReply(Command command, const Reply& reply);
// The 4-byte reply that carries a status alone (a request too short for its command).
std::vector<uint8_t> encodeStatusReply(int32_t status);
// Reads a reply payload of a command: the status from the first 4 bytes and whatever data
// follows, up to the command's size. Nullopt when not even the status arrived.
std::optional<Reply> decodeReply(Command command, std::span<const uint8_t> payload);

// The frame header and the payload in one buffer.
std::vector<uint8_t> frameMessage(std::span<const uint8_t> payload);

} // namespace zarn::qxrm
