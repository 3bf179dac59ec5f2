#pragma once
// Device-interface notifications of USB devices, as the host delivers them to the service:
// arrival and removal, each with the device-interface name. The host side (a udev rule's
// helper, or the simulated hardware of the tests) raises one with postUsbDeviceNotification;
// the service registers a listener at its start.
//
// The channel is a small host-wide named section holding the latest 16 notifications and a
// sequence number, written under a named mutex; listeners poll the sequence number.

#include "platform/sync/named.h"
#include "platform/sync/waitable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace zarn::qxrm::service {

inline constexpr uint32_t kDeviceArrival = 0x8000;
inline constexpr uint32_t kDeviceRemoveComplete = 0x8004;
inline constexpr size_t kDeviceNameLimit = 259;

// Raises a notification for every registered listener; false when the channel cannot be
// opened.
bool postUsbDeviceNotification(uint32_t eventType, std::string_view interfaceName);

// "USB#VID_" and the maker's vendor id in four upper-case hexadecimal digits. The id is
// HKLM SOFTWARE\Zarn\ResourceManager "UsbVendorId" (REG_DWORD), by default kDefaultVendorId.
inline constexpr uint32_t kDefaultVendorId = 0x2143;
std::string usbVendorIdText();

// +1 for the arrival and -1 for the removal of a device whose interface name contains
// `vendorText` (case-sensitive), else 0.
int classifyDeviceEvent(uint32_t eventType, std::string_view interfaceName,
                        std::string_view vendorText);

class UsbNotificationListener {
public:
    using Handler = std::function<void(uint32_t eventType, const std::string& interfaceName)>;

    // Starts listening; notifications raised before this are not delivered.
    explicit UsbNotificationListener(Handler handler);
    ~UsbNotificationListener(); // unregisters
    UsbNotificationListener(const UsbNotificationListener&) = delete;
    UsbNotificationListener& operator=(const UsbNotificationListener&) = delete;

    bool registered() const { return thread_.joinable(); }
    void unregister();

private:
    void run();

    Handler handler_;
    named::Section channel_;
    sync::Mutex lock_;
    sync::Event stop_{true, false};
    uint32_t seen_ = 0;
    std::thread thread_;
};

} // namespace zarn::qxrm::service
