// What a range derives from its samples, each cached under the key it was computed from:
// statistics, flat levels, reference levels, cross points, cycles and measurements.
#include "scope/stdzarn/buffer.h"
#include "scope/stdzarn/cycles.h"
#include "scope/stdzarn/measurements.h"
#include "scope/stdzarn/ranges.h"
#include "scope/stdzarn/sample_math.h"

#include <array>
#include <cmath>
#include <cstring>

namespace stdzarn {
namespace {

// The flat-level histogram never has more cells than this, whatever SampleBits says.
constexpr LONG kMaxHistogramBits = 16;

// Min and max keep the last of equal values, and the sums run in sample order. With `counts`
// (indexed by the stored code) the codes are counted in the same pass.
// Samples in turn count into two tables (`counts` and the one `other` entries further), so
// that a run of equal codes does not wait on its own count.
template <typename T, typename Level>
void accumulate(const uint8_t* data, int64_t i0, int64_t i1, Level level, CRange::Statistics& s,
                double& sum, double& squares, int64_t* counts = nullptr, int64_t other = 0) {
    double lo = s.min, hi = s.max, total = sum, total2 = squares;
    for (int64_t i = i0; i < i1; ++i) {
        T raw;
        std::memcpy(&raw, data + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
        if constexpr (std::is_integral_v<T>)
            if (counts)
                ++counts[raw + ((i & 1) ? other : 0)];
        const double v = level(raw);
        if (v <= lo)
            lo = v;
        if (v >= hi)
            hi = v;
        total += v;
        total2 += v * v;
    }
    s.min = lo;
    s.max = hi;
    sum = total;
    squares = total2;
}

// Counts the stored codes of a narrow record into two tables (`other` entries apart), so that
// a run of equal codes does not wait on its own count.
template <typename T>
void countCodes(const uint8_t* data, int64_t i0, int64_t i1, int64_t* counts, int64_t other) {
    const auto* samples = reinterpret_cast<const T*>(data);
    int64_t i = i0;
    for (; i + 1 < i1; i += 2) {
        T a, b;
        std::memcpy(&a, samples + i, sizeof(T));
        std::memcpy(&b, samples + i + 1, sizeof(T));
        ++counts[a + ((i & 1) ? other : 0)];
        ++counts[b + ((i & 1) ? 0 : other)];
    }
    if (i < i1) {
        T a;
        std::memcpy(&a, samples + i, sizeof(T));
        ++counts[a + ((i & 1) ? other : 0)];
    }
}

} // namespace

HRESULT CRange::finalConstruct() {
    ComPtr<IZarnBuffer> made;
    HRESULT hr = CZarnBuffer::create<CZarnBuffer>(made);
    if (FAILED(hr))
        return hr;
    made->put_Type(dtInt32);
    histogram_ = made;
    return S_OK;
}

CRange::~CRange() {
    if (cyclesImpl_)
        static_cast<Dependant*>(cyclesImpl_)->clearLinks();
    cycles_ = nullptr;
    if (parameters_) {
        parameters_->CheckAll(0); // drops the references checked measurements hold on themselves
        static_cast<Dependant*>(parametersImpl_)->clearLinks();
        parameters_ = nullptr;
    }
    if (crossImpl_)
        crossImpl_->clearLinks();
    cross_ = nullptr;
    histogram_ = nullptr;
}

void CRange::clearLinks() {
    CollectionItemImpl<IRange>::clearLinks();
    if (cyclesImpl_)
        static_cast<Dependant*>(cyclesImpl_)->clearLinks();
    if (parametersImpl_)
        static_cast<Dependant*>(parametersImpl_)->clearLinks();
    if (crossImpl_)
        crossImpl_->clearLinks();
}

const CRange::Statistics& CRange::statistics(CodeCounts* codes) {
    IZarnBuffer* b = buffer();
    if (!b)
        return stats_;
    StatKey key{start_, finish_, 0, 0};
    b->get_DataID(&key.dataId);
    b->get_CurrentRecord(&key.record);
    if (key == statKey_)
        return stats_;
    statKey_ = key;
    stats_ = Statistics{};
    LONGLONG n = 0;
    double bs = 0, bf = 0, min = 0, max = 0;
    dataType type = dataType(0);
    LONG res = 0, polarity = 1;
    LONG_PTR data = 0;
    b->get_Size(&n);
    b->get_Start(&bs);
    b->get_Finish(&bf);
    b->get_Min(&min);
    b->get_Max(&max);
    b->get_Type(&type);
    b->get_Resolution(&res);
    b->get_Polarity(&polarity);
    const int64_t i0 = timeToIndex(n, bs, bf, start_);
    const int64_t i1 = timeToIndex(n, bs, bf, finish_);
    if (i1 <= i0)
        return stats_;
    double sum = 0, squares = 0;
    if (SUCCEEDED(b->get_Data(&data)) && data) {
        const auto* p = reinterpret_cast<const uint8_t*>(data);
        const bool direct = polarity != 0;
        const double r = res;
        const LevelTable table = i1 - i0 >= LevelTable::kWorthFrom
                                     ? LevelTable(type, r, min, max, direct)
                                     : LevelTable();
        auto looked = [&](auto stored) {
            const int32_t code = std::is_same_v<decltype(stored), uint8_t> ? stored - 128 : stored;
            return table.empty() ? sampleToLevel(r, min, max, static_cast<double>(code), direct)
                                 : table[stored];
        };
        auto direct32 = [&](int32_t code) {
            return sampleToLevel(r, min, max, static_cast<double>(code), direct);
        };
        auto asIs = [](auto value) { return static_cast<double>(value); };
        // The counts of the codes, for the flat levels' histogram of the same span.
        int64_t* counts = nullptr;
        const bool narrow = type == dtInt8 || type == dtInt12 || type == dtInt16;
        const int64_t codeCount = type == dtInt8 ? 256 : 65536;
        if (codes && narrow) {
            codes->perCode.assign(static_cast<size_t>(2 * codeCount), 0);
            codes->lowest = type == dtInt8 ? -128 : INT16_MIN;
            counts = codes->perCode.data() + (type == dtInt8 ? 0 : 32768);
        }
        // A long narrow span: the statistics follow from the counts of its codes, so the pass
        // over the samples only counts.
        const bool fromCounts = narrow && !table.empty();
        if (fromCounts) {
            std::vector<int64_t> local;
            if (!counts) {
                local.assign(static_cast<size_t>(2 * codeCount), 0);
                counts = local.data() + (type == dtInt8 ? 0 : 32768);
            }
            if (type == dtInt8)
                countCodes<uint8_t>(p, i0, i1, counts, codeCount);
            else
                countCodes<int16_t>(p, i0, i1, counts, codeCount);
            int64_t* base = counts - (type == dtInt8 ? 0 : 32768);
            for (int64_t c = 0; c < codeCount; ++c)
                base[c] += base[codeCount + c];
            const int32_t firstStored = type == dtInt8 ? 0 : INT16_MIN;
            double lo = stats_.min, hi = stats_.max;
            for (int64_t c = 0; c < codeCount; ++c) {
                if (base[c] == 0)
                    continue;
                const double v = table[firstStored + static_cast<int32_t>(c)];
                const double n = static_cast<double>(base[c]);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                sum += n * v;
                squares += n * v * v;
            }
            stats_.min = lo;
            stats_.max = hi;
            if (codes)
                codes->perCode.resize(static_cast<size_t>(codeCount));
            counts = nullptr;
        }
        switch (fromCounts ? dataType(-1) : type) {
        case dtInt8:
            accumulate<uint8_t>(p, i0, i1, looked, stats_, sum, squares, counts, codeCount);
            break;
        case dtInt12:
        case dtInt16:
            accumulate<int16_t>(p, i0, i1, looked, stats_, sum, squares, counts, codeCount);
            break;
        case dtInt32:
            accumulate<int32_t>(p, i0, i1, direct32, stats_, sum, squares);
            break;
        case dtFloat:
            accumulate<float>(p, i0, i1, asIs, stats_, sum, squares);
            break;
        case dtDouble:
            accumulate<double>(p, i0, i1, asIs, stats_, sum, squares);
            break;
        default:
            break;
        }
        if (counts) { // the two tables become one
            auto& all = codes->perCode;
            for (int64_t c = 0; c < codeCount; ++c)
                all[static_cast<size_t>(c)] += all[static_cast<size_t>(codeCount + c)];
            all.resize(static_cast<size_t>(codeCount));
        }
    }
    const double count = static_cast<double>(i1 - i0);
    stats_.mean = sum / count;
    stats_.rms = std::sqrt(squares / count);
    return stats_;
}

HRESULT CRange::flatLevels(double& low, double& high) {
    IZarnBuffer* b = buffer();
    StatKey key{start_, finish_, 0, 0};
    if (b) {
        b->get_DataID(&key.dataId);
        b->get_CurrentRecord(&key.record);
    }
    auto result = [&](HRESULT hr) {
        low = minFlat_;
        high = maxFlat_;
        return hr;
    };
    if (key == flatKey_)
        return result(minFlat_ == maxFlat_ ? E_FAIL : S_OK);
    flatKey_ = key;
    if (!histogram_ || !b)
        return result(E_FAIL);
    auto fail = [&] {
        minFlat_ = maxFlat_ = 0;
        return result(E_FAIL);
    };
    LONG bits = 12;
    b->get_SampleBits(&bits);
    const LONGLONG cells = LONGLONG{1} << std::clamp<LONG>(bits, 0, kMaxHistogramBits);
    if (FAILED(histogram_->put_Size(cells)))
        return fail();
    // When the statistics of this span are due as well, one pass makes them and counts the
    // codes the histogram needs.
    CodeCounts codes;
    LONGLONG size = 0;
    b->get_Size(&size);
    if (size > 0)
        statistics(&codes);
    const HRESULT rendered = codes.perCode.empty()
                                 ? b->Render(start_, finish_, rgHistogram, histogram_.get())
                                 : renderHistogram(start_, finish_, b, histogram_.get(), &codes);
    if (FAILED(rendered))
        return fail();
    LONG_PTR data = 0;
    double hs = 0, hf = 0;
    if (FAILED(histogram_->get_Data(&data)) || !data)
        return fail();
    histogram_->get_Start(&hs);
    histogram_->get_Finish(&hf);
    const auto* counts = reinterpret_cast<const int32_t*>(data);
    const int64_t c0 = timeToIndex(cells, hs, hf, hs);
    const int64_t c1 = timeToIndex(cells, hs, hf, hf);
    const int64_t w = (c1 - c0 + 63) / 64;
    if (w <= 0)
        return fail();

    std::array<int64_t, 64> groups{}, smooth{}, peaks{};
    for (int64_t g = 0; g < 64; ++g)
        for (int64_t k = c0 + g * w; k < c0 + (g + 1) * w && k <= c1; ++k)
            groups[g] += counts[k];
    for (int j = 1; j < 63; ++j)
        smooth[j] = groups[j - 1] + groups[j] + groups[j + 1];
    // A peak is a sum at least its left neighbour and above its right one: it ends a run of
    // equal sums.
    for (int j = 1; j < 63; ++j)
        if (smooth[j] >= smooth[j - 1] && smooth[j] > smooth[j + 1])
            peaks[j] = smooth[j];

    // The cell of one peak: its top cell when one stands out, else the middle of the cells
    // above the low threshold, else the middle of the window.
    auto peakCell = [&](int64_t p, int64_t height) {
        int64_t lowThreshold = std::max<int64_t>(2 * height / (3 * w), 1);
        int64_t highThreshold = std::max<int64_t>(4 * height / (3 * w), 2);
        int64_t top = -1, first = -1, last = -1;
        int64_t k = (p - 1) * w;
        for (; k < (p + 2) * w && k <= c1; ++k) {
            if (counts[k] >= highThreshold) {
                highThreshold = counts[k];
                top = k;
            } else if (counts[k] > lowThreshold) {
                last = k;
                if (first < 0)
                    first = k;
            }
        }
        if (top >= 0)
            return top;
        if (last > 0)
            return (first + last) / 2;
        return (p * w + k) / 2;
    };

    int a = 0, bGroup = 0;
    int64_t heightA = 0, heightB = 0, cellA = 0, cellB = 0;
    for (;;) {
        a = bGroup = 0;
        heightA = heightB = 0;
        for (int g = 0; g < 64; ++g) {
            if (peaks[g] > heightA) {
                bGroup = a;
                heightB = heightA;
                a = g;
                heightA = smooth[g];
            } else if (peaks[g] > heightB) {
                bGroup = g;
                heightB = smooth[g];
            }
        }
        if (a < 1 || a > 62 || bGroup < 1 || bGroup > 62)
            return fail();
        cellA = peakCell(a, heightA);
        cellB = peakCell(bGroup, heightB);
        // Two peaks that find the very same cell are one plateau seen twice, and the next
        // peak is the second plateau. A plateau whose samples fill one group makes a run of
        // three nearly equal sums, and the few samples of the edges beside it decide which of
        // them stand out: a shelf of two equal sums beside its peak, or both ends of the run
        // above its middle. A plateau of a small signal two groups away from the other finds a
        // cell of its own and stays.
        if (cellA != cellB)
            break;
        peaks[bGroup] = 0;
    }
    const double levelA = indexToTime(cells, hs, hf, cellA);
    const double levelB = indexToTime(cells, hs, hf, cellB);
    minFlat_ = std::min(levelA, levelB);
    maxFlat_ = std::max(levelA, levelB);
    return result(S_OK);
}

CalculateRefMethod CRange::method() {
    CalculateRefMethod m = crmHistogram;
    if (IZarnBuffer* b = buffer())
        b->get_RefMethod(&m);
    return m;
}

HRESULT CRange::get_MinValue(double* value) {
    if (!value)
        return E_POINTER;
    *value = statistics().min;
    return S_OK;
}
HRESULT CRange::get_MaxValue(double* value) {
    if (!value)
        return E_POINTER;
    *value = statistics().max;
    return S_OK;
}
HRESULT CRange::get_Mean(double* value) {
    if (!value)
        return E_POINTER;
    *value = statistics().mean;
    return S_OK;
}
HRESULT CRange::get_RMS(double* value) {
    if (!value)
        return E_POINTER;
    *value = statistics().rms;
    return S_OK;
}
HRESULT CRange::get_MinFlatValue(double* value) {
    if (!value)
        return E_POINTER;
    double high = 0;
    return flatLevels(*value, high);
}
HRESULT CRange::get_MaxFlatValue(double* value) {
    if (!value)
        return E_POINTER;
    double low = 0;
    return flatLevels(low, *value);
}

// A type outside low, middle and high has no fraction: E_INVALIDARG and level 0.
HRESULT CRange::get_ReferenceValue(enumRefType type, double* value) {
    if (!value)
        return E_POINTER;
    *value = 0;
    if (type < rtLowReference || type > rtHighReference)
        return E_INVALIDARG;
    double low = 0, high = 0;
    if (method() == crmHistogram) {
        flatLevels(low, high);
    } else {
        const Statistics& s = statistics();
        low = s.min;
        high = s.max;
    }
    double fraction = 0;
    if (IZarnBuffer* b = buffer())
        b->get_Reference(type, &fraction);
    *value = low + (high - low) * fraction;
    return S_OK;
}

HRESULT CRange::crossPoints(CZarnPoints*& impl) {
    impl = nullptr;
    IZarnBuffer* b = buffer();
    if (!b)
        return E_FAIL;
    CrossKey key{start_, finish_, 0, 0, 0, method()};
    b->get_Reference(rtLowReference, &key.low);
    b->get_Reference(rtMiddleReference, &key.middle);
    b->get_Reference(rtHighReference, &key.high);
    LONG dataId = 0, record = 0;
    b->get_DataID(&dataId);
    b->get_CurrentRecord(&record);
    if (cross_) {
        LONG setId = 0, setRecord = 0;
        cross_->get_DataID(&setId);
        cross_->get_Record(&setRecord);
        if (setId == dataId && setRecord == record && key == crossKey_) {
            impl = crossImpl_;
            return S_OK;
        }
    }
    double levels[3] = {0, 0, 0};
    for (int t = 0; t < 3; ++t)
        get_ReferenceValue(static_cast<enumRefType>(t + 1), &levels[t]);
    ComPtr<IZarnPoints> made;
    if (FAILED(CZarnPoints::create<CZarnPoints>(made)))
        return E_FAIL;
    auto* madeImpl = static_cast<CZarnPoints*>(made.get());
    madeImpl->setBuffer(b);
    madeImpl->setParent(static_cast<IRange*>(this));
    HRESULT hr = made->GetCrossPoints(static_cast<IRange*>(this), levels[0], levels[1], levels[2],
                                      start_, finish_);
    crossKey_ = key;
    if (crossImpl_)
        crossImpl_->clearLinks();
    cross_ = made;
    crossImpl_ = madeImpl;
    cross_->put_DataID(dataId);
    cross_->put_Record(record);
    impl = crossImpl_;
    return hr;
}

HRESULT CRange::GetReferenceCrossPoints(IZarnPoints** points) {
    if (!points)
        return E_POINTER;
    *points = nullptr;
    CZarnPoints* impl = nullptr;
    HRESULT hr = crossPoints(impl);
    if (impl)
        cross_.copyTo(points);
    return hr;
}

bool CRange::crossPoint(int64_t n, int32_t type, int32_t ref, double after, PointData& point) {
    CZarnPoints* impl = nullptr;
    crossPoints(impl);
    return impl && impl->nthAfter(n, type, ref, after, point);
}

HRESULT CRange::InvalidateCrossPoints() {
    if (!cross_)
        return S_FALSE;
    LONG dataId = 0;
    if (IZarnBuffer* b = buffer())
        b->get_DataID(&dataId);
    cross_->put_DataID(dataId - 1);
    return S_OK;
}

HRESULT CRange::FindPoint(int index, PointType type, enumRefType refType, IZarnPoint* startPoint,
                          IZarnPoint** point) {
    if (!point)
        return E_POINTER;
    *point = nullptr;
    double position = start_;
    if (startPoint)
        startPoint->get_Position(&position);
    if (type >= ptStart) {
        ComPtr<IZarnPoint> made;
        if (FAILED(CZarnPoint::create<CZarnPoint>(made)))
            return E_FAIL;
        if (type == ptStart)
            made->put_Position(start_);
        else if (type == ptTrig)
            made->put_Position(0);
        else if (type == ptEnd)
            made->put_Position(finish_);
        made->put_Value(0);
        made->put_Type(type);
        made->put_ReferenceType(rtNone);
        *point = made.detach();
        return S_OK;
    }
    ComPtr<IZarnPoints> points;
    HRESULT hr = GetReferenceCrossPoints(points.out());
    if (!points)
        return FAILED(hr) ? hr : E_FAIL;
    if (index == 0)
        return E_FAIL;
    ComPtr<IZarnPoint> found;
    for (int step = 0; step < std::abs(index); ++step) {
        ComPtr<IZarnPoint> next;
        hr = index > 0 ? points->FindPointByPosition(position, type, refType, next.out())
                       : points->RFindPointByPosition(position, type, refType, next.out());
        if (FAILED(hr))
            return hr;
        next->get_Position(&position);
        found = next;
    }
    *point = found.detach();
    return S_OK;
}

// The cycles are rebuilt for a new span, new samples or another record; a collection a client
// still holds keeps its cycles but no longer reaches this range.
HRESULT CRange::get_Cycles(ICycles** cycles) {
    if (!cycles)
        return E_POINTER;
    *cycles = nullptr;
    LONG dataId = 0, record = 0;
    if (IZarnBuffer* b = buffer()) {
        b->get_DataID(&dataId);
        b->get_CurrentRecord(&record);
    }
    if (!cycles_ || cyclesImpl_->dataId() != dataId || cyclesRecord_ != record ||
        cyclesStart_ != start_ || cyclesFinish_ != finish_) {
        if (cyclesImpl_)
            static_cast<Dependant*>(cyclesImpl_)->clearLinks();
        cycles_ = nullptr;
        cyclesImpl_ = nullptr;
        ComPtr<ICycles> made;
        HRESULT hr = CCycles::create<CCycles>(made);
        if (FAILED(hr))
            return hr;
        cyclesImpl_ = static_cast<CCycles*>(made.get());
        cycles_ = made;
        cyclesImpl_->build(static_cast<IRange*>(this));
        cyclesStart_ = start_;
        cyclesFinish_ = finish_;
        cyclesRecord_ = record;
    }
    return cycles_->QueryInterface(__uuidof(ICycles), reinterpret_cast<void**>(cycles));
}

LONG CRange::cycleCount() {
    ComPtr<ICycles> c;
    LONG n = 0;
    if (SUCCEEDED(get_Cycles(c.out())) && c)
        c->get_Count(&n);
    return n;
}

HRESULT CRange::get_Parameters(IZarnParameters** parameters) {
    if (!parameters)
        return E_POINTER;
    *parameters = nullptr;
    if (!parameters_) {
        ComPtr<IZarnParameters> made;
        HRESULT hr = CZarnParameters::create<CZarnParameters>(made);
        if (FAILED(hr))
            return hr;
        parametersImpl_ = static_cast<CZarnParameters*>(made.get());
        parametersImpl_->initialize(this);
        parameters_ = made;
    }
    return parameters_->QueryInterface(__uuidof(IZarnParameters),
                                       reinterpret_cast<void**>(parameters));
}

HRESULT CRange::get_ParameterValue(VARIANT index, VARIANT cycle, VARIANT* value) {
    if (!value)
        return E_POINTER;
    ComPtr<IZarnParameters> p;
    HRESULT hr = get_Parameters(p.out());
    if (FAILED(hr))
        return hr;
    return p->get_Value(index, cycle, value);
}

} // namespace stdzarn
