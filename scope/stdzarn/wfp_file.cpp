// Writing the waveform-parameter file of a buffer: the checked measurements of every range
// but the first select the measurements of range 1, which are evaluated for every record (or
// every time-stamp event of a single record) and written after the header.
#include "scope/stdzarn/wfp_file.h"

#include "platform/system/clock.h"
#include "platform/system/page_alloc.h"
#include "scope/stdzarn/buffer.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace stdzarn {

// Saves the measurements of a buffer in three stages: SaveWfpFile selects them, fillEntry puts
// their values into one memory block, and writeWfp sends header and block to disk. The file is
// opened only after every value has been gathered, so a failing record leaves no file behind.
// Measurements are read against the buffer's current record, so put_CurrentRecord has to come
// before the fillEntry calls of a group, and the caller's record is put back before anything is
// written. Entries lie group by group, each group in the order of range 1.
std::string wfpFileName(std::string name) {
    auto endsWith = [&name](const char* ext) {
        const size_t at = name.find(ext);
        // find gives the first occurrence only: for "a.sig.sig" it is 1, and 1 + 4 is not 9, so
        // the name counts as having no extension and becomes "a.sig.sig.wfp".
        return at != std::string::npos && at + 4 == name.size() ? at : std::string::npos;
    };
    if (endsWith(".wfp") != std::string::npos)
        return name;
    const size_t sig = endsWith(".sig");
    if (sig != std::string::npos)
        name.replace(sig, 4, ".wfp");
    else
        name += ".wfp";
    return name;
}

void putWfpText(char* field, size_t size, const std::string& text) {
    // The fill supplies the terminating NUL and clears the rest of the field. The size must be at
    // least 1, since size - 1 would wrap around for 0; an 8-byte unit field keeps 7 characters.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

namespace {

std::string latin1(BSTR text) {
    std::string out;
    // A null string gives an empty result, and each character from 256 up turns into one '?', so
    // the length stays the same.
    for (UINT i = 0; text && i < SysStringLen(text); ++i)
        out.push_back(text[i] < 256 ? static_cast<char>(text[i]) : '?');
    return out;
}

// The elements of a collection's enumerator in order; null where an element is no
// measurement object.
std::vector<ComPtr<IZarnParameter>> elementsOf(IZarnParameters* parameters) {
    std::vector<ComPtr<IZarnParameter>> out;
    ComPtr<IUnknown> unknown;
    ComPtr<IEnumVARIANT> e;
    // Without an enumerator the list is empty, which the caller treats as a range with no
    // measurements.
    if (FAILED(parameters->get__NewEnum(unknown.out())) || !unknown ||
        FAILED(unknown->QueryInterface(IID_IEnumVARIANT, e.outVoid())))
        return out;
    for (;;) {
        VARIANT v;
        VariantInit(&v);
        ULONG fetched = 0;
        if (e->Next(1, &v, &fetched) != S_OK || fetched != 1)
            break;
        ComPtr<IZarnParameter> p;
        // An element that is not a measurement is still appended, as a null pointer, because
        // SaveWfpFile matches the lists of two ranges by position and a gap would shift all later
        // ones.
        if ((v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.punkVal)
            v.punkVal->QueryInterface(IID_IZarnParameter, p.outVoid());
        // Drops the reference held by the variant; p has its own from QueryInterface.
        VariantClear(&v);
        out.push_back(std::move(p));
    }
    return out;
}

// One entry of measurement `p` for occurrence `event` of the current record.
void fillEntry(WfpEntry& entry, IZarnParameter* p, LONG event) {
    BSTR name = nullptr;
    const bool named = SUCCEEDED(p->get_Name(&name)) && name;
    putWfpText(entry.name, sizeof entry.name, named ? latin1(name) : "N/A");
    SysFreeString(name);

    // The value text of a failed measurement ("--") parses as 0.0; the value itself tells
    // whether there is one, so a failure is written as such.
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = event;
    VARIANT value;
    VariantInit(&value);
    BSTR unit = nullptr;
    // This call only asks whether the value exists; its result is thrown away, and the value that
    // gets stored comes from get_ValueWithUnitName.
    HRESULT hr = p->get_Value(pvStandard, index, &value);
    VariantClear(&value);
    if (SUCCEEDED(hr))
        hr = p->get_ValueWithUnitName(index, &value, &unit);
    if (FAILED(hr)) {
        entry.valueType = wfpDouble;
        // DBL_MAX with an empty unit marks a measurement without a value, so a reader can tell it
        // from a real 0.0.
        const double largest = DBL_MAX;
        std::memcpy(entry.value, &largest, 8);
        putWfpText(entry.unit, sizeof entry.unit, "");
    } else {
        putWfpText(entry.unit, sizeof entry.unit, latin1(unit));
        if (value.vt == VT_I4) {
            entry.valueType = wfpInt32;
            const int32_t x = value.lVal;
            std::memcpy(entry.value, &x, 4);
        } else if (value.vt == VT_R8) {
            entry.valueType = wfpDouble;
            std::memcpy(entry.value, &value.dblVal, 8);
        }
    }
    SysFreeString(unit);
    VariantClear(&value);
}

WfpTime utcNow() {
    const auto now = zarn::sys::Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch())));
    std::tm t{};
    gmtime_r(&seconds, &t);
    int64_t milli = ms.count() % 1000;
    if (milli < 0)
        milli += 1000;
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. The weekday
    // needs no shift, as both layouts count from Sunday as 0.
    return {static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint16_t>(t.tm_mon + 1),
            static_cast<uint16_t>(t.tm_wday),        static_cast<uint16_t>(t.tm_mday),
            static_cast<uint16_t>(t.tm_hour),        static_cast<uint16_t>(t.tm_min),
            static_cast<uint16_t>(t.tm_sec),         static_cast<uint16_t>(milli)};
}

// Repeats because write may take fewer bytes than asked. One request is at most 1 GiB, an
// interrupted call is tried again, and a return of 0 counts as failure so the loop cannot spin. A
// size of 0 succeeds without touching the pointer, which may then be null.
bool writeAll(int fd, const void* data, uint64_t size) {
    const auto* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t put =
            ::write(fd, at, static_cast<size_t>(std::min<uint64_t>(size, 1u << 30)));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        size -= static_cast<uint64_t>(put);
    }
    return true;
}

// The header and the entries into a new file; a file that could not be written whole is
// removed, so no truncated parameter file is left behind.
HRESULT writeWfp(const std::string& path, const WfpHeader& header, const void* entries,
                 uint64_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return E_FAIL;
    bool ok = writeAll(fd, &header, sizeof header) && writeAll(fd, entries, bytes);
    // close is the left operand so that it runs even after a failed write, and an error it reports
    // also fails the save.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return E_FAIL;
    }
    return S_OK;
}

// Frees the entry block on every way out of SaveWfpFile. It has to remain the single holder of the
// pointer, since a copy would free it a second time.
struct PageBlock {
    void* p = nullptr;
    ~PageBlock() {
        if (p)
            zarn::sys::pageFree(p);
    }
};

} // namespace

HRESULT CZarnBuffer::SaveWfpFile(BSTR fileName) {
    std::string given = zarn::com::toUtf8(fileName);
    // The limit counts UTF-8 bytes and applies before the extension is handled, so the path can
    // still grow to 263 bytes.
    if (given.size() > 259)
        given.resize(259);
    const std::string path = wfpFileName(given);

    ComPtr<IRanges> ranges;
    HRESULT hr = get_Ranges(ranges.out());
    if (FAILED(hr))
        return hr;
    ComPtr<IRange> first;
    if (FAILED(hr = ranges->get_Item(1, first.out())))
        return hr;
    ComPtr<IZarnParameters> parameters;
    if (FAILED(hr = first->get_Parameters(parameters.out())))
        return hr;
    if (!parameters)
        return E_FAIL;
    // Runs before the later ranges are read, so that marks already set on range 1 do not add to
    // the selection.
    parameters->CheckAll(0);

    // The selection: every measurement checked in any later range, by position.
    const std::vector<ComPtr<IZarnParameter>> own = elementsOf(parameters.get());
    // Range numbers start at 1, and the first number that yields no range ends the search. A range
    // whose measurements cannot be had is passed over.
    for (LONG v = 2;; ++v) {
        ComPtr<IRange> range;
        if (FAILED(ranges->get_Item(v, range.out())) || !range)
            break;
        ComPtr<IZarnParameters> theirs;
        if (FAILED(range->get_Parameters(theirs.out())) || !theirs)
            continue;
        const std::vector<ComPtr<IZarnParameter>> other = elementsOf(theirs.get());
        for (size_t i = 0; i < std::min(own.size(), other.size()); ++i) {
            LONG checked = 0;
            if (own[i] && other[i] && SUCCEEDED(other[i]->get_Checked(&checked)) && checked)
                own[i]->put_Checked(1);
        }
    }
    // The marks are read back from the objects, so a measurement that did not accept its mark is
    // left out.
    std::vector<ComPtr<IZarnParameter>> kept;
    for (const ComPtr<IZarnParameter>& p : own) {
        LONG checked = 0;
        if (p && SUCCEEDED(p->get_Checked(&checked)) && checked)
            kept.push_back(p);
    }
    // S_FALSE is a success code: with nothing selected no file is written, and a caller testing
    // only FAILED will not notice.
    if (kept.empty())
        return S_FALSE;

    const int64_t parameterCount = static_cast<int64_t>(kept.size());
    const LONG remembered = currentRecord_;
    const int64_t records = d_.d.records;
    // Events of a single record: never more than the time stamps the buffer holds.
    int64_t perRecord = 1;
    if (records == 1 && d_.tmbEventCount > 1) {
        // A time stamp takes 8 bytes. With an event count of 10 and 48 bytes of data, 6 events are
        // written; without data it is still one.
        const int64_t held = d_.tmbData ? d_.tmbDataByteSize / 8 : 0;
        perRecord = std::max<int64_t>(1, std::min<int64_t>(d_.tmbEventCount, held));
    }
    // For example, 3 records with 2 measurements make 3 groups, 6 entries and 336 bytes; 1 record
    // with 5 events makes 5 groups, 10 entries and 560 bytes.
    const int64_t groups = std::max<int64_t>(records, 0) * perRecord;
    const int64_t count = groups * parameterCount;
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(count), uint64_t{sizeof(WfpEntry)}, &bytes))
        return E_FAIL;
    PageBlock block;
    // Without records there is no block, the loop below does not run, and the file consists of the
    // header alone.
    if (bytes) {
        block.p = zarn::sys::pageAlloc(bytes);
        if (!block.p)
            return E_FAIL;
    }
    auto* entries = static_cast<WfpEntry*>(block.p);

    HRESULT failure = S_OK;
    for (int64_t g = 0; g < groups; ++g) {
        // With several records g is the zero-based record and the event is 1; with a single record
        // that record stays 0 and g + 1 is the event, counted from 1.
        const LONG record = records != 1 ? static_cast<LONG>(g) : 0;
        const LONG event = records == 1 ? static_cast<LONG>(g + 1) : 1;
        if (FAILED(hr = put_CurrentRecord(record))) {
            failure = hr;
            break;
        }
        for (size_t k = 0; k < kept.size(); ++k)
            fillEntry(entries[g * parameterCount + static_cast<int64_t>(k)], kept[k].get(), event);
    }
    kept.clear();
    // Also reached after a failure in the loop, so the buffer does not stay on the record where it
    // stopped.
    put_CurrentRecord(remembered);
    if (FAILED(failure))
        return failure;

    // The empty braces zero the fields that are not set below, among them the reserved ones.
    WfpHeader header{};
    header.headerSize = sizeof(WfpHeader);
    header.one = 1;
    putWfpText(header.bufferName, sizeof header.bufferName, latin1(d_.d.name));
    // Takes the name as passed in, cut to 255 characters, not the path that is opened.
    putWfpText(header.fileName, sizeof header.fileName, latin1(fileName));
    header.written = utcNow();
    header.records = static_cast<int32_t>(records);
    header.parameters = static_cast<int32_t>(parameterCount);
    header.measurementsPerRecord = static_cast<int32_t>(perRecord);
    return writeWfp(path, header, block.p, bytes);
}

} // namespace stdzarn
