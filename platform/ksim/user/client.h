#pragma once
// This process's one connection to the kernel host and its handle table.

#include "platform/ksim/ksim_user.h"
#include "platform/ksim/protocol.h"
#include "platform/sync/waitable.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ksim::user {

// One call or request on its way.
struct Operation {
    std::mutex lock;
    std::condition_variable changed;
    bool pending = false;
    bool done = false;
    wire::ReplyHead head{};
    std::string data;
    // Where a request's output goes, and what its completion signals.
    void* output = nullptr;
    uint32_t outputCapacity = 0;
    KSIM_OVERLAPPED* overlapped = nullptr;
    std::shared_ptr<zarn::sync::Event> event;
    // A read into memory the host cannot reach lands in this shared region first.
    uint32_t bounce = 0;
    uint32_t bounceSize = 0;
    // The connection it was sent over: only that connection's end fails it.
    uint64_t connection = 0;
};

struct HandleEntry {
    enum class Kind { File, Event } kind = Kind::File;
    uint32_t file = 0;
    bool overlapped = false;
    std::shared_ptr<zarn::sync::Event> event;
    std::string eventName;
};

struct MemoryEntry {
    uint32_t size = 0;
    int fd = -1;
};

class Client {
public:
    static Client& instance();

    bool connected();
    // Sends a call and waits for its reply. False when the host cannot be reached.
    bool call(wire::Type type, const std::string& body, wire::ReplyHead& head,
              std::string* data = nullptr, int passFd = -1);
    // Starts a request; returns once it pended or completed.
    std::shared_ptr<Operation> start(wire::Type type, const std::string& body,
                                     const std::shared_ptr<Operation>& operation);
    void forget(uint64_t tag);

    KSIM_HANDLE addHandle(std::shared_ptr<HandleEntry> entry);
    std::shared_ptr<HandleEntry> handle(KSIM_HANDLE value);
    std::shared_ptr<HandleEntry> removeHandle(KSIM_HANDLE value);

    void addMemory(uint32_t address, MemoryEntry entry);
    bool removeMemory(uint32_t address, MemoryEntry& entry);
    // Whether [address, address + bytes) lies inside one block of shared memory.
    bool isShared(uintptr_t address, uint32_t bytes);
    // Shared memory of at least `bytes` for a bounced read (0 when none can be had), and
    // its return once the read's data has been copied out.
    uint32_t takeBounce(uint32_t bytes, uint32_t& size);
    void returnBounce(uint32_t address, uint32_t size);

    // Overlapped requests still running, by their OVERLAPPED.
    void track(KSIM_OVERLAPPED* overlapped, std::shared_ptr<Operation> operation);
    std::shared_ptr<Operation> tracked(KSIM_OVERLAPPED* overlapped, bool remove);

private:
    // Registers `op` under a new tag and sends the message; false (and nothing registered)
    // when the host cannot be reached.
    bool send(wire::Type type, const std::string& body, const std::shared_ptr<Operation>& op,
              int passFd);
    bool ensureConnected(); // lock_ held
    void readLoop(int fd, uint64_t connection);
    void announce(); // events and memory to a new connection

    std::mutex lock_;
    int fd_ = -1;
    uint64_t connection_ = 0; // counts the connections made; the current one's number
    bool failed_ = false;
    std::mutex writeLock_;
    uint64_t nextTag_ = 1;
    std::map<uint64_t, std::shared_ptr<Operation>> operations_;
    std::vector<std::shared_ptr<HandleEntry>> handles_;
    std::map<uint32_t, MemoryEntry> memory_;
    std::multimap<uint32_t, uint32_t> freeBounces_; // size -> address
    std::map<KSIM_OVERLAPPED*, std::shared_ptr<Operation>> overlapped_;
    std::thread reader_;
    uint32_t windowBase_ = 0; // where the host maps blocks into this process
    uint32_t windowSize_ = 0;
};

} // namespace ksim::user
