// The display's setup group through a real setup file: a round trip of every key, a missing
// group's progress texts and defaults, the persistence values, hidden cursors and trace
// groups of channels the system does not have.

#include "scope/app/model/restore_hooks.h"
#include "scope/app/model/setting_storage.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/views/tests/display_fixture.h"

#include <fstream>
#include <sstream>

namespace {
using namespace vtviews::test;

// Saves a display's settings to a setup file on disk, loads them into a newly declared value tree
// and checks what a restore makes of them. The fixture's save() and load() work on the same path,
// so what a test restores has passed through the file text and not just through memory. The hooks
// class records the progress texts in the order they arrive, which lets a test tell a value read
// from the file from a default that happens to be equal. Tests change the display between saving
// and restoring, so an unchanged value cannot pass as a restored one.
class RecordingHooks : public VTRestoreHooks {
public:
    void SetRestoreText(const std::string& text) override { texts.push_back(text); }
    int32_t ReportRestoreError(const std::string&, VTBaseSettingValue*) override { return 0; }
    std::vector<std::string> texts;
};

class SettingsTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        VTSetRestoreHooks(&hooks_);
        path_ = (dir_ / "setup.ini").string();
    }
    void TearDown() override {
        // The hooks were installed by address and are a member of this fixture, so they are taken
        // out before the fixture goes away.
        VTSetRestoreHooks(nullptr);
        DisplayTest::TearDown();
    }
    // The file is emptied before the new tree is written, so it holds one group only and no keys
    // of an earlier save. A failed ASSERT here leaves just this helper; the calling test runs on.
    void save(VTDisplay& d, int index) {
        VTCompositeSettingValue root(nullptr, "System 1");
        d.SaveSettings(index, &root);
        VTFileSettingStorage storage(path_);
        ASSERT_EQ(storage.DeleteAll(), 0);
        root.Save(storage);
        ASSERT_TRUE(storage.Commit());
    }
    // The declared tree, loaded from the file.
    std::unique_ptr<VTCompositeSettingValue> load() {
        auto root = std::make_unique<VTCompositeSettingValue>(nullptr, "System 1");
        // Declares indices 0 to 15, so a test can restore a group that was never saved, such as 5.
        for (int i = 0; i < 16; ++i)
            VTDisplay::DeclareSettings(root.get(), i);
        VTFileSettingStorage storage(path_);
        root->Load(storage);
        return root;
    }
    // Gives the raw text, for checks on keys that must be absent; a file that cannot be opened
    // gives an empty string.
    std::string fileText() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A second display of the same document, as a restore makes it.
    VTDisplay& reopen() {
        // References to the earlier display must not be used after this, which is why the tests go
        // on with the returned one.
        display_->DestroyWindow();
        display_ = nullptr;
        return open();
    }
    RecordingHooks hooks_;
    std::string path_;
};

TEST_F(SettingsTest, RoundTripThroughASetupFile) {
    addChannel(1, 1, 1000, 100, [](LONG, LONGLONG i) { return static_cast<int32_t>(i); });
    addChannel(2, 1, 1000, 100, [](LONG, LONGLONG i) { return static_cast<int32_t>(-i); });
    VTDisplay& d = open();
    d.SetTimeBase(2e-5f);
    d.ApplyTimeBase(false, false, 0);
    d.SetWindowStart(-30e-6);
    d.SetPersistence(250);
    d.PlaceCursor1(12e-6);
    d.GetCursor(0)->SetTrace(d.Traces()[1].get());
    d.PlaceCursor2(-7e-6);
    d.GetCursor(1)->SetTrace(nullptr);
    d.SetTriggerLines(0);
    d.SetXAxisVisible(0);
    d.SetGridColor(RGB(1, 2, 3), true);
    d.SetBackgroundColor(RGB(4, 5, 6), true);
    // The X axis colour, the zero lines and the Y axis visibility are left alone, so the checks
    // below also cover settings still at their defaults.
    d.SetYAxisColor(RGB(7, 8, 9), true);
    d.Traces()[0]->SetVerticalPosition(-1.5);
    d.HideTrace(d.Traces()[1].get());
    d.GetCursor(0)->SetTrace(d.Traces()[1].get()); // stays bound for the setup
    save(d, 3);
    const std::string text = fileText();
    EXPECT_NE(text.find("[System 1\\Display 03]"), std::string::npos) << text;
    EXPECT_NE(text.find("Cursor2Trace=None"), std::string::npos) << text;

    auto tree = load();
    // Only index 3 was saved, yet 4 is expected: the result covers indices 0 to 3 and is not the
    // number of groups in the file.
    EXPECT_EQ(VTDisplay::CountStoredDisplays(tree.get()), 4);
    VTDisplay& r = reopen();
    r.RestoreSettings(3, tree.get());
    EXPECT_FLOAT_EQ(r.TimeBase().GetValue(), 2e-5f);
    EXPECT_DOUBLE_EQ(r.GetWindowStart(), -30e-6);
    EXPECT_EQ(r.GetPersistence(), 250);
    EXPECT_EQ(r.GetCursor(0)->GetShown(), 1);
    EXPECT_DOUBLE_EQ(r.GetCursor(0)->GetTime(), 12e-6);
    EXPECT_EQ(r.GetCursor(0)->GetTrace(), r.Traces()[1].get());
    EXPECT_EQ(r.GetCursor(1)->GetShown(), 1);
    EXPECT_DOUBLE_EQ(r.GetCursor(1)->GetTime(), -7e-6);
    EXPECT_EQ(r.GetCursor(1)->GetTrace(), nullptr);
    EXPECT_EQ(r.GetTriggerLines(), 0);
    EXPECT_EQ(r.GetZeroLines(), 1);
    EXPECT_EQ(r.GetXAxisVisible(), 0);
    EXPECT_EQ(r.GetYAxisVisible(), 1);
    EXPECT_EQ(r.GetGridColor(), RGB(1, 2, 3));
    EXPECT_EQ(r.GetBackgroundColor(), RGB(4, 5, 6));
    EXPECT_EQ(r.GetYAxisColor(), RGB(7, 8, 9));
    EXPECT_EQ(r.GetXAxisColor(), RGB(160, 160, 160));
    EXPECT_DOUBLE_EQ(r.Traces()[0]->GetVerticalPosition(), -1.5);
    EXPECT_TRUE(r.Traces()[0]->IsVisible());
    EXPECT_FALSE(r.Traces()[1]->IsVisible());
    // The progress of the restore names the group and each key in turn.
    ASSERT_GE(hooks_.texts.size(), 2u);
    EXPECT_EQ(hooks_.texts[0], "Display 03: Restoring TimeBase");
    EXPECT_EQ(hooks_.texts[1], "Display 03: Restoring Cursor1");
}

TEST_F(SettingsTest, AMissingGroupRestoresEveryDefault) {
    addChannel(1, 1, 1000, 100, [](LONG, LONGLONG i) { return static_cast<int32_t>(i); });
    VTDisplay& d = open();
    // Moves settings away from their defaults first, so that each default checked below has to
    // come from the restore.
    d.SetTimeBase(1e-3f);
    d.SetPersistence(-1);
    d.PlaceCursor1(1e-6);
    d.SetGridVisible(0);
    d.SetBackgroundColor(RGB(9, 9, 9), true);
    d.HideTrace(d.Traces()[0].get());
    save(d, 0);
    auto tree = load();
    hooks_.texts.clear();
    // Only group 0 is in the file, so group 5 is declared but has nothing stored.
    d.RestoreSettings(5, tree.get());
    ASSERT_GE(hooks_.texts.size(), 2u);
    EXPECT_EQ(hooks_.texts[0], "Display 05: Restoring Restoring default values.");
    EXPECT_EQ(hooks_.texts[1], "Display 05: Restoring default value for All");
    EXPECT_FLOAT_EQ(d.TimeBase().GetValue(), 5e-6f);
    EXPECT_EQ(d.GetPersistence(), 0);
    EXPECT_EQ(d.GetCursor(0)->GetShown(), 0);
    EXPECT_EQ(d.GetGridVisible(), 1);
    EXPECT_EQ(d.GetBackgroundColor(), RGB(0, 0, 70));
    // Starting half a window length before zero puts time 0 in the middle of the plot.
    EXPECT_DOUBLE_EQ(d.GetWindowStart(), -d.GetWindowLength() / 2);
    EXPECT_TRUE(d.Traces()[0]->IsVisible()) << "every channel gets a shown trace";
    EXPECT_DOUBLE_EQ(d.Traces()[0]->GetVerticalPosition(), 0) << "arranged";
}

TEST_F(SettingsTest, PersistValuesAndHiddenCursors) {
    addChannel(1, 1, 1000, 100, [](LONG, LONGLONG i) { return static_cast<int32_t>(i); });
    VTDisplay& d = open();
    struct Case {
        int stored;
        int restored;
    };
    for (Case k : {Case{0, 0}, Case{-1, -1}, Case{40, 40}}) {
        d.SetPersistence(k.stored);
        save(d, 0);
        if (k.stored == -1) {
            EXPECT_NE(fileText().find("Persist=-1"), std::string::npos);
        }
        auto tree = load();
        // 7 is none of the stored cases, so a restore that left the persistence alone would fail.
        d.SetPersistence(7);
        hooks_.texts.clear();
        d.RestoreSettings(0, tree.get());
        EXPECT_EQ(d.GetPersistence(), k.restored) << "stored " << k.stored;
        // The value cannot show which path was taken for 0, since the default is 0 too; the
        // progress text can. Storing 0 reports the default, while -1 and 40 do not.
        const bool defaulted =
            std::find(hooks_.texts.begin(), hooks_.texts.end(),
                      "Display 00: Restoring default value for Persist") != hooks_.texts.end();
        EXPECT_EQ(defaulted, k.stored == 0) << "0 counts as missing";
    }
    // Hidden cursors write no keys, and restoring them hides a shown cursor.
    ASSERT_EQ(d.GetCursor(0)->GetShown(), 0);
    save(d, 0);
    const std::string text = fileText();
    EXPECT_EQ(text.find("Cursor1"), std::string::npos) << text;
    EXPECT_EQ(text.find("Cursor2"), std::string::npos) << text;
    auto tree = load();
    // Shown only after the save, so the tree has no keys for this cursor and the restore itself
    // must hide it.
    d.PlaceCursor1(3e-6);
    d.RestoreSettings(0, tree.get());
    EXPECT_EQ(d.GetCursor(0)->GetShown(), 0);
}

TEST_F(SettingsTest, TraceGroupsOfUnknownChannelsAreSkipped) {
    addChannel(1, 1, 1000, 100, [](LONG, LONGLONG i) { return static_cast<int32_t>(i); });
    VTChannel& second =
        addChannel(2, 1, 1000, 100, [](LONG, LONGLONG i) { return static_cast<int32_t>(i); });
    VTDisplay& d = open();
    // Opposite positions show which group reached the remaining trace: 2 is channel 1's, -2 would
    // be the removed channel's.
    d.Traces()[0]->SetVerticalPosition(2);
    d.Traces()[1]->SetVerticalPosition(-2);
    save(d, 0);
    // The system that restores knows only channel 1.
    doc_.channels.erase(std::find(doc_.channels.begin(), doc_.channels.end(), &second));
    auto tree = load();
    // Opened after the channel is erased, so this display has one trace while the file still
    // describes two.
    VTDisplay& r = reopen();
    ASSERT_EQ(r.Traces().size(), 1u);
    // Cleared so that the 2 expected below can only come from the file.
    r.Traces()[0]->SetVerticalPosition(0);
    r.RestoreSettings(0, tree.get());
    // The leftover group must not add a trace either.
    ASSERT_EQ(r.Traces().size(), 1u);
    EXPECT_DOUBLE_EQ(r.Traces()[0]->GetVerticalPosition(), 2);
}

} // namespace
