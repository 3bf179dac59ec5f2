/*
 * Holds a multi-record block of samples with its description, and serves it to COM clients. One
 * contiguous allocation carries all records, and changes of type, size, record count or
 * multi-sample count go through resize, which decides whether that block can stay. Clients read
 * and write the memory directly through get_Data or get_BaseData, then call BufferChanged to give
 * the contents a new id. The collection of ranges is made on first need, and its range with cookie
 * 0 follows the buffer's start and finish. Loading and saving pass the description and the samples
 * to the signal file functions.
 */
#include "scope/stdzarn/buffer.h"

#include "platform/system/clock.h"
#include "platform/system/page_alloc.h"
#include "scope/stdzarn/ranges.h"
#include "scope/stdzarn/sample_math.h"
#include "scope/stdzarn/signal_file.h"

#include <atomic>
#include <cstring>

namespace stdzarn {

using zarn::com::Bstr;

namespace {

// OLE_COLOR is laid out as 0x00BBGGRR, so the cycle begins yellow, red, green, cyan.
constexpr OLE_COLOR kColorCycle[7] = {0x00FFFF, 0x0000FF, 0x00FF00, 0xFFFF00,
                                      0xFF8000, 0xFF00FF, 0x0080FF};
// A flag carried inside a colour value; put_Color moves it to scopeLook_, so get_Color returns the
// colour without it.
constexpr OLE_COLOR kScopeLookBit = 0x04000000;

// Copies by stored length, so embedded zero characters survive; null stays null. The caller owns
// the copy.
BSTR copyOf(BSTR text) {
    return text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
}

// Supplies the whole rest of a getter, returns included. The expression is evaluated only after
// the null check, so a string copy is never made without a place to put it.
#define GETTER(T, v, expr)                                                                         \
    if (!v)                                                                                        \
        return E_POINTER;                                                                          \
    *v = static_cast<T>(expr);                                                                     \
    return S_OK;

} // namespace

// The counter is shared by all buffers and atomic, so buffers made on several threads still take
// successive colours; the eighth gets the first colour again.
OLE_COLOR CZarnBuffer::nextColor() {
    static std::atomic<unsigned> counter{0};
    return kColorCycle[counter.fetch_add(1) % 7];
}

CZarnBuffer::CZarnBuffer() : points_(this, {IID_IPropertyNotifySink}) {
    d_.d.color = nextColor();
    d_.d.records = 1;
    d_.d.scale = 1.0;
    d_.d.resolution = 1024.0;
    d_.d.trigConfig = 950274;
    d_.d.sampleBits = 12;
    d_.d.multiSampleCount = 1;
    d_.tmbEventCount = 1;
    dataId_ = zarn::sys::tickCount();
}

CZarnBuffer::~CZarnBuffer() {
    // Must come before ranges_ is dropped: rangesImpl_ is a bare pointer to the same object, and
    // only ranges_ keeps it alive from here. A client may hold its own reference to the collection
    // and outlive this buffer.
    if (rangesImpl_)
        static_cast<Dependant*>(rangesImpl_)->clearLinks();
    ranges_ = nullptr;
    adviseHolder_ = nullptr;
    releaseSamples();
    releaseTimeStamps();
    SysFreeString(d_.d.name);
    SysFreeString(d_.d.comment);
}

// Frees the block only if samples_ says this buffer owns it, but forgets the pointer either way.
// The size fields are left alone; callers set them.
void CZarnBuffer::releaseSamples() {
    if (samples_ && d_.d.samples)
        zarn::sys::pageFree(d_.d.samples);
    d_.d.samples = nullptr;
    samples_ = false;
}

void CZarnBuffer::releaseTimeStamps() {
    if (d_.tmbData)
        zarn::sys::pageFree(d_.tmbData);
    d_.tmbData = nullptr;
}

HRESULT CZarnBuffer::get_Name(BSTR* value){
    GETTER(BSTR, value, copyOf(d_.d.name))} HRESULT CZarnBuffer::put_Name(BSTR value) {
    // Copied before the old string is freed, so value may be the very string held now.
    BSTR copy = copyOf(value);
    SysFreeString(d_.d.name);
    d_.d.name = copy;
    return S_OK;
}
HRESULT CZarnBuffer::get_Comment(BSTR* value){
    GETTER(BSTR, value, copyOf(d_.d.comment))} HRESULT CZarnBuffer::put_Comment(BSTR value) {
    BSTR copy = copyOf(value);
    SysFreeString(d_.d.comment);
    d_.d.comment = copy;
    return S_OK;
}

HRESULT CZarnBuffer::get_Start(double* value){
    GETTER(double, value, d_.d.start)} HRESULT CZarnBuffer::put_Start(double value) {
    d_.d.start = value;
    // Asking for range 0 creates the collection if there is none yet, and it then starts with the
    // new value already stored. The buffer's own start is kept even if no range can be had.
    ComPtr<IRange> range;
    if (SUCCEEDED(get_Range(0, range.out())) && range)
        range->put_Start(value);
    return S_OK;
}
HRESULT CZarnBuffer::get_Finish(double* value){
    GETTER(double, value, d_.d.finish)} HRESULT CZarnBuffer::put_Finish(double value) {
    d_.d.finish = value;
    ComPtr<IRange> range;
    if (SUCCEEDED(get_Range(0, range.out())) && range)
        range->put_Finish(value);
    return S_OK;
}
HRESULT CZarnBuffer::get_Min(double* value){
    GETTER(double, value, d_.d.min)} HRESULT CZarnBuffer::put_Min(double value) {
    d_.d.min = value;
    return S_OK;
}
HRESULT CZarnBuffer::get_Max(double* value){
    GETTER(double, value, d_.d.max)} HRESULT CZarnBuffer::put_Max(double value) {
    d_.d.max = value;
    return S_OK;
}
HRESULT CZarnBuffer::get_Type(dataType* value){
    GETTER(dataType, value, d_.d.type)} HRESULT CZarnBuffer::put_Type(dataType value) {
    d_.d.type = value;
    // The sample count stays and the byte count follows the new type, so the block may be replaced
    // and its contents lost.
    return resize(d_.d.size);
}
HRESULT CZarnBuffer::get_Records(LONG* value){
    GETTER(LONG, value, d_.d.records)} HRESULT CZarnBuffer::put_Records(LONG value) {
    if (value < 1)
        return E_INVALIDARG;
    d_.d.records = value;
    // Keeps the current record inside the new count: with record 4 current, shrinking to 3 records
    // makes record 2 current.
    if (currentRecord_ >= value)
        currentRecord_ = std::max<LONG>(value - 1, 0);
    return resize(d_.d.size);
}
HRESULT CZarnBuffer::get_Size(LONGLONG* value){
    GETTER(LONGLONG, value, d_.d.size)} HRESULT CZarnBuffer::put_Size(LONGLONG value) {
    if (value < 0)
        return E_INVALIDARG;
    return resize(value);
}

// Computes the bytes for all records, rounds them up to whole 4096-byte pages and reuses the block
// when the rounded size is unchanged. For example 6000 bytes round to 8192, and growing to 8000
// bytes keeps the same block and its samples. Otherwise the block is replaced and nothing is
// copied over, so addresses from get_Data and get_BaseData go stale.
HRESULT CZarnBuffer::resize(LONGLONG samples) {
    int64_t perRecord = 0, needed = 0;
    // Refuses sizes that overflow, including those where adding 4095 for the rounding would.
    // Nothing has been changed at this point.
    if (!recordBytes(samples, d_.d.type, d_.d.multiSampleCount, perRecord) ||
        __builtin_mul_overflow(perRecord, int64_t{d_.d.records}, &needed) ||
        needed > INT64_MAX - 4095)
        return E_OUTOFMEMORY;
    needed = (needed + 4095) / 4096 * 4096;
    // The pointer is tested too, so after a failed allocation a call with the same size tries
    // again instead of reporting success.
    if (needed == d_.d.sampleBytes && (d_.d.samples || needed == 0)) {
        d_.d.size = samples;
        return S_OK;
    }
    // capacity_ records the size this method last asked for, apart from d_.d.sampleBytes, which
    // belongs to the description that Load hands to loadSignalFile.
    if (d_.d.samples && needed == capacity_) {
        d_.d.sampleBytes = needed;
        d_.d.size = samples;
        return S_OK;
    }
    // The old block is freed before the new one is requested, so the two need not fit in memory
    // together.
    releaseSamples();
    capacity_ = needed;
    d_.d.sampleBytes = needed;
    d_.d.size = samples;
    if (needed > 0) {
        d_.d.samples = zarn::sys::pageAlloc(static_cast<uint64_t>(needed));
        samples_ = d_.d.samples != nullptr;
    }
    // No pointer is an error only when bytes were wanted; an empty buffer has none.
    return !d_.d.samples && d_.d.sampleBytes != 0 ? E_OUTOFMEMORY : S_OK;
}

HRESULT CZarnBuffer::get_Resolution(LONG* value){
    GETTER(LONG, value, d_.d.resolution)} HRESULT CZarnBuffer::put_Resolution(LONG value) {
    // The sign carries the polarity: -2048 is stored as resolution 2048 with polarity 0. Each call
    // sets polarity_, so put_Polarity has to come afterwards to have a lasting effect. Negating as
    // a double keeps the lowest LONG from overflowing.
    if (value < 0) {
        d_.d.resolution = -static_cast<double>(value);
        polarity_ = 0;
    } else {
        d_.d.resolution = value;
        polarity_ = 1;
    }
    return S_OK;
}
// An empty buffer has step 0 rather than a division by zero. A span of 1e-4 s over 10000 samples
// gives 1e-8.
HRESULT CZarnBuffer::get_Step(double* value){
    GETTER(double, value,
           d_.d.size ? (d_.d.finish - d_.d.start) / static_cast<double>(d_.d.size) : 0.0)}


HRESULT CZarnBuffer::Render(double startSrc, double finishSrc, renderOpCode opCode,
                            IZarnBuffer* destination) {
    if (d_.d.size == 0)
        return E_FAIL;
    if (!destination)
        return E_POINTER;
    // A histogram leaves here before the time span and amplitude limits are copied to the
    // destination, as those apply only to resampled output.
    if (opCode == rgHistogram)
        return renderHistogram(startSrc, finishSrc, self(), destination);
    destination->put_Start(startSrc);
    destination->put_Finish(finishSrc);
    destination->put_Min(d_.d.min);
    destination->put_Max(d_.d.max);
    destination->put_SampleBits(d_.d.sampleBits);
    renderResampled(self(), destination, opCode);
    return S_OK;
}

// Converts in both directions, chosen by the type of value: an integer is taken as a sample index
// and answered with its time as VT_R8, a float or double as a time and answered with its index as
// VT_I4. Any other type leaves index at 0 and so yields the time of sample 0.
HRESULT CZarnBuffer::GetIndex(VARIANT value, VARIANT* result) {
    if (!result)
        return E_POINTER;
    int64_t index = 0;
    bool isTime = false;
    double t = 0;
    switch (value.vt) {
    case VT_I2:
        index = value.iVal;
        break;
    case VT_I4:
        index = value.lVal;
        break;
    case VT_UI1:
        index = value.bVal;
        break;
    case VT_R4:
        isTime = true;
        t = value.fltVal;
        break;
    case VT_R8:
        isTime = true;
        t = value.dblVal;
        break;
    default:
        break;
    }
    if (isTime) {
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(timeToIndex(d_.d.size, d_.d.start, d_.d.finish, t));
    } else {
        result->vt = VT_R8;
        result->dblVal = indexToTime(d_.d.size, d_.d.start, d_.d.finish, index);
    }
    return S_OK;
}

// Reads the file twice. The first pass has no sample memory and fills the description, from which
// resize works out the block; the second pass reads the samples into it.
HRESULT CZarnBuffer::Load(BSTR fileName, LONG startRecord, LONG records, LONG pre, LONG post) {
    const std::string path = zarn::com::toUtf8(fileName);
    LoadWindow window{startRecord, records, pre, post};
    Units units;
    HRESULT hr = loadSignalFile(path, d_, window, nullptr, 0, &units);
    if (FAILED(hr))
        return hr;
    hr = resize(d_.d.size);
    // Renewed before the result of resize is tested, because the description has already been
    // replaced even if the memory could not be had.
    dataId_ = zarn::sys::tickCount();
    if (FAILED(hr))
        return hr;
    unitText_ = units.text;
    unitFactor_ = units.factor;
    hr = loadSignalFile(path, d_, window, d_.d.samples, samples_ ? d_.d.sampleBytes : 0);
    polarity_ = 1;
    // Same convention as put_Resolution: a negative resolution from the file means polarity 0 and
    // is kept as a positive number.
    if (d_.d.resolution < 0) {
        polarity_ = 0;
        d_.d.resolution = -d_.d.resolution;
    }
    // Falls back to the first record, where put_Records would go to the last one left.
    if (currentRecord_ >= d_.d.records)
        currentRecord_ = 0;
    return hr;
}

// The description is the address of a caller's BufferDescription, passed as an integer. Its name
// and comment must be null or valid strings, since they are freed and replaced by copies the
// caller then owns.
HRESULT CZarnBuffer::GetBufferDescFromHeader(BSTR fileName, LONG_PTR description) {
    BufferDescriptionFull local{};
    LoadWindow window{0, 2147483647, 2147483647, 2147483647};
    HRESULT hr = loadSignalFile(zarn::com::toUtf8(fileName), local, window, nullptr, 0);
    if (description) {
        auto* out = reinterpret_cast<BufferDescription*>(description);
        // The caller's sample pointer is carried across the assignment, which would otherwise
        // overwrite it with the one in local.
        void* keep = out->samples;
        SysFreeString(out->name);
        SysFreeString(out->comment);
        *out = local.d;
        out->samples = keep;
        out->name = copyOf(local.d.name);
        out->comment = copyOf(local.d.comment);
    }
    SysFreeString(local.d.name);
    SysFreeString(local.d.comment);
    return hr;
}

HRESULT CZarnBuffer::SaveAs(BSTR fileName) {
    return SaveFiles(fileName);
}
// Writes to the buffer's name, which SaveAs does not change; a Save after SaveAs therefore does
// not go to the SaveAs path.
HRESULT CZarnBuffer::Save() {
    return SaveFiles(d_.d.name);
}

// The parameter file comes first and its result is kept, so a failure there is still reported when
// the signal file succeeds. A failure of the signal file takes precedence as E_FAIL.
HRESULT CZarnBuffer::SaveFiles(BSTR fileName) {
    HRESULT kept = S_OK;
    if (saveWfp_) {
        kept = SaveWfpFile(fileName);
        if (saveOnlyWfp_)
            return kept;
    }
    std::string name = zarn::com::toUtf8(fileName);
    if (name.size() > 259)
        name.resize(259);
    // The + 4 fits only extensions of four characters, dot included. The comparison is
    // case-sensitive.
    auto endsAt = [&name](const char* ext) {
        size_t at = name.find(ext);
        return at != std::string::npos && at + 4 == name.size() ? at : std::string::npos;
    };
    // Both files share one stem: "run.wfp" becomes "run.sig", "run" becomes "run.sig", and
    // "run.sig" stays.
    if (endsAt(".sig") == std::string::npos) {
        size_t wfp = endsAt(".wfp");
        if (wfp != std::string::npos)
            name.replace(wfp, 4, ".sig");
        else
            name += ".sig";
    }
    HRESULT hr = writeSignalFile(name, d_, polarity_, Units{unitText_, unitFactor_});
    return FAILED(hr) ? E_FAIL : kept;
}

// Setters do not touch the id, so a client that writes samples through a raw address has to call
// this for users of DataID to notice.
HRESULT CZarnBuffer::BufferChanged() {
    ++dataId_;
    return S_OK;
}
HRESULT CZarnBuffer::get_DataID(LONG* value){GETTER(LONG, value, dataId_)}

HRESULT CZarnBuffer::ensureRanges() {
    if (ranges_)
        return S_OK;
    ComPtr<IRanges> made;
    HRESULT hr = RangesCollection::create<RangesCollection>(made);
    if (FAILED(hr))
        return hr;
    // A plain pointer to the implementation that holds no reference; ranges_ does that.
    rangesImpl_ = static_cast<RangesCollection*>(made.get());
    rangesImpl_->setParent(self());
    // Stored before the first range is added, so a call back into get_Range during Add finds the
    // collection instead of making a second one. If Add fails, the collection stays, without range
    // 0.
    ranges_ = made;
    ComPtr<IRange> first;
    return ranges_->Add(0, d_.d.start, d_.d.finish, first.out());
}

HRESULT CZarnBuffer::get_Ranges(IRanges** ranges) {
    if (!ranges)
        return E_POINTER;
    *ranges = nullptr;
    HRESULT hr = ensureRanges();
    // A collection that could not get its first range is still handed out; only having none at all
    // is an error.
    if (FAILED(hr) && !ranges_)
        return hr;
    return ranges_.copyTo(ranges);
}

HRESULT CZarnBuffer::get_Range(LONG cookie, IRange** range) {
    if (!range)
        return E_POINTER;
    *range = nullptr;
    if (!ranges_ && FAILED(ensureRanges()) && !ranges_)
        return E_FAIL;
    // Items count from 1 and a cookie is not a position, so the ranges are searched in turn until
    // get_Item fails past the last.
    for (LONG i = 1;; ++i) {
        ComPtr<IRange> r;
        if (FAILED(ranges_->get_Item(i, r.out())))
            return E_FAIL;
        LONG c = 0;
        if (SUCCEEDED(r->get_Cookie(&c)) && c == cookie) {
            *range = r.detach();
            return S_OK;
        }
    }
}

// Gives the address of the current record: with 20000 bytes a record, record 3 starts 60000 bytes
// into the block. The address does not follow later changes of the current record.
HRESULT CZarnBuffer::get_Data(LONG_PTR* address) {
    if (!address)
        return E_POINTER;
    if (!d_.d.samples)
        return E_FAIL;
    int64_t perRecord = 0;
    recordBytes(d_.d.size, d_.d.type, d_.d.multiSampleCount, perRecord);
    *address = reinterpret_cast<LONG_PTR>(static_cast<uint8_t*>(d_.d.samples) +
                                          perRecord * currentRecord_);
    return S_OK;
}
HRESULT CZarnBuffer::get_BaseData(LONG_PTR* address) {
    if (!address)
        return E_POINTER;
    *address = reinterpret_cast<LONG_PTR>(d_.d.samples);
    return d_.d.samples ? S_OK : E_FAIL;
}

// Records and multi-sample count are left as they are, so set them first to size the block for
// them. put_Type resizes with the old sample count before the new size applies; any failure there
// is reported as E_FAIL.
HRESULT CZarnBuffer::CreateEmpty(dataType type, LONG size) {
    if (FAILED(put_Type(type)))
        return E_FAIL;
    return put_Size(size);
}

HRESULT CZarnBuffer::get_Color(OLE_COLOR* value){
    GETTER(OLE_COLOR, value, d_.d.color)} HRESULT CZarnBuffer::put_Color(OLE_COLOR value) {
    scopeLook_ = (value & kScopeLookBit) != 0;
    d_.d.color = value & ~kScopeLookBit;
    return S_OK;
}

HRESULT CZarnBuffer::get_CurrentRecord(LONG* value){
    GETTER(LONG, value, currentRecord_)} HRESULT CZarnBuffer::put_CurrentRecord(LONG value) {
    // Records count from 0; a value out of range leaves the current one in place.
    if (value < 0 || value >= d_.d.records)
        return E_FAIL;
    currentRecord_ = value;
    return S_OK;
}

HRESULT CZarnBuffer::get_SampleBits(LONG* value){
    GETTER(LONG, value, d_.d.sampleBits)} HRESULT CZarnBuffer::put_SampleBits(LONG value) {
    // The type's numeric value is the upper limit for the bits, so set the type first. A later
    // change of type does not check the bits again.
    if (value > d_.d.type)
        return E_FAIL;
    d_.d.sampleBits = value;
    return S_OK;
}

#define PLAIN(Name, T, field)                                                                      \
    HRESULT CZarnBuffer::get_##Name(T* value){                                                     \
        GETTER(T, value, field)} HRESULT CZarnBuffer::put_##Name(T value) {                        \
        field = value;                                                                             \
        return S_OK;                                                                               \
    }
// These setters store any value unchecked, and none resizes memory or changes the data id. TMB
// must be non-zero before put_TMBEventCount will allocate.
PLAIN(Scale, double, d_.d.scale)
PLAIN(ImpedCoupling, ULONG, d_.d.impedCoupling)
PLAIN(DateTime, ULONG, d_.d.dateTime)
PLAIN(TrigConfig, ULONG, d_.d.trigConfig)
PLAIN(Reserved, LONG, reserved_)
PLAIN(Polarity, LONG, polarity_)
PLAIN(TMB, LONG, d_.tmb)
PLAIN(SaveWFPFile, LONG, saveWfp_)
PLAIN(SaveOnlyWFPFile, LONG, saveOnlyWfp_)
PLAIN(TimeStampInc, double, d_.timeStampInc)
PLAIN(TmbCounterBits, LONG, d_.tmbCounterBits)
PLAIN(RefMethod, CalculateRefMethod, refMethod_)
PLAIN(SampleRate, LONGLONG, d_.sampleRate)
PLAIN(SampleOffset, LONG, d_.sampleOffset)
PLAIN(SkipCount, LONG, d_.skipCount)
PLAIN(ExtClock, LONG, d_.extClock)
#undef PLAIN

HRESULT CZarnBuffer::get_MultiSampleCount(short* value){
    GETTER(short, value,
           d_.d.multiSampleCount)} HRESULT CZarnBuffer::put_MultiSampleCount(short value) {
    if (value < 1)
        return E_INVALIDARG;
    d_.d.multiSampleCount = value;
    return resize(d_.d.size);
}

HRESULT CZarnBuffer::OutUnits(BSTR* units, double* factor) {
    if (!units || !factor)
        return E_POINTER;
    // The incoming string is freed, so the caller must pass null or a valid string, not an
    // uninitialised pointer.
    SysFreeString(*units);
    *units = Bstr(unitText_).detach();
    *factor = unitFactor_;
    return S_OK;
}
HRESULT CZarnBuffer::InUnits(BSTR units, double factor) {
    unitText_ = units ? std::u16string(units, SysStringLen(units)) : std::u16string();
    unitFactor_ = factor;
    return S_OK;
}

HRESULT CZarnBuffer::get_TMBData(LONG_PTR* address) {
    if (!address)
        return E_POINTER;
    *address = reinterpret_cast<LONG_PTR>(d_.tmbData);
    return d_.tmbData ? S_OK : E_FAIL;
}
HRESULT CZarnBuffer::get_TMBDataByteSize(ULONG* value){
    GETTER(ULONG, value, d_.tmbDataByteSize)} HRESULT CZarnBuffer::get_TimeStamp(LONG index,
                                                                                 LONG* low,
                                                                                 LONG* high) {
    if (!low || !high)
        return E_POINTER;
    // Checked against the memory held as well as the count, which a load may change.
    if (!d_.tmbData || index < 0 || static_cast<ULONG>(index) >= d_.tmbEventCount ||
        (static_cast<uint64_t>(index) + 1) * 8 > d_.tmbDataByteSize)
        return E_FAIL;
    // Each event takes two 32-bit words, low word first: event 3 is words 6 and 7.
    const auto* words = static_cast<const int32_t*>(d_.tmbData);
    *low = words[2 * index];
    *high = words[2 * index + 1];
    return S_OK;
}
HRESULT CZarnBuffer::get_TMBEventCount(ULONG* value){
    GETTER(ULONG, value, d_.tmbEventCount)} HRESULT CZarnBuffer::put_TMBEventCount(ULONG value) {
    // The count is stored before anything can fail, so it may exceed the memory held. With TMB off
    // it is only stored, and S_FALSE says that no memory was set up.
    d_.tmbEventCount = value;
    if (d_.tmb == 0)
        return S_FALSE;
    const uint64_t bytes = uint64_t{value} * 8;
    // The byte size is kept in 32 bits: 536870911 events take 4294967288 bytes and fit, one more
    // does not.
    if (bytes > UINT32_MAX)
        return E_OUTOFMEMORY;
    if (bytes == d_.tmbDataByteSize && (d_.tmbData || bytes == 0))
        return S_OK;
    releaseTimeStamps();
    d_.tmbDataByteSize = static_cast<uint32_t>(bytes);
    if (bytes)
        d_.tmbData = zarn::sys::pageAlloc(bytes);
    if (!d_.tmbData) {
        d_.tmbDataByteSize = 0;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CZarnBuffer::get_Reference(enumRefType type, double* value) {
    if (!value)
        return E_POINTER;
    // Types run from 1 to 3 and map to slots 0 to 2 of references_.
    if (type < 1 || type > 3)
        return E_FAIL;
    *value = references_[type - 1];
    return S_OK;
}
HRESULT CZarnBuffer::put_Reference(enumRefType type, double value) {
    if (type < 1 || type > 3)
        return E_FAIL;
    references_[type - 1] = value;
    return S_OK;
}

// Succeeds with an empty medium, so the caller has nothing to release.
HRESULT CZarnBuffer::GetData(FORMATETC*, STGMEDIUM* medium) {
    if (medium) {
        medium->tymed = TYMED_NULL;
        medium->hGlobal = nullptr;
        medium->pUnkForRelease = nullptr;
    }
    return S_OK;
}
HRESULT CZarnBuffer::DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) {
    // The holder is made at the first connection; until then DUnadvise answers that there is no
    // connection.
    if (!adviseHolder_) {
        HRESULT hr = CreateDataAdviseHolder(adviseHolder_.out());
        if (FAILED(hr))
            return hr;
    }
    return adviseHolder_->Advise(this, format, flags, sink, connection);
}
HRESULT CZarnBuffer::DUnadvise(DWORD connection) {
    return adviseHolder_ ? adviseHolder_->Unadvise(connection) : OLE_E_NOCONNECTION;
}
HRESULT CZarnBuffer::EnumDAdvise(IEnumSTATDATA** advises) {
    if (!advises)
        return E_POINTER;
    return adviseHolder_ ? adviseHolder_->EnumAdvise(advises) : E_FAIL;
}

// Sets the buffer up as a single record with record 0 current, keeping the multi-sample count. The
// name is copied, so the caller keeps its own string.
HRESULT CZarnBuffer::initialize(double start, double finish, double min, double max, dataType type,
                                LONGLONG size, BSTR name) {
    currentRecord_ = 0;
    d_.d.start = start;
    d_.d.finish = finish;
    d_.d.type = type;
    d_.d.records = 1;
    put_Name(name);
    d_.d.min = min;
    d_.d.max = max;
    if (size < 0)
        return E_INVALIDARG;
    int64_t bytes = 0;
    if (!stdzarn::sampleMemoryBytes(size, type, d_.d.multiSampleCount, bytes))
        return E_OUTOFMEMORY;
    // Reached only once the byte count is known, so a refused size does not free the old samples.
    // A size that needs no bytes ends without a block and succeeds.
    releaseSamples();
    d_.d.size = size;
    d_.d.sampleBytes = bytes;
    if (bytes) {
        d_.d.samples = zarn::sys::pageAlloc(static_cast<uint64_t>(bytes));
        samples_ = d_.d.samples != nullptr;
        if (!samples_)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace stdzarn
