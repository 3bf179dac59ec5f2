/*
 * Runs one flash transfer on a worker thread and keeps the calling thread dispatching messages
 * until it ends. The worker loads the API for itself, picks the entry and id from the job's
 * direction and kind, and either passes the caller's record through or cuts an image into sectors.
 * Its status and progress go out as sent messages, so the waiting thread has to keep handling them
 * or both threads would stall. The job is held by reference and must outlive the worker.
 */
#include "manager/firmware/firmware_transfer.h"

#include "manager/host/qxoptions_page_contract.h"
#include "platform/system/module.h"
#include "platform/ui/core/message_loop.h"
#include "standins/qxssm/qxssm.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace zarn::firmware {
namespace {

struct KindIds {
    int32_t writeId;
    int32_t readId;
};

bool idsOf(uint32_t kind, KindIds& ids) {
    switch (kind) {
    case kFlashBlock:
        ids = {21, 20};
        return true;
    case kFlashImage:
        ids = {30, 29};
        return true;
    case kFlashOther:
        ids = {23, 22};
        return true;
    default:
        return false;
    }
}

void sendShowProgress(bool show) {
    QxOptionsBroadcast(UWM_ZARN_FW_SECTOR_SHOW_PROGRESS, 0, show ? 1 : 0);
}

void sendProcessed(long percent) {
    QxOptionsBroadcast(UWM_ZARN_FW_SECTOR_PROCESSED, 0, percent);
}

} // namespace

// Only the address of the line is sent, which works because the broadcast returns after the
// receivers have run.
void BroadcastStatusLine(const std::string& line) {
    QxOptionsBroadcast(UWM_ZARN_STATUS_REPORT, 0, reinterpret_cast<LPARAM>(&line));
}

std::string FormatSystemError(int code) {
    if (code == 0)
        return {};
    char buffer[256];
    // This strerror_r returns the text, which need not be in buffer, so the returned pointer is
    // the one to read.
    const char* text = strerror_r(code, buffer, sizeof(buffer));
    return text != nullptr ? std::string(text) : std::string();
}

int32_t FirmwareTransferThread(FirmwareTransferJob& job) {
    KindIds ids{};
    if (!idsOf(job.kind, ids))
        return 0;
    const bool writing = job.direction == kTransferWrite;

    zarn::sys::Module api = zarn::sys::Module::load(job.api);
    if (!api.valid()) {
        BroadcastStatusLine("Error: Could not open QxSsm.dll");
        return kTransferBindError;
    }
    QxSetFn* set = nullptr;
    QxGetFn* get = nullptr;
    if (writing)
        set = api.entry<QxSetFn*>("QxSet");
    else
        get = api.entry<QxGetFn*>("QxGet");
    if (writing ? set == nullptr : get == nullptr) {
        BroadcastStatusLine(writing ? "Error: Could not get function pointer for QxSet"
                                    : "Error: Could not get function pointer for QxGet");
        return kTransferBindError;
    }
    auto call = [&](void* record) {
        return writing ? set(job.systemHandle, ids.writeId, record)
                       : get(job.systemHandle, 7, ids.readId, record);
    };

    // Only image jobs are split or report progress; the other kinds are one call with the caller's
    // record.
    if (job.kind != kFlashImage)
        return call(job.data);

    auto* whole = static_cast<QxImageTransferRecord*>(job.data);
    const uint32_t length = whole->Length;
    const uint32_t sector = job.sectorSize;
    // A sector size of 0 cannot split anything: the whole block goes in one call.
    if (sector == 0 || sector >= length) {
        sendShowProgress(false);
        return call(whole);
    }

    sendShowProgress(true);
    // Rounds up: 100000 bytes in sectors of 65536 make 2 chunks of 50 percent each, the second
    // holding the remaining 34464 bytes.
    const uint32_t chunks = length / sector + (length % sector != 0 ? 1 : 0);
    const float step = 100.0f / float(chunks);
    float percent = 0.0f;
    uint32_t remaining = length;
    uint32_t chunk = sector;
    uint32_t offset = whole->Offset;
    auto* buffer = static_cast<uint8_t*>(whole->Buffer);
    int32_t status = 0;
    while (remaining > 0) {
        QxImageTransferRecord part{kQxImageTransferRecordSize, chunk, offset, buffer};
        status = call(&part);
        if (status < 0)
            return status;
        percent += step;
        offset += chunk;
        if (buffer != nullptr)
            buffer += chunk;
        remaining -= chunk;
        chunk = std::min(remaining, chunk);
        sendProcessed(long(std::floor(double(percent) + 0.5)));
    }
    // Rounding in the float sum can leave it just under 100; the missing values are then sent, so
    // the display still ends at 100.
    if (percent < 100.0f)
        for (long value = long(percent); value <= 100; ++value)
            sendProcessed(value);
    sendShowProgress(false);
    return status;
}

// The exit code is stored before finished_ is set, so a waiter that sees finished() true also
// reads the final code. thread_ is the last member declared, so both atomics exist before the
// worker can touch them.
TransferThread::TransferThread(FirmwareTransferJob& job)
    : thread_([this, &job] {
          exitCode_ = FirmwareTransferThread(job);
          finished_ = true;
      }) {}

TransferThread::~TransferThread() {
    join();
}

void TransferThread::join() {
    if (thread_.joinable())
        thread_.join();
}

std::unique_ptr<TransferThread> StartTransferThread(FirmwareTransferJob& job) {
    return std::make_unique<TransferThread>(job);
}

int32_t WaitForTransferThread(TransferThread& thread) {
    zarn::ui::RunModalLoopUntil([&thread] { return thread.finished(); },
                                std::chrono::milliseconds::max(), 1);
    thread.join();
    return thread.exitCode();
}

int32_t RunTransfer(FirmwareTransferJob& job) {
    std::unique_ptr<TransferThread> worker = StartTransferThread(job);
    const int32_t status = WaitForTransferThread(*worker);
    worker.reset();
    return status;
}

} // namespace zarn::firmware
