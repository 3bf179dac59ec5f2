// Interrupt objects: the service routine runs on its own thread at DEVICE_LEVEL under the
// interrupt lock, each time the board raises its line; the deferred procedure call runs on a
// second thread at DISPATCH_LEVEL.
#include "platform/ksim/internal.h"

using namespace ksim;

namespace {

// After its work an interrupt thread looks for more for a short while before it sleeps: a
// board that completes DMA after DMA raises its next interrupt within this time, and a wake
// from sleep costs more than the whole service routine.
constexpr auto kLinger = std::chrono::microseconds(200);

// Looks until `events` moves on from `seen` or the linger time is over. It yields between
// looks rather than spinning: the event it waits for is raised by a thread of this host (the
// deferred call that programs the board's next DMA, say), and on a busy machine that thread
// may share the CPU with this one, so spinning would hold back the very event it waits for.
void linger(const std::atomic<uint64_t>& events, uint64_t seen) {
    const auto until = std::chrono::steady_clock::now() + kLinger;
    while (events.load(std::memory_order_acquire) == seen) {
        std::this_thread::yield();
        if (std::chrono::steady_clock::now() >= until)
            return;
    }
}

} // namespace

void WDFINTERRUPT__::connect() {
    {
        std::lock_guard guard(stateLock);
        if (isrThread.joinable())
            return;
        stopping = false;
        raised.clear();
        dpcQueued = false;
    }
    isrThread = std::thread([this] {
        std::unique_lock guard(stateLock);
        for (;;) {
            if (!stopping && raised.empty()) {
                const uint64_t seen = isrEvents.load(std::memory_order_acquire);
                guard.unlock();
                linger(isrEvents, seen);
                guard.lock();
                isrSleeping = true;
                wake.wait(guard, [&] { return stopping || !raised.empty(); });
                isrSleeping = false;
            }
            if (stopping)
                return;
            const uint32_t message = raised.front();
            raised.pop_front();
            guard.unlock();
            {
                RunAt level(DEVICE_LEVEL, nullptr);
                std::lock_guard isrLock(lock);
                config.EvtInterruptIsr(this, message);
            }
            guard.lock();
        }
    });
    dpcThread = std::thread([this] {
        std::unique_lock guard(stateLock);
        for (;;) {
            if (!stopping && !dpcQueued) {
                const uint64_t seen = dpcEvents.load(std::memory_order_acquire);
                guard.unlock();
                linger(dpcEvents, seen);
                guard.lock();
                dpcSleeping = true;
                dpcWake.wait(guard, [&] { return stopping || dpcQueued; });
                dpcSleeping = false;
            }
            if (stopping)
                return;
            dpcQueued = false;
            dpcRunning = true;
            guard.unlock();
            if (config.EvtInterruptDpc != nullptr) {
                RunAt level(DISPATCH_LEVEL, nullptr);
                config.EvtInterruptDpc(this, device);
            }
            guard.lock();
            dpcRunning = false;
        }
    });
    if (device->hardware)
        device->hardware->connectInterrupt([this](uint32_t message) {
            std::lock_guard guard(stateLock);
            if (stopping)
                return;
            raised.push_back(message);
            isrEvents.fetch_add(1, std::memory_order_release);
            if (isrSleeping)
                wake.notify_one();
        });
}

void WDFINTERRUPT__::disconnect() {
    if (device != nullptr && device->hardware)
        device->hardware->connectInterrupt({});
    {
        std::lock_guard guard(stateLock);
        stopping = true;
    }
    wake.notify_all();
    dpcWake.notify_all();
    if (isrThread.joinable())
        isrThread.join();
    if (dpcThread.joinable())
        dpcThread.join();
}

NTSTATUS WdfInterruptCreate(WDFDEVICE device, PWDF_INTERRUPT_CONFIG config,
                            PWDF_OBJECT_ATTRIBUTES attributes, WDFINTERRUPT* interrupt) {
    if (device == nullptr || config == nullptr || config->EvtInterruptIsr == nullptr)
        return STATUS_INVALID_PARAMETER;
    auto* created = new WDFINTERRUPT__;
    created->device = device;
    created->config = *config;
    created->initialise(attributes, device);
    device->interrupts.push_back(created);
    *interrupt = created;
    return STATUS_SUCCESS;
}

BOOLEAN WdfInterruptQueueDpcForIsr(WDFINTERRUPT interrupt) {
    std::lock_guard guard(interrupt->stateLock);
    if (interrupt->dpcQueued)
        return FALSE;
    interrupt->dpcQueued = true;
    interrupt->dpcEvents.fetch_add(1, std::memory_order_release);
    if (interrupt->dpcSleeping)
        interrupt->dpcWake.notify_one();
    return TRUE;
}

void WdfInterruptAcquireLock(WDFINTERRUPT interrupt) {
    const KIRQL old = threadState().irql;
    interrupt->lock.lock();
    interrupt->savedIrql = old;
    threadState().irql = DEVICE_LEVEL;
}

void WdfInterruptReleaseLock(WDFINTERRUPT interrupt) {
    threadState().irql = interrupt->savedIrql;
    interrupt->lock.unlock();
}

BOOLEAN WdfInterruptSynchronize(WDFINTERRUPT interrupt, PFN_WDF_INTERRUPT_SYNCHRONIZE callback,
                                WDFOBJECT context) {
    WdfInterruptAcquireLock(interrupt);
    const BOOLEAN result = callback(interrupt, context);
    WdfInterruptReleaseLock(interrupt);
    return result;
}

WDFDEVICE WdfInterruptGetDevice(WDFINTERRUPT interrupt) {
    return interrupt->device;
}

void WdfInterruptGetInfo(WDFINTERRUPT interrupt, PWDF_INTERRUPT_INFO info) {
    WDF_INTERRUPT_INFO_INIT(info);
    info->Irql = DEVICE_LEVEL;
    info->MessageSignaled =
        interrupt->device->hardware && interrupt->device->hardware->messageSignaled() ? TRUE
                                                                                      : FALSE;
}
