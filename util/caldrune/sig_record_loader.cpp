/*
 * Turns three record layouts into one run of whole records in a caller's buffer.
 * LoadBufferFromSigFile picks the layout from the header's record mode; the chosen loader checks
 * the header fields, fills in the description and stops there unless copying was asked for.
 * Board-placed records first go through GetRecordGeometry and, when flagged, AdjustRecordStart to
 * find their addresses. Record data is copied through ReadSampleRange, which hides whether samples
 * are stored in order or split between two halves. Nothing is kept between calls, and the reads
 * leave the descriptor's file position alone.
 */
#include "util/caldrune/sig_record_loader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zarn::caldrune {
namespace {

namespace fc = zarn::fileconvert;
namespace sig = zarn::fileconvert::sig;

constexpr int64_t kDataStart = 512;
constexpr int64_t kMaxCount = 16777216;

struct Fields {
    int64_t d, s0, T, e0, postTrigger;
    int32_t operationMode, boardCode, flags373;
    int sampleSize;
};

Fields fieldsOf(const SigHeaderBytes& header) {
    const uint8_t* h = header.data();
    Fields f{};
    f.d = fc::getI32(h, sig::kTotalSamples);
    f.s0 = fc::getI32(h, sig::kStartAddress);
    f.T = fc::getI32(h, sig::kTriggerAddress);
    f.e0 = fc::getI32(h, sig::kEndAddress);
    f.postTrigger = fc::getI32(h, sig::kPostTrigger);
    f.operationMode = fc::getI16(h, sig::kOperationMode);
    // Codes above 32767 come out of the 16-bit read negative; the cast restores them, so that
    // 32774 matches its case in GetRecordGeometry.
    f.boardCode = static_cast<uint16_t>(fc::getI16(h, sig::kBoardType));
    f.flags373 = fc::getI16(h, sig::kFlags);
    f.sampleSize = (fc::getI16(h, sig::kSizeCode) & 3) + 1;
    return f;
}

// pread may deliver fewer bytes than asked, so the loop goes on until all have arrived. End of
// file (0) and an error (-1) both count as failure.
bool readAt(int fd, int64_t offset, void* to, int64_t bytes) {
    auto* out = static_cast<uint8_t*>(to);
    while (bytes > 0) {
        ssize_t got = pread(fd, out, static_cast<size_t>(bytes), offset);
        if (got <= 0)
            return false;
        out += got;
        offset += got;
        bytes -= got;
    }
    return true;
}

struct Window {
    bool given = false;
    int64_t before = 0, after = 0;
};

// The part of a record of `length` samples, whose trigger is sample `trigger`, that a
// window keeps: (first sample, count). Without a window, the whole record.
bool clipWindow(const Window& window, int64_t trigger, int64_t length, int64_t& first,
                int64_t& count) {
    first = 0;
    count = length;
    if (window.given) {
        // A negative before starts the window after the trigger. With trigger 250 and length 1000,
        // before -100 and after 800 start at 350 and are cut at 999, which leaves 650 samples. A
        // window wholly outside the record gives a count of zero or less and fails.
        first = std::max<int64_t>(0, trigger - window.before);
        int64_t last = std::min<int64_t>(length - 1, trigger + window.after - 1);
        count = last - first + 1;
    }
    return count > 0;
}

bool fits(const RecordDescription& description, int64_t samples, int sampleSize) {
    return description.data && samples * sampleSize <= description.capacityBytes;
}

// Handles the single circular record, which may run past the end of the data area and go on at
// address 0. Without a window it runs from s0 up to but not including e0; with one, start and
// length come from WindowToRecordSpan.
bool loadCircular(int fd, const SigHeaderBytes& header, RecordDescription& description,
                  double period, bool windowed, int64_t start, int64_t length, bool load) {
    const Fields f = fieldsOf(header);
    if (f.d <= 0 || f.s0 < 0 || f.s0 >= f.d || f.e0 < 0 || f.e0 >= f.d)
        return false;
    // A trigger outside s0 to e0 means the record wraps. With d 1000, s0 700 and e0 300 it holds
    // 1000 - 700 + 300 = 600 samples. If s0 is below e0 and the trigger still lies outside, the
    // same sum exceeds d and is refused below.
    const bool wraps = f.s0 > f.T || f.e0 < f.T;
    int64_t a = windowed ? start : f.s0;
    int64_t n = windowed ? length : (wraps ? f.d - f.s0 + f.e0 : f.e0 - f.s0);
    if (a < 0 || a >= f.d || n <= 0 || n > f.d || n > INT32_MAX)
        return false;
    // Positions in the record's own order, which starts at s0 and wraps at d.
    auto position = [&](int64_t address) {
        return address >= f.s0 ? address - f.s0 : f.d - f.s0 + address;
    };
    const int64_t triggerIndex = wraps ? position(f.T) - position(a) : f.T - a;
    description.records = 1;
    description.samplesPerRecord = static_cast<int32_t>(n);
    description.start = -static_cast<double>(triggerIndex) * period * 1e-9;
    if (!load)
        return true;
    if (!fits(description, n, f.sampleSize))
        return false;
    auto* out = static_cast<uint8_t*>(description.data);
    int64_t head = std::min(n, f.d - a);
    if (!ReadSampleRange(fd, header, a, a + head - 1, out))
        return false;
    if (n > head)
        return ReadSampleRange(fd, header, 0, n - head - 1, out + head * f.sampleSize);
    return true;
}

// Handles records of equal depth stored back to back, the first spanning s0 to e0 with both ends
// included. The trigger's offset in the first record applies to every record, so one clipped
// window serves them all.
bool loadLinear(int fd, const SigHeaderBytes& header, RecordDescription& description, double period,
                const Window& window, int32_t first, int32_t count, bool load) {
    const Fields f = fieldsOf(header);
    const int64_t depth = f.e0 - f.s0 + 1;
    if (f.d < 2 || depth <= 0)
        return false;
    const int64_t records = f.d / depth;
    if (records <= 0)
        return false;
    // Out-of-range requests are moved, not refused: first is brought into 1 to records, and count
    // is cut to what remains but never below 1.
    int64_t firstRecord = std::clamp<int64_t>(first, 1, records);
    int64_t kept = std::max<int64_t>(1, std::min<int64_t>(count, records - firstRecord + 1));
    // These bounds keep the first record inside the data area and at least two samples long, even
    // when s0 equals e0.
    int64_t s = std::min(f.d - 2, std::max<int64_t>(f.s0, 0));
    int64_t e = std::min(f.d - 1, std::max(s + depth - 1, s + 1));
    const int64_t len = e - s + 1;
    const int64_t trigger = f.T > s ? f.T - s : 0;
    int64_t from = 0, n = 0;
    if (!clipWindow(window, trigger, len, from, n))
        return false;
    description.records = static_cast<int32_t>(kept);
    description.samplesPerRecord = static_cast<int32_t>(n);
    description.start = -static_cast<double>(trigger - from) * period * 1e-9;
    if (!load)
        return true;
    if (!fits(description, n * kept, f.sampleSize))
        return false;
    auto* out = static_cast<uint8_t*>(description.data);
    s += (firstRecord - 1) * depth + from;
    for (int64_t k = 0; k < kept; ++k, s += depth, out += n * f.sampleSize)
        if (!ReadSampleRange(fd, header, s, s + n - 1, out))
            return false;
    return true;
}

int32_t recordFlags(const SigHeaderBytes& header) {
    const uint8_t* h = header.data();
    int32_t flags = static_cast<uint16_t>(fc::getI16(h, sig::kOperationMode));
    if ((fc::getI16(h, sig::kBoardType) & 4) && fc::getI16(h, sig::kBoardFlags) >= 512)
        flags |= 32;
    return flags;
}

// Handles records whose addresses follow board-specific rules. The record count comes first, then
// a pass over the records finds the span they have in common around their triggers, and only then
// are the requested ones copied.
bool loadBoard(int fd, const SigHeaderBytes& header, RecordDescription& description, double period,
               const Window& window, int32_t first, int32_t count, bool load) {
    const Fields f = fieldsOf(header);
    const int32_t flags = recordFlags(header);
    const int64_t D = f.T - f.s0;
    const int64_t span = f.postTrigger + D;
    const float periodF = static_cast<float>(period);
    if (span <= 0 || f.d <= 0)
        return false;
    RecordGeometry g;
    int64_t records = GetRecordGeometry(-1, f.boardCode, span, f.d, flags, periodF, g);
    if (records <= 0)
        return false;
    // The span common to all records of the file, so that every call gives records of the
    // same depth with the trigger at the same sample.
    std::vector<int64_t> triggers;
    int64_t minPre = INT32_MAX, minPost = INT32_MAX;
    for (int64_t k = 1; k <= records; ++k) {
        int32_t found =
            GetRecordGeometry(static_cast<int32_t>(k), f.boardCode, span, f.d, flags, periodF, g);
        if (found == kGeometryInvalid)
            return false;
        if (f.flags373 & 8) {
            // ReadOneSample takes plain storage positions. In the split layout an even address p
            // sits at place p / 2 of the first half, hence the halving.
            int64_t markerAddress = f.operationMode == 1 ? g.p / 2 : g.p;
            auto marker = static_cast<uint16_t>(ReadOneSample(fd, markerAddress, f.sampleSize));
            AdjustRecordStart(f.boardCode, flags, periodF, marker, g);
        }
        // For codes that limit k to the record count, a smaller answer means there is no record k,
        // so the list ends with the one before.
        if (found != k) {
            records = k - 1;
            break;
        }
        const int64_t t = g.p + D;
        triggers.push_back(t);
        minPre = std::min(minPre, t - g.q);
        minPost = std::min(minPost, g.r - t + 1);
    }
    if (records <= 0)
        return false;
    // Raising pre to 2 - minPost makes the common length at least two. With 30 samples before the
    // trigger and 170 from it on in each record, pre is 30 and len 200. A raised pre can point
    // before address 0, which the a < 0 test below catches.
    const int64_t pre = std::max(minPre, 2 - minPost);
    const int64_t len = std::min<int64_t>(INT32_MAX, minPost + pre);
    int64_t from = 0, n = 0;
    if (len <= 0 || !clipWindow(window, pre, len, from, n))
        return false;
    const int64_t firstRecord = std::min<int64_t>(std::max(first, 1), records);
    const int64_t lastRecord =
        std::min<int64_t>(std::max<int64_t>(firstRecord + count - 1, 1), records);
    description.records = static_cast<int32_t>(lastRecord - firstRecord + 1);
    description.samplesPerRecord = static_cast<int32_t>(n);
    description.start = -static_cast<double>(pre - from) * period * 1e-9;
    if (!load)
        return true;
    if (!fits(description, n * description.records, f.sampleSize))
        return false;
    auto* out = static_cast<uint8_t*>(description.data);
    for (int64_t k = firstRecord; k <= lastRecord; ++k, out += n * f.sampleSize) {
        int64_t a = triggers[k - 1] - pre + from;
        if (a < 0 || !ReadSampleRange(fd, header, a, a + n - 1, out))
            return false;
    }
    return true;
}

int64_t periodStep(float periodNs, int64_t last) {
    return periodNs <= 50 ? 4 : periodNs <= 100 ? 8 : periodNs <= 200 ? 16 : last;
}

} // namespace

// An external clock uses the stored period, then 1e9 divided by the rate in Hz, then 1000 ns when
// both are zero. Table periods are rounded to three decimals, which drops the tail left by
// widening a float. An index outside 0 to 46 never reaches the table.
double GetSamplePeriodNs(const SigHeaderBytes& header) {
    const uint8_t* h = header.data();
    int32_t index = fc::getI16(h, sig::kRateIndex);
    if (index == fc::kExternalClockIndex) {
        float period = fc::getF32(h, sig::kPeriodNs);
        if (period != 0)
            return period;
        float rate = fc::getF32(h, sig::kRateHz);
        return rate != 0 ? 1e9 / rate : 1000.0;
    }
    if (index >= 0 && index <= 46)
        return std::trunc(double(fc::rateRow(index).periodNs) * 1000 + 0.5) / 1000;
    return 1000.0;
}

RecordSpan WindowToRecordSpan(const SigHeaderBytes& header, int32_t triggerAddress, int32_t before,
                              int32_t after) {
    const Fields f = fieldsOf(header);
    const int64_t A = triggerAddress;
    int64_t availableBefore = f.s0 <= A ? A - f.s0 : f.d - f.s0 + A;
    int64_t availableAfter = f.e0 >= A ? f.e0 - A + 1 : f.d - A + f.e0 + 1;
    int64_t pre = std::max(std::min<int64_t>(before, availableBefore), 1 - availableAfter);
    int64_t len = std::max(std::min<int64_t>(availableAfter, after), 1 - pre);
    RecordSpan span;
    // The % operator keeps the sign of its left operand, so a second addition of d brings a
    // negative remainder into 0 to d - 1. With d zero the division must not run, and start stays
    // 0.
    if (f.d > 0)
        span.start = (((A - pre + f.d) % f.d) + f.d) % f.d;
    span.length = len + pre;
    return span;
}

// Works out where record k lies from the span b and the total c. A k of 0 describes the whole data
// area and answers 0. A negative k becomes the record count, so -1 answers the count and leaves g
// filled for the last record. Codes other than 258 and 130 also cut a k beyond the count down to
// it; those two take a positive k as given.
int32_t GetRecordGeometry(int32_t k, int32_t boardCode, int64_t b, int64_t c, int32_t flags,
                          float period, RecordGeometry& g) {
    // The mask leaves out the bits behind f4, f8 and f20, so that w can be compared with exact
    // values whatever those flags say.
    const int32_t w = flags & 0xDF83;
    const bool f4 = flags & 4, f8 = flags & 8, f20 = flags & 32;
    const uint64_t uc = static_cast<uint64_t>(c);
    int64_t m = 0;
    if (boardCode == 2)
        m = !f8                             ? 8
            : (period == 2 || period == 5)  ? 9
            : (period == 10 || period == 4) ? 4
            : (period == 20 || period == 8) ? 2
                                            : 1;
    auto zeroCase = [&] {
        g.p = boardCode == 2 ? m : 0;
        g.q = 0;
        g.r = c - 1;
        return 0;
    };
    if (k == 0)
        return zeroCase();
    if (b <= 0)
        return kGeometryInvalid;
    auto boundK = [&](int64_t n) {
        n = std::min(n, kMaxCount);
        if (k < 0 || k > n)
            k = static_cast<int32_t>(n);
    };
    // Short strides are counted in blocks of 128 or 256 samples: a stride of 100 with w 2 and c
    // 1000 gives 1000 >> 7 = 7 records, not 10. The addresses still advance by the real stride.
    auto count14 = [&](int64_t stride) -> int64_t {
        if (stride < 128 && w == 2)
            return static_cast<int64_t>(uc >> 7);
        if (stride < 256 && w == 1)
            return static_cast<int64_t>(uc >> 8);
        return static_cast<int64_t>(uc / static_cast<uint64_t>(stride));
    };
    switch (boardCode) {
    case 2: {
        int64_t stride = b + 128;
        boundK(stride < 256 ? int64_t(uc >> 8) : int64_t(uc / uint64_t(stride)));
        if (k == 0)
            return zeroCase();
        g.q = (k - 1) * b;
        g.p = g.q + m;
        g.r = ((g.q + b) % c) - 1;
        return k;
    }
    case 14: {
        // The gap e is left between records at short periods only: w 1 at 10 ns gives b 1000 a
        // stride of 1008, so record 3 runs from 2016 to 3015.
        int64_t e = (w == 2 && period < 40 ? 4 : 0) + (w == 1 && period < 20 ? 8 : 0);
        int64_t stride = b + e;
        boundK(count14(stride));
        if (k == 0)
            return zeroCase();
        g.q = (k - 1) * stride;
        g.p = g.q;
        g.r = g.q + b - 1;
        return k;
    }
    case 4102: {
        int64_t stride = b + (f20 ? (w == 1 ? 128 : 64) : 0);
        boundK(count14(stride));
        if (k == 0)
            return zeroCase();
        g.q = (k - 1) * stride;
        g.p = w == 1 ? g.q + 4 : g.q;
        g.r = g.q + stride - 1 - (w == 2 ? 4 : 8);
        return k;
    }
    case 32774: {
        // Below 8 the unsigned subtraction would wrap round to a huge count.
        if (c < 8)
            return kGeometryInvalid;
        uint64_t rest = uc - 8;
        boundK(b < 128 ? int64_t(rest >> 7) : int64_t(rest / uint64_t(b)));
        if (k == 0)
            return zeroCase();
        g.q = (k - 1) * b;
        g.r = g.q + b - 1;
        g.p = f20 ? g.q + 2 : f4 ? g.q + 8 : g.q + periodStep(period, 25);
        return k;
    }
    case 258: {
        // A w of 0 would make the shift count negative, which C++ leaves undefined, so the range
        // test has to come first.
        if (w < 1 || w > 3)
            return kGeometryInvalid;
        const int64_t G = 16 >> (w - 1), H = 8 >> (w - 1);
        if (k < 0)
            k = static_cast<int32_t>(std::min<uint64_t>(uc / uint64_t(b + G), INT32_MAX));
        if (k == 0)
            return zeroCase();
        g.q = (k - 1) * (b + G);
        g.p = g.q;
        g.r = g.q + b + H - 1;
        return k;
    }
    case 130: {
        const int64_t G = w == 1 ? 256 : 128;
        bool countRequest = k < 0;
        if (countRequest)
            k = static_cast<int32_t>(std::min<uint64_t>(uc / uint64_t(b + G), INT32_MAX));
        if (k == 0)
            return zeroCase();
        // Here q is the record number, not an address, and for a given record r is the last offset
        // within it. AdjustRecordStart needs them in that form to work out the real positions.
        g.p = g.q = k;
        g.r = countRequest ? k + b - 1 : b - 1;
        return k;
    }
    default: {
        boundK(c / b);
        if (k == 0)
            return zeroCase();
        g.q = (k - 1) * b;
        g.p = g.q;
        g.r = g.q + b - 1;
        return k;
    }
    }
}

// Apply it once to a fresh result of GetRecordGeometry. Codes 14, 4102, 32774 and 258 recompute p
// from q, but 130 replaces q and r, so a second pass would treat an address as a record number.
// Codes without a case are left unchanged.
void AdjustRecordStart(int32_t boardCode, int32_t flags, float period, uint16_t u,
                       RecordGeometry& g) {
    const int32_t w = flags & 0xDF83;
    const bool f20 = flags & 32;
    switch (boardCode) {
    case 14:
        g.p = g.q;
        break;
    case 4102:
        g.p = g.q + ((flags & 1) ? (u & 1) : 0);
        if (f20)
            g.p += (flags & 2) ? 32 : 64;
        break;
    case 32774:
        g.p = w == 2 ? g.q : g.q + (u & 1);
        g.p += periodStep(period, 24);
        break;
    case 130: {
        // Record 2 with marker 6, r 999 and w 1 moves on by 6 + 999 + 1 + 256 = 1262, giving q
        // 1262, p 1268 and r 2267. p has to be set before r, which adds it.
        int64_t q = (g.q - 1) * (int64_t(u) + g.r + 1 + (w == 1 ? 256 : 128));
        g.p = u + q;
        g.q = q;
        g.r = g.r + g.p;
        break;
    }
    case 258: {
        int64_t e = u & 7;
        g.p = w == 1 ? g.q + e + 8 : w == 2 ? g.q + (e >> 1) + 4 : g.q + (e >> 2) + 2;
        g.p += 1;
        break;
    }
    default:
        break;
    }
}

// Both ends are included, and out must have room for the whole range, since no size is passed to
// check against. An empty range and 3-byte samples are refused.
bool ReadSampleRange(int fd, const SigHeaderBytes& header, int64_t first, int64_t last,
                     uint8_t* out) {
    const uint8_t* h = header.data();
    const int sz = (fc::getI16(h, sig::kSizeCode) & 3) + 1;
    const int64_t n = last - first + 1;
    if (first < 0 || n <= 0 || sz == 3)
        return false;
    const int32_t mode = fc::getI16(h, sig::kOperationMode);
    if (!(mode & 1))
        return readAt(fd, kDataStart + first * sz, out, n * sz);

    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    // The middle comes from the file's real size, not from the header's sample count: 16 data
    // bytes after the 512-byte header put the second half at 520.
    const int64_t half = (int64_t(st.st_size) - kDataStart) / 2 + kDataStart;
    const int32_t inversion = fc::getI16(h, sig::kInversion);
    const bool invert = inversion != 0, swap = inversion == 2;
    const bool useOffset32 = fc::getI16(h, sig::kResolution16) == 1 || sz == 4;
    const int32_t offset =
        useOffset32 ? fc::getI32(h, sig::kOffset32) : fc::getI16(h, sig::kOffset16);
    // Even addresses live in the first half, odd ones in the second (exchanged for
    // swapped 1-byte samples).
    int64_t evenBase = kDataStart, oddBase = half;
    if (sz == 1 && swap)
        std::swap(evenBase, oddBase);
    // For 3 to 6, firstEven is 4 and firstOdd 3, and each half supplies two samples. A one-sample
    // range leaves one of them past last; its count is then set to 0, since -1 / 2 + 1 would give
    // 1.
    const int64_t firstEven = first + (first & 1), firstOdd = first + !(first & 1);
    const int64_t evens = firstEven <= last ? (last - firstEven) / 2 + 1 : 0;
    const int64_t odds = firstOdd <= last ? (last - firstOdd) / 2 + 1 : 0;
    std::vector<uint8_t> evenBlock, oddBlock;
    try {
        evenBlock.resize(size_t(evens * sz));
        oddBlock.resize(size_t(odds * sz));
    } catch (const std::bad_alloc&) {
        return false; // no memory for the halves: a failed read
    }
    if (evens && !readAt(fd, evenBase + (firstEven / 2) * sz, evenBlock.data(), evens * sz))
        return false;
    if (odds && !readAt(fd, oddBase + ((firstOdd - 1) / 2) * sz, oddBlock.data(), odds * sz))
        return false;
    for (int64_t k = first; k <= last; ++k, out += sz) {
        const uint8_t* from = (k & 1) ? &oddBlock[size_t(((k - firstOdd) / 2) * sz)]
                                      : &evenBlock[size_t(((k - firstEven) / 2) * sz)];
        if (sz == 4) {
            // Unsigned subtraction wraps where signed overflow would be undefined.
            uint32_t value = uint32_t(fc::getI32(from, 0)) - uint32_t(offset);
            fc::putI32(out, 0, value);
        } else if (sz == 2) {
            out[0] = from[0];
            out[1] = from[1];
        } else {
            out[0] = invert ? static_cast<uint8_t>(~from[0]) : from[0];
        }
    }
    return true;
}

int16_t ReadOneSample(int fd, int64_t address, int sampleSize) {
    uint8_t bytes[2] = {};
    if (address < 0 || (sampleSize != 1 && sampleSize != 2) ||
        !readAt(fd, kDataStart + address * sampleSize, bytes, sampleSize))
        return 0;
    if (sampleSize == 1)
        return static_cast<int8_t>(bytes[0]);
    return fc::getI16(bytes, 0);
}

// triggerAddress only places a window in the circular layout; start is still counted from the
// header's trigger, so the two must agree for the times to fit. That layout has one record and
// ignores first and count.
int32_t LoadBufferFromSigFile(int fd, const SigHeaderBytes& header, int32_t triggerAddress,
                              RecordDescription& description, bool load, int32_t first,
                              int32_t count, int32_t before, int32_t after) {
    if (fd < 0)
        return kLoadFailed;
    Window window;
    window.given = before < kNoWindow && after < kNoWindow;
    window.before = before;
    window.after = after;
    const double period = GetSamplePeriodNs(header);
    bool ok = false;
    switch (fc::getI16(header.data(), sig::kRecordMode)) {
    case 0: {
        RecordSpan span;
        if (window.given)
            span = WindowToRecordSpan(header, triggerAddress, before, after);
        ok = (!window.given || span.length > 0) &&
             loadCircular(fd, header, description, period, window.given, span.start, span.length,
                          load);
        break;
    }
    case 1:
        ok = loadBoard(fd, header, description, period, window, first, count, load);
        break;
    case 2:
        ok = loadLinear(fd, header, description, period, window, first, count, load);
        break;
    default:
        break;
    }
    // A loader may have filled in the description before a read failed, so it is reset here and
    // cannot pass for a result.
    if (!ok) {
        description.samplesPerRecord = 0;
        description.records = 0;
        description.start = 0;
        description.finish = 0;
        return kLoadFailed;
    }
    // The finish lies one period past the last sample: 600 samples of 1000 ns that start at -400
    // us end at 200 us.
    description.finish = period * 1e-9 * description.samplesPerRecord + description.start;
    return 0;
}

} // namespace zarn::caldrune
