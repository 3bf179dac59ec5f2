#pragma once
// The kernel's own objects behind the framework handles.

#include "platform/ksim/hardware.h"
#include "platform/ksim/wdf.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ksim {

[[noreturn]] void bugCheck(const char* rule);

// The kernel clock: real time multiplied by the time scale.
double timeScale();
void setTimeScale(double scale);
// Real duration of `units100ns` kernel time units.
std::chrono::nanoseconds realDuration(int64_t units100ns);
// Kernel time in units of 100 ns since the kernel started.
int64_t kernelTime100ns();

// Levels and the process on whose behalf this thread runs.
struct ThreadState {
    KIRQL irql = PASSIVE_LEVEL;
    KSIM_PROCESS* process = nullptr;
    WDFREQUEST__* request = nullptr;
};
ThreadState& threadState();
class RunAt { // sets the level and process of this thread for a scope
public:
    RunAt(KIRQL irql, KSIM_PROCESS* process, WDFREQUEST__* request = nullptr);
    ~RunAt();

private:
    ThreadState saved_;
};

struct Object {
    virtual ~Object();
    void initialise(const WDF_OBJECT_ATTRIBUTES* attributes, Object* defaultParent);
    PFN_WDF_OBJECT_CONTEXT_CLEANUP cleanup = nullptr;
    PFN_WDF_OBJECT_CONTEXT_DESTROY destroy = nullptr;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO contextType = nullptr;
    void* context = nullptr;
    size_t contextSize = 0;
    Object* parent = nullptr;
    std::vector<Object*> children;
    bool deleted = false;
};
// Runs clean-up callbacks (children first) and frees the object and its children.
void deleteObject(Object* object);
std::recursive_mutex& objectTreeLock();
void* allocateShared(size_t bytes); // zero-filled, shareable with user processes
// As above, page-aligned, on pages that hold nothing else (not even the block's header).
void* allocateSharedWholePages(size_t bytes);
// As above, page-aligned, with physical pages: one run below 4 GB when `contiguous`, else laid
// out as the kernel's physical layout says.
void* allocateSharedPages(size_t bytes, bool contiguous);
void freeShared(void* memory); // either kind
// The memory descriptor and page-aligned offset of an address inside a shared block.
bool sharedBlockOf(const void* address, int& fd, size_t& offset, size_t& blockSize);

struct Region { // user memory shared with the host
    uint32_t userAddress = 0;
    uint32_t size = 0;
    void* kernelAddress = nullptr;
    ~Region();
};

} // namespace ksim

struct KSIM_PROCESS {
    uint32_t pid = 0;
    uint64_t startTime = 0;
    uint32_t uid = 0;
    std::mutex lock;
    std::map<uint32_t, std::string> events; // user handle -> named event
    std::map<uint32_t, std::shared_ptr<ksim::Region>> regions;
    // The window of its address map where the kernel places block mappings, the ranges
    // taken there (start -> size) and the mappings handed out (user address -> start).
    uint32_t windowBase = 0;
    uint32_t windowSize = 0;
    std::map<uint32_t, uint32_t> windowUsed;
    std::map<uint32_t, uint32_t> userMappings;
    // Sends a map (fd >= 0) or unmap (fd < 0) order to the process; false when it is gone.
    std::function<bool(uint32_t address, uint32_t size, uint64_t offset, int fd)> mapper;
};

struct DRIVER_OBJECT {
    std::string name;
};
struct DEVICE_OBJECT {
    WDFDEVICE__* device = nullptr;
};

struct WDFDRIVER__ : ksim::Object {
    std::string name;
    DRIVER_OBJECT* object = nullptr;
    WDF_DRIVER_CONFIG config{};
};

struct WDFCMRESLIST__ : ksim::Object {
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> descriptors;
};

struct WDFDEVICE_INIT {
    WDFDRIVER__* driver = nullptr;
    std::shared_ptr<ksim::Hardware> hardware;
    WDF_PNPPOWER_EVENT_CALLBACKS pnp{};
    WDF_POWER_POLICY_EVENT_CALLBACKS policy{};
    WDF_FILEOBJECT_CONFIG file{};
    WDF_DEVICE_IO_TYPE ioType = WdfDeviceIoBuffered;
};

struct WDFQUEUE__;
struct WDFINTERRUPT__;
struct WDFFILEOBJECT__;

struct WDFDEVICE__ : ksim::Object {
    WDFDRIVER__* driver = nullptr;
    std::shared_ptr<ksim::Hardware> hardware;
    WDF_PNPPOWER_EVENT_CALLBACKS pnp{};
    WDF_POWER_POLICY_EVENT_CALLBACKS policy{};
    WDF_FILEOBJECT_CONFIG file{};
    WDF_DEVICE_IO_TYPE ioType = WdfDeviceIoBuffered;
    DEVICE_OBJECT physical{};
    DEVICE_OBJECT functional{};
    WDFQUEUE__* defaultQueue = nullptr;
    std::vector<WDFINTERRUPT__*> interrupts;
    std::vector<std::string> links; // names below \DosDevices\, as created
    std::vector<std::string> interfaceNames;
    std::recursive_mutex serial; // device-scope synchronisation of file and PnP callbacks
    WDFCMRESLIST__ raw;
    WDFCMRESLIST__ translated;
    std::mutex filesLock;
    std::set<WDFFILEOBJECT__*> files;
    // The requests whose callback runs (by dispatch number): the queue is power-managed and
    // the driver has no EvtIoStop, so a removal stops the queue and waits for them before
    // the device leaves D0.
    std::mutex ioLock;
    std::condition_variable ioIdle;
    std::map<uint64_t, WDFREQUEST__*> presenting;
    uint64_t dispatched = 0;
    bool stopping = false; // the queue takes no new requests
    bool prepared = false;
    bool inD0 = false;
    uint32_t number = 0;
};

struct WDFQUEUE__ : ksim::Object {
    WDFDEVICE__* device = nullptr;
    WDF_IO_QUEUE_CONFIG config{};
};

struct WDFFILEOBJECT__ : ksim::Object {
    WDFDEVICE__* device = nullptr;
    KSIM_PROCESS* process = nullptr;
    std::shared_ptr<KSIM_PROCESS> processHold;
    std::mutex lock;
    std::set<WDFREQUEST__*> outstanding;
    bool cleanedUp = false;   // the handle is closed: no new requests
    bool cleanupDone = false; // the driver's clean-up ran and what was left is cancelled
    bool closed = false;
    std::atomic<int> references{2}; // the user's handle and the kernel's open state
};

struct WDFMEMORY__ : ksim::Object {
    void* buffer = nullptr;
    size_t length = 0;
};

struct MDL {
    void* address = nullptr;
    uint32_t bytes = 0;
};

enum class RequestKind { Create, Read, Write, DeviceControl };

struct WDFREQUEST__ : ksim::Object {
    RequestKind kind = RequestKind::DeviceControl;
    ULONG code = 0;
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
    WDFQUEUE__* queue = nullptr;
    WDFFILEOBJECT__* file = nullptr;
    KSIM_PROCESS* process = nullptr;
    ULONG_PTR information = 0;
    std::function<void(WDFREQUEST__&, NTSTATUS)> onComplete;
    std::vector<std::shared_ptr<ksim::Region>> heldRegions;
    WDFMEMORY__ inputMemory;
    WDFMEMORY__ outputMemory;
    // A read's data: the caller's own pages (zero-copy) or a block of the kernel's with
    // physical pages, copied into `output` at completion.
    unsigned char* readBuffer = nullptr;
    size_t readLength = 0;
    void* readBlock = nullptr;
    MDL outputMdl;
    std::mutex cancelLock;
    PFN_WDF_REQUEST_CANCEL cancelRoutine = nullptr;
    bool cancelable = false;
    bool cancelled = false;
    std::atomic<bool> completed{false};
};

struct WDFDMAENABLER__ : ksim::Object {
    WDFDEVICE__* device = nullptr;
    WDF_DMA_PROFILE profile = WdfDmaProfileScatterGather;
    size_t maximumLength = 0;
    size_t maximumElements = 0;
};

struct WDFDMATRANSACTION__ : ksim::Object {
    WDFDMAENABLER__* enabler = nullptr;
    WDFREQUEST__* request = nullptr;
    PFN_WDF_PROGRAM_DMA program = nullptr;
    WDF_DMA_DIRECTION direction = WdfDmaDirectionReadFromDevice;
    WDFCONTEXT context = nullptr;
    unsigned char* buffer = nullptr; // kernel address of the described memory
    size_t length = 0;
    size_t transferred = 0;
    size_t currentLength = 0;
    // The elements of the last list from `firstElement` on, and the bytes of the transaction
    // they describe. The slots before the first are spent: the current SCATTER_GATHER_LIST's
    // header is written over the end of the one just before it, so that a list is handed out
    // in place however long it is.
    std::vector<SCATTER_GATHER_ELEMENT> elements;
    size_t firstElement = 1;
    std::vector<unsigned char> emptyList; // the list of no elements
    size_t elementsStart = 0;
    size_t elementsBytes = 0;
    // Pages the 32-bit profile cannot reach go through low memory: the bounce block, and what
    // each of its pieces stands for (offset into the transfer, bytes).
    void* bounce = nullptr;
    size_t bounceSize = 0;
    std::vector<std::pair<size_t, size_t>> bounced;
    std::mutex lock;
    bool initialised = false;
    bool executing = false;
    bool inProgram = false; // some thread runs EvtProgramDma for it
    bool staged = false;    // a transfer waits for EvtProgramDma
    bool complete = false;
    bool deletePending = false;
    ~WDFDMATRANSACTION__() override;
};

struct WDFCOMMONBUFFER__ : ksim::Object {
    void* memory = nullptr;
    size_t length = 0;
    uint64_t logical = 0;
    ~WDFCOMMONBUFFER__() override;
};

struct WDFSPINLOCK__ : ksim::Object {
    KSPIN_LOCK lock{};
    KIRQL saved = PASSIVE_LEVEL;
};

struct WDFTIMER__ : ksim::Object {
    WDF_TIMER_CONFIG config{};
    uint64_t generation = 0; // a start or stop makes earlier schedules stale
    bool queued = false;
    bool running = false;
    std::thread::id runner;
    std::chrono::steady_clock::time_point dueAt{}; // of the schedule `generation` names
};

struct WDFINTERRUPT__ : ksim::Object {
    WDFDEVICE__* device = nullptr;
    WDF_INTERRUPT_CONFIG config{};
    std::mutex lock; // the interrupt spin lock
    std::mutex stateLock;
    std::condition_variable wake;
    std::deque<uint32_t> raised;
    bool dpcQueued = false;
    bool stopping = false;
    bool dpcRunning = false;
    // Counted on every raise and queued DPC, so that a thread that looks for more work for
    // a moment after its last can see it without the lock; the sleeping flags say whom a
    // raise or a queued DPC must wake.
    std::atomic<uint64_t> isrEvents{0};
    std::atomic<uint64_t> dpcEvents{0};
    bool isrSleeping = false;
    bool dpcSleeping = false;
    std::thread isrThread;
    std::thread dpcThread;
    std::condition_variable dpcWake;
    KIRQL savedIrql = PASSIVE_LEVEL;
    void connect();
    void disconnect();
};

namespace ksim {

// Work that must run at passive level after a completion at a higher level (the last close
// of a file object).
void queuePassiveWork(std::function<void()> work);

// Timers: the kernel's one timer thread.
void timerStart(WDFTIMER__* timer, int64_t dueTime);
bool timerStop(WDFTIMER__* timer, bool wait);
void timerForget(WDFTIMER__* timer);

// Register windows of mapped memory resources.
struct IoMapping {
    uintptr_t base = 0;
    size_t length = 0;
    uint64_t physical = 0;
    std::shared_ptr<Hardware> hardware;
};
bool registerBoardMemory(const std::shared_ptr<Hardware>& hardware);
void forgetBoardMemory(const Hardware* hardware);

} // namespace ksim
