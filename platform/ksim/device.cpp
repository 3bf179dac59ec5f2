// Drivers, devices on boards, power, links and interfaces, the bus interface.
#include "platform/ksim/internal.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/physical.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ksim;

// Plays the part of the Windows driver framework in user space: it loads driver modules, attaches
// simulated boards to them and walks each device through prepare, power-up, power-down and
// release. A board comes in through addBoard, whose driver callback calls back into the Wdf
// functions below, and these record the device, its links and its interfaces in one shared
// KernelState. Later calls find the device again by link name. loadDriver must come before
// addBoard for the same driver name. The board operations hold one recursive lock while driver
// callbacks run, so those callbacks can register names on the same thread.
const GUID GUID_BUS_INTERFACE_STANDARD = {
    0x496B8280, 0x6F25, 0x11D0, {0xBE, 0xAF, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

namespace ksim {

// One registered device interface. The name is kept without the "\\.\" prefix, which
// Kernel::interfaces puts in front when it hands names out. The device pointer does not own;
// forgetNames drops the entry before the device is deleted.
struct InterfaceEntry {
    GUID guid{};
    std::string name;
    WDFDEVICE__* device = nullptr;
};

// The lock is recursive because addBoard holds it while the driver's add callback runs, and that
// callback calls WdfDeviceCreateSymbolicLink, which takes it again. With a plain mutex the thread
// would wait for itself.
struct KernelState {
    mutable std::recursive_mutex lock; // PnP: one board change at a time
    std::map<std::string, WDFDRIVER__*> drivers;
    // Handles of the modules that loaded successfully. They stay open because the callbacks stored
    // in each driver's config point into the module's code.
    std::vector<void*> modules;
    // In order of creation: addBoard takes the last element as the device its driver has just
    // made.
    std::vector<WDFDEVICE__*> devices;
    std::map<std::string, WDFDEVICE__*> links; // lower-case name below \DosDevices\ .
    std::vector<InterfaceEntry> interfaceList;
    // Keyed by pid and start time together, so a pid that the system hands out again to a new
    // process gets an entry of its own.
    std::map<std::pair<uint32_t, uint64_t>, std::shared_ptr<KSIM_PROCESS>> processes;
    // Only counts up, so a removed device's number does not go to the next one. Interface names
    // and interrupt vectors are built from it.
    uint32_t nextDevice = 0;
    // Hands the driver object from WdfDriverCreate, called inside DriverEntry, back to loadDriver,
    // because DriverEntry itself returns only a status.
    WDFDRIVER__* loading = nullptr;
    uint64_t added = 0, removed = 0, powerCycles = 0;
};
KernelState& state() {
    static KernelState* s = new KernelState; // lives for the process
    return *s;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Length counts bytes, not characters, and no terminator is needed. Each unit above 127 becomes
// one '?', so names that differ only in such characters come out equal. A null string or buffer
// gives an empty result.
std::string narrow(PCUNICODE_STRING text) {
    std::string out;
    if (text == nullptr || text->Buffer == nullptr)
        return out;
    for (size_t i = 0; i < text->Length / sizeof(WCHAR); ++i)
        out += text->Buffer[i] < 128 ? static_cast<char>(text->Buffer[i]) : '?';
    return out;
}

std::string guidText(const GUID& g) {
    // The text is always 38 characters, braces and hyphens included, so with its terminator it
    // needs 39 of these 40 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Reverses guidText and accepts only the braced form. The size check refuses trailing text, and
// the last %c must deliver the closing brace, so a full match is 12 conversions: eleven hex fields
// and that character. On failure g stays untouched.
bool parseGuid(const std::string& text, GUID& g) {
    unsigned d1, d2, d3, b[8];
    char close = 0;
    if (text.size() != 38 ||
        std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0],
                    &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &close) != 12 ||
        close != '}')
        return false;
    g.Data1 = d1;
    g.Data2 = static_cast<uint16_t>(d2);
    g.Data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(b[i]);
    return true;
}

namespace {

// Takes the device out of the links, the interfaces and the device list, but does not delete it. A
// second call finds nothing and does no harm, which matters because removeBoard calls this early
// and destroyDevice calls it again. The caller holds the state lock.
void forgetNames(WDFDEVICE__* device) {
    auto& s = state();
    for (auto it = s.links.begin(); it != s.links.end();) {
        if (it->second == device) {
            // erase returns the following iterator; advancing the erased one would be undefined.
            it = s.links.erase(it);
            continue;
        }
        ++it;
    }
    std::erase_if(s.interfaceList, [&](const InterfaceEntry& e) { return e.device == device; });
    std::erase(s.devices, device);
}

// The caller must hold the state lock. Keys are stored in lower case, so the link is lowered here
// and matches in any case.
WDFDEVICE__* deviceByLink(const std::string& link) {
    auto& s = state();
    const auto it = s.links.find(lower(link));
    return it == s.links.end() ? nullptr : it->second;
}

// Builds the list from scratch: memory ranges first, in the order the board reports them, then at
// most one interrupt. Drivers that walk the list by index see that order.
void buildResources(WDFDEVICE__* device) {
    device->translated.descriptors.clear();
    for (const auto& memory : device->hardware->memoryResources()) {
        CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
        d.Type = CmResourceTypeMemory;
        d.u.Memory.Start.QuadPart = static_cast<LONGLONG>(memory.start);
        d.u.Memory.Length = memory.length;
        device->translated.descriptors.push_back(d);
    }
    if (device->hardware->hasInterrupt()) {
        CM_PARTIAL_RESOURCE_DESCRIPTOR d{};
        d.Type = CmResourceTypeInterrupt;
        d.u.Interrupt.Level = DEVICE_LEVEL;
        // Each device number gets its own vector: device 2 gets 0x32.
        d.u.Interrupt.Vector = 0x30 + device->number;
        d.u.Interrupt.Affinity = 1;
        device->translated.descriptors.push_back(d);
    }
    // No address translation is simulated, so the raw list is a plain copy of the translated one.
    device->raw.descriptors = device->translated.descriptors;
}

// Power comes up from the bottom: the hardware first, then the driver's entry callback, then the
// interrupts. The driver thus sets up its device before its interrupts are connected. If the
// callback fails, they stay disconnected and inD0 is not set.
NTSTATUS enterD0(WDFDEVICE__* device, WDF_POWER_DEVICE_STATE previous) {
    device->hardware->powerChanged(0);
    NTSTATUS status = STATUS_SUCCESS;
    if (device->pnp.EvtDeviceD0Entry != nullptr)
        status = device->pnp.EvtDeviceD0Entry(device, previous);
    if (!NT_SUCCESS(status))
        return status;
    for (auto* interrupt : device->interrupts)
        interrupt->connect();
    device->inD0 = true;
    return STATUS_SUCCESS;
}

// Runs the steps of enterD0 backwards. The inD0 check makes the call do nothing for a device that
// never reached D0, so addBoard can use it for any failure.
void leaveD0(WDFDEVICE__* device, WDF_POWER_DEVICE_STATE target) {
    if (!device->inD0)
        return;
    for (auto* interrupt : device->interrupts)
        interrupt->disconnect();
    // The exit callback runs before the hardware is told to power down, so the driver can still
    // work with a powered board. Its status is dropped because leaving D0 cannot be refused.
    if (device->pnp.EvtDeviceD0Exit != nullptr)
        (void)device->pnp.EvtDeviceD0Exit(device, target);
    device->hardware->powerChanged(3);
    device->inD0 = false;
}

// The prepared flag pairs each prepare with one release, so a repeated call does nothing.
void releaseHardware(WDFDEVICE__* device) {
    if (!device->prepared)
        return;
    if (device->pnp.EvtDeviceReleaseHardware != nullptr)
        (void)device->pnp.EvtDeviceReleaseHardware(device, &device->translated);
    device->prepared = false;
}

void destroyDevice(WDFDEVICE__* device) {
    // Read before deleteObject, because the device and its hardware member cannot be touched
    // afterwards.
    const Hardware* hardware = device->hardware.get();
    forgetNames(device);
    deleteObject(device);
    forgetBoardMemory(hardware);
}

} // namespace

Kernel& Kernel::instance() {
    static Kernel kernel;
    return kernel;
}

// A name that is already loaded returns success without looking at the file. Otherwise the module
// is opened, its DriverEntry runs, and the driver is entered in the map only if that succeeded and
// also created a driver object.
NTSTATUS Kernel::loadDriver(const std::string& name, const std::filesystem::path& file) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (s.drivers.contains(name))
        return STATUS_SUCCESS;
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call in a callback.
    // RTLD_LOCAL keeps the symbols of one driver, such as DriverEntry, out of the lookup for the
    // next.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "zarnksim: cannot load %s: %s\n", file.c_str(), ::dlerror());
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    auto entry = reinterpret_cast<NTSTATUS (*)(PDRIVER_OBJECT, PUNICODE_STRING)>(
        ::dlsym(module, "DriverEntry"));
    if (entry == nullptr) {
        ::dlclose(module);
        return STATUS_INVALID_PARAMETER;
    }
    auto* object = new DRIVER_OBJECT{name};
    // The UNICODE_STRING built from this points into its buffer, so the string has to outlive the
    // entry call.
    std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";
    for (char c : name)
        path += static_cast<char16_t>(c);
    UNICODE_STRING registryPath;
    RtlInitUnicodeString(&registryPath, path.c_str());
    // Cleared first, so that a non-null value after the entry call can only come from this driver.
    s.loading = nullptr;
    NTSTATUS status;
    {
        RunAt level(PASSIVE_LEVEL, nullptr);
        status = entry(object, &registryPath);
    }
    // Success without a WdfDriverCreate call counts as failure too and becomes
    // STATUS_UNSUCCESSFUL. The objects are deleted before dlclose, because they may refer to code
    // in the module.
    if (!NT_SUCCESS(status) || s.loading == nullptr) {
        if (s.loading != nullptr)
            deleteObject(s.loading);
        s.loading = nullptr;
        delete object;
        ::dlclose(module);
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    }
    s.loading->name = name;
    s.drivers[name] = s.loading;
    s.loading = nullptr;
    s.modules.push_back(module);
    return STATUS_SUCCESS;
}

bool Kernel::hasDriver(const std::string& name) const {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.drivers.contains(name);
}

// Runs the add callback, registers the board's memory, then prepares the hardware, enters D0 and
// starts self-managed I/O. A failure at any step undoes what was reached and deletes the device.
// The links go to the caller only on success.
NTSTATUS Kernel::addBoard(const std::string& driverName, std::shared_ptr<Hardware> board,
                          std::vector<std::string>* links) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    const auto it = s.drivers.find(driverName);
    if (it == s.drivers.end())
        return STATUS_NO_SUCH_DEVICE;
    WDFDRIVER__* driver = it->second;
    WDFDEVICE_INIT init;
    init.driver = driver;
    init.hardware = board;
    WDFDEVICE_INIT* initPointer = &init;
    // The add callback returns just a status, so a list that has grown is the sign that it created
    // a device. If it fails after creating one, that device is destroyed here.
    const size_t before = s.devices.size();
    RunAt level(PASSIVE_LEVEL, nullptr);
    NTSTATUS status = driver->config.EvtDriverDeviceAdd(driver, initPointer);
    WDFDEVICE__* device = s.devices.size() > before ? s.devices.back() : nullptr;
    if (!NT_SUCCESS(status) || device == nullptr) {
        if (device != nullptr)
            destroyDevice(device);
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    }
    registerBoardMemory(board);
    buildResources(device);
    {
        // The block must close before destroyDevice below: the guard unlocks a mutex that is a
        // member of the device.
        std::lock_guard serial(device->serial);
        if (device->pnp.EvtDevicePrepareHardware != nullptr)
            status =
                device->pnp.EvtDevicePrepareHardware(device, &device->raw, &device->translated);
        // Set even when the prepare callback failed, so that releaseHardware still calls the
        // driver's release callback for whatever was set up halfway.
        device->prepared = true;
        if (NT_SUCCESS(status))
            status = enterD0(device, WdfPowerDeviceD3Final);
        if (NT_SUCCESS(status) && device->pnp.EvtDeviceSelfManagedIoInit != nullptr)
            status = device->pnp.EvtDeviceSelfManagedIoInit(device);
        if (!NT_SUCCESS(status)) {
            leaveD0(device, WdfPowerDeviceD3Final);
            releaseHardware(device);
        }
    }
    if (!NT_SUCCESS(status)) {
        destroyDevice(device);
        return status;
    }
    ++s.added;
    // The names have no prefix and keep the letter case the driver used, unlike the lower-case map
    // keys.
    if (links != nullptr)
        *links = device->links;
    return STATUS_SUCCESS;
}

// request.cpp
void stopRequests(WDFDEVICE__* device); // no new requests; waits for the callbacks that run
void closeFilesOf(WDFDEVICE__* device);

// The order matters: names go first, then running requests end and files close, and only then does
// the device lose power and its resources. Returns false only if the link is unknown.
bool Kernel::removeBoard(const std::string& link) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    WDFDEVICE__* device = deviceByLink(link);
    if (device == nullptr)
        return false;
    forgetNames(device); // no new opens
    // The driver serves no request any more when the device leaves D0 and its register
    // windows go: a read that is still copying ends first, with its own status.
    stopRequests(device);
    // Files close while the device is still in D0 and prepared, so the driver's cleanup can still
    // use it.
    closeFilesOf(device);
    {
        RunAt level(PASSIVE_LEVEL, nullptr);
        std::lock_guard serial(device->serial);
        leaveD0(device, WdfPowerDeviceD3Final);
        releaseHardware(device);
    }
    destroyDevice(device);
    ++s.removed;
    return true;
}

// Goes to D3 and back without release and prepare, so the resource lists stay as they are. The
// cycle is counted even if the return to D0 fails; false means either that failure or an unknown
// link.
bool Kernel::powerCycle(const std::string& link) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    WDFDEVICE__* device = deviceByLink(link);
    if (device == nullptr)
        return false;
    RunAt level(PASSIVE_LEVEL, nullptr);
    std::lock_guard serial(device->serial);
    leaveD0(device, WdfPowerDeviceD3);
    ++s.powerCycles;
    return NT_SUCCESS(enterD0(device, WdfPowerDeviceD3));
}

// "take" fetches the log into lines, "on" starts logging, and any other verb stops it; lines is
// written only by "take".
bool Kernel::boardLog(const std::string& link, const std::string& verb, std::string& lines) {
    // A shared copy keeps the board alive after the lock is released, even if the device is
    // removed meanwhile, so the board call does not hold up the rest.
    std::shared_ptr<Hardware> hardware;
    {
        auto& s = state();
        std::lock_guard guard(s.lock);
        WDFDEVICE__* device = deviceByLink(link);
        if (device == nullptr)
            return false;
        hardware = device->hardware;
    }
    if (verb == "take")
        lines = hardware->takeLog();
    else
        hardware->setLogging(verb == "on");
    return true;
}

// Gives the bytes as lower-case hex with a closing newline: 0x0a 0xff becomes "0aff". On any
// failure hex keeps its old content.
bool Kernel::boardFlash(const std::string& link, const std::string& chip, uint64_t offset,
                        uint64_t bytes, std::string& hex) {
    std::shared_ptr<Hardware> hardware;
    {
        auto& s = state();
        std::lock_guard guard(s.lock);
        WDFDEVICE__* device = deviceByLink(link);
        if (device == nullptr)
            return false;
        hardware = device->hardware;
    }
    if (chip != "board" && chip != "addon")
        return false;
    const std::vector<uint8_t> cells = hardware->flashContents(chip == "addon", offset, bytes);
    // A shorter result than requested is refused rather than passed on, and so is a request for
    // zero bytes.
    if (cells.size() != bytes || bytes == 0)
        return false;
    static const char digits[] = "0123456789abcdef";
    hex.clear();
    for (uint8_t b : cells) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    hex += '\n';
    return true;
}

namespace {
// The directory being read is itself an open descriptor and is counted too, which does not matter
// when two readings are compared.
size_t hostDescriptors() {
    std::error_code error;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}
// Mappings of shared memory (blocks, user memory, common buffers); thread stacks and the
// allocator's own come and go with load and are left out.
size_t hostMappings() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    size_t count = 0;
    // Counts lines of the map, so the same memory mapped twice counts twice.
    while (std::getline(maps, line))
        if (line.find("/memfd:") != std::string::npos)
            ++count;
    return count;
}
} // namespace

std::string Kernel::stats() const {
    auto& s = state();
    std::lock_guard guard(s.lock);
    std::ostringstream out;
    out << "drivers " << s.drivers.size() << "\n";
    out << "devices " << s.devices.size() << "\n";
    out << "added " << s.added << "\nremoved " << s.removed << "\npower " << s.powerCycles << "\n";
    // What user processes hold here, and what the host process holds of the system.
    size_t live = 0, regions = 0, userMappings = 0;
    for (const auto& [key, process] : s.processes) {
        // A count of one means that only the map holds the entry: nobody uses it, and the next
        // call of Kernel::process will erase it.
        if (process.use_count() == 1)
            continue;
        ++live;
        // Lock order is state lock first, then process lock; code that takes both the other way
        // round could deadlock with this.
        std::lock_guard processGuard(process->lock);
        regions += process->regions.size();
        userMappings += process->userMappings.size();
    }
    const PhysicalStats physical = physicalStats();
    out << "processes " << live << "\nregions " << regions << "\nuser-mappings " << userMappings
        << "\nphysical-pages " << physical.pages << "\nphysical-allocations "
        << physical.allocations << "\nhost-descriptors " << hostDescriptors()
        << "\nhost-shared-mappings " << hostMappings() << "\n";
    for (const auto* device : s.devices) {
        out << "device " << device->driver->name;
        for (const auto& link : device->links)
            out << " " << link;
        out << (device->inD0 ? " D0" : " D3") << "\n";
    }
    return out.str();
}

// Returns openable paths in order of registration. Malformed GUID text gives an empty list, just
// like a class without devices.
std::vector<std::string> Kernel::interfaces(const std::string& text) const {
    GUID guid;
    std::vector<std::string> names;
    if (!parseGuid(text, guid))
        return names;
    auto& s = state();
    std::lock_guard guard(s.lock);
    for (const auto& entry : s.interfaceList)
        if (entry.guid == guid)
            names.push_back("\\\\.\\" + entry.name);
    return names;
}

// Returns the one shared object for this pid and start time, so callers that pass the same pair
// share its state. The uid is recorded on creation only; a later call with another uid does not
// change it.
std::shared_ptr<KSIM_PROCESS> Kernel::process(uint32_t pid, uint64_t startTime, uint32_t uid) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    // Entries of processes that ended go when nobody holds them any more.
    std::erase_if(s.processes, [](const auto& entry) { return entry.second.use_count() == 1; });
    // The index operator inserts a null pointer for a new key, which the check below then fills.
    auto& slot = s.processes[{pid, startTime}];
    if (!slot) {
        slot = std::make_shared<KSIM_PROCESS>();
        slot->pid = pid;
        slot->startTime = startTime;
        slot->uid = uid;
    }
    return slot;
}

// Strips at most one prefix, in any letter case, and looks up the rest; a name without a prefix is
// looked up as it is. The returned pointer does not own the device.
WDFDEVICE__* findDeviceForOpen(const std::string& path) {
    // "\\.\NAME" is "\DosDevices\NAME".
    std::string name = path;
    for (const char* prefix : {"\\\\.\\", "\\DosDevices\\", "\\??\\"}) {
        const std::string p = prefix;
        // substr stops at the end of a short name, so a name shorter than the prefix simply does
        // not match.
        if (lower(name.substr(0, p.size())) == lower(p)) {
            name = name.substr(p.size());
            break;
        }
    }
    auto& s = state();
    std::lock_guard guard(s.lock);
    return deviceByLink(name);
}

std::recursive_mutex& kernelLock() {
    return state().lock;
}

} // namespace ksim

// ---- Framework calls -------------------------------------------------------------------------

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT driverObject, PCUNICODE_STRING,
                         PWDF_OBJECT_ATTRIBUTES attributes, PWDF_DRIVER_CONFIG config,
                         WDFDRIVER* driver) {
    // Without an add callback the driver could never take a board, and addBoard calls it without a
    // check.
    if (config == nullptr || config->EvtDriverDeviceAdd == nullptr)
        return STATUS_INVALID_PARAMETER;
    auto* created = new WDFDRIVER__;
    created->object = driverObject;
    created->config = *config;
    created->name = driverObject != nullptr ? driverObject->name : std::string();
    created->initialise(attributes, nullptr);
    state().loading = created;
    if (driver != nullptr)
        *driver = created;
    return STATUS_SUCCESS;
}

WDFDRIVER WdfGetDriver() {
    auto& s = state();
    return s.drivers.empty() ? s.loading : s.drivers.begin()->second;
}

// Holds only the path; each query goes to the registry afresh, so a changed value is seen without
// reopening the key.
struct WDFKEY__ : ksim::Object {
    std::string path;
};

// Does not look at the registry, so it succeeds even if the key does not exist; that shows up in
// the query. The caller frees the key with WdfRegistryClose.
NTSTATUS WdfDriverOpenParametersRegistryKey(WDFDRIVER driver, ACCESS_MASK, PWDF_OBJECT_ATTRIBUTES,
                                            WDFKEY* key) {
    auto* opened = new WDFKEY__;
    opened->path = "SYSTEM\\CurrentControlSet\\Services\\" + driver->name + "\\Parameters";
    *key = opened;
    return STATUS_SUCCESS;
}

// A missing value and one that cannot be read as a DWORD give the same status, and value is left
// alone, so a default set beforehand survives.
NTSTATUS WdfRegistryQueryULong(WDFKEY key, PCUNICODE_STRING valueName, PULONG value) {
    const auto found = zarn::reg::Registry::instance().getValue(zarn::reg::Hive::LocalMachine,
                                                                key->path, narrow(valueName));
    const auto read = found ? found->asDword() : std::nullopt;
    if (!read)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    *value = *read;
    return STATUS_SUCCESS;
}

void WdfRegistryClose(WDFKEY key) {
    delete key;
}

// Like the setters below, this copies the structure, so the driver may build it on its stack. The
// settings take effect only when WdfDeviceCreate copies them into the device, so they must be made
// before that.
void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT init,
                                            PWDF_PNPPOWER_EVENT_CALLBACKS callbacks) {
    init->pnp = *callbacks;
}
void WdfDeviceInitSetPowerPolicyEventCallbacks(PWDFDEVICE_INIT init,
                                               PWDF_POWER_POLICY_EVENT_CALLBACKS callbacks) {
    init->policy = *callbacks;
}
void WdfDeviceInitSetIoType(PWDFDEVICE_INIT init, WDF_DEVICE_IO_TYPE ioType) {
    init->ioType = ioType;
}
void WdfDeviceInitSetFileObjectConfig(PWDFDEVICE_INIT init, PWDF_FILEOBJECT_CONFIG config,
                                      PWDF_OBJECT_ATTRIBUTES) {
    init->file = *config;
}

NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* init, PWDF_OBJECT_ATTRIBUTES attributes,
                         WDFDEVICE* device) {
    if (init == nullptr || *init == nullptr)
        return STATUS_INVALID_PARAMETER;
    auto& s = state();
    auto* created = new WDFDEVICE__;
    WDFDEVICE_INIT& from = **init;
    created->driver = from.driver;
    created->hardware = from.hardware;
    created->pnp = from.pnp;
    created->policy = from.policy;
    created->file = from.file;
    created->ioType = from.ioType;
    created->physical.device = created;
    created->functional.device = created;
    created->number = s.nextDevice++;
    created->initialise(attributes, nullptr);
    // The driver asked for a context but got none. The device is deleted before it enters the
    // device list, so addBoard does not see it.
    if (attributes != nullptr && attributes->ContextTypeInfo != nullptr &&
        created->context == nullptr) {
        delete created;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    s.devices.push_back(created);
    *init = nullptr;
    *device = created;
    return STATUS_SUCCESS;
}

// Builds a name such as "drv#2#{...}" for device 2 of driver "drv", plus "\" and the reference
// string if there is one. It is entered as a link too, so a path from Kernel::interfaces opens
// through findDeviceForOpen.
NTSTATUS WdfDeviceCreateDeviceInterface(WDFDEVICE device, const GUID* interfaceClass,
                                        PCUNICODE_STRING referenceString) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    std::string name = device->driver->name + "#" + std::to_string(device->number) + "#" +
                       guidText(*interfaceClass);
    if (referenceString != nullptr)
        name += "\\" + narrow(referenceString);
    s.interfaceList.push_back({*interfaceClass, name, device});
    s.links[lower(name)] = device;
    device->interfaceNames.push_back(name);
    return STATUS_SUCCESS;
}

NTSTATUS WdfDeviceCreateSymbolicLink(WDFDEVICE device, PCUNICODE_STRING linkName) {
    std::string name = narrow(linkName);
    const std::string prefix = "\\dosdevices\\";
    if (lower(name.substr(0, prefix.size())) == prefix)
        name = name.substr(prefix.size());
    else if (lower(name.substr(0, 4)) == "\\??\\")
        name = name.substr(4);
    else
        return STATUS_INVALID_PARAMETER;
    if (name.empty() || name.find('\\') != std::string::npos)
        return STATUS_INVALID_PARAMETER;
    auto& s = state();
    std::lock_guard guard(s.lock);
    // A new name yields a null slot, which means it is free. Repeating a link for the same device
    // succeeds, while a name held by another device is refused and stays with it.
    auto& slot = s.links[lower(name)];
    if (slot != nullptr && slot != device)
        return static_cast<NTSTATUS>(0xC0000035); // STATUS_OBJECT_NAME_COLLISION
    slot = device;
    if (std::find(device->links.begin(), device->links.end(), name) == device->links.end())
        device->links.push_back(name);
    return STATUS_SUCCESS;
}

void WdfDeviceSetAlignmentRequirement(WDFDEVICE, ULONG) {}
WDFDRIVER WdfDeviceGetDriver(WDFDEVICE device) {
    return device->driver;
}
PDEVICE_OBJECT WdfDeviceWdmGetPhysicalDevice(WDFDEVICE device) {
    return &device->physical;
}
PDEVICE_OBJECT WdfDeviceWdmGetDeviceObject(WDFDEVICE device) {
    return &device->functional;
}
WDFQUEUE WdfDeviceGetDefaultQueue(WDFDEVICE device) {
    return device->defaultQueue;
}

namespace {
// The context is the device that WdfFdoQueryForInterface put into the interface. Returns the
// number the board reports, or 0 for any space other than configuration space.
ULONG busGetData(PVOID context, ULONG space, PVOID buffer, ULONG offset, ULONG length) {
    auto* device = static_cast<WDFDEVICE__*>(context);
    if (space != PCI_WHICHSPACE_CONFIG || !device->hardware)
        return 0;
    return device->hardware->readConfig(offset, buffer, length);
}
ULONG busSetData(PVOID context, ULONG space, PVOID buffer, ULONG offset, ULONG length) {
    auto* device = static_cast<WDFDEVICE__*>(context);
    if (space != PCI_WHICHSPACE_CONFIG || !device->hardware)
        return 0;
    return device->hardware->writeConfig(offset, buffer, length);
}
// Serves as both reference and dereference. Nothing is counted: the interface holds a plain
// pointer to the device and does not keep it alive.
void busReference(PVOID) {}
} // namespace

NTSTATUS WdfFdoQueryForInterface(WDFDEVICE device, const GUID* interfaceType, PINTERFACE iface,
                                 USHORT size, USHORT version, PVOID) {
    // The size is checked before anything is written, because the whole structure is cleared next
    // and a smaller buffer would be overrun.
    if (!(*interfaceType == GUID_BUS_INTERFACE_STANDARD) || size < sizeof(BUS_INTERFACE_STANDARD))
        return STATUS_NOT_SUPPORTED;
    auto* bus = reinterpret_cast<BUS_INTERFACE_STANDARD*>(iface);
    *bus = {};
    bus->Size = sizeof(BUS_INTERFACE_STANDARD);
    // The requested version is handed back unchecked.
    bus->Version = version;
    bus->Context = device;
    bus->InterfaceReference = busReference;
    bus->InterfaceDereference = busReference;
    bus->GetBusData = busGetData;
    bus->SetBusData = busSetData;
    return STATUS_SUCCESS;
}

ULONG WdfCmResourceListGetCount(WDFCMRESLIST list) {
    return static_cast<ULONG>(list->descriptors.size());
}
// An index past the end gives null. The pointer leads into the list's own storage and becomes
// invalid when buildResources fills the list again.
PCM_PARTIAL_RESOURCE_DESCRIPTOR WdfCmResourceListGetDescriptor(WDFCMRESLIST list, ULONG index) {
    return index < list->descriptors.size() ? &list->descriptors[index] : nullptr;
}
