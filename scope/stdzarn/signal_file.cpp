/*
 * Loads a signal file into 32-bit codes with a buffer description, and writes a buffer back as
 * such a file. loadSignalFile checks the 512-byte header, lets upgrade bring older fields to the
 * newest meaning, derives scaling and time, and lays out the records by MultipleRecord before
 * SampleReader fetches them. Without sample memory it stops at the layout, so a caller can learn
 * the size first and load with a second call. writeSignalFile fills the header with the inverse
 * conversions and narrows codes where the resolution permits. Both directions share rateTable and
 * the same offset rules.
 */
#include "scope/stdzarn/signal_file.h"

#include "middle/qxfs/qxfs.h"
#include "scope/stdzarn/legacy_records.h"
#include "scope/stdzarn/sample_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace stdzarn {

namespace {

// As a window side this means no limit: loadSignalFile then leaves L at 0 and takes whole records.
// It also seeds the search for the smallest common extents.
constexpr LONG kAll = 2147483647;
// The header's version must equal one of these texts. upgrade orders versions with strcmp, which
// works because the digits have fixed positions; "VT Win V.1.00" sorts after "VT V.3.00", as W
// follows V, so it gets no upgrade step.
constexpr const char* kVersions[17] = {
    "VT V.1.20", "VT V.2.00", "VT V.2.05", "VT V.2.10", "VT V.2.15",    "VT V.2.20",
    "VT V.2.25", "VT V.2.50", "VT V.2.60", "VT V.2.65", "VT V.2.70",    "VT V.2.75",
    "VT V.2.80", "VT V.2.85", "VT V.2.95", "VT V.3.00", "VT Win V.1.00"};

// Gives sample periods in nanoseconds by rate index: index 18 is 1e6 Hz, hence 1000, and index 32
// is 1e8 Hz, hence 10. Files store the index, so the order of the rates is part of the format.
const float* rateTable() {
    static const std::array<float, 47> table = [] {
        const double rates[47] = {1,     2,   5,   10,     20,     50,    100,   200, 500,   1e3,
                                  2e3,   5e3, 1e4, 2e4,    5e4,    1e5,   2e5,   5e5, 1e6,   2e6,
                                  2.5e6, 5e6, 1e7, 1.25e7, 2e7,    2.5e7, 3e7,   4e7, 5e7,   6e7,
                                  6.5e7, 8e7, 1e8, 1.2e8,  1.25e8, 1.3e8, 1.5e8, 2e8, 2.5e8, 3e8,
                                  5e8,   1e9, 2e9, 2.5e9,  5e9,    8e9,   1e10};
        std::array<float, 47> t{};
        for (int i = 0; i < 47; ++i)
            t[i] = static_cast<float>(1e9 / rates[i]);
        return t;
    }();
    return table.data();
}

// Closes the descriptor on every way out of a function. A copy would close it twice, so it must
// not be copied.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Loops because pread may return fewer bytes than asked for. Reaching the end of the file early
// counts as failure, so success means the whole range was filled. The explicit offset leaves the
// file position alone.
bool readAt(int fd, void* to, int64_t bytes, int64_t offset) {
    auto* p = static_cast<uint8_t*>(to);
    while (bytes > 0) {
        ssize_t n = ::pread(fd, p, static_cast<size_t>(std::min<int64_t>(bytes, 1 << 30)), offset);
        if (n <= 0)
            return false;
        p += n;
        bytes -= n;
        offset += n;
    }
    return true;
}

// Remainder in 0..d - 1 for a positive d, also for a negative a: mod(-3, 10) is 7. Circular
// addresses depend on this, as % alone would give -3.
int64_t mod(int64_t a, int64_t d) {
    int64_t r = a % d;
    return r < 0 ? r + d : r;
}
int sign(int64_t v) {
    return (v > 0) - (v < 0);
}

// Rewrites the fields of an older header in place so that the rest of the loader handles one
// meaning. The rate steps run from the oldest change to the newest, each taking the index left by
// the step before, so their order matters.
void upgrade(QXSIGHEADER& h, const char* version) {
    auto older = [version](const char* than) { return std::strcmp(version, than) < 0; };
    int rate = h.SampleRateIndex; // a copy: the packed field is not aligned
    // Traced for "VT V.2.60" with index 26: 29 here, unchanged by the next step, then 30, then 32,
    // which rateTable lists as 1e8 Hz. Within a step the branches test the highest indexes first,
    // so an index moves once per step.
    if (older("VT V.2.70")) {
        if (rate == 26)
            rate = 29;
        else if (rate >= 24)
            rate += 2;
        else if (rate >= 20)
            rate += 1;
    }
    if (older("VT V.2.80") && rate >= 39)
        rate += 1;
    if (older("VT V.2.85") && rate >= 23)
        rate += 1;
    if (older("VT V.3.00")) {
        if (rate >= 42)
            rate += 5;
        else if (rate >= 33)
            rate += 3;
        else if (rate >= 30)
            rate += 2;
    }
    h.SampleRateIndex = static_cast<int16_t>(rate);
    // Headers before 2.70 get fixed offsets and resolutions by sample width. With offset 127, a
    // plain byte of 127 loads as code 0.
    if (older("VT V.2.70")) {
        if (h.SampleSizeMinusOne != 0) {
            h.SampleOffset16 = -1;
            h.SampleRes16 = 2048;
            h.SampleBits = 12;
        } else {
            h.SampleOffset16 = 127;
            h.SampleRes16 = 128;
            h.SampleBits = 8;
        }
    }
    if (std::strcmp(version, "VT V.1.20") == 0) {
        // A stored code 0 becomes 3 and then 4, which rangeAmplitude reads as 0.5.
        h.RangeCode = static_cast<int16_t>(h.RangeCode * 2 + 3);
        if (older("VT V.2.15") && h.RangeCode > 2)
            h.RangeCode += 1;
    }
    // Fills in a missing board type from other header fields; the first matching test wins, and
    // the rate compared is the upgraded one. The value matters for the legacy layout, where it
    // goes to legacyRecord as the board family.
    if (h.BoardTypeCode == 0) {
        const int32_t depth = h.TotalSamples;
        int board;
        if (h.Word335 != 0)
            board = 512;
        else if (rate == 22 || rate == 24)
            board = 2048;
        else if (rate == 23 || rate == 25 || rate == 26)
            board = 1024;
        else if (h.RangeCode < 2)
            board = 1024;
        else if (depth == 16384 || depth == 65536)
            board = 2048;
        else if (depth == 32768 || depth == 131072)
            board = 1024;
        else if (depth == 262144 || depth == 1048576 || depth == 2097152 || depth == 4194304 ||
                 depth == 8388608)
            board = 512;
        else if (depth <= 16384)
            board = 2048;
        else if (depth <= 32768)
            board = 1024;
        else if (depth <= 65536)
            board = 2048;
        else if (depth <= 131072)
            board = 1024;
        else if (depth <= 8388608)
            board = 512;
        else
            board = 2048;
        h.BoardTypeCode = static_cast<int16_t>(board);
    }
    if (h.SampleBits == 0)
        h.SampleBits = h.SampleSizeMinusOne != 0 ? 12 : 8;
}

// Reads either an index into seven fixed ranges or, with the top bit set, decimal digits: halved
// units in bits 0-2, tens in bits 3-6, hundreds in bits 7-10 and a power of ten in bits 11-12, in
// thousandths. 0x8928 holds 250 and one power of ten, so it gives 2500 / 1000 = 2.5. Other codes
// without the top bit give 1.
double rangeAmplitude(int16_t code) {
    const uint16_t c = static_cast<uint16_t>(code);
    if (c & 0x8000)
        return ((c & 7) * 2 + ((c >> 3) & 15) * 10 + ((c >> 7) & 15) * 100) *
               std::pow(10.0, (c >> 11) & 3) / 1000.0;
    static const double fixed[7] = {10, 5, 2, 1, 0.5, 0.2, 0.1};
    return c <= 6 ? fixed[c] : 1.0;
}

// A negative code carries the factor itself, so -25 means 25, while 1..7 pick from the table.
// writeSignalFile uses the same convention.
double probeFactor(int16_t code) {
    static const double table[8] = {1, 10, 20, 50, 100, 200, 500, 1000};
    if (code < 0)
        return -static_cast<double>(code);
    return code >= 1 && code <= 7 ? table[code] : 1.0;
}

// Index 47 marks a rate outside the table: the stored period is preferred, then the stored
// frequency, then 1000 ns. An index out of range also gives 1000.
double periodNs(const QXSIGHEADER& h) {
    const int rate = h.SampleRateIndex;
    if (rate == 47) {
        if (h.ClockPeriodNs != 0)
            return h.ClockPeriodNs;
        if (h.SampleRateHz != 0)
            return 1e9 / h.SampleRateHz;
        return 1000;
    }
    if (rate >= 0 && rate <= 46)
        return std::trunc(static_cast<double>(rateTable()[rate]) * 1000 + 0.5) / 1000;
    return 1000;
}

// The length is bounded because a full header field has no terminating zero. The caller owns the
// returned string.
BSTR ansiText(const char* text, size_t most) {
    size_t n = strnlen(text, most);
    std::u16string wide(text, text + n); // the ANSI code page here is Latin-1
    for (size_t i = 0; i < n; ++i)
        wide[i] = static_cast<unsigned char>(text[i]);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(n));
}

// A code less the file's offset, wrapping at 32 bits as the block widening does: any header
// value may come with any stored sample.
inline int32_t lessOffset(int32_t code, int32_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(code) - static_cast<uint32_t>(offset));
}

// Reads addresses first..last of the samples into `out` as 32-bit codes.
class SampleReader {
public:
    // Keeps references to the header and the descriptor without owning them, so both must outlive
    // the reader. The header must already be upgraded, since the offset depends on its resolution
    // fields.
    SampleReader(int fd, const QXSIGHEADER& h, int64_t fileSize) : fd_(fd), h_(h) {
        w_ = h.SampleSizeMinusOne + 1;
        // A 16-bit resolution of 1 or four-byte samples select the 32-bit offset; writeSignalFile
        // stores that 1 when it writes four-byte codes.
        offset_ =
            (h.SampleRes16 == 1 || h.SampleSizeMinusOne == 3) ? h.SampleOffset32 : h.SampleOffset16;
        // Bit 0 of Word289 says the samples are spread over two banks, each holding half of the
        // bytes behind the header.
        split_ = (h.Word289 & 1) != 0;
        bankBytes_ = (fileSize - 512) / 2;
    }
    int width() const { return w_; }

    // Both ends are included. An empty range succeeds without touching `out`, which must otherwise
    // have room for last - first + 1 codes.
    bool read(int64_t first, int64_t last, int32_t* out) {
        const int64_t count = last - first + 1;
        if (count <= 0)
            return true;
        return split_ ? readSplit(first, count, out) : readPlain(first, count, out);
    }

private:
    // Reads samples stored in address order, with address 0 right behind the 512-byte header.
    // Widths other than 1, 2 and 4 are refused.
    bool readPlain(int64_t first, int64_t count, int32_t* out) {
        if (w_ != 1 && w_ != 2 && w_ != 4)
            return false;
        if (h_.Word335 == 2 && w_ == 1)
            return readSwappedPairs(first, count, out);
        // Through a scratch block small enough to stay in the cache while it is widened.
        constexpr int64_t kChunk = 1 << 17;
        // Sized for the widest samples and kept between calls, so loading many records does not
        // allocate again.
        if (scratch_.empty())
            scratch_.resize(static_cast<size_t>(kChunk * 4));
        const int32_t off = offset_;
        // Inversion acts on 8-bit samples alone; `widen` ignores the flag for the other widths.
        const bool inverted = h_.Word335 == 1;
        for (int64_t done = 0; done < count;) {
            const int64_t m = std::min(kChunk, count - done);
            if (!readAt(fd_, scratch_.data(), m * w_, 512 + (first + done) * w_))
                return false;
            widen(scratch_.data(), m, out + done, off, inverted);
            done += m;
        }
        _mm_sfence(); // the streamed codes are visible before the load returns
        return true;
    }

    // Widens m samples of the file's width to 32-bit codes. Whole blocks of four go to memory
    // past the cache: the sample memory is far larger than the cache and is not read back
    // during the load.
    void widen(const uint8_t* __restrict from, int64_t m, int32_t* __restrict to, int32_t off,
               bool inverted) const {
        // Handles one sample with the same wrapping arithmetic as the vector blocks, for the
        // samples before the first aligned address and after the last whole block. Inverting maps
        // byte 0 to -1 and byte 255 to -256 before the offset is taken off.
        auto one = [&](int64_t i) {
            if (w_ == 1)
                return inverted ? lessOffset(-(static_cast<int32_t>(from[i]) + 1), off)
                                : lessOffset(static_cast<int32_t>(from[i]), off);
            if (w_ == 2) {
                int16_t v;
                std::memcpy(&v, from + 2 * i, 2);
                return lessOffset(v, off);
            }
            int32_t v;
            std::memcpy(&v, from + 4 * i, 4);
            return lessOffset(v, off);
        };
        int64_t i = 0;
        // _mm_stream_si128 needs a 16-byte aligned address, so single samples are written until
        // `to + i` reaches one.
        for (; i < m && (reinterpret_cast<uintptr_t>(to + i) & 15) != 0; ++i)
            to[i] = one(i);
        const __m128i offset = _mm_set1_epi32(off);
        const __m128i zero = _mm_setzero_si128();
        auto put = [&](int64_t at, __m128i v) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + at), v);
        };
        if (w_ == 1) {
            // -(b + 1) - off is (-1 - off) - b.
            const __m128i base = inverted ? _mm_set1_epi32(-1 - off) : zero;
            for (; i + 16 <= m; i += 16) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
                // Interleaving with zero widens unsigned bytes to 16 and then 32 bits. The four
                // parts are stored from low to high, which keeps the samples in order.
                const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
                const __m128i q[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                      _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
                for (int k = 0; k < 4; ++k)
                    put(i + 4 * k,
                        inverted ? _mm_sub_epi32(base, q[k]) : _mm_sub_epi32(q[k], offset));
            }
        } else if (w_ == 2) {
            for (; i + 8 <= m; i += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i));
                // Pairing a word with itself puts it in the upper half of 32 bits, and the
                // arithmetic shift then extends its sign: 0x8001 becomes 0x80018001 and then
                // 0xFFFF8001.
                put(i, _mm_sub_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16), offset));
                put(i + 4, _mm_sub_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16), offset));
            }
        } else {
            for (; i + 4 <= m; i += 4)
                put(i,
                    _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * i)),
                                  offset));
        }
        for (; i < m; ++i)
            to[i] = one(i);
    }

    // Loads the raw bytes into the front of `out` itself, so no second buffer is needed. The
    // caller comes here for one-byte samples alone.
    bool readSwappedPairs(int64_t first, int64_t count, int32_t* out) {
        if (!readAt(fd_, out, count * w_, 512 + first * w_))
            return false;
        const auto* bytes = reinterpret_cast<const uint8_t*>(out);
        const int code = h_.Word335;
        auto inverted = [this](uint8_t b) {
            return -(static_cast<int32_t>(b) + 1) - (offset_ & 255);
        };
        // Widened in place from the end: a 32-bit code lands on bytes already used.
        if (code == 2) {
            // Pairs counted from the span's end exchange places; an odd first sample is
            // taken unpaired.
            for (int64_t i = count - 1; i >= 0; i -= 2) {
                if (i == 0) {
                    out[0] = inverted(bytes[0]);
                    break;
                }
                // Both bytes are read before either code is stored, because the last codes
                // overwrite the bytes they come from. Three bytes a b c end up as the inverted a,
                // c, b.
                const uint8_t right = bytes[i], left = bytes[i - 1];
                out[i] = inverted(left);
                out[i - 1] = inverted(right);
            }
            return true;
        }
        return true;
    }

    // Even addresses come from one bank and odd ones from the other, with address k at position k
    // / 2 of its bank. Both banks are read over the same positions, which may fetch a spare sample
    // at either end.
    bool readSplit(int64_t first, int64_t count, int32_t* out) {
        if (w_ != 1 && w_ != 2 && w_ != 4)
            return false;
        const int64_t last = first + count - 1;
        // Addresses 3..6 need positions 1..3 of both banks; address 3 is then found at 3 / 2 - 1 =
        // 0 in the loaded part.
        const int64_t lo = first / 2, hi = last / 2;
        const int64_t span = (hi - lo + 1) * w_;
        // Keeps a read of the first bank from running on into the second.
        if ((hi + 1) * w_ > bankBytes_)
            return false;
        std::vector<uint8_t> banks[2];
        for (int b = 0; b < 2; ++b) {
            banks[b].resize(static_cast<size_t>(span));
            if (!readAt(fd_, banks[b].data(), span, 512 + b * bankBytes_ + lo * w_))
                return false;
        }
        const bool swap = h_.Word335 == 2;
        const bool inverted = h_.Word335 != 0;
        for (int64_t k = first; k <= last; ++k) {
            // Word335 equal to 2 exchanges the banks, so even addresses then come from the second
            // one.
            const int bank = static_cast<int>(k % 2) ^ (swap ? 1 : 0);
            const uint8_t* p = banks[bank].data() + (k / 2 - lo) * w_;
            int32_t v;
            if (w_ == 4) {
                std::memcpy(&v, p, 4);
                v = lessOffset(v, offset_);
            } else if (w_ == 2) {
                int16_t s;
                std::memcpy(&s, p, 2);
                v = s - static_cast<int16_t>(offset_);
            } else {
                v = inverted ? -(static_cast<int32_t>(*p) + 1) - (offset_ & 255)
                             : static_cast<int32_t>(*p) - (offset_ & 255);
            }
            *out++ = v;
        }
        return true;
    }

    int fd_;
    const QXSIGHEADER& h_;
    int w_ = 1;
    int32_t offset_ = 0;
    bool split_ = false;
    int64_t bankBytes_ = 0;
    std::vector<uint8_t> scratch_;
};

// Applied on failures found after the header was accepted, so the caller sees no records or size
// that it could take for loaded data. Scaling, name and comment stay set.
void clearLayout(BufferDescriptionFull& d) {
    d.d.records = 0;
    d.d.start = d.d.finish = 0;
    d.d.size = 0;
}

} // namespace

// A null `samples` asks for the description alone; otherwise `bytes` is the capacity of that
// memory, and a layout that does not fit fails before samples are read. Failures up to the version
// check leave `d` unchanged.
HRESULT loadSignalFile(const std::string& path, BufferDescriptionFull& d, const LoadWindow& window,
                       void* samples, int64_t bytes, Units* units) {
    // Opened without waiting, so that a FIFO is refused instead of waiting for a writer; reads
    // of the regular file it must be then wait as usual.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
        return E_FAIL;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return E_FAIL;
    // Clears the non-blocking flag again once the file is known to be a regular one.
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return E_FAIL;
    const int64_t fileSize = st.st_size;
    QXSIGHEADER h{};
    if (fileSize < 512 || !readAt(file.fd, &h, 512, 0))
        return E_FAIL;
    // One byte longer than the field, so the comparisons below find a terminating zero even when
    // all 14 characters are used.
    char version[15] = {};
    std::memcpy(version, h.VersionText, 14);
    if (h.EndOfText != 26 ||
        std::none_of(std::begin(kVersions), std::end(kVersions),
                     [&](const char* v) { return std::strcmp(v, version) == 0; }))
        return E_FAIL;
    upgrade(h, version);

    Units u;
    // A zero factor means the file names no unit, and the defaults of Units stay in force. The
    // text is copied to a longer array because four characters leave no room for a terminator.
    if (h.UnitFactor != 0) {
        u.factor = h.UnitFactor;
        char text[5] = {};
        std::memcpy(text, h.UnitText, 4);
        u.text.assign(text, text + strnlen(text, 4));
    }
    if (units)
        *units = u;

    const double amplitude = rangeAmplitude(h.RangeCode);
    // DcOffsetCode is the centre in thousandths of the amplitude: amplitude 2 with code 250 puts
    // the centre at 0.5 and the range at -1.5..2.5.
    d.d.min = amplitude * h.DcOffsetCode / 1000.0 - amplitude;
    d.d.max = amplitude * h.DcOffsetCode / 1000.0 + amplitude;
    d.d.scale = probeFactor(h.RangeMultiplierCode);
    d.d.sampleBits = h.SampleBits;
    d.d.resolution = h.SampleRes32 != 0 ? h.SampleRes32 : h.SampleRes16;
    uint32_t time = h.DosTime;
    if (time == 0) {
        const uint32_t x = h.TimeStamp;
        // Repacks the time stamp as a DOS time, with hours from bit 11, minutes from bit 5 and
        // two-second steps below. 0x8A1E1400 holds 10 hours, 30 minutes and step 10, which is 20
        // seconds. With the top bit clear, bits 8-23 are taken as they are.
        time = (x & 0x80000000u)
                   ? ((((x >> 24) & 31) << 11) | (((x >> 16) & 63) << 5) | ((x >> 9) & 31))
                   : ((x >> 8) & 0xFFFF);
    }
    d.d.dateTime = (uint32_t{h.DosDate} << 16) | (time & 0xFFFF);
    d.d.impedCoupling =
        1 | (h.Coupling == 2 ? 0x10000u : 0) | (h.ImpedanceCodeA == 16 ? 0x20000u : 0);
    // The description owns its strings, so the old ones are released before being replaced.
    SysFreeString(d.d.name);
    SysFreeString(d.d.comment);
    d.d.name = ansiText(h.Name, 8);
    d.d.comment = ansiText(h.Comment, 255);
    d.d.type = dtInt32;
    d.d.multiSampleCount = 1;
    const double P = periodNs(h);

    // Everything below is addresses of the acquisition memory: held to what the file holds.
    const int w = h.SampleSizeMinusOne + 1;
    const int64_t D = h.TotalSamples;
    const int64_t S = h.StartAddress, T = h.TriggerAddress, E = h.EndAddress;
    // An unsupported width yields 0 samples, so the test below rejects the file whatever its
    // depth.
    const int64_t fileSamples = (w == 1 || w == 2 || w == 4) ? (fileSize - 512) / w : 0;
    if (D <= 0 || D > fileSamples || S < 0 || S >= D || E < 0 || E >= D) {
        clearLayout(d);
        return E_FAIL;
    }
    // The trigger may lie outside the memory: a record that starts after its trigger (a
    // negative address) or ends before it. Such a record never wraps around the memory.
    const bool triggerInMemory = T >= 0 && T < D;

    int64_t W = 0, L = 0;
    int64_t pre = window.pre, post = window.post;
    if (pre < 0 && post < 0)
        pre = post = kAll;
    if (pre < kAll && post < kAll) {
        // a counts the samples ahead of the trigger and b those from the trigger to the end, with
        // D added where the record passes the end of the memory. For D 1000, S 0, T 400 and E 999
        // they are 400 and 600.
        const int64_t a = T - S + (triggerInMemory && S > T ? D : 0);
        const int64_t b = E - T + (triggerInMemory && E < T ? D : 0) + 1;
        // A window of 100 before and 50 after the trigger gives W = 300 and L = 150 in that case.
        // The lower limits keep p + q at 1 or more, so L = 0 is left to mean that no window
        // applies.
        const int64_t p = std::max(std::min(pre, a), 1 - b);
        const int64_t q = std::max(std::min(post, b), 1 - p);
        W = mod(T - p, D);
        L = p + q;
    }

    SampleReader reader(file.fd, h, fileSize);
    auto* out = static_cast<int32_t*>(samples);
    const int64_t room = samples ? bytes / 4 : 0;
    auto fail = [&d] {
        clearLayout(d);
        return E_FAIL;
    };

    switch (h.MultipleRecord) {
    case 0: {
        int64_t pre0 = T - S, post0 = E - T;
        // The product of signs is not negative when the trigger is met on the way from S to E,
        // wrapping included. S 900, T 950, E 100 in 1000 samples passes, with pre0 at 50 and post0
        // at 151.
        if (triggerInMemory && sign(E - S) * sign(E - T) * sign(T - S) >= 0) {
            pre0 = mod(T - S, D);
            post0 = mod(E - T, D) + 1;
        }
        int64_t s = S, e = E;
        if (L != 0) {
            // The window's start as a signed distance from the trigger, also when the
            // window reaches back across the end of a circular memory.
            int64_t r = W - T;
            if (triggerInMemory) {
                r = mod(r, D);
                // A distance beyond the samples after the trigger means a start before it: W 300
                // and T 400 give 900, which exceeds 600 and becomes -100.
                if (r > post0)
                    r -= D;
            }
            r = std::max(std::min(r, post0), -pre0);
            s = mod(T + r, D);
            e = mod(s + L - 1, D);
            // Cuts the window at the record's end, in one case for a straight record and in the
            // other for one that wraps around.
            if ((S < E && E < e) || (S >= E && e < S && E < e))
                e = E;
        }
        int64_t n, k;
        if (e >= s) {
            n = e - s + 1;
            // k is the number of samples from the start to the trigger, which is time 0, so the
            // start time is -k periods. For s 900, e 100 and D 1000, n is 201, and a trigger at 20
            // gives k = 120.
            k = T - s;
        } else {
            n = (D - s) + e + 1;
            k = (s <= T && T <= D - 1) ? T - s : (D - s) + T;
        }
        d.d.records = 1;
        d.d.size = n;
        d.d.start = -static_cast<double>(k) * P * 1e-9;
        d.d.finish = d.d.start + static_cast<double>(n) * P * 1e-9;
        if (samples) {
            // A wrapped record runs to the end of the memory, then on from address 0.
            if (n > room || !reader.read(s, e >= s ? e : D - 1, out) ||
                (e < s && !reader.read(0, e, out + (D - s))))
                return fail();
        }
        return S_OK;
    }
    // Records of equal length n follow one another from address 0, and S and E describe one of
    // them. The same part of each chosen record is read.
    case 2: {
        const int64_t n = E - S + 1;
        if (n <= 0)
            return fail();
        const int64_t N = D / n;
        if (N < 1)
            return fail();
        // Record numbers start at 1 and are held to the N records that fit the memory; at least
        // one record is delivered.
        const int64_t first = std::max<int64_t>(std::min<int64_t>(window.startRecord, N), 1);
        const int64_t count =
            std::max<int64_t>(std::min<int64_t>(window.records, N - first + 1), 1);
        int64_t o = std::min(std::max<int64_t>(S - W, 0), D - 2);
        o = std::max<int64_t>(o, 0);
        const int64_t length = L != 0 ? L : n;
        int64_t last = std::min(std::max(o + length - 1, o + 1), D - 1);
        const int64_t perRecord = last - o + 1;
        if (perRecord <= 0)
            return fail();
        d.d.records = static_cast<int32_t>(count);
        d.d.size = perRecord;
        d.d.start = static_cast<double>(o - T) * P * 1e-9;
        d.d.finish = d.d.start + static_cast<double>(perRecord) * P * 1e-9;
        if (samples) {
            // Dividing the room avoids forming a product that might overflow.
            if (count > room / perRecord)
                return fail();
            for (int64_t i = 0; i < count; ++i) {
                const int64_t at = (first - 1 + i) * n + o;
                if (at + perRecord > D || !reader.read(at, at + perRecord - 1, out))
                    return fail();
                out += perRecord;
            }
        }
        return S_OK;
    }
    case 1: {
        // The legacy layout: records share the memory with gaps of their board family.
        const auto* raw = reinterpret_cast<const uint8_t*>(&h);
        uint16_t option = 0;
        // Copied out byte by byte, since offset 371 is odd and a direct 16-bit read would be
        // misaligned.
        std::memcpy(&option, raw + 371, 2);
        const bool corrected = (raw[373] & 8) != 0;
        const int32_t board = static_cast<uint16_t>(h.BoardTypeCode);
        LegacyGeometry g;
        g.boardType = board;
        // A record's length is its samples from start to trigger plus the depth stored for after
        // the trigger; without a positive length there is nothing to place.
        g.length = (T - S) + int64_t{h.PostTriggerDepth};
        g.depth = D;
        g.flags = h.Word289 + ((board & 4) && (option & 1) ? 0x10 : 0) +
                  ((board & 4) && option >= 512 ? 0x20 : 0);
        g.periodNs = static_cast<float>(P);
        if (g.length <= 0)
            return fail();
        // First asks how many records fit, so the requested range can be held to that number
        // before the loop.
        const int64_t fit = legacyRecord(g, kAllRecords).fit;
        if (fit < 1)
            return fail();
        const int64_t first = std::min<int64_t>(std::max<LONG>(window.startRecord, 1), fit);
        int64_t last = std::min(std::max<int64_t>(first + window.records - 1, 1), fit);
        if (last < first)
            return fail();
        // One stored trigger per record; the count is bounded by the memory, hence the file.
        std::vector<int64_t> triggers;
        int64_t commonPre = kAll, commonPost = kAll;
        for (int64_t r = first; r <= last; ++r) {
            LegacyRecord rec = legacyRecord(g, r);
            if (rec.fit < r) {
                last = r - 1;
                break;
            }
            if (corrected) {
                // The correction sits at the record's trigger address (halved in mode 1).
                const int64_t at = h.Word289 == 1 ? rec.trigger / 2 : rec.trigger;
                uint32_t value = 0;
                if (w == 1 || w == 2) {
                    if (at < 0 || at >= fileSamples)
                        return fail();
                    uint8_t stored[2] = {};
                    if (!readAt(file.fd, stored, w, 512 + at * w))
                        return fail();
                    // Two-byte values are put together with the low byte first: bytes 0x34 0x12
                    // give 0x1234.
                    value = w == 1 ? stored[0] : uint32_t{stored[0]} | uint32_t{stored[1]} << 8;
                }
                if (!correctLegacyRecord(g, value, rec))
                    return fail();
            }
            const int64_t t = rec.trigger + (T - S);
            // All records must come out equally long around their triggers, so the shortest side
            // found decides: records with 100 and 80 samples before the trigger are both taken
            // from 80.
            commonPre = std::min(commonPre, t - rec.start);
            commonPost = std::min(commonPost, rec.end - t + 1);
            triggers.push_back(t);
        }
        if (triggers.empty())
            return fail();
        int64_t pre = commonPre - (W != 0 ? W : 0);
        // Keeps commonPost + pre at 2 or more, whatever the window asked for.
        pre = std::max(pre, 2 - commonPost);
        const int64_t perRecord = std::min(L != 0 ? L : int64_t{kAll}, commonPost + pre);
        const int64_t count = static_cast<int64_t>(triggers.size());
        if (perRecord <= 0)
            return fail();
        // Every span must lie in the memory before anything is read.
        for (int64_t t : triggers)
            if (t - pre < 0 || t - pre + perRecord > D)
                return fail();
        d.d.records = static_cast<int32_t>(count);
        d.d.size = perRecord;
        d.d.start = -static_cast<double>(pre) * P * 1e-9;
        d.d.finish = d.d.start + static_cast<double>(perRecord) * P * 1e-9;
        if (samples) {
            if (count > room / perRecord)
                return fail();
            for (int64_t t : triggers) {
                if (!reader.read(t - pre, t - pre + perRecord - 1, out))
                    return fail();
                out += perRecord;
            }
        }
        return S_OK;
    }
    default:
        return fail();
    }
}

namespace {

// Copies without a terminator and cuts longer text. The rest of a field stays zero because the
// header starts zeroed.
void putText(uint8_t* header, size_t at, const std::string& text, size_t most) {
    std::memcpy(header + at, text.data(), std::min(text.size(), most));
}

// Keeps characters below 256 as single bytes, the reverse of ansiText, and replaces others with a
// question mark. A null string gives empty text.
std::string narrow(BSTR text) {
    std::string out;
    for (UINT i = 0; text && i < SysStringLen(text); ++i)
        out.push_back(text[i] < 256 ? static_cast<char>(text[i]) : '?');
    return out;
}

// Rounds to five decimals after a small push away from zero, so a half that is stored slightly too
// low still rounds up: 0.123455 becomes 0.12346.
double round5(double v) {
    const double nudge = v < 0 ? -1e-7 : 1e-7;
    return std::round((v + nudge) * 1e5) / 1e5;
}

struct Fail {};

} // namespace

// Builds the header, then writes the samples as stored or narrowed. Type, counts and period are
// checked before the file is opened, so a description refused on those grounds leaves an existing
// file untouched.
HRESULT writeSignalFile(const std::string& path, const BufferDescriptionFull& d, LONG polarity,
                        const Units& units) {
    QXSIGHEADER h{};
    const int32_t type = d.d.type;
    const double res = std::fabs(d.d.resolution);
    // Polarity 0 turns the resolution negative, and the sign travels in the resolution fields that
    // the loader reads back.
    const double R = polarity == 0 ? -res : res;
    int typeOffset, typeRes;
    switch (type) {
    case dtInt8:
        typeOffset = 127, typeRes = 128;
        break;
    case dtInt12:
        typeOffset = -1, typeRes = 2048;
        break;
    case dtInt16:
        typeOffset = -1, typeRes = -32768;
        break;
    case dtInt32:
        typeOffset = 0, typeRes = 1;
        break;
    default:
        return E_FAIL;
    }
    const int64_t n = d.d.size, records = d.d.records;
    if (n <= 0 || records <= 0)
        return E_FAIL;
    const double p = (d.d.finish - d.d.start) / static_cast<double>(n);
    // Written as a negation so that a NaN period is refused as well.
    if (!(p > 0))
        return E_FAIL;
    // Counts whole periods from the start to time 0: a start of -0.5 with a period of 0.25 gives
    // 2. The clamp keeps the result within the header's 32-bit fields.
    const double kd = std::trunc(-(d.d.start / p));
    const int64_t k = std::isfinite(kd) ? static_cast<int64_t>(std::clamp(kd, -2e9, 2e9)) : 0;
    int64_t total = 0;
    if (__builtin_mul_overflow(n, records, &total) || total > INT32_MAX || n > INT32_MAX)
        return E_FAIL;

    auto* raw = reinterpret_cast<uint8_t*>(&h);
    putText(raw, 0, "VT V.3.00", 13);
    putText(raw, 14, "\r\n", 2);
    putText(raw, 16, narrow(d.d.name), 8);
    putText(raw, 25, "\r\n", 2);
    putText(raw, 27, narrow(d.d.comment), 255);
    putText(raw, 283, "\r\n", 2);
    h.EndOfText = 26;
    const float periodNs = static_cast<float>(p * 1e9);
    h.ClockPeriodNs = periodNs;
    // Assumes a rate outside the table, then replaces that by the first entry within 0.01 percent.
    // The measured period is stored either way, and periodNs uses it for index 47.
    h.SampleRateIndex = 47;
    for (int i = 0; i < 47; ++i)
        if (std::fabs(rateTable()[i] - periodNs) < 0.0001 * periodNs) {
            h.SampleRateIndex = static_cast<int16_t>(i);
            break;
        }
    h.SampleRateHz = static_cast<float>(d.sampleRate);
    // Bit 0 is clear, so SampleReader takes the samples as one plain sequence.
    h.Word289 = 2;
    h.PostTriggerDepth = static_cast<int32_t>(n - k);
    h.TotalSamples = static_cast<int32_t>(total);
    // The addresses describe a single record: the loader gets its length as E - S + 1 and the
    // number of records as TotalSamples divided by it.
    h.StartAddress = 0;
    h.TriggerAddress = static_cast<int32_t>(k);
    h.EndAddress = static_cast<int32_t>(n - 1);
    h.Word309 = static_cast<int32_t>(k & 0xFFFF);
    h.RecordLength32 = static_cast<int32_t>(n);
    h.RecordCount32 = static_cast<int32_t>(records);
    h.MultipleRecord = records > 1 ? 2 : 0;
    h.Word329 = 1;
    h.Word331 = 3;
    h.ImpedanceCodeB = 16;
    const uint32_t trig = d.d.trigConfig;
    h.TriggerCondition = (trig & 0x80000000u) ? 1 : 2;
    h.TriggerSource = static_cast<int16_t>((trig >> 24) & 0x7F);
    h.TriggerLevel = static_cast<int16_t>((trig >> 16) & 0xFF);
    h.BoardTypeCode = static_cast<int16_t>(trig & 0xFFFF);
    // The same two flag bits that loadSignalFile sets from these fields.
    h.Coupling = (d.d.impedCoupling & 0x10000) ? 2 : 1;
    h.ImpedanceCodeA = (d.d.impedCoupling & 0x20000) ? 16 : 0;
    h.DosDate = static_cast<uint16_t>(d.d.dateTime >> 16);
    h.DosTime = static_cast<uint16_t>(d.d.dateTime & 0xFFFF);

    // Range code and DC offset.
    const double amplitudeMv = std::floor((d.d.max - d.d.min) * 1000 / 2 + 0.5);
    double multiplier = 1;
    static const double fixed[7] = {10000, 5000, 2000, 1000, 500, 200, 100};
    const double* hit = std::find(std::begin(fixed), std::end(fixed), amplitudeMv);
    if (hit != std::end(fixed)) {
        h.RangeCode = static_cast<int16_t>(hit - std::begin(fixed));
    } else {
        double a = amplitudeMv < 1 ? 2 : amplitudeMv;
        // Amplitudes beyond what three digits and three powers of ten can hold move factors of ten
        // into `multiplier`, which is later folded into the probe factor.
        while (a > 998000 && std::isfinite(a)) {
            a /= 10;
            multiplier *= 10;
        }
        int divisions = 0;
        while (a > 998 && divisions < 3) {
            a /= 10;
            ++divisions;
        }
        const int value = static_cast<int>(a);
        // 2500 becomes 250 with one division and is packed as 0x8928, which rangeAmplitude reads
        // as 2.5. The last digit is stored halved, so 255 comes back as 254.
        h.RangeCode = static_cast<int16_t>(0x8000 | divisions << 11 | ((value / 100) % 10) << 7 |
                                           ((value / 10) % 10) << 3 | ((value % 10) / 2));
    }
    const double span = round5(d.d.max - d.d.min);
    // The centre relative to the amplitude, in thousandths: for -1.5..2.5 this is 1 * 1000 / 4 =
    // 250. An empty range gets 0 instead of a division by zero.
    const double dc = span != 0 ? std::trunc(round5(d.d.min + d.d.max) * 1000 / span) : 0;
    h.DcOffsetCode = static_cast<int16_t>(std::clamp(dc, -32768.0, 32767.0));

    // Factors found in the table are stored as their index, others as the negated number, so 25
    // becomes -25 for probeFactor to read.
    const double v = multiplier * d.d.scale * (d.d.impedCoupling & 0xFFFF);
    static const double probes[8] = {1, 10, 20, 50, 100, 200, 500, 1000};
    const double* probe = std::find(std::begin(probes), std::end(probes), v);
    h.RangeMultiplierCode = probe != std::end(probes)
                                ? static_cast<int16_t>(probe - std::begin(probes))
                                : static_cast<int16_t>(-static_cast<int32_t>(v));

    // Sample width. Integer types below 32 bits keep their stored codes: width 1 for 8-bit,
    // width 2 for 12- and 16-bit samples, with the buffer's own signed resolution.
    const int extra =
        d.d.scale > 0 ? std::max(0, static_cast<int>(std::ceil(std::log2(d.d.scale)))) : 0;
    int width;
    int32_t offset16, res16, res32;
    const int bits = d.d.sampleBits + extra;
    if (type == dtInt32) {
        // Counts magnitude bits plus a sign bit. With no extra bits, a resolution of 2048 needs 12
        // and gets two bytes, and 128 needs 8 and gets one.
        const double needed = R != 0 ? std::ceil(std::log2(std::fabs(R))) + 1 + extra : 0;
        width = needed > 16 ? 4 : needed > 8 ? 2 : 1;
        res16 = width == 4 ? typeRes : (R < 0 ? -1 : 1) * (1 << std::clamp(bits - 1, 0, 15));
        // Narrowed codes are stored with this offset added, and the loader takes it off again:
        // code 0 is written as byte 127 and read as 127 - 127.
        offset16 = width == 1 ? 127 : width == 2 ? -1 : typeOffset;
        res32 = static_cast<int32_t>(R);
        h.SampleOffset32 = (extra == 0 && d.sampleOffset != 0) ? d.sampleOffset : 0;
    } else {
        width = type == dtInt8 ? 1 : 2;
        offset16 = type == dtInt8 ? 128 : 0; // codes as stored: a dtInt8 byte is code + 128
        res16 = static_cast<int32_t>(std::clamp(R, -32768.0, 32767.0));
        res32 = static_cast<int32_t>(R);
    }
    h.SampleBits = static_cast<int16_t>(bits);
    h.SampleRes16 = static_cast<int16_t>(res16);
    h.SampleOffset16 = static_cast<int16_t>(offset16);
    h.SampleRes32 = res32;
    h.SampleSizeMinusOne = static_cast<int16_t>(width - 1);
    h.UnitFactor = static_cast<float>(units.factor);
    std::string unit;
    for (char16_t c : units.text)
        unit.push_back(c < 256 ? static_cast<char>(c) : '?');
    putText(raw, 403, unit, 4);

    Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (file.fd < 0)
        return E_FAIL;
    // Repeats until the whole block is out, since write may accept only part of it.
    auto writeAll = [&](const void* data, int64_t size) {
        const auto* q = static_cast<const uint8_t*>(data);
        while (size > 0) {
            ssize_t put =
                ::write(file.fd, q, static_cast<size_t>(std::min<int64_t>(size, 1 << 30)));
            if (put <= 0)
                return false;
            q += put;
            size -= put;
        }
        return true;
    };
    if (!writeAll(&h, 512))
        return E_FAIL;
    const auto* memory = static_cast<const uint8_t*>(d.d.samples);
    if (!memory)
        return E_FAIL;
    if (type == dtInt32 && width == 4) {
        return writeAll(memory, d.d.sampleBytes) ? S_OK : E_FAIL;
    }
    if (type != dtInt32) {
        return writeAll(memory, total * sampleBytes(type)) ? S_OK : E_FAIL;
    }
    // 32-bit codes narrowed, in blocks.
    constexpr int64_t kBlock = 1 << 16;
    std::vector<uint8_t> block(static_cast<size_t>(kBlock * width));
    // Blocks of 65536 codes bound the extra memory, whatever the record length.
    for (int64_t at = 0; at < total; at += kBlock) {
        const int64_t m = std::min(kBlock, total - at);
        for (int64_t i = 0; i < m; ++i) {
            int32_t s;
            std::memcpy(&s, memory + 4 * (at + i), 4);
            if (width == 2) {
                // The sum is cut to 16 bits, so a code outside that range keeps its low bits
                // alone; the byte case below does the same with 8.
                int16_t o = static_cast<int16_t>(static_cast<int16_t>(s) + offset16);
                std::memcpy(block.data() + 2 * i, &o, 2);
            } else {
                block[i] = static_cast<uint8_t>(static_cast<uint8_t>(s) + (offset16 & 255));
            }
        }
        if (!writeAll(block.data(), m * width))
            return E_FAIL;
    }
    return S_OK;
}

} // namespace stdzarn
