/*
 * Writes a channel's samples to signal files, either through the stage's buffer object or straight
 * from the card's memory. SaveToFile picks the route; on the card route SaveUndecimated fills a
 * 512-byte header and picks the range, one-record or all-records saver, while SaveSplitUndecimated
 * calls a range or one-record saver per file. These savers share an order: read the stage into a
 * CardSource, take the transfer lock, check the size, complete the header, allocate the chunk,
 * create the file, then loop over copyChunk. Guard objects give back the lock and delete an
 * unfinished file on early returns.
 */
#include "scope/app/model/card_save.h"

#include "platform/com/com_ptr.h"
#include "platform/sync/waitable.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/autosave_info.h"
#include "scope/app/model/buffer_copy.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/file_messages.h"
#include "scope/app/model/file_strings.h"
#include "scope/app/model/save_progress.h"
#include "scope/app/model/sig_header_writer.h"
#include "scope/app/model/split_save_param.h"
#include "scope/app/model/text_codec.h"
#include "scope/app/util/app_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kHeaderBytes = 512;

// A signal file being written: deleted on destruction unless kept.
class SaveFile {
public:
    explicit SaveFile(std::string path) : path_(std::move(path)) {
        // O_TRUNC empties an existing file of that name at once, so the savers run their size
        // check and allocate their chunk before they construct a SaveFile.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        error_ = errno;
    }
    ~SaveFile() {
        if (fd_ >= 0)
            ::close(fd_);
        // Covers the early returns and a cancelled save alike: unless keep() ran, the partial file
        // goes. A failed open leaves fd_ negative, so a file that could not be opened is not
        // unlinked.
        if (fd_ >= 0 && !keep_)
            ::unlink(path_.c_str());
    }
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;
    bool open() const { return fd_ >= 0; }
    int error() const { return error_; }
    bool write(const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        while (bytes > 0) {
            // One call may take fewer bytes than asked, so the loop advances by what was written.
            // An interrupted call is simply repeated, and a result of 0 is reported as a full
            // disk, because errno says nothing in that case and the loop would otherwise never
            // end.
            const ssize_t n = ::write(fd_, p, bytes);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : ENOSPC;
                return false;
            }
            p += n;
            bytes -= size_t(n);
        }
        return true;
    }
    // Closes the file and keeps it; false when the close reports a lost write.
    bool keep() {
        keep_ = true;
        const int fd = fd_;
        // Disarms the destructor before the close. Closing the same number a second time could hit
        // a descriptor that another thread has opened since.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool keep_ = false;
};

// The reader side of the capture/transfer lock, given back on every way out.
class TransferLock {
public:
    explicit TransferLock(IDirectVelotraceControl& control)
        : control_(control), held_(control.LockForTransfer()) {}
    ~TransferLock() {
        if (held_)
            control_.UnlockForTransfer();
    }
    TransferLock(const TransferLock&) = delete;
    TransferLock& operator=(const TransferLock&) = delete;
    bool held() const { return held_; }

private:
    IDirectVelotraceControl& control_;
    bool held_;
};

// What a card save needs of its stage, read once.
struct CardSource {
    // Not owned. Null when the stage has no control, in which case readGeometry leaves the
    // defaults below and the savers return false before using them.
    IDirectVelotraceControl* control = nullptr;
    uint16_t channel = 0; // 1-based
    std::string name;
    float scale = 0;
    std::string units;
    int64_t depth = 0, pre = 0; // the whole record and its samples before the trigger
    // This and sampleSize (bytes per sample) are held at 1 or more by readGeometry, so the loops,
    // products and percentages below need no zero check for them.
    uint32_t records = 1;
    int64_t sampleSize = 1;
    int16_t dcCode = 0;
    bool autoSaving = false;
};

// The capture geometry and channel row of `s.control` and `s.channel` completed into `s`.
void readGeometry(CardSource& s) {
    if (s.control != nullptr) {
        VTCaptureConfig& c = s.control->Committed();
        c.Lock();
        s.depth = c.Acquisition().SegmentSize;
        // The segment is the whole record and Depth its part after the trigger. A segment of 1000
        // with a Depth of 800 gives pre = 200, so the record runs from address -200 up to, but not
        // including, 800. The lock keeps the fields read here consistent with one another.
        s.pre = c.Acquisition().SegmentSize - c.Acquisition().Depth;
        s.records = std::max<uint32_t>(1, c.Acquisition().SegmentCount);
        s.sampleSize = std::max<uint32_t>(1, c.Acquisition().SampleSize);
        if (const QXCHANNELCONFIG* row = c.Channel(s.channel))
            s.dcCode = EncodeSigDcOffset(row->DcOffset, row->InputRange);
        c.Unlock();
    }
    if (s.name.empty())
        s.name = "Ch " + std::string(s.channel < 10 ? "0" : "") + std::to_string(s.channel);
}

CardSource sourceOf(IDirectVelotraceBuffer& stage) {
    CardSource s;
    s.control = stage.Control();
    s.channel = stage.ChannelIndex();
    // The owner's values are copied into the CardSource before ReleaseChannel, so nothing later in
    // a save depends on the channel object. Without an owner the scale stays 0, the units stay
    // empty and readGeometry supplies the name.
    if (VTChannel* owner = stage.GetChannel(true)) {
        s.name = owner->GetName();
        s.scale = float(owner->GetUnitsFactor());
        s.units = owner->GetEngUnits().substr(0, 4);
        s.autoSaving = owner->AutoSave() != nullptr && owner->AutoSave()->IsRunning();
    }
    stage.ReleaseChannel();
    readGeometry(s);
    return s;
}

void putUnits(uint8_t* header, const CardSource& s) {
    PutSigF32(header, 399, s.scale);
    PutSigText(header, 403, 5, s.units);
}

std::vector<uint8_t>* allocateChunk(std::unique_ptr<std::vector<uint8_t>>& buffer, int64_t samples,
                                    int64_t sampleSize) {
    try {
        // The caller's unique_ptr owns the memory and the returned pointer merely views it, so
        // that owner must outlive the copy loop. Null means the user has already been told and the
        // caller just returns false.
        buffer = std::make_unique<std::vector<uint8_t>>(size_t(samples * sampleSize));
    } catch (const std::bad_alloc&) {
        VTFileMessage("Cannot get access to memory.  Cancelling this save procedure.");
        return nullptr;
    }
    return buffer.get();
}

bool createFailed(const SaveFile& file) {
    if (file.open())
        return false;
    VTFileMessage(std::string("Failed to create the file:\n") + std::strerror(file.error()));
    return true;
}

void writeFailed(const SaveFile& file) {
    VTFileMessage(std::string("Failed to write the file:\n") + std::strerror(file.error()));
}

void transferFailed(IDirectVelotraceControl& control, int32_t status) {
    // A failed transfer also ends continuous capture, after the message has been shown.
    VTFileMessage(VTApiErrorText(status));
    control.SetContinuous(false);
}

int64_t chunkLimit(const IDirectVelotraceControl& control) {
    int64_t limit = VTSaveChunkSamples();
    if (const int64_t transfer = control.GetMaxTransferSamples(); transfer > 0)
        limit = std::min(limit, transfer);
    // At least one sample, because the copy loops advance by this step and would never finish with
    // 0. With the default of 614400 and a card limit of 500000, the step is 500000; a card limit
    // of 0 or less is ignored.
    return std::max<int64_t>(1, limit);
}

// Transfers `length` samples of `record` from `start` into the chunk and writes them; false
// after an error (reported). `physical` maps a start address into the card's memory.
bool copyChunk(IDirectVelotraceControl& control, const CardSource& s, uint32_t record,
               int64_t start, int64_t length, std::vector<uint8_t>& chunk, SaveFile& file) {
    // Tail() extra samples are requested because the card need not start exactly at the address
    // asked for. A result of 0 or more is the byte position in the chunk where the wanted data
    // begins; a negative one is an error status. The chunk must therefore hold length + Tail()
    // samples.
    const int32_t offset = control.TransferBlock(record, s.channel, start, length + control.Tail(),
                                                 chunk.data(), false);
    if (offset < 0) {
        transferFailed(control, offset);
        return false;
    }
    const size_t bytes = size_t(length * s.sampleSize);
    if (size_t(offset) + bytes > chunk.size()) { // the card answered outside the chunk
        transferFailed(control, VT_E_FAIL);
        return false;
    }
    if (!file.write(chunk.data() + offset, bytes)) {
        writeFailed(file);
        return false;
    }
    return true;
}

// True means do not save. The savers pass ask = false, so a file in the question range goes ahead
// without a prompt there; SaveUndecimated passes true and puts the question once, before it calls
// them.
bool refusedForSize(int64_t samples, int64_t sampleSize, bool ask) {
    switch (VTCheckSaveSize(samples, sampleSize)) {
    case VTSaveSize::Refuse:
        VTFileMessage(VTFileString(IDS_SIG_4GB_LIMIT), MB_OK | MB_ICONWARNING);
        return true;
    case VTSaveSize::AskLarge:
        return ask && VTFileMessage(VTFileString(IDS_SIG_2GB_QUESTION),
                                    MB_YESNO | MB_ICONQUESTION) != IDYES;
    default:
        return false;
    }
}

int64_t undecimatedPeriodPs(const IDirectVelotraceControl& control) {
    const long double ns =
        const_cast<IDirectVelotraceControl&>(control).Committed().GetSamplePeriodNs();
    // Picoseconds, with the fraction dropped: a period of 0.5 ns gives 500. The const_cast is
    // there because Committed() is not a const method.
    return int64_t(ns * 1000.0L);
}

} // namespace

int64_t& VTSaveChunkSamples() {
    static int64_t samples = 614400;
    return samples;
}

VTSaveSize VTCheckSaveSize(int64_t samples, int64_t sampleSize) {
    // Checked before the multiplication, which also bounds the product. For 2-byte samples,
    // 1073741824 of them make 2147483648 bytes plus 512, just over 2 GiB, so the answer is
    // AskLarge; 2147483647 of them come to 4294967806 bytes and are refused.
    if (samples < 0 || samples > 2147483647)
        return VTSaveSize::Refuse;
    const int64_t bytes = samples * sampleSize + kHeaderBytes;
    if (bytes > int64_t(0xFFFFFFFF))
        return VTSaveSize::Refuse;
    if (bytes > (int64_t(1) << 31))
        return VTSaveSize::AskLarge;
    return VTSaveSize::Fine;
}

std::string VTRangeSaveText(int64_t bytes) {
    // Estimates the size on disk: the data is rounded up to whole 8192-byte blocks and the header
    // added, then the unit division truncates. 1000000 bytes become 1003520, then 1007616, then
    // 1008128 with the header, which is shown as "984 kB".
    int64_t size = (bytes + 4095) / 4096 * 4096;
    size = (size + 8191) / 8192 * 8192 + 512;
    std::string text;
    if (size >= (int64_t(1) << 30))
        text = std::to_string(size >> 30) + " G";
    else if (size >= (int64_t(1) << 20))
        text = std::to_string(size >> 20) + " M";
    else if (size >= 1024)
        text = std::to_string(size >> 10) + " k";
    else
        text = std::to_string(size);
    return "Click 'Cancel' to abort this " + text + "B file save.";
}

bool SaveRecordFromCard(uint8_t* header, IDirectVelotraceBuffer& stage, int32_t record,
                        const std::string& fileName, IVTSaveProgress* dialog) {
    const CardSource s = sourceOf(stage);
    if (s.control == nullptr)
        return false;
    bool going = true;
    TransferLock lock(*s.control);
    if (!lock.held())
        return false;
    if (refusedForSize(s.depth, s.sampleSize, false))
        return false;
    // Positions in the header count from the start of the file's record. With depth 1000 and pre
    // 200 the values are 800 samples after the trigger, 1000 in all, the trigger at 200 and the
    // last sample at 999.
    PutSigI32(header, 291, s.depth - s.pre);
    PutSigI32(header, 301, s.depth);
    PutSigI32(header, 309, 0);
    PutSigI32(header, 313, 0);
    PutSigI32(header, 317, s.pre);
    PutSigI32(header, 321, s.depth - 1);
    PutSigI16(header, 341, 0);
    PutSigI32(header, 393, 1); // the file holds one record of the capture
    putUnits(header, s);

    const int64_t step = chunkLimit(*s.control);
    std::unique_ptr<std::vector<uint8_t>> owned;
    std::vector<uint8_t>* chunk = allocateChunk(owned, step + s.control->Tail(), s.sampleSize);
    if (chunk == nullptr)
        return false;
    SaveFile file(fileName);
    if (createFailed(file))
        return false;
    if (!file.write(header, kHeaderBytes)) {
        writeFailed(file);
        return false;
    }
    // Addresses are relative to the trigger, so the first chunk starts at -pre. A record of
    // 1000000 samples with a step of 614400 takes two passes, of 614400 and 385600 samples, and
    // shows 61 and then 100 percent. Cancel is looked at after the last chunk too, and still
    // discards the file.
    for (int64_t done = 0; done < s.depth && going;) {
        const int64_t n = std::min(s.depth - done, step);
        if (!copyChunk(*s.control, s, uint32_t(record), done - s.pre, n, *chunk, file))
            return false;
        done += n;
        if (dialog != nullptr) {
            dialog->SetPercent(int(done * 100 / s.depth));
            going = !dialog->Cancelled() && going;
        }
    }
    if (!going)
        return false; // the file is deleted
    return file.keep();
}

bool SaveAllRecordsFromCard(IDirectVelotraceBuffer& stage, const std::string& fileName,
                            uint8_t* header, IVTSaveProgress* dialog) {
    const CardSource s = sourceOf(stage);
    if (s.control == nullptr)
        return false;
    bool going = true;
    TransferLock lock(*s.control);
    if (!lock.held())
        return false;
    int64_t start = 0, end = 0;
    // The window is relative to the trigger and serves for all records, which gives them equal
    // length in the file. A window of -100 to 900 with 10 records means 1000 samples each, 10000
    // in total and a trigger position of 100.
    if (s.control->GetCommonWindow(s.channel, start, end) < 0 || end <= start)
        return false;
    const int64_t length = end - start;
    if (refusedForSize(length * s.records, s.sampleSize, false))
        return false;
    PutSigI16(header, 289, 2);
    PutSigI32(header, 291, end);
    PutSigI32(header, 301, length * s.records);
    PutSigI32(header, 309, 0);
    PutSigI32(header, 313, 0);
    PutSigI32(header, 317, -start);
    PutSigI32(header, 321, length - 1);
    PutSigI16(header, 341, 2);
    PutSigI32(header, 381, length);
    PutSigI32(header, 393, s.records);
    PutSigI16(header, 397, s.dcCode);
    putUnits(header, s);

    std::unique_ptr<std::vector<uint8_t>> owned;
    // Holds one complete record window, so each record is copied by a single transfer; chunkLimit
    // plays no part in this saver.
    std::vector<uint8_t>* chunk = allocateChunk(owned, length + s.control->Tail(), s.sampleSize);
    if (chunk == nullptr)
        return false;
    SaveFile file(fileName);
    if (createFailed(file))
        return false;
    if (!file.write(header, kHeaderBytes)) {
        writeFailed(file);
        return false;
    }
    // Records are numbered from 1 and written back to back, which is what lets a reader find
    // record r from the fixed length stored in the header.
    for (uint32_t r = 1; r <= s.records && going; ++r) {
        if (!copyChunk(*s.control, s, r, start, length, *chunk, file))
            return false;
        if (dialog != nullptr) {
            dialog->SetPercent(int(int64_t(r) * 100 / s.records));
            going = !dialog->Cancelled() && going;
        }
    }
    if (!going)
        return false;
    return file.keep();
}

namespace {

bool saveRange(uint8_t* header, const CardSource& s, int64_t length, int64_t start,
               const std::string& fileName, IVTSaveProgress* dialog) {
    if (s.control == nullptr)
        return false;
    IDirectVelotraceControl& control = *s.control;
    bool going = true;
    TransferLock lock(control);
    if (!lock.held())
        return false;
    PutSigI16(header, 341, 0);

    // The data the card holds for the channel now, asked under the driver-access mutex when
    // it can be had.
    QXTRANSFERREQUEST request{};
    QXTRANSFERRESULT result{};
    request.Channel = s.channel;
    request.Mode = 0;
    request.Segment = 1;
    request.StartAddress = -s.pre;
    request.Length = control.Tail() + s.depth;
    int32_t status = 0;
    {
        zarn::sync::Mutex access = zarn::sync::Mutex::named("VtWinDriverAccessSerialization_Mutex");
        const zarn::sync::WaitStatus w = access.lock(100).status;
        // An abandoned mutex still passes ownership to this thread, so it counts as held and must
        // be released. If the wait fails the query goes ahead without it, and release is skipped.
        const bool held =
            w == zarn::sync::WaitStatus::Signaled || w == zarn::sync::WaitStatus::Abandoned;
        status = VTAcq().Transfer(control.SystemHandle(), &request, &result);
        if (held)
            access.release();
    }
    if (status < 0) {
        transferFailed(control, status);
        return false;
    }
    const int64_t memory = int64_t(control.Committed().GetMemoryPerChannel());
    const int64_t a = result.ActualStart, e = result.ActualStart + result.ActualLength;
    // The card's memory is circular, so an end at or before the start means the data runs past the
    // top. With memory 1000, a = 900 and e = 100 the span is 200. Without a positive memory size
    // the modulo below is impossible, and such a range ends up with length 0 or less and is
    // rejected.
    const bool wraps = a >= e && memory > 0;
    const int64_t span = wraps ? memory - a + e : e - a;
    length = std::min(length, span + 1);
    if (!wraps) {
        // Moves the request inside the held data, then cuts its tail. With data from -100 to 900,
        // a request for 2000 samples from -150 becomes 1000 samples from -100.
        start = std::clamp(start, a, std::max(a, e - 1));
        length = std::min(length, e - start);
    } else {
        const int64_t endAt = ((e % memory) + memory) % memory;
        // The double modulo makes negative addresses positive: with memory 1000, start -50 becomes
        // 950. If the data ends at 100, room is 1000 - 950 + 100 = 150 samples.
        const int64_t from = ((start % memory) + memory) % memory;
        const int64_t room = from <= endAt ? endAt - from : memory - from + endAt;
        length = std::min(length, room);
    }
    if (length <= 0)
        return false;
    if (refusedForSize(length, s.sampleSize, false))
        return false;
    // Filled in after the clamping, so the header describes the samples actually written and not
    // the ones asked for.
    PutSigI32(header, 291, std::max<int64_t>(0, start + length));
    PutSigI32(header, 301, length);
    PutSigI32(header, 309, 0);
    PutSigI32(header, 313, 0);
    PutSigI32(header, 317, -start);
    PutSigI32(header, 321, length - 1);
    PutSigI32(header, 393, 1);
    PutSigI16(header, 397, s.dcCode);
    putUnits(header, s);

    const int64_t step = chunkLimit(control);
    std::unique_ptr<std::vector<uint8_t>> owned;
    std::vector<uint8_t>* chunk = allocateChunk(owned, step + control.Tail(), s.sampleSize);
    if (chunk == nullptr)
        return false;
    SaveFile file(fileName);
    if (createFailed(file))
        return false;
    if (dialog != nullptr)
        dialog->SetText(VTRangeSaveText(length * s.sampleSize));
    if (!file.write(header, kHeaderBytes)) {
        writeFailed(file);
        return false;
    }
    for (int64_t done = 0; done < length && going;) {
        const int64_t n = std::min(length - done, step);
        int64_t at = start + done;
        // Each chunk start is folded separately, as a long range can cross the top between chunks:
        // with memory 1000 and start -50, the sample at done = 50 is read from address 0.
        if (wraps)
            at = ((at % memory) + memory) % memory;
        if (!copyChunk(control, s, 1, at, n, *chunk, file))
            return false;
        done += n;
        if (dialog != nullptr) {
            dialog->SetPercent(int(done * 100 / length));
            going = !dialog->Cancelled() && going;
        }
    }
    if (!going)
        return false;
    return file.keep();
}

} // namespace

bool SaveRangeFromCard(uint8_t* header, IDirectVelotraceBuffer& stage, int64_t length,
                       int64_t start, const std::string& fileName, IVTSaveProgress* dialog) {
    return saveRange(header, sourceOf(stage), length, start, fileName, dialog);
}

bool VTSaveRangeFromControl(uint8_t* header, IDirectVelotraceControl& control, uint16_t channel,
                            int64_t length, int64_t start, const std::string& fileName) {
    // With no stage there is no owning channel, so scale and units keep their defaults and
    // readGeometry makes up the name from the channel number.
    CardSource s;
    s.control = &control;
    s.channel = channel;
    readGeometry(s);
    return saveRange(header, s, length, start, fileName, nullptr);
}

bool SaveUndecimated(IDirectVelotraceBuffer& stage, const std::string& fileName, bool currentOnly,
                     bool showProgress) {
    const CardSource s = sourceOf(stage);
    if (s.control == nullptr)
        return false;
    VTBufferHeader copy{};
    stage.CopyHeader(&copy);
    // The stage's own header may describe decimated data, while the samples saved here come at the
    // card's full rate; the period is replaced before the file header is built from the copy.
    copy.SamplePeriodPs = undecimatedPeriodPs(*s.control);
    uint8_t header[kHeaderBytes];
    if (!FillSigFileHeader(s.control->Committed(), header, copy, s.name, s.channel)) {
        VTFileMessage("Failed to fill disk_file_header.");
        return false;
    }
    std::unique_ptr<IVTSaveProgress> dialog;
    // An autosave or a call from a worker thread gets no dialog. The savers accept the null
    // pointer and then run without progress or cancel.
    if (showProgress && !s.autoSaving && VTOnUiThread()) {
        dialog = VTOpenSaveProgress(VTFileString(IDS_WAIT_UNDECIMATED));
        dialog->SetPercent(0);
    }
    const bool multi = s.records > 1;
    const int64_t samples = multi && !currentOnly ? s.depth * s.records : s.depth;
    if (refusedForSize(samples, s.sampleSize, true))
        return false;
    // A single record goes through the range saver, which first asks the card what it holds and
    // can cope with data that wraps. Multiple records go to the savers that address the card by
    // record number.
    if (!multi)
        return SaveRangeFromCard(header, stage, s.depth, -s.pre, fileName, dialog.get());
    if (currentOnly)
        return SaveRecordFromCard(header, stage, stage.SelectedRecord(), fileName, dialog.get());
    return SaveAllRecordsFromCard(stage, fileName, header, dialog.get());
}

bool SaveSplitUndecimated(IDirectVelotraceBuffer& stage, const VTSplitFileSaveParam& given) {
    const CardSource s = sourceOf(stage);
    if (s.control == nullptr)
        return false;
    VTSplitFileSaveParam param = given;
    param.FormatNames(s.channel);
    std::string base = MakeSplitName(0, param, {}, 0);
    CreateFullPath(base);
    int64_t start = -s.pre;
    VTBufferHeader copy{};
    stage.CopyHeader(&copy);
    if (s.control->IsDeep())
        copy.SamplePeriodPs = undecimatedPeriodPs(*s.control);
    bool going = true;
    std::unique_ptr<IVTSaveProgress> dialog;
    if (VTOnUiThread())
        dialog = VTOpenSaveProgress(VTFileString(IDS_WAIT_SPLIT_FILES),
                                    VTFileString(IDS_WAIT_SPLIT_FILES_CANCEL));
    const int64_t total = std::max<int64_t>(0, param.FilesToCreate);
    // At least one file per folder, or the outer loop would make folders without end. With 25
    // files and 10 per folder, folders 1, 2 and 3 get 10, 10 and 5 files, and the file number runs
    // on from 1 to 25 across them.
    const int64_t perFolder = std::max<int64_t>(1, param.FilesPerFolder);
    int64_t done = 0;
    for (int64_t folderNumber = 1; done < total && going; ++folderNumber) {
        const std::string folder = MakeSplitFolder(param, folderNumber);
        if (folder.empty()) {
            VTFileMessage("Could not create folder. Abandoning save.");
            return false;
        }
        for (int64_t inFolder = 0; inFolder < perFolder && done < total && going; ++inFolder) {
            std::string progress;
            const std::string name = MakeSplitName(2, param, folder, done + 1, &progress);
            uint8_t header[kHeaderBytes];
            // Built afresh for each file, because the savers write their own fields into this
            // buffer and the comment differs from file to file.
            if (!FillSigFileHeader(s.control->Committed(), header, copy, s.name, s.channel)) {
                VTFileMessage("Failed to fill disk_file_header.");
                return false;
            }
            std::string comment = param.Comment;
            if (param.IncludeSequence)
                comment += (comment.empty() ? "" : ", ") + progress;
            PutSigText(header, 27, 256, comment);
            if (dialog) {
                dialog->SetPercent(int((done + 1) * 100 / total));
                // A cancel seen here still lets the current file be saved; both loops end after
                // it, and the files already written stay.
                going = !dialog->Cancelled() && going;
            }
            const bool saved =
                s.records <= 1
                    ? SaveRangeFromCard(header, stage, param.FileSize, start, name, nullptr)
                    : SaveRecordFromCard(header, stage, int32_t(done + 1), name, nullptr);
            if (!saved) {
                VTFileMessage("Unable to complete full save.  Aborting.");
                return false;
            }
            start += param.FileSize;
            ++done;
        }
    }
    return true;
}

bool SaveToFile(IDirectVelotraceBuffer& stage, const std::string& fileName, bool currentOnly,
                bool writeWfp, bool onlyWfp, bool showProgress) {
    // The card is read directly when the stage's buffer cannot supply the request: it holds
    // decimated data, or more than the current record is wanted from a deep stage. Other saves go
    // through the buffer object.
    if (stage.IsDeepStage() && (stage.IsDecimated() || !currentOnly)) {
        const bool ok = SaveUndecimated(stage, fileName, currentOnly, showProgress);
        if (!ok)
            ::unlink(fileName.c_str());
        return ok;
    }
    IZarnBuffer* object = stage.BufferObject();
    if (object == nullptr)
        return false;
    // Owns the one-record copy and must outlive target, which is a plain pointer to it.
    zarn::com::ComPtr<IZarnBuffer> single;
    IZarnBuffer* target = object;
    if (currentOnly) {
        single = VTCopyCurrentRecord(*object);
        if (!single)
            return false;
        target = single.get();
    }
    target->put_SaveWFPFile(writeWfp ? 1 : 0);
    target->put_SaveOnlyWFPFile(onlyWfp ? 1 : 0);
    const HRESULT hr = target->SaveAs(VTBstr(fileName).get());
    if (FAILED(hr)) {
        ::unlink(fileName.c_str());
        return false;
    }
    // 1 is a success code, so FAILED lets it through: the signal file was saved, but there was no
    // WFP data to go with it.
    if (hr == 1)
        VTFileMessage(VTFileString(IDS_NO_WFP_TO_SAVE));
    return true;
}
