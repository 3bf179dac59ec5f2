// The buffer source over arrays the case fills.
#include "source_fixture.h"

namespace plenvarui::test {
namespace {

// Both pointers lead to one object: init hands it an array, source reads that array back as a
// channel source would be read by the control.
class BufferSource : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        ASSERT_EQ(CChanSrcSimple::create<CChanSrcSimple>(init), S_OK);
        source = init.query<IScopePlenvarChannelSource>();
    }
    // An owned array of `count` 16-bit values 0, 1, 2, ...
    SAFEARRAY* ramp(ULONG count) {
        // Each value equals its own index, so an expected sample is simply frame * channels +
        // channel.
        SAFEARRAY* a = SafeArrayCreateVector(VT_I2, 0, count);
        for (ULONG i = 0; i < count; ++i)
            static_cast<int16_t*>(a->pvData)[i] = static_cast<int16_t>(i);
        return a;
    }
    // With own left true the source takes over the array and the case must not destroy it; with
    // false the case still has to.
    HRESULT set(SAFEARRAY* a, uint32_t total, uint32_t channels, bool own = true) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_I2;
        v.parray = a;
        Bstr name("buffer");
        return init->SetChannelSourceBuffer(name.get(), v, total, channels,
                                            own ? VARIANT_TRUE : VARIANT_FALSE);
    }
    ComPtr<IChanSrcSimpleInit> init;
    ComPtr<IScopePlenvarChannelSource> source;
};

TEST_F(BufferSource, TotalComesFromTheBoundsOrTheHostAndNeverExceedsTheArray) {
    struct Case {
        uint32_t total;
        uint64_t expected;
    };
    // The total counts values over both channels and is cut to the array's 1000 before the
    // division: 600 gives 300 frames, 5000 and 1001 both give 500, and 0 takes the array's own
    // bounds.
    for (Case c : {Case{0, 500}, Case{600, 300}, Case{5000, 500}, Case{1001, 500}}) {
        ASSERT_EQ(set(ramp(1000), c.total, 2), S_OK);
        uint64_t total = 0;
        ASSERT_EQ(source->GetTotalSampleCount(1, &total), S_OK);
        EXPECT_EQ(total, c.expected) << c.total;
    }
    // Past the clamped end nothing is read from beyond the array.
    auto dest = makeArray(VT_I2, 20);
    // Starts at a value no call here returns, so the 0 below proves that the count is written even
    // when nothing is copied.
    uint32_t copied = 9;
    EXPECT_EQ(source->GetChannelData(0, 500, 10, &dest, &copied), S_FALSE);
    EXPECT_EQ(copied, 0u);
    // Only frames 495 to 499 are left of the ten asked for, which still counts as success. Both
    // channels arrive interleaved, from 495 * 2 = 990 to 999.
    ASSERT_EQ(source->GetChannelData(0, 495, 10, &dest, &copied), S_OK);
    EXPECT_EQ(copied, 5u);
    EXPECT_EQ(arrayData<int16_t>(dest)[0], 990);
    EXPECT_EQ(arrayData<int16_t>(dest)[9], 999);
    zarn::com::Variant value;
    EXPECT_EQ(source->GetSampleValue(0, 500, &value), S_FALSE);
    ASSERT_EQ(source->GetSampleValue(1, 7, &value), S_OK);
    EXPECT_EQ(value.vt, VT_I2);
    // Frame 7 of channel 1 is index 7 * 2 + 1 = 15.
    EXPECT_EQ(value.iVal, 15);
}

TEST_F(BufferSource, RefusesBadArraysAndKeepsTheOldOne) {
    ASSERT_EQ(set(ramp(10), 0, 1), S_OK);
    VARIANT plain;
    VariantInit(&plain);
    plain.vt = VT_I2;
    EXPECT_EQ(init->SetChannelSourceBuffer(nullptr, plain, 0, 1, VARIANT_FALSE), E_INVALIDARG);
    SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 4);
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = VT_ARRAY | VT_BSTR;
    bad.parray = strings;
    EXPECT_EQ(init->SetChannelSourceBuffer(nullptr, bad, 0, 1, VARIANT_FALSE), E_NOTIMPL);
    // An array whose elements are not of the named type.
    SAFEARRAY* doubles = SafeArrayCreateVector(VT_R8, 0, 4);
    // The variant claims 16-bit integers while the array holds doubles; reading it by the claimed
    // type would misinterpret the memory, so the source has to compare the two.
    bad.vt = VT_ARRAY | VT_I2;
    bad.parray = doubles;
    EXPECT_EQ(init->SetChannelSourceBuffer(nullptr, bad, 0, 1, VARIANT_FALSE), E_INVALIDARG);
    SafeArrayDestroy(strings);
    SafeArrayDestroy(doubles);

    // After three refusals the ten values set first must still be the ones counted.
    uint64_t total = 0;
    ASSERT_EQ(source->GetTotalSampleCount(0, &total), S_OK);
    EXPECT_EQ(total, 10u);
    Bstr name;
    ASSERT_EQ(source->GetChannelSourceName(name.out()), S_OK);
    EXPECT_EQ(name.length(), 0u); // the name is replaced before the array is checked
}

TEST_F(BufferSource, MembersCheckPointerBeforeChannel) {
    // Channel 5 is bad as well, so E_POINTER shows which check comes first.
    EXPECT_EQ(source->GetChannelSampleType(5, nullptr), E_POINTER);
    VARTYPE vt;
    EXPECT_EQ(source->GetChannelSampleType(0, &vt), E_INVALIDARG); // no array yet
    ASSERT_EQ(set(ramp(8), 0, 2), S_OK);
    EXPECT_EQ(source->GetChannelSampleType(2, &vt), E_INVALIDARG);
    ASSERT_EQ(source->GetChannelSampleType(1, &vt), S_OK);
    EXPECT_EQ(vt, VT_I2);
    // Two frames of two channels need four elements, one more than this array has.
    auto shortDest = makeArray(VT_I2, 3);
    EXPECT_EQ(source->GetChannelData(0, 0, 2, &shortDest, nullptr), E_INVALIDARG);
    VARIANT_BOOL interleaved = VARIANT_FALSE;
    ASSERT_EQ(source->IsSampleInterleavedData(&interleaved), S_OK);
    // The flag is a plain 1, not VARIANT_TRUE, which is -1; callers have to test it against zero.
    EXPECT_EQ(interleaved, 1);
}

TEST_F(BufferSource, HostKeepsAnArrayItDidNotHandOver) {
    SAFEARRAY* mine = ramp(4);
    ASSERT_EQ(set(mine, 0, 1, false), S_OK);
    ASSERT_EQ(set(ramp(6), 0, 1, true), S_OK); // replaces, does not destroy the host's array
    // Had the replacement destroyed the array, this read would touch freed memory and the destroy
    // below would free it twice.
    EXPECT_EQ(static_cast<int16_t*>(mine->pvData)[3], 3);
    EXPECT_EQ(SafeArrayDestroy(mine), S_OK);
}

} // namespace
} // namespace plenvarui::test
