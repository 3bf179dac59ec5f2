#include "middle/qxdisp/dispatcher.h"

#include "middle/qxdisp/driver_list.h"
#include "middle/qxdisp/spin_lock.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstring>

namespace qxdisp {
namespace {

Dispatcher g_dispatcher;

// Attach and detach follow the library's own lifetime in the process.
struct LibraryLifetime {
    LibraryLifetime() { g_dispatcher.attach(); }
    ~LibraryLifetime() { g_dispatcher.detach(); }
} g_lifetime;

void writeDriverList(DispSharedMemory& shared, const std::vector<std::string>& names) {
    const size_t count = std::min(names.size(), kMaxDrivers);
    for (size_t i = 0; i < count; ++i)
        storeName(shared.DriverNames[i], names[i]);
    shared.DriverCount = static_cast<uint16_t>(count);
}

// Everything but the lock word, which its holder releases: a waiter must not be able to
// take a lock that the clearing process still believes it holds.
void clearAllButLock(DispSharedMemory& shared) {
    auto* bytes = reinterpret_cast<unsigned char*>(&shared);
    std::memset(bytes, 0, offsetof(DispSharedMemory, SpinLock));
}

} // namespace

Dispatcher& Dispatcher::instance() {
    return g_dispatcher;
}

void Dispatcher::attach() {
    section_ = qxshared::SharedSection::openOrCreate(kSectionBaseName, sizeof(DispSharedMemory),
                                                     {.consultDebugList = true});
    DispSharedMemory* shared = section();
    if (shared == nullptr)
        return;

    SectionSpinLock lock(shared->SpinLock);
    if (shared->AttachCount <= 0) {
        // The first process after the section was created or cleared reads the list; later
        // ones use it as it stands, whatever the registry says by now.
        clearAllButLock(*shared);
        writeDriverList(*shared, readDriverList(zarn::reg::Registry::instance()));
    }
    const size_t count = std::min<size_t>(shared->DriverCount, kMaxDrivers);
    drivers_.reserve(count);
    for (size_t i = 0; i < count; ++i)
        drivers_.push_back(loadDriver(boundedName(shared->DriverNames[i]), &g_dispatcher));
    shared->AttachCount += 1;
}

void Dispatcher::detach() {
    DispSharedMemory* shared = section();
    if (shared != nullptr) {
        SectionSpinLock lock(shared->SpinLock);
        drivers_.clear(); // unloads every library
        shared->AttachCount -= 1;
        if (shared->AttachCount <= 0)
            clearAllButLock(*shared); // the next first process reads the registry again
    }
    drivers_.clear();
    section_.close();
}

const LoadedDriver* Dispatcher::driverNamed(std::string_view name) const {
    for (const LoadedDriver& driver : drivers_)
        if (driver.loaded() && driver.name == name)
            return &driver;
    return nullptr;
}

void Dispatcher::storeLastStatus(int32_t status) const {
    if (DispSharedMemory* shared = section())
        qxdisp::shared(shared->LastStatus).store(status, std::memory_order_relaxed);
}

} // namespace qxdisp
