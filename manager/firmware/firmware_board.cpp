/*
 * Turns each step on one image slot into a length, a flash address and a buffer, and runs it as a
 * transfer job that blocks until the worker has ended. The addresses come from the layout words
 * that Initialize fetches, and WriteImage may call an entry it binds, so Initialize has to succeed
 * before the other steps. Image and header writes are read back and compared; marker writes are
 * not. A step that fails reports why before it returns false.
 */
#include "manager/firmware/firmware_board.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace zarn::firmware {
namespace {

std::string format(const char* pattern, long a, long b = 0) {
    char text[200];
    std::snprintf(text, sizeof(text), pattern, a, b);
    return text;
}

bool inRange(uint32_t type, uint32_t low, uint32_t high) {
    return type >= low && type <= high;
}

} // namespace

bool usesSectorWrites(uint32_t boardType) {
    return inRange(boardType, 0x600, 0x601) || inRange(boardType, 0x701, 0x7C4) ||
           inRange(boardType, 0x901, 0x903) || inRange(boardType, 0xA01, 0xA02);
}

CFirmware::~CFirmware() = default;

CBaseBoard::CBaseBoard(uint32_t systemHandle, uint32_t slot, FirmwarePlugin plugin,
                       std::optional<uint32_t> boardType, std::string api)
    : handle_(systemHandle), slot_(slot), plugin_(plugin), boardType_(boardType),
      api_(std::move(api)) {}

CBaseBoard::~CBaseBoard() {
    releaseHeaderBuffer(record_);
    library_.unload();
}

// The buffer must come from new uint8_t[], as ReadHeader allocates it. Clearing the pointer makes
// a second release do nothing, which the destructor relies on after WriteHeader has already freed
// record_.
void CBaseBoard::releaseHeaderBuffer(QxImageTransferRecord& record) {
    delete[] static_cast<uint8_t*>(record.Buffer);
    record.Buffer = nullptr;
}

void CBaseBoard::report(const std::string& line) {
    status_ = line;
    BroadcastStatusLine(status_);
}

// Without a bound QxGetErrorString the zeroed text stays empty and an empty line is reported.
void CBaseBoard::reportApiError(int32_t status) {
    char text[260] = {};
    if (getErrorString_ != nullptr)
        getErrorString_(status, text, int32_t(sizeof(text)));
    report(text);
}

// With slot 0 at 0x100000 and a stride of 0x400000, slot 2 starts at 0x100000 + 2 * 0x400000 =
// 0x900000.
uint32_t CBaseBoard::imageAddress() const {
    return layout_.slot0Offset() + slot_ * layout_.slotStride();
}

// In the table layout the result does not depend on slot_: a single table follows the last slot.
// With slot 0 at 0x100000 and four slots of 0x400000 it starts at 0x1100000.
uint32_t CBaseBoard::headerAddress() const {
    if (layout_.perSlotHeaders())
        return imageAddress() + layout_.headerOffset();
    return layout_.slot0Offset() + layout_.slotCount() * layout_.slotStride();
}

// Twelve bytes are one slot's option, marker and version words; 32 bytes are four table entries of
// version and options, 8 bytes each.
uint32_t CBaseBoard::headerLength() const {
    return layout_.perSlotHeaders() ? 12 : 32;
}

// The per-slot marker is the middle word of the 12-byte header. In the table layout the markers
// form their own array of 4-byte words 0x80000 past the table, so slot 2 has its marker at
// headerAddress() + 0x80008.
uint32_t CBaseBoard::markerAddress() const {
    if (layout_.perSlotHeaders())
        return headerAddress() + 4;
    return headerAddress() + 0x80000 + 4 * slot_;
}

bool CBaseBoard::slotInTable() const {
    return layout_.perSlotHeaders() || slot_ < kHeaderTableSlots;
}

// True means refused, with the reason already reported. WriteImage and WriteChecksum call it
// before they touch flash. Only the Expert page is barred from slot 0; the table limit applies to
// both pages.
bool CBaseBoard::refuseDefaultSlot() {
    if (plugin_ == FirmwarePlugin::Expert && slot_ == 0) {
        report("Error: Program is trying to write to baseboard default image");
        return true;
    }
    if (!slotInTable()) {
        // Entries past the table would land on the next table's bytes.
        report(format("Error: Image slot %ld is outside the header table", long(slot_)));
        return true;
    }
    return false;
}

// The record and the job can live on this stack because RunTransfer joins the worker before it
// returns. A negative result is a failure, including kTransferBindError when the worker cannot
// bind the API.
int32_t CBaseBoard::transfer(uint32_t direction, uint32_t length, uint32_t offset, void* buffer,
                             uint32_t sectorSize) {
    QxImageTransferRecord record{kQxImageTransferRecordSize, length, offset,
                                 static_cast<uint8_t*>(buffer)};
    FirmwareTransferJob job;
    job.data = &record;
    job.systemHandle = handle_;
    job.kind = kFlashImage;
    job.direction = direction;
    job.sectorSize = sectorSize;
    job.api = api_;
    return RunTransfer(job);
}

bool CBaseBoard::Initialize() {
    library_ = zarn::sys::Module::load(api_);
    if (!library_.valid()) {
        report("Cannot load QxSsm.dll\n" + library_.error());
        return false;
    }
    getErrorString_ = library_.entry<QxGetErrorStringFn*>("QxGetErrorString");
    if (getErrorString_ == nullptr) {
        report("Cannot get function pointer for QxGetErrorString\n" + FormatSystemError(ENOENT));
        return false;
    }
    get_ = library_.entry<QxGetFn*>("QxGet");
    if (get_ == nullptr) {
        report("Cannot get function pointer for QxGet\n" + FormatSystemError(ENOENT));
        return false;
    }
    layout_ = {};
    if (get_(handle_, QX_GET_SYSTEM_PARAM, kParamFlashLayout, &layout_) < 0) {
        report("Cannot retrieve system capabilities for flash layout");
        return false;
    }
    return true;
}

bool CBaseBoard::ReadHeader(QxImageTransferRecord* out) {
    report("Reading baseboard header");
    releaseHeaderBuffer(*out);
    const uint32_t length = headerLength();
    auto* buffer = new (std::nothrow) uint8_t[length];
    if (buffer == nullptr) {
        report("Could not allocate memory");
        return false;
    }
    std::memset(buffer, 0, length);
    *out = {kQxImageTransferRecordSize, length, headerAddress(), buffer};
    const int32_t status = transfer(kTransferRead, length, out->Offset, buffer, length);
    if (status < 0) {
        report("Error: Could not read baseboard header");
        reportApiError(status);
        releaseHeaderBuffer(*out);
        return false;
    }
    return true;
}

// Reads the whole header block, changes this slot's two words, writes the block back and compares
// a fresh read with it. In the table layout this keeps the other slots' entries, which share the
// block.
bool CBaseBoard::WriteHeader(uint32_t version, uint32_t options) {
    if (!slotInTable()) {
        report(format("Error: Image slot %ld is outside the header table", long(slot_)));
        return false;
    }
    if (!ReadHeader(&record_))
        return false;
    report("Writing baseboard header");
    auto* words = static_cast<uint8_t*>(record_.Buffer);
    auto put = [words](size_t offset, uint32_t value) {
        std::memcpy(words + offset, &value, sizeof(value));
    };
    if (layout_.perSlotHeaders()) {
        put(0, options);
        put(8, version); // the marker between them is written back as read
    } else {
        // Slot 2 has its version at byte 16 and its options at byte 20; slot 3 ends exactly at
        // byte 32, which is why slotInTable was checked first.
        put(8 * slot_, version);
        put(8 * slot_ + 4, options);
    }
    int32_t status =
        transfer(kTransferWrite, record_.Length, record_.Offset, record_.Buffer, record_.Length);
    if (status < 0) {
        report("Error: Could not write baseboard header");
        reportApiError(status);
        releaseHeaderBuffer(record_);
        return false;
    }
    QxImageTransferRecord check{kQxImageTransferRecordSize, 0, 0, nullptr};
    if (!ReadHeader(&check)) {
        releaseHeaderBuffer(record_);
        report("Error: Failure validating header");
        return false;
    }
    report("Verifying baseboard header");
    const bool same = std::memcmp(record_.Buffer, check.Buffer, record_.Length) == 0;
    releaseHeaderBuffer(record_);
    releaseHeaderBuffer(check);
    if (!same) {
        report("Error: Verification of baseboard header failed");
        return false;
    }
    return true;
}

bool CBaseBoard::WriteImage(uint32_t size, const uint8_t* data) {
    if (refuseDefaultSlot())
        return false;
    uint32_t sectorSize = size;
    const bool askBoard = plugin_ == FirmwarePlugin::Expert ||
                          (boardType_.has_value() && usesSectorWrites(*boardType_));
    if (askBoard) {
        uint32_t value = 0;
        // A refused query keeps the single call. An answer of 0 passes through as perCall 0, which
        // the transfer also treats as one call.
        if (get_(handle_, QX_GET_SYSTEM_PARAM, kParamFlashSectorSize, &value) >= 0)
            sectorSize = value;
    }
    if (size > layout_.maxImageSize()) {
        report("Error: Image size in file is too large to fit in FPGA");
        return false;
    }
    report(format("Writing baseboard image %ld: %ld bytes", long(slot_), long(size)));
    const uint32_t perCall = std::min(size, sectorSize);
    int32_t status =
        transfer(kTransferWrite, size, imageAddress(), const_cast<uint8_t*>(data), perCall);
    if (status < 0) {
        report("Error: Could not write to baseboard");
        reportApiError(status);
        return false;
    }
    report(format("Baseboard image %ld: successfully written", long(slot_)));
    report(format("Reading back baseboard image %ld", long(slot_)));
    std::unique_ptr<uint8_t[]> readBack(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    if (readBack == nullptr) {
        report(format("Error: Cannot allocate memory for verification of baseboard image %ld",
                      long(slot_)));
        return false;
    }
    status = transfer(kTransferRead, size, imageAddress(), readBack.get(), perCall);
    if (status < 0) {
        report(format("Error: Could not read baseboard image %ld", long(slot_)));
        reportApiError(status);
        return false;
    }
    report(format("Verifying baseboard image %ld", long(slot_)));
    if (size != 0 && std::memcmp(readBack.get(), data, size) != 0) {
        report(format("Error: baseboard image %ld verification failed", long(slot_)));
        return false;
    }
    report(format("Baseboard image %ld successfully verified", long(slot_)));
    return true;
}

// The messages say checksum, but what is written is the 4-byte marker: 0 to clear, kValidMarker to
// set. Nothing is computed from the image.
bool CBaseBoard::WriteChecksum(bool clear) {
    if (refuseDefaultSlot())
        return false;
    report(format(clear ? "Clearing baseboard image %ld checksum"
                        : "Writing baseboard image %ld checksum",
                  long(slot_)));
    uint32_t marker = clear ? 0 : kValidMarker;
    int32_t status = transfer(kTransferWrite, sizeof(marker), markerAddress(), &marker, 4);
    if (status < 0) {
        report("Error: Could not write baseboard checksum");
        reportApiError(status);
        return false;
    }
    if (!clear) {
        // A write of length 0 with no buffer carries no data and serves only to notify the driver.
        // The marker has already been written by then, so a failure is a warning and the step
        // still succeeds.
        status = transfer(kTransferWrite, 0, markerAddress(), nullptr, 4);
        if (status < 0) {
            report("Warning: Could not notify driver about FPGA update.");
            reportApiError(status);
        }
    }
    return true;
}

} // namespace zarn::firmware
