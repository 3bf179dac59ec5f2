// A channel's data leaving the application: as an ASCII text file (a header block, then one
// line per sample, optionally with a time column) under the stage's shared lock, or as a
// signal file written by the stage under its exclusive lock.

#include "platform/ui/prompts/prompts.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/model_strings.h"

#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <memory>

namespace {

VTStageFileSave& stageFileSave() {
    // A static inside the function is ready even if a library registers its save during static
    // initialisation.
    static VTStageFileSave save = nullptr;
    return save;
}

void noDataBox() {
    zarn::ui::messageBox(nullptr, QString::fromLatin1(VTLoadString(IDS_NO_DATA_TO_SAVE)),
                         "Velotrace", MB_OK | MB_ICONEXCLAMATION);
}

// Numbers in the C locale whatever the process uses, for this thread while it lives.
class CLocaleScope {
public:
    CLocaleScope() : c_(newlocale(LC_ALL_MASK, "C", nullptr)) {
        // uselocale changes the calling thread alone. If newlocale failed, the thread keeps the
        // locale it had.
        if (c_ != nullptr)
            previous_ = uselocale(c_);
    }
    ~CLocaleScope() {
        if (c_ != nullptr) {
            // The previous locale must be back in place before this one is freed, since a locale
            // in use must not be freed.
            uselocale(previous_);
            freelocale(c_);
        }
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t c_;
    locale_t previous_ = nullptr;
};

// Lines collected in a large block and written to the file in few calls.
class LineWriter {
public:
    explicit LineWriter(std::FILE* file) : file_(file) {}
    // The file is not owned and must still be open here, because the destructor may write the
    // remaining block.
    ~LineWriter() { Flush(); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    template <typename... A> void Format(const char* pattern, A... args) {
        // A formatted line is expected to fit in kLine bytes; with less room than that left, the
        // block is written out first.
        if (kSize - used_ < kLine)
            Flush();
        const int n = std::snprintf(buffer_.get() + used_, kSize - used_, pattern, args...);
        // snprintf returns the length it wanted to write, so the advance is capped at what was
        // stored, without the terminating zero. A negative result adds nothing.
        if (n > 0)
            used_ += std::min<size_t>(size_t(n), kSize - used_ - 1);
    }
    void Text(const std::string& text) {
        if (kSize - used_ < text.size() + 1)
            Flush();
        // Text too large for the block goes straight to the file. The flush above has already
        // written the earlier lines, so the order holds.
        if (text.size() >= kSize) {
            ok_ = ok_ && std::fwrite(text.data(), 1, text.size(), file_) == text.size();
            return;
        }
        std::memcpy(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }
    void Flush() {
        // After one short write ok_ stays false and later blocks are skipped, but used_ is still
        // cleared so that the buffer has room again.
        if (used_ != 0)
            ok_ = ok_ && std::fwrite(buffer_.get(), 1, used_, file_) == used_;
        used_ = 0;
    }
    bool Ok() const { return ok_; }

private:
    static constexpr size_t kSize = 1 << 20;
    static constexpr size_t kLine = 128;
    std::FILE* file_;
    std::unique_ptr<char[]> buffer_{new char[kSize]};
    size_t used_ = 0;
    bool ok_ = true;
};

// The stored line ends of an export are CR LF.
std::string crlf(std::string line) {
    // "abc\n" becomes "abc\r\n"; a line without a final newline is returned unchanged.
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        line += "\r\n";
    }
    return line;
}

} // namespace

void VTSetStageFileSave(VTStageFileSave save) {
    stageFileSave() = save;
}

void VTChannel::WriteAsciiHeader(const AsciiHeader& h,
                                 const std::function<void(const std::string&)>& write) {
    char line[128];
    // The value keeps its own type on the way to snprintf, so each pattern must match its field:
    // PRId64 for the 64-bit ones, %d for int32_t, %.2f for the double.
    const auto put = [&](const char* pattern, auto value) {
        std::snprintf(line, sizeof line, pattern, value);
        write(crlf(line));
    };
    write(crlf("----------------------\n"));
    put("Start address  = \t%" PRId64 "\n", h.StartAddress);
    put("Data length    = \t%" PRId64 "\n", h.DataLength);
    put("Sample size    = \t%d\n", h.SampleSize);
    put("Sample res     = \t%d\n", h.SampleResolution);
    put("Sample offset  = \t%d\n", h.SampleOffset);
    put("Input range    = \t%d\n", h.InputRange);
    put("Dc offset      = \t%d\n", h.DcOffset);
    put("Segment count  = \t%d\n", h.SegmentCount);
    put("Segment number = \t%d\n", h.SegmentNumber);
    put("Average count = \t%d\n", h.AverageCount);
    put("Time stamp     = \t%.2f microseconds\n", h.TimeStamp);
    write(crlf("----------------------\n"));
}

double VTChannel::GetRecordTimeStamp(int32_t record) {
    if (stage_ == nullptr || !stage_->Lock(kLockShared, zarn::sync::kInfinite))
        return 0;
    double stamp = 0;
    const VTBufferHeader& h = stage_->Header();
    // Records count from 1 and entries from 0, so record 5 reads entry 4.
    const int32_t entry = record <= 1 ? 0 : record - 1;
    if (h.TimeStampsOn != 0 && h.TimeStamps != nullptr &&
        (h.RecordCount <= 0 || entry < h.RecordCount)) {
        // Stays 0 without a buffer object, which makes the stamp 0 too.
        double increment = 0;
        if (IZarnBuffer* object = stage_->BufferObject())
            object->get_TimeStampInc(&increment);
        // Ticks times seconds per tick, scaled to microseconds: 1000 ticks of 1e-8 s give 10.
        stamp = static_cast<double>(h.TimeStamps[entry]) * increment * 1e6;
    }
    stage_->Unlock(kLockShared);
    return stamp;
}

bool VTChannel::SaveAsAscii(const std::string& path, uint16_t flags, int16_t format) {
    if (!HasData()) {
        noDataBox();
        return false;
    }
    // The shared lock taken here keeps samples_ and the mirrored fields valid during the export,
    // so every return below must release it.
    if (!RefreshFromBuffer(kLockShared))
        return false;
    const CLocaleScope cLocale;
    const double period = samplePeriod_;
    const int64_t start = GetStartAddress();
    const int64_t length = recordLength_;
    IZarnBuffer* object = GetBufferObject();
    // Without a buffer object the export counts as one record, averaged once.
    LONG objectRecords = 1;
    double scale = 1;
    if (object != nullptr) {
        object->get_Records(&objectRecords);
        object->get_Scale(&scale);
    }
    // The two parts combine: 0x8002 writes the current record with a time column.
    const bool currentOnly = (flags & 0x8000) != 0;
    const bool timeColumn = (flags & 0x7FFF) == 2;
    int32_t first = 0, last = objectRecords - 1;
    if (currentOnly)
        first = last = GetCurrentRecord();

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        Unlock(kLockShared);
        return false;
    }
    AsciiHeader header;
    // Negated so that the header agrees with the time column: a start of 100 is written as -100,
    // and the first sample lies 100 periods before zero.
    header.StartAddress = -start;
    header.DataLength = length;
    // GetCurrentRecord counts from 0 and GetRecordTimeStamp from 1, hence the + 1. That call takes
    // and releases a shared lock of its own inside the one held here.
    header.TimeStamp = currentOnly && first != 0 ? GetRecordTimeStamp(first + 1) : 0;
    // Segment number 0 marks a file that holds several records.
    header.SegmentNumber = currentOnly ? first + 1 : (objectRecords == 1 ? 1 : 0);
    // Bytes per sample: 8 bits give 1, 12 or 16 give 2, and anything wider gives 4.
    header.SampleSize = sampleBits_ <= 8 ? 1 : sampleBits_ <= 16 ? 2 : 4;
    header.SampleResolution = resolution_;
    // Formats 1 and 2 have the offset added to their values below, so just these state it; the
    // others write 0.
    header.SampleOffset = format == 1 || format == 2 ? sampleOffset_ : 0;
    header.InputRange = static_cast<int32_t>(configuredRange_);
    header.DcOffset = dcOffset_;
    header.SegmentCount = card_ != nullptr && IsDataAvailable() ? GetRecordCount() : objectRecords;
    header.AverageCount = static_cast<int32_t>(scale);

    bool ok = true;
    {
        // The inner scope destroys the writer before fclose, as its destructor may still use the
        // file.
        LineWriter out(file);
        WriteAsciiHeader(header, [&](const std::string& line) { out.Text(line); });
        // The card's live multi-record stage holds the current segment only.
        const bool liveSegment = IsDataAvailable();
        const int32_t offset = sampleOffset_;
        for (int32_t record = first; record <= last && samples_ != nullptr; ++record) {
            // Stored records lie one after another: with a length of 1000, record 2 starts at
            // sample 2000.
            const int32_t* p = samples_ + (liveSegment ? 0 : int64_t(record) * length);
            // Time starts over for each record: a start of 100 and a period of 1e-6 s begin at
            // -0.0001.
            double time = -(period * double(start));
            for (int64_t i = 0; i < length; ++i, time += period) {
                if (timeColumn)
                    out.Format("%.9f\t", time);
                const int32_t raw = p[i];
                switch (format) {
                case 0:
                    out.Format("%+f\r\n", double(SampleToUnits(raw)) / -1000000.0);
                    break;
                case 1:
                    out.Format("%d\r\n", raw + offset);
                    break;
                case 2:
                    // The cast writes negative values in two's complement, so -1 appears as
                    // 0xFFFFFFFF.
                    out.Format("0x%08X\r\n", uint32_t(raw + offset));
                    break;
                case 3:
                    out.Format("%d\r\n", raw);
                    break;
                // Takes format 4 and any value outside 0 to 3.
                default:
                    out.Format("0x%08X\r\n", uint32_t(raw));
                    break;
                }
            }
        }
        // Ok knows only of blocks already written, so the last one must go out before the result
        // is read.
        out.Flush();
        ok = out.Ok();
    }
    // fclose stands first so that it runs even after a failed write; it can also report an error
    // of its own when the last data goes out.
    ok = std::fclose(file) == 0 && ok;
    Unlock(kLockShared);
    return ok;
}

bool VTChannel::SaveToSignalFile(const std::string& path, bool currentRecordOnly, bool wfpFile,
                                 bool onlyWfpFile) {
    const bool ok = SaveRecordToSignalFile([&](IDirectVelotraceBuffer& stage) {
        // A registered save receives all the options, while the buffer object's SaveAs gets the
        // path alone.
        if (stageFileSave() != nullptr)
            return stageFileSave()(stage, path, currentRecordOnly, wfpFile, onlyWfpFile);
        IZarnBuffer* object = stage.BufferObject();
        return object != nullptr && SUCCEEDED(object->SaveAs(zarn::com::Bstr(path).get()));
    });
    // Without data SaveRecordToSignalFile has already shown its box, so a second one is held back.
    if (!ok && HasData())
        zarn::ui::messageBox(nullptr, QString::fromLatin1(VTLoadString(IDS_SIGNAL_SAVE_FAILED)),
                             "Velotrace", MB_OK | MB_ICONEXCLAMATION);
    return ok;
}

bool VTChannel::SaveRecordToSignalFile(const std::function<bool(IDirectVelotraceBuffer&)>& save) {
    if (!HasData()) {
        noDataBox();
        return false;
    }
    // From here the exclusive lock covers both the save and the mirroring after it; the callback
    // runs with it held and must not release it.
    if (!RefreshFromBuffer(kLockExclusive))
        return false;
    const bool ok = save(*stage_);
    // The save may have changed the header: mirror it once more.
    if (stage_->Lock(kLockExclusive, zarn::sync::kInfinite)) {
        // This inner lock has its own Unlock, and the one from RefreshFromBuffer is released last.
        // The save's result is returned whether or not the header could be mirrored again.
        MirrorHeader(true);
        stage_->Unlock(kLockExclusive);
    }
    Unlock(kLockExclusive);
    return ok;
}
