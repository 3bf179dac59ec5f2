#pragma once
// Moving image data between the host and a board's flash on a short-lived worker thread,
// while the user-interface thread keeps handling its messages. The worker binds the
// acquisition API by name for each job, calls it once or sector by sector, and reports to
// this process's top-level windows with three registered messages:
//  - UWM_ZARN_FW_SECTOR_SHOW_PROGRESS: lParam 1 shows the percentage, 0 hides it;
//  - UWM_ZARN_FW_SECTOR_PROCESSED: lParam the percentage done;
//  - UWM_ZARN_STATUS_REPORT: lParam a const std::string* that lives only during the send
//    (receivers copy the text).
// All three are sent (not posted), wParam 0.

#include "middle/qxdrv/qxdrv_image_transfer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace zarn::firmware {

inline constexpr const char* kAcquisitionApi = "QxSsm.dll";

// What a job moves, and the acquisition-API ids it uses (write, read).
enum TransferKind : uint32_t {
    kFlashBlock = 1, // QxSet 21 / QxGet(7, 20), the caller's record passed through
    kFlashImage = 2, // QxSet 30 / QxGet(7, 29), QxImageTransferRecord, whole or per sector
    kFlashOther = 3, // QxSet 23 / QxGet(7, 22), the caller's record passed through
};
inline constexpr uint32_t kTransferWrite = 1;
inline constexpr uint32_t kTransferRead = 2; // any value but 1 reads

// Owned by the caller and alive until the worker has ended.
struct FirmwareTransferJob {
    void* data = nullptr; // the kind's record; a kind-2 record is never changed
    uint32_t systemHandle = 0;
    uint32_t kind = kFlashImage;
    uint32_t direction = kTransferRead;
    uint32_t sectorSize = 0;           // bytes per API call; 0 or >= the length: one call
    std::string api = kAcquisitionApi; // module the worker binds
};

// Failed binding of the API.
inline constexpr int32_t kTransferBindError = -22;

// The job itself, on the calling thread: the API's status (negative: failure).
int32_t FirmwareTransferThread(FirmwareTransferJob& job);

// A running worker; its exit code is the job's status. Joined on destruction.
class TransferThread {
public:
    explicit TransferThread(FirmwareTransferJob& job);
    ~TransferThread();
    TransferThread(const TransferThread&) = delete;
    TransferThread& operator=(const TransferThread&) = delete;

    bool finished() const { return finished_.load(); }
    int32_t exitCode() const { return exitCode_.load(); }
    void join();

private:
    std::atomic<bool> finished_{false};
    std::atomic<int32_t> exitCode_{0};
    std::thread thread_;
};

// Starts the worker on `job`.
std::unique_ptr<TransferThread> StartTransferThread(FirmwareTransferJob& job);
// Waits for the worker while this thread keeps dispatching its messages (so the worker's
// sends complete and timers keep firing); answers its exit code.
int32_t WaitForTransferThread(TransferThread& thread);
// Start, wait, end: the usual way to run a job from the user-interface thread.
int32_t RunTransfer(FirmwareTransferJob& job);

// The system's text for an error code (errno), "" when it has none.
std::string FormatSystemError(int code);

// Sends a line to this process's windows as UWM_ZARN_STATUS_REPORT.
void BroadcastStatusLine(const std::string& line);

} // namespace zarn::firmware
