// Number texts and the bands the labels need.
#include "util/plenvarui/radix_format.h"
#include "util/plenvarui/tests/control_fixture.h"

#include <clocale>

namespace plenvarui::test {
namespace {

TEST(RadixFormat, NumbersInEveryRadixAndGroupsInTen) {
    // The "C" locale defines no thousands separator, so the commas expected below come from the
    // formatter itself.
    std::setlocale(LC_NUMERIC, "C");
    struct Row {
        uint64_t value;
        int radix;
        const char* text;
    };
    for (const Row& r : {Row{1234567, 10, "1,234,567"}, Row{999, 10, "999"}, Row{1000, 10, "1,000"},
                         Row{255, 16, "FF"}, Row{255, 2, "11111111"}, Row{0, 10, "0"},
                         Row{35, 36, "Z"}, Row{~uint64_t(0), 10, "18,446,744,073,709,551,615"}})
        EXPECT_EQ(FormatRadixValueUnsigned(r.value, r.radix), r.text) << r.value;
    struct Signed {
        int64_t value;
        int radix;
        const char* text;
    };
    // Only radix ten shows a minus sign; the others print the 64-bit two's complement pattern, so
    // -5 in sixteen ends in FB. The sign does not count towards a group, hence "-100,000" without
    // a leading comma. INT64_MIN is included because its magnitude does not fit in int64_t.
    for (const Signed& r :
         {Signed{-1234, 10, "-1,234"}, Signed{-100000, 10, "-100,000"}, Signed{-999, 10, "-999"},
          Signed{-5, 16, "FFFFFFFFFFFFFFFB"}, Signed{INT64_MIN, 10, "-9,223,372,036,854,775,808"},
          Signed{-1, 2, "1111111111111111111111111111111111111111111111111111111111111111"}})
        EXPECT_EQ(FormatRadixValue(r.value, r.radix), r.text) << r.value;
}

class MarginTest : public DirectControlTest {};

TEST_F(MarginTest, BandsFollowTheLabelsThatAreDue) {
    QImage image(10, 10, QImage::Format_RGB32);
    CDC dc;
    dc.AttachImage(&image);
    RECT ext{1, 1, 1, 1};
    // Without a device context the call still succeeds and clears all four bands, here from 1 to
    // 0.
    EXPECT_EQ(c->MeasureLabelMargins(nullptr, ext), S_OK);
    EXPECT_EQ(ext.left + ext.top + ext.right + ext.bottom, 0);

    c->put_AutoXLabels(VARIANT_FALSE);
    c->put_AutoYLabels(VARIANT_FALSE);
    c->MeasureLabelMargins(&dc, ext);
    EXPECT_EQ(ext.left + ext.top + ext.right + ext.bottom, 0);

    // The longest text by characters; "-1,000" is longer than "255".
    std::setlocale(LC_NUMERIC, "C");
    c->put_AutoYLabels(VARIANT_TRUE);
    c->put_MinSampleValue(-1000);
    c->MeasureLabelMargins(&dc, ext);
    EXPECT_GT(ext.left, 0);
    EXPECT_EQ(ext.top, 0);
    EXPECT_EQ(ext.bottom, 0);
    const LONG withSeparator = ext.left;
    // "-10" has only three characters against the six of "-1,000", so the left band must shrink.
    c->put_MinSampleValue(-10);
    c->MeasureLabelMargins(&dc, ext);
    EXPECT_LT(ext.left, withSeparator);

    // Each of these fills a different band: the caption the top, the second Y label the right and
    // the X labels the bottom.
    c->put_Caption(Bstr("Caption").get());
    c->put_LabelYT2(Bstr("right side").get());
    c->put_AutoXLabels(VARIANT_TRUE);
    c->MeasureLabelMargins(&dc, ext);
    EXPECT_GT(ext.top, 0);
    EXPECT_GT(ext.right, ext.left);
    EXPECT_GT(ext.bottom, 0);
}

} // namespace
} // namespace plenvarui::test
