#pragma once
// Buffers of small hand-made signals: dtInt16 codes on a scale where a code's level is the
// code itself in volts (Min -128, Max 128, Resolution 128, natural polarity) and sample i
// lies at i seconds.

#include "scope/stdzarn/tests/fixture.h"

#include <cstring>
#include <vector>

namespace stdzarn::test {

struct PointRow {
    double position, value;
    LONG type, ref;
    bool operator==(const PointRow&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const PointRow& p) {
    return o << "{" << p.position << ", " << p.value << ", " << p.type << ", " << p.ref << "}";
}

class SignalTest : public StdZarnTest {
protected:
    // Records of equal length; the buffer spans [0, samples per record] seconds.
    ComPtr<IZarnBuffer> signal(const std::vector<std::vector<int16_t>>& records) {
        ComPtr<IZarnBuffer> b = buffer();
        const size_t n = records.at(0).size();
        b->put_Start(0);
        b->put_Finish(static_cast<double>(n));
        b->put_Min(-128);
        b->put_Max(128);
        b->put_Records(static_cast<LONG>(records.size()));
        EXPECT_EQ(b->CreateEmpty(dtInt16, static_cast<LONG>(n)), S_OK);
        b->put_Resolution(128);
        b->put_Polarity(0);
        LONG_PTR base = 0;
        EXPECT_EQ(b->get_BaseData(&base), S_OK);
        for (size_t r = 0; r < records.size(); ++r)
            std::memcpy(reinterpret_cast<int16_t*>(base) + r * n, records[r].data(), n * 2);
        b->BufferChanged();
        return b;
    }
    ComPtr<IZarnBuffer> signal(const std::vector<int16_t>& codes) {
        return signal(std::vector<std::vector<int16_t>>{codes});
    }

    static ComPtr<IRange> rangeOf(IZarnBuffer* b) {
        ComPtr<IRange> r;
        EXPECT_EQ(b->get_Range(0, r.out()), S_OK);
        return r;
    }

    static std::vector<PointRow> listOf(IZarnPoints* points) {
        std::vector<PointRow> out;
        LONG n = 0;
        points->get_Count(&n);
        for (LONG i = 1; i <= n; ++i) {
            ComPtr<IZarnPoint> p;
            EXPECT_EQ(points->get_Item(i, p.out()), S_OK);
            PointRow row{};
            PointType t{};
            enumRefType r{};
            p->get_Position(&row.position);
            p->get_Value(&row.value);
            p->get_Type(&t);
            p->get_ReferenceType(&r);
            row.type = t;
            row.ref = r;
            out.push_back(row);
        }
        return out;
    }

    // A fresh collection searched over the whole buffer with the given levels.
    ComPtr<IZarnPoints> search(IZarnBuffer* b, double low, double middle, double high,
                               HRESULT expect = S_OK) {
        ComPtr<IZarnPoints> points = make<IZarnPoints>(CLSID_ZarnPoints);
        ComPtr<IRange> r = rangeOf(b);
        EXPECT_EQ(points->GetCrossPoints(r.get(), low, middle, high, 0, 0), expect);
        return points;
    }
};

} // namespace stdzarn::test
