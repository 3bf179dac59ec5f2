/*
 * Passes device events between processes through a shared ring of 16 slots. A poster takes the
 * named mutex, fills the slot that its new sequence number selects and publishes that number last.
 * A listener's own thread polls the number, and when it has moved on, copies the new slots out one
 * by one under the same mutex and hands them to the handler. The two text helpers stay apart from
 * the ring: they build the vendor text and match an interface name against it.
 */
#include "middle/qxrm/service/usb_notification.h"

#include "platform/registry/registry.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace zarn::qxrm::service {
namespace {

constexpr std::string_view kChannelName = "Global\\ZarnUsbDeviceNotifications";
constexpr std::string_view kChannelLockName = "Global\\ZarnUsbDeviceNotificationsLock";
constexpr size_t kSlots = 16;
constexpr uint32_t kPollMs = 50;

struct Notification {
    uint32_t sequence;
    uint32_t eventType;
    char interfaceName[kDeviceNameLimit + 1];
};

struct Channel {
    uint32_t sequence; // of the latest notification; 0 before the first
    uint32_t reserved;
    Notification slots[kSlots];
};
// Separate processes map these bytes, so the layout is pinned: 4 + 4 + 260 = 268 per slot and 8 +
// 16 * 268 = 4296 in all.
static_assert(sizeof(Notification) == 268);
static_assert(sizeof(Channel) == 8 + kSlots * 268);

named::Section openChannel() {
    return named::Section::createOrOpen(kChannelName, sizeof(Channel));
}

std::atomic_ref<uint32_t> sequenceOf(Channel& channel) {
    return std::atomic_ref<uint32_t>(channel.sequence);
}

} // namespace

bool postUsbDeviceNotification(uint32_t eventType, std::string_view interfaceName) {
    named::Section section = openChannel();
    sync::Mutex lock = sync::Mutex::named(kChannelLockName);
    if (!section.valid() || !lock.valid())
        return false;
    const auto waited = lock.lock(5000).status;
    // Abandoned counts as acquired too: the previous owner ended without releasing the mutex.
    if (waited != sync::WaitStatus::Signaled && waited != sync::WaitStatus::Abandoned)
        return false;
    auto& channel = *static_cast<Channel*>(section.data());
    const uint32_t next = sequenceOf(channel).load() + 1;
    Notification& slot = channel.slots[next % kSlots];
    // Clearing the slot also terminates the name, as at most 259 of its 260 bytes are copied
    // below.
    slot = {};
    slot.sequence = next;
    slot.eventType = eventType;
    const size_t n = std::min(interfaceName.size(), kDeviceNameLimit);
    std::memcpy(slot.interfaceName, interfaceName.data(), n);
    // Published only after the slot is filled, because listeners read this number without the
    // mutex.
    sequenceOf(channel).store(next);
    lock.release();
    return true;
}

std::string usbVendorIdText() {
    const auto value = reg::Registry::instance().getValue(
        reg::Hive::LocalMachine, "SOFTWARE\\Zarn\\ResourceManager", "UsbVendorId");
    const uint32_t id = value ? value->asDword().value_or(kDefaultVendorId) : kDefaultVendorId;
    char text[16];
    // Only the low 16 bits count, so 0x12143 gives "USB#VID_2143".
    std::snprintf(text, sizeof text, "USB#VID_%04X", id & 0xFFFF);
    return text;
}

int classifyDeviceEvent(uint32_t eventType, std::string_view interfaceName,
                        std::string_view vendorText) {
    int direction = 0;
    if (eventType == kDeviceArrival)
        direction = 1;
    else if (eventType == kDeviceRemoveComplete)
        direction = -1;
    if (direction == 0 || vendorText.empty())
        return 0;
    // Cut to the length a slot can hold, so vendor text beyond 259 characters does not match.
    const std::string_view name = interfaceName.substr(0, kDeviceNameLimit);
    return name.find(vendorText) != std::string_view::npos ? direction : 0;
}

UsbNotificationListener::UsbNotificationListener(Handler handler)
    : handler_(std::move(handler)), channel_(openChannel()),
      lock_(sync::Mutex::named(kChannelLockName)) {
    if (!channel_.valid() || !lock_.valid())
        return;
    // Read before the thread starts, which makes the current number the baseline: only later ones
    // are delivered.
    seen_ = sequenceOf(*static_cast<Channel*>(channel_.data())).load();
    thread_ = std::thread([this] { run(); });
}

UsbNotificationListener::~UsbNotificationListener() {
    unregister();
}

void UsbNotificationListener::unregister() {
    if (!thread_.joinable())
        return;
    stop_.set();
    thread_.join();
}

void UsbNotificationListener::run() {
    auto& channel = *static_cast<Channel*>(channel_.data());
    // The stop event doubles as the pause between polls, so setting it ends the wait at once.
    while (sync::waitOne(stop_, kPollMs).status == sync::WaitStatus::Timeout) {
        const uint32_t latest = sequenceOf(channel).load();
        if (latest == seen_)
            continue;
        // Older ones than the ring holds are gone.
        uint32_t next = latest - seen_ > kSlots ? latest - kSlots + 1 : seen_ + 1;
        // With seen_ at 3 and latest at 25, 22 are pending, so this runs from 10 to 25. The test
        // for inequality still works when the number wraps to 0.
        for (; next != latest + 1; ++next) {
            Notification copy{};
            const auto waited = lock_.lock(1000).status;
            if (waited != sync::WaitStatus::Signaled && waited != sync::WaitStatus::Abandoned)
                break;
            copy = channel.slots[next % kSlots];
            lock_.release();
            // A poster has reused the slot since latest was read.
            if (copy.sequence != next)
                continue;
            copy.interfaceName[kDeviceNameLimit] = '\0';
            handler_(copy.eventType, copy.interfaceName);
        }
        seen_ = latest;
    }
}

} // namespace zarn::qxrm::service
