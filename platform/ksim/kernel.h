#pragma once
// The kernel of the host process: loaded drivers, their devices on boards, the object
// namespace of links and interfaces, and the file objects of user processes.

#include "platform/ksim/hardware.h"
#include "platform/ksim/wdf.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ksim {

// A request's result as the caller sees it.
struct Completion {
    NTSTATUS status = STATUS_SUCCESS;
    uint64_t information = 0;
    std::vector<unsigned char> output; // `information` bytes at most
};
using CompletionHandler = std::function<void(Completion&&)>;

class Kernel {
public:
    static Kernel& instance();

    // Loads a driver module and runs its DriverEntry under `name`.
    NTSTATUS loadDriver(const std::string& name, const std::filesystem::path& file);
    bool hasDriver(const std::string& name) const;
    // Device-add, prepare-hardware, D0 entry. `links` receives the links the device made.
    NTSTATUS addBoard(const std::string& driver, std::shared_ptr<Hardware> board,
                      std::vector<std::string>* links = nullptr);
    // By a link name ("QxBrenthWDF00"); false when no device has it.
    bool removeBoard(const std::string& link);
    bool powerCycle(const std::string& link); // D0 exit to D3, then D0 entry again
    // The test log of the board under a link: "on", "off" or "take" (answers the lines).
    bool boardLog(const std::string& link, const std::string& verb, std::string& lines);
    // `chip` board|addon: the flash bytes [offset, offset + bytes) of the board, as hex text;
    // false when no board is linked so or the range is not the chip's.
    bool boardFlash(const std::string& link, const std::string& chip, uint64_t offset,
                    uint64_t bytes, std::string& hex);
    std::string stats() const;
    // "\\.\NAME" of each device that registered the interface; the GUID as braced text.
    std::vector<std::string> interfaces(const std::string& guidText) const;

    // A user process: pid and start time identify it.
    std::shared_ptr<KSIM_PROCESS> process(uint32_t pid, uint64_t startTime, uint32_t uid);

    // Opens "\\.\NAME" for a process; answers a file object or a failure status.
    NTSTATUS open(const std::shared_ptr<KSIM_PROCESS>& process, const std::string& path,
                  WDFFILEOBJECT* file);
    // The last handle of the file object closed: clean up, cancel the requests left, and
    // close it after its last request. At the process's end its requests are cancelled
    // before the clean-up.
    void close(WDFFILEOBJECT file, bool processEnded = false);
    void cancel(WDFFILEOBJECT file);
    // Keeps a file object allocated while a call uses it.
    void retain(WDFFILEOBJECT file);
    void release(WDFFILEOBJECT file);
    // A request on the file; `onPending` runs when it does not complete during dispatch.
    void deviceControl(WDFFILEOBJECT file, uint32_t code, std::vector<unsigned char> input,
                       uint32_t outputLength, CompletionHandler done,
                       const std::function<void()>& onPending);
    // `userAddress` non-zero: the data goes straight into that memory of the process, which
    // it shares with the host (KsimVirtualAlloc); else it comes back with the completion.
    void read(WDFFILEOBJECT file, uint32_t length, uint32_t userAddress, CompletionHandler done,
              const std::function<void()>& onPending);
};

// Parses a braced GUID text.
bool parseGuid(const std::string& text, GUID& guid);
std::string guidText(const GUID& guid);

} // namespace ksim
