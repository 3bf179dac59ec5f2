/*
 * Finds instruments by sending a portmapper GETPORT call for the VXI-11 core program over UDP and
 * collecting the addresses and TCP ports that come back. Identification then opens an RPC
 * connection to one such address and port, creates a link, writes "*IDN?", reads the answer and
 * destroys the link. The two halves share no state: the caller carries address and port from one
 * to the other. Sockets and RPC clients are owned by small local classes, so the early returns
 * release them.
 */
#include "manager/qxoptionsremote/instrument_discovery.h"

#include "manager/qxoptionsremote/vxi11_core.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::remote {
namespace {

// The codecs as the RPC library takes them (their own signatures differ by type).
template <typename Fn> xdrproc_t codec(Fn* fn) {
    // The detour through void (*)() is the usual way to convert between unrelated function pointer
    // types without a compiler warning. The pointer is called only by the RPC library.
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(fn));
}

// Sent in each call and compared in each reply, which is how answers to something else are told
// apart.
constexpr uint32_t kTransactionId = 1000;
constexpr uint32_t kPortmapperProgram = 100000;
constexpr uint32_t kPortmapperPort = 111;
constexpr uint32_t kGetPort = 3;
constexpr uint32_t kTcp = 6;
// Seven 32-bit words: transaction id, message type, reply status, two words of empty verifier,
// accept status and the port.
constexpr size_t kReplyBytes = 28;
constexpr uint32_t kIoTimeoutMs = 10000;
constexpr uint32_t kLockTimeoutMs = 10000;
constexpr uint32_t kReadSize = 200;

// Sole owner of the descriptor. A negative one is allowed and never closed, and copying is
// forbidden because two owners would close the same number twice.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Where the call goes: the limited broadcast address, or the test target.
bool discoveryTarget(sockaddr_in& target) {
    target = {};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    target.sin_port = htons(kPortmapperPort);
    const char* text = std::getenv("ZARN_DISCOVERY_TARGET");
    // An unset and an empty variable mean the same: keep the broadcast address and port 111 filled
    // in above.
    if (text == nullptr || *text == '\0')
        return true;
    const std::string_view spec(text);
    const size_t colon = spec.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string host(spec.substr(0, colon));
    char* end = nullptr;
    const std::string portText(spec.substr(colon + 1));
    const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    // Refuses an empty port, trailing characters as in "80x", zero, and numbers that would be cut
    // when narrowed to 16 bits.
    if (portText.empty() || *end != '\0' || port == 0 || port > 65535)
        return false;
    if (::inet_pton(AF_INET, host.c_str(), &target.sin_addr) != 1)
        return false;
    target.sin_port = htons(uint16_t(port));
    return true;
}

// Copied with memcpy because the offset into a byte buffer promises no alignment; the result is in
// host byte order. The caller has to make sure that four bytes are there.
uint32_t wordAt(const uint8_t* bytes, size_t offset) {
    uint32_t word;
    std::memcpy(&word, bytes + offset, 4);
    return ntohl(word);
}

// A successful GETPORT answer to our call: xid, reply, accepted, success.
bool acceptedReply(const uint8_t* reply, ssize_t length) {
    // The length is tested first, so no word is read beyond what was received.
    return length >= ssize_t(kReplyBytes) && wordAt(reply, 0) == kTransactionId &&
           wordAt(reply, 4) == 1 && wordAt(reply, 8) == 0 && wordAt(reply, 20) == 0;
}

// An RPC client over TCP, destroyed on every way out.
class Client {
public:
    Client(const char* address, uint32_t port) {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(uint16_t(port));
        // On a bad address or port client_ stays null, just as after a failed connection, so
        // callers have one test for both: get() == nullptr.
        if (port == 0 || port > 65535 || ::inet_pton(AF_INET, address, &server.sin_addr) != 1)
            return;
        int sock = RPC_ANYSOCK;
        // With RPC_ANYSOCK the library opens and connects a socket of its own, and clnt_destroy
        // closes it again. The two zeros choose the default buffer sizes.
        client_ = clnttcp_create(&server, DEVICE_CORE, DEVICE_CORE_VERSION, &sock, 0, 0);
    }
    ~Client() {
        if (client_ != nullptr)
            clnt_destroy(client_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    CLIENT* get() const { return client_; }

    // One call; the result's decoded memory is released before returning.
    template <typename Args, typename Result, typename Use>
    bool call(u_long procedure, xdrproc_t argsCodec, Args& args, xdrproc_t resultCodec,
              int limitSeconds, Use&& use) {
        Result result;
        // The decoder allocates memory where it finds a null pointer, and clnt_freeres below runs
        // after a failed call too, so the result must start out zeroed.
        std::memset(&result, 0, sizeof result);
        timeval limit{limitSeconds, 0};
        const clnt_stat status =
            clnt_call(client_, procedure, argsCodec, reinterpret_cast<char*>(&args), resultCodec,
                      reinterpret_cast<char*>(&result), limit);
        // `use` sees the result only on success and only until the next statement frees its
        // decoded memory, so it has to copy whatever is needed later.
        if (status == RPC_SUCCESS)
            use(result);
        clnt_freeres(client_, resultCodec, reinterpret_cast<char*>(&result));
        return status == RPC_SUCCESS;
    }

private:
    CLIENT* client_ = nullptr;
};

} // namespace

// Builds 14 big-endian words, 56 bytes. The header is transaction id, 0 for a call, RPC version 2,
// program, program version 2 and procedure; four zero words are the empty credentials and
// verifier. The last four are the question: which port serves DEVICE_CORE in this version over
// TCP.
std::vector<uint8_t> portmapperCall() {
    const uint32_t words[] = {
        kTransactionId,      0,    2, kPortmapperProgram, 2, kGetPort, 0, 0, 0, 0, DEVICE_CORE,
        DEVICE_CORE_VERSION, kTcp, 0};
    std::vector<uint8_t> bytes(sizeof words);
    for (size_t i = 0; i < std::size(words); ++i) {
        const uint32_t wire = htonl(words[i]);
        std::memcpy(bytes.data() + 4 * i, &wire, 4);
    }
    return bytes;
}

// Appends to `list` and answers its whole size, so entries from before the call are counted as
// well. Failures up to and including the send answer -1. One while waiting sets `error` but still
// answers with what was found until then.
int DiscoverInstruments(std::vector<DiscoveredInstrument>& list, int& error,
                        const DiscoveryTiming& timing) {
    using Clock = std::chrono::steady_clock;
    sockaddr_in target;
    if (!discoveryTarget(target)) {
        error = EINVAL; // a malformed test target never falls back to the broadcast
        return -1;
    }
    Socket sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) {
        error = errno;
        return -1;
    }
    const int broadcast = 1;
    // Split into seconds and microseconds: 1500 ms become 1 s and 500000 us.
    const timeval receiveTimeout{timing.quietMs / 1000, (timing.quietMs % 1000) * 1000};
    // Without SO_BROADCAST the system refuses to send to the broadcast address.
    if (::setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast) != 0 ||
        ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout) !=
            0) {
        error = errno;
        return -1;
    }
    const std::vector<uint8_t> call = portmapperCall();
    if (::sendto(sock.get(), call.data(), call.size(), 0, reinterpret_cast<sockaddr*>(&target),
                 sizeof target) != ssize_t(call.size())) {
        error = errno;
        return -1;
    }
    const Clock::time_point sent = Clock::now();
    const Clock::time_point last = sent + std::chrono::milliseconds(timing.overallMs);
    // Two limits run side by side. With quietMs 1000 and overallMs 5000, a reply at 400 ms moves
    // the quiet end to 1400 ms, while the overall end stays at 5000 ms however many instruments
    // answer.
    Clock::time_point quietEnd = sent + std::chrono::milliseconds(timing.quietMs);
    for (;;) {
        const Clock::time_point end = std::min(quietEnd, last);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd ready{sock.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left));
        if (polled == 0)
            break;
        if (polled < 0) {
            // A signal interrupted the wait; the next round computes the remaining time anew, so
            // the deadlines do not move.
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        uint8_t reply[kReplyBytes + 4];
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        // poll may report a datagram that the kernel then discards, for example for a bad
        // checksum. MSG_DONTWAIT keeps the read from blocking in that case, and the loop goes back
        // to poll.
        const ssize_t length = ::recvfrom(sock.get(), reply, sizeof reply, MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (length < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            error = errno;
            break;
        }
        // Foreign or failed replies are dropped before the quiet end is moved, so they cannot
        // prolong the search.
        if (!acceptedReply(reply, length))
            continue;
        const uint32_t port = wordAt(reply, 24);
        // Port 0 is the portmapper's answer for a program that is not registered: a host, but not
        // an instrument.
        if (port == 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
        list.push_back({text, port});
        quietEnd = Clock::now() + std::chrono::milliseconds(timing.quietMs);
    }
    return int(list.size());
}

// Answers 1 on success and -1 on any failure, and touches `buffer` only after all four calls have
// gone through. callLimitSeconds applies to each call separately, so the calls together can take
// up to four times as long.
int IdentifyInstrument(const char* address, uint32_t port, char* buffer, size_t capacity,
                       int callLimitSeconds) {
    if (address == nullptr)
        return -1;
    Client client(address, port);
    if (client.get() == nullptr)
        return -1;

    char device[] = "inst0";
    Create_LinkParms link{};
    link.clientId = 0;
    link.lockDevice = 0;
    link.lock_timeout = 0;
    link.device = device;
    Device_Link lid = 0;
    if (!client.call<Create_LinkParms, Create_LinkResp>(
            10, codec(xdr_Create_LinkParms), link, codec(xdr_Create_LinkResp), callLimitSeconds,
            [&](const Create_LinkResp& r) { lid = r.lid; }))
        return -1;

    char query[] = "*IDN?\n";
    Device_WriteParms write{};
    write.lid = lid;
    write.io_timeout = kIoTimeoutMs;
    write.lock_timeout = kLockTimeoutMs;
    write.flags = 0;
    // Five characters and the newline; the terminating zero is not sent.
    write.data.data_len = 6;
    write.data.data_val = query;
    if (!client.call<Device_WriteParms, Device_WriteResp>(
            11, codec(xdr_Device_WriteParms), write, codec(xdr_Device_WriteResp), callLimitSeconds,
            [](const Device_WriteResp&) {})) {
        std::fputs("Couldn't write to device\n", stderr);
        return -1;
    }

    Device_ReadParms read{};
    read.lid = lid;
    read.requestSize = kReadSize;
    read.io_timeout = kIoTimeoutMs;
    read.lock_timeout = kLockTimeoutMs;
    read.flags = 0;
    read.termChar = '\n';
    char text[kReadSize] = {};
    if (!client.call<Device_ReadParms, Device_ReadResp>(
            12, codec(xdr_Device_ReadParms), read, codec(xdr_Device_ReadResp), callLimitSeconds,
            [&](const Device_ReadResp& r) {
                // At most 199 bytes are taken so that the terminator fits into the 200. The copy
                // is necessary because the data belongs to the result, which is freed when the
                // call returns.
                const size_t n = std::min<size_t>(r.data.data_len, sizeof text - 1);
                if (n > 0)
                    std::memcpy(text, r.data.data_val, n);
                text[n] = '\0';
            })) {
        std::fputs("Couldn't read from device\n", stderr);
        return -1;
    }

    // The link is given back before the text is handed out; if that fails, the answer already read
    // is not delivered.
    if (!client.call<Device_Link, Device_Error>(23, codec(xdr_Device_Link), lid,
                                                codec(xdr_Device_Error), callLimitSeconds,
                                                [](const Device_Error&) {})) {
        std::fputs("Couldn't destroy link\n", stderr);
        return -1;
    }

    if (buffer != nullptr && capacity > 0) {
        // Cut to fit and always terminated: a capacity of 10 takes at most nine characters.
        const size_t n = std::min(std::strlen(text), capacity - 1);
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    return 1;
}

} // namespace zarn::remote
