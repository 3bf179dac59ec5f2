// A network instrument for the tests, on 127.0.0.1 only: a portmapper that answers the
// GETPORT call over UDP with scripted datagrams, and the instrument core channel over TCP
// that answers the identification query. Prints "ready udp=PORT tcp=PORT" once both listen.
//
//   --id TEXT          the identification the device reads back (default below)
//   --reply SPEC       one datagram per option, sent in order for each call:
//                      port | port=N | short | foreign | denied, each optionally "@MS" (a pause
//                      before it); without any: one "port"
//   --stream MS:COUNT  after the scripted replies, COUNT more "port" replies MS apart
//   --refuse           the answered port refuses connections (the core channel is closed)
//   --silent           the core channel accepts links but never answers a call
//   --log FILE         appends the received call (hex) and every procedure with its fields
#include "manager/qxoptionsremote/vxi11_core.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The codecs as the RPC library takes them (their own signatures differ by type).
template <typename Fn> xdrproc_t codec(Fn* fn) {
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(fn));
}

// One scripted answer. `port` is sent for any kind except "port", which stands for the real port
// of the core channel.
struct Datagram {
    std::string kind;
    uint32_t port = 0;
    int pauseMs = 0;
};

// These settings are written only while main() reads its options, before the portmapper thread
// starts, and are only read afterwards. They therefore need no lock; `logLock` guards the log file
// alone.
std::string identification = "Zarn Instruments,QxNet 1608,SN0001,1.2.0\n";
std::vector<Datagram> replies;
int streamGapMs = 0;
int streamCount = 0;
bool silent = false;
std::string logPath;
std::mutex logLock;

// Both the portmapper thread and the RPC dispatcher log, hence the lock. The file is opened and
// closed for each line, so a test can read the line at once and it survives the process being
// killed.
void logLine(const std::string& line) {
    if (logPath.empty())
        return;
    std::lock_guard guard(logLock);
    if (FILE* f = std::fopen(logPath.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Writes a newline as the two characters \n, so that one call stays one line in the log. The
// length is passed because the received data need not end in a zero byte.
std::string escaped(const char* data, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        if (data[i] == '\n')
            out += "\\n";
        else
            out += data[i];
    }
    return out;
}

// Binds to port 0 on loopback, so the kernel picks a free port, and returns that port in host byte
// order. On failure the process exits before the "ready" line, which the starting test notices.
int boundSocket(int type, uint16_t& port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        std::perror("bind");
        std::exit(2);
    }
    port = ntohs(a.sin_port);
    return fd;
}

// Builds an RPC reply of seven big-endian words, 28 bytes: transaction id, message type, reply
// status, verifier flavour and length, accept status, port. "foreign" changes the id, so the reply
// belongs to another call; "denied" changes the reply status; "short" keeps 20 bytes and so loses
// the accept status and the port.
std::vector<uint8_t> replyBytes(const Datagram& d, uint32_t corePort) {
    uint32_t words[7] = {1000, 1, 0, 0, 0, 0, d.kind == "port" ? corePort : d.port};
    if (d.kind == "foreign")
        words[0] = 999;
    if (d.kind == "denied")
        words[2] = 1;
    std::vector<uint8_t> bytes(sizeof words);
    for (size_t i = 0; i < 7; ++i) {
        const uint32_t wire = htonl(words[i]);
        std::memcpy(bytes.data() + 4 * i, &wire, 4);
    }
    if (d.kind == "short")
        bytes.resize(20);
    return bytes;
}

// Handles one call at a time: all its replies, pauses included, are sent before the next call is
// read, and calls arriving meanwhile wait in the socket. With --stream 50:3 three further replies
// follow the scripted ones, the last after 150 ms.
void servePortmapper(int fd, uint32_t corePort) {
    for (;;) {
        uint8_t call[512];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, call, sizeof call, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            continue;
        std::string hex;
        char byte[3];
        for (ssize_t i = 0; i < n; ++i) {
            std::snprintf(byte, sizeof byte, "%02x", call[i]);
            hex += byte;
        }
        logLine("call " + hex);
        std::vector<Datagram> all = replies;
        for (int i = 0; i < streamCount; ++i)
            all.push_back({"port", 0, streamGapMs});
        for (const Datagram& d : all) {
            if (d.pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(d.pauseMs));
            const std::vector<uint8_t> bytes = replyBytes(d, corePort);
            ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     fromLength);
        }
    }
}

// Each call is logged with its decoded fields before it is answered, so a test that has its answer
// can already read the entry. Arguments that cannot be decoded give an RPC error and no log line.
void dispatch(svc_req* request, SVCXPRT* transport) {
    char line[6000];
    switch (request->rq_proc) {
    case 0:
        svc_sendreply(transport, codec(xdr_void), nullptr);
        return;
    case 10: {
        // The structure must start zeroed, because the decoder allocates memory where it finds
        // null pointers. svc_freeargs releases that memory, so the device name is logged before
        // it.
        Create_LinkParms args{};
        if (!svc_getargs(transport, codec(xdr_Create_LinkParms), caddr_t(&args))) {
            svcerr_decode(transport);
            return;
        }
        std::snprintf(line, sizeof line,
                      "create_link clientId=%ld lockDevice=%d lock_timeout=%lu device=%s",
                      args.clientId, int(args.lockDevice), args.lock_timeout, args.device);
        logLine(line);
        svc_freeargs(transport, codec(xdr_Create_LinkParms), caddr_t(&args));
        // The call is logged but gets no reply, which leaves the client waiting until its own
        // timeout.
        if (silent)
            return;
        Create_LinkResp result{};
        // Every link gets the same id, and later calls are not checked against it; the log shows
        // which id the client sent.
        result.lid = 7;
        result.maxRecvSize = 4096;
        svc_sendreply(transport, codec(xdr_Create_LinkResp), caddr_t(&result));
        return;
    }
    case 11: {
        Device_WriteParms args{};
        if (!svc_getargs(transport, codec(xdr_Device_WriteParms), caddr_t(&args))) {
            svcerr_decode(transport);
            return;
        }
        std::snprintf(line, sizeof line,
                      "device_write lid=%ld io_timeout=%lu lock_timeout=%lu flags=%ld data=%s",
                      args.lid, args.io_timeout, args.lock_timeout, args.flags,
                      escaped(args.data.data_val, args.data.data_len).c_str());
        logLine(line);
        Device_WriteResp result{};
        // Reports all received bytes as written. The length is copied before the arguments are
        // released.
        result.size = args.data.data_len;
        svc_freeargs(transport, codec(xdr_Device_WriteParms), caddr_t(&args));
        svc_sendreply(transport, codec(xdr_Device_WriteResp), caddr_t(&result));
        return;
    }
    case 12: {
        Device_ReadParms args{};
        if (!svc_getargs(transport, codec(xdr_Device_ReadParms), caddr_t(&args))) {
            svcerr_decode(transport);
            return;
        }
        std::snprintf(line, sizeof line,
                      "device_read lid=%ld requestSize=%lu io_timeout=%lu lock_timeout=%lu "
                      "flags=%ld termChar=%d",
                      args.lid, args.requestSize, args.io_timeout, args.lock_timeout, args.flags,
                      int(args.termChar));
        logLine(line);
        Device_ReadResp result{};
        result.reason = 4; // the terminator was read
        // The reply points straight into the global string, which is only read during encoding, so
        // nothing is copied or freed. The whole identification is sent, whatever requestSize says.
        result.data.data_len = u_int(identification.size());
        result.data.data_val = identification.data();
        svc_sendreply(transport, codec(xdr_Device_ReadResp), caddr_t(&result));
        return;
    }
    case 23: {
        Device_Link lid = 0;
        if (!svc_getargs(transport, codec(xdr_Device_Link), caddr_t(&lid))) {
            svcerr_decode(transport);
            return;
        }
        std::snprintf(line, sizeof line, "destroy_link lid=%ld", lid);
        logLine(line);
        Device_Error result{};
        svc_sendreply(transport, codec(xdr_Device_Error), caddr_t(&result));
        return;
    }
    default:
        svcerr_noproc(transport);
    }
}

// "port=5000@200" becomes kind "fixed", port 5000, pause 200 ms; "denied" keeps its word as kind,
// with no pause. replyBytes() has no special case for "fixed", so it sends an ordinary reply with
// the given port.
Datagram parseReply(const std::string& spec) {
    Datagram d;
    std::string kind = spec;
    if (const size_t at = spec.find('@'); at != std::string::npos) {
        kind = spec.substr(0, at);
        d.pauseMs = std::atoi(spec.c_str() + at + 1);
    }
    if (kind.rfind("port=", 0) == 0) {
        d.kind = "fixed";
        d.port = uint32_t(std::strtoul(kind.c_str() + 5, nullptr, 10));
    } else {
        d.kind = kind;
    }
    return d;
}

} // namespace

int main(int argc, char** argv) {
    bool refuse = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option that needs a value but stands last falls through to the "unknown option" exit.
        const bool hasValue = i + 1 < argc;
        if (option == "--id" && hasValue)
            identification = argv[++i];
        else if (option == "--reply" && hasValue)
            replies.push_back(parseReply(argv[++i]));
        else if (option == "--stream" && hasValue)
            std::sscanf(argv[++i], "%d:%d", &streamGapMs, &streamCount);
        else if (option == "--refuse")
            refuse = true;
        else if (option == "--silent")
            silent = true;
        else if (option == "--log" && hasValue)
            logPath = argv[++i];
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (replies.empty())
        replies.push_back({"port", 0, 0});

    uint16_t udpPort = 0, tcpPort = 0;
    // Both sockets are bound even with --refuse, so that the portmapper names a port that really
    // was assigned.
    const int udp = boundSocket(SOCK_DGRAM, udpPort);
    const int tcp = boundSocket(SOCK_STREAM, tcpPort);
    SVCXPRT* transport = nullptr;
    if (refuse) {
        ::close(tcp); // nothing listens on the port the portmapper names
    } else {
        if (::listen(tcp, 8) != 0)
            return 2;
        // The service is created and registered before "ready" is printed, so a client that
        // connects right after that line is served.
        transport = svctcp_create(tcp, 0, 0);
        // Protocol 0: served here without asking any portmapper to register it.
        if (transport == nullptr ||
            !svc_register(transport, DEVICE_CORE, DEVICE_CORE_VERSION, dispatch, 0))
            return 2;
    }
    std::thread(servePortmapper, udp, uint32_t(tcpPort)).detach();
    std::printf("ready udp=%u tcp=%u\n", udpPort, tcpPort);
    // Output to a pipe is buffered in blocks. Without the flush the parent would wait for a line
    // that stays in this process.
    std::fflush(stdout);
    if (transport != nullptr)
        svc_run();
    else
        for (;;)
            ::pause();
    return 0;
}
