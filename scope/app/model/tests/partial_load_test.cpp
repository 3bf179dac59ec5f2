// The partial load of a file larger than the capture buffer: the bounds of every entry, the
// automatic record count, the fit that enables OK, and the dialog driven by control id.
#include "scope/app/model/partial_load.h"
#include "scope/app/model/tests/dialog_driver.h"

using vtfiles::test::DialogUser;

namespace {
// The size is four times the number of samples: 134,217,728 / 4 = 33,554,432.
constexpr int64_t kBuffer = 134217728; // 33,554,432 samples
}

TEST(PartialLoad, OneLongRecordFitsOnlyOnceNarrowed) {
    // The arguments are the record count, the samples before and after the trigger point, and the
    // buffer size. Here 10,000,000 + 40,000,000 samples exceed the 33,554,432 that fit.
    VTPartialLoadRules rules(1, 10000000, 40000000, kBuffer);
    rules.Open();
    EXPECT_TRUE(rules.SingleRecord());
    EXPECT_FALSE(rules.Fits());
    EXPECT_EQ(rules.LimitText(), "32 MSamples");
    // An MSample is 1,048,576 samples and the text is rounded: 50,000,000 / 1,048,576 = 47.7,
    // shown as 48.
    EXPECT_EQ(rules.SelectedText(), "48 MSamples");
    // The entries are start, end, first record and count. This window holds 31,000,000 samples,
    // which fits.
    rules.Validate({-1000000, 30000000, 1, 1});
    EXPECT_TRUE(rules.Fits());
    int64_t post = 0, pre = 0;
    int32_t first = 0, count = 0;
    rules.GetSelection(post, pre, first, count);
    // The selection returns the start with its sign turned, as a count of samples before zero.
    EXPECT_EQ(pre, 1000000);
    EXPECT_EQ(post, 30000000);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(count, 1);
}

// The window stays within -50000 to 50000 and keeps at least one sample. Records count from 1, so
// from record 990 of 1000 only 1000 - 990 + 1 = 11 are left.
TEST(PartialLoad, EntriesAreKeptInsideTheFile) {
    struct Case {
        const char* what;
        VTPartialLoadRules::Entries typed;
        VTPartialLoadRules::Entries shown;
    } cases[] = {
        {"end beyond the file", {-50000, 90000000, 1, 5}, {-50000, 50000, 1, 5}},
        {"end before start", {-20000, -30000, 1, 5}, {-20000, -19999, 1, 5}},
        {"start before the file", {-60000, 100, 1, 5}, {-50000, 100, 1, 5}},
        {"start at the end", {50000, 50000, 1, 5}, {49999, 50000, 1, 5}},
        {"first record 0", {-50000, 50000, 0, 5}, {-50000, 50000, 1, 5}},
        {"count beyond the rest", {-50000, 50000, 990, 100}, {-50000, 50000, 990, 11}},
        {"count 0", {-50000, 50000, 1, 0}, {-50000, 50000, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VTPartialLoadRules rules(1000, 50000, 50000, kBuffer);
        rules.Open();
        // Marks the count as typed by the user; in automatic mode Validate would replace the 5
        // with the number of records that fit.
        rules.TypedCount();
        rules.Validate(c.typed);
        const VTPartialLoadRules::Entries s = rules.Shown();
        EXPECT_EQ(s.start, c.shown.start);
        EXPECT_EQ(s.end, c.shown.end);
        EXPECT_EQ(s.first, c.shown.first);
        EXPECT_EQ(s.count, c.shown.count);
    }
}

TEST(PartialLoad, TheAutomaticRecordCountFollowsTheWindow) {
    VTPartialLoadRules rules(1000, 50000, 50000, kBuffer);
    rules.Open();
    EXPECT_EQ(rules.Shown().count, 335); // 33,554,432 / 100,000
    EXPECT_TRUE(rules.Automatic());
    EXPECT_TRUE(rules.Fits());
    rules.Validate({-10000, 40000, 1, 335}); // narrower: more records fit
    // The window is now 50,000 samples, and 33,554,432 / 50,000 rounds down to 671.
    EXPECT_EQ(rules.Shown().count, 671);
    // Spinning the count below the fit leaves the automatic mode; a window change then keeps it.
    rules.Spin(3, rules.Shown(), 1);
    EXPECT_EQ(rules.Shown().count, 670);
    EXPECT_FALSE(rules.Automatic());
    // 745 records of this 45,000-sample window would fit, but the chosen 670 is kept.
    rules.Validate({-5000, 40000, 1, 670});
    EXPECT_EQ(rules.Shown().count, 670);
    // A count typed over the fit stays, and no longer fits.
    rules.TypedCount();
    rules.Validate({-50000, 50000, 1, 900});
    EXPECT_EQ(rules.Shown().count, 900);
    EXPECT_FALSE(rules.Fits());
    // The delta of -10 would move the end to 50010, so it is held at the file's last position. The
    // start has room and moves up by 7.
    rules.Spin(1, rules.Shown(), -10); // the end spin steps by the negated delta
    EXPECT_EQ(rules.Shown().end, 50000);
    rules.Spin(0, rules.Shown(), -7);
    EXPECT_EQ(rules.Shown().start, -49993);
}

TEST(PartialLoad, TheDialogCorrectsTypedValuesBeforeItCloses) {
    DialogUser user("partial");
    ASSERT_TRUE(user.listening());
    VTPartialLoadDlg dialog(1, 10000000, 40000000, kBuffer);
    // Controls can only be read while the dialog is open, so the script stores their states here
    // and the checks follow after DoModal has returned.
    QJsonObject okAtStart, recordsAtStart, limit, endAfter, okAfter, selected;
    QImage shot;
    const intptr_t result = user.drive(
        [&](DialogUser& u) {
            const double w = u.find("Partial file load");
            okAtStart = u.control(w, IDOK);
            recordsAtStart = u.control(w, IDC_PARTIAL_COUNT);
            limit = u.control(w, IDC_PARTIAL_LIMIT);
            u.type(w, IDC_PARTIAL_START, "-1000000");
            // The end is cut to 40000000. With the new start that makes 41,000,000 samples, 39
            // MSamples and still over the limit, so the first Return leaves the dialog open with
            // OK disabled.
            u.type(w, IDC_PARTIAL_END, "99000000");
            u.key(w, "Return"); // leaves the edit: corrected, still too large
            endAfter = u.control(w, IDC_PARTIAL_END);
            okAfter = u.control(w, IDOK);
            selected = u.control(w, IDC_PARTIAL_SELECTED);
            // The corrected start is still in place, so 31,000,000 samples remain and the second
            // Return closes the dialog.
            u.type(w, IDC_PARTIAL_END, "30000000");
            shot = u.grab(w, "partial-load");
            u.key(w, "Return"); // validated, fits: OK
        },
        [&] { return dialog.DoModal(); });
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(okAtStart.value("enabled").toBool());
    // With a single record in the file there is no count to choose, so that edit is disabled.
    EXPECT_FALSE(recordsAtStart.value("enabled").toBool());
    EXPECT_EQ(limit.value("text").toString(), "32 MSamples");
    EXPECT_EQ(endAfter.value("text").toString(), "40000000");
    EXPECT_FALSE(okAfter.value("enabled").toBool());
    EXPECT_EQ(selected.value("text").toString(), "39 MSamples");
    EXPECT_FALSE(shot.isNull());
    int64_t post = 0, pre = 0;
    int32_t first = 0, count = 0;
    dialog.GetSelection(post, pre, first, count);
    EXPECT_EQ(pre, 1000000);
    EXPECT_EQ(post, 30000000);
}
