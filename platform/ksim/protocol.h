#pragma once
// The messages between user processes and the kernel host over its Unix socket: a fixed
// header, then `size` bytes of body. Every call is answered by a Reply with the call's tag;
// a device-control or read request answers Pending first when it does not complete during
// its dispatch, and a Completion when it does.

#include <cstdint>
#include <string>

namespace ksim::wire {

// The host's socket: a host-wide named object of the namespace.
inline constexpr const char* kSocketObject = "Global\\ZarnKsimHost";
inline constexpr const char* kSocketKind = "socket";
std::string socketPath();

enum class Type : uint32_t {
    Open = 1,          // body: path text;                  reply value: file id
    Close = 2,         // body: u32 file id
    DeviceControl = 3, // body: RequestHead + input bytes
    Read = 4,          // body: RequestHead (inputLength 0)
    Cancel = 5,        // body: u32 file id
    DeclareEvent = 6,  // body: u32 handle + event name
    ForgetEvent = 7,   // body: u32 handle
    Interfaces = 8,    // body: braced GUID text;           reply data: "\\.\NAME" list
    MapMemory = 9,     // body: MemoryHead, a memory descriptor rides along
    UnmapMemory = 10,  // body: MemoryHead
    Control = 11,      // body: command text;               reply data: text
    Window = 12,       // body: MemoryHead, where the host may map blocks into this process
    ReadUser = 13,     // body: RequestHead (inputLength 4) + u32 address of shared memory
    Reply = 100,       // body: ReplyHead + data
    Pending = 101,     // body: none
    Completion = 102,  // body: ReplyHead + data (the output bytes)
    MapUser = 103,     // body: UserMapping, a memory descriptor rides along
    UnmapUser = 104,   // body: UserMapping
};

struct Header {
    Type type;
    uint32_t size;
    uint64_t tag;
};
static_assert(sizeof(Header) == 16);

struct RequestHead {
    uint32_t file = 0;
    uint32_t code = 0;
    uint32_t inputLength = 0;
    uint32_t outputLength = 0;
};
static_assert(sizeof(RequestHead) == 16);

struct MemoryHead {
    uint32_t address = 0;
    uint32_t size = 0;
};

struct UserMapping {
    uint32_t address = 0;
    uint32_t size = 0;
    uint64_t offset = 0; // into the descriptor's memory
};
static_assert(sizeof(UserMapping) == 16);

struct ReplyHead {
    int32_t status = 0;
    uint32_t reserved = 0;
    uint64_t information = 0;
};
static_assert(sizeof(ReplyHead) == 16);

inline constexpr uint32_t kMaxBody = 64u << 20;

// Whole-message I/O on a stream socket; a descriptor may ride with a message.
bool sendMessage(int socket, Type type, uint64_t tag, const void* body1, uint32_t size1,
                 const void* body2 = nullptr, uint32_t size2 = 0, int passFd = -1);
// Reads one message; `receivedFd` gets a passed descriptor or -1.
bool receiveMessage(int socket, Header& header, std::string& body, int* receivedFd = nullptr);

} // namespace ksim::wire
