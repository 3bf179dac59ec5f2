// Acquisition Config, Channel Config and Trigger configuration over the recording fake of the
// acquisition API, driven by control id as a user would: typed texts, clicked boxes, chosen
// items, OK and Cancel.

#include "middle/qxtest/program/dialogs.h"
#include "middle/qxtest/tests/recording_host.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/resources.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <cstring>
#include <gtest/gtest.h>

namespace zarn::qxtest {
namespace {

// Drives the three configuration dialogs without a user and checks what they write into the
// engine's records. A case calls start() to build an engine over one fake system, adjusts records
// and capabilities, then calls open(), which hands the dialog procedure the shared context_. The
// helpers act on controls of the dialog opened last, and OK or Cancel decides whether the engine's
// records change. Capabilities are set before open(), because the dialogs fill their lists and
// labels from them while opening.
constexpr uint32_t kHandle = 0x6000B;

// The defaults describe a board with trigger levels and two trigger engines; cases pass another
// board type or engine count to reach other layouts.
QXSYSTEMINFO fakeSystem(uint32_t boardType = 0x40, uint32_t triggers = 2) {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.MaxMemory = 1 << 24;
    info.SampleBits = 16;
    info.SampleResolution = 1 << 15;
    info.SampleSize = 2;
    info.BoardType = boardType;
    std::strncpy(info.BoardName, "Fake 16-bit", sizeof info.BoardName - 1);
    info.TriggerMachineCount = triggers;
    info.ChannelCount = 2;
    info.BoardCount = 1;
    return info;
}

QXCAPSVALUEENTRY entry(uint32_t value, const char* text) {
    QXCAPSVALUEENTRY e{};
    e.Value = value;
    // Copying one byte less than the field into a zeroed entry leaves the text terminated even
    // when it is cut.
    std::strncpy(e.Text, text, sizeof e.Text - 1);
    return e;
}

void setCaps(uint32_t id, const std::vector<QXCAPSVALUEENTRY>& entries) {
    // The size is given in bytes and the last argument is the number of entries, so two entries
    // pass twice the entry size and 2.
    QxSsmFakeSetCaps(kHandle, id, entries.data(),
                     uint32_t(entries.size() * sizeof(QXCAPSVALUEENTRY)), int32_t(entries.size()));
}
// T may be a whole std::array: the trigger cases pass their list of sources this way, as one block
// with a count of 1.
template <typename T> void setWord(uint32_t id, T word) {
    QxSsmFakeSetCaps(kHandle, id, &word, sizeof word, 1);
}

class ConfigDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        QxSsmFakeReset();
        // The registration belongs to the process, not to the case, so the static flag lets the
        // first case do it and the later ones skip it.
        static bool registered = false;
        if (!registered) {
            registerConfigDialogs();
            registered = true;
        }
    }
    void TearDown() override {
        // The dialog goes first because it was given the address of context_, which points to the
        // engine. The engine goes next, while the fake still has its system, and the fake is
        // emptied last.
        if (dialog_ != nullptr && IsWindow(dialog_))
            DestroyWindow(dialog_);
        engine_.reset();
        QxSsmFakeReset();
    }

    void start(const QXSYSTEMINFO& info) {
        // The system has to exist before the engine counts and locks it. The lock writes the
        // handle into apiHandle, which initialisation then works on, and context_ is filled last,
        // when the engine is ready for a dialog.
        ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
        QxTestOptions options;
        options.useApi = true;
        engine_ = std::make_unique<QxTestEngine>(options, bindApiEntries(&QxSsmEntryByOrdinal),
                                                 DriverEntries{}, host_);
        ASSERT_EQ(engine_->access().countSystems(0), 1);
        ASSERT_GE(engine_->access().lockNextFree(&engine_->access().apiHandle), 0);
        ASSERT_EQ(engine_->QxTestInitSystem(), 0);
        context_ = {engine_.get(), &view_, nullptr};
    }

    void open(UINT id, DLGPROC proc) {
        if (dialog_ != nullptr && IsWindow(dialog_))
            DestroyWindow(dialog_);
        // A modeless dialog returns at once, so the case can go on typing and clicking; a modal
        // one would hold the test here. context_ is a member because the dialog may use it until
        // it closes.
        dialog_ = CreateDialogParam(configDialogModule(), MAKEINTRESOURCE(id), nullptr, proc,
                                    reinterpret_cast<LPARAM>(&context_));
        ASSERT_NE(dialog_, nullptr);
    }
    CControl* control(int id) {
        if (GetDlgItem(dialog_, id) == nullptr)
            ADD_FAILURE() << "no control " << id;
        // The cast gives null when the window behind the id is not a control, which is why the
        // input helpers check the pointer before using it.
        auto* c = dynamic_cast<CControl*>(CWnd::FromHandle(GetDlgItem(dialog_, id)));
        EXPECT_NE(c, nullptr) << "control " << id;
        return c;
    }
    void type(int id, const char* text) {
        CControl* c = control(id);
        ASSERT_TRUE(c != nullptr && c->userSetText(text)) << id;
    }
    void setCheck(int id, bool on) {
        CControl* c = control(id);
        ASSERT_TRUE(c != nullptr && c->userSetCheck(on)) << id;
    }
    void click(int id) {
        CControl* c = control(id);
        ASSERT_TRUE(c != nullptr && c->userClick()) << id;
    }
    void choose(int id, const char* item) {
        const QStringList items = control(id)->items();
        ASSERT_TRUE(control(id)->userSelect(int(items.indexOf(item)))) << item;
    }
    std::string text(int id) { return control(id)->controlText().toStdString(); }
    bool enabled(int id) { return control(id)->IsWindowEnabled() != FALSE; }
    bool checked(int id) { return control(id)->checkedState() == 1; }
    bool stillOpen() { return IsWindow(dialog_) != FALSE; }
    // Outer width of the dialog, by which a case sees whether the part with the list of trigger
    // engines is folded out.
    int dialogWidth() {
        RECT r{};
        CWnd::FromHandle(dialog_)->GetWindowRect(&r);
        return r.right - r.left;
    }

    test::RecordingHost host_;
    std::unique_ptr<QxTestEngine> engine_;
    QxTestViewState view_;
    QxTestDialogContext context_;
    HWND dialog_ = nullptr;
};

TEST_F(ConfigDialogs, AcquisitionPreTriggerTimeoutAndRecords) {
    start(fakeSystem());
    QxTestEngine& e = *engine_;
    e.features = 2; // multiple records, no pre-trigger with them

    // A negative pre-trigger is a trigger delay and reads back as typed.
    open(kAcquisitionDialog, QxTestAcquisitionDlgProc);
    type(1075, "-100");
    type(1039, "2048");
    // Unchecking the time-out box stores -1, which the reopened dialog shows as "Infinite".
    setCheck(1178, false);
    click(IDOK);
    EXPECT_FALSE(stillOpen());
    EXPECT_EQ(e.acquisition.TriggerDelay, 100);
    EXPECT_EQ(e.acquisition.TriggerHoldoff, 0);
    EXPECT_EQ(e.acquisition.Depth, 2048);
    EXPECT_EQ(e.acquisition.TriggerTimeout, -1);
    open(kAcquisitionDialog, QxTestAcquisitionDlgProc);
    EXPECT_EQ(text(1075), "-100");
    EXPECT_EQ(text(1039), "2048");
    EXPECT_EQ(text(1116), "Infinite");

    // A time-out of 5 µs is 50 units of 100 ns; records force the pre-trigger to 0.
    setCheck(1178, true);
    type(1116, "5");
    type(1075, "300");
    // Checking the records box wipes the 300 just typed, locks the field and proposes 2 records.
    // The depth of 2048 from the first round then becomes the segment size too.
    setCheck(1425, true);
    EXPECT_EQ(text(1075), "0");
    EXPECT_FALSE(enabled(1075));
    EXPECT_EQ(text(1040), "2");
    click(IDOK);
    EXPECT_EQ(e.acquisition.TriggerTimeout, 50);
    EXPECT_EQ(e.acquisition.TriggerHoldoff, 0);
    EXPECT_EQ(e.acquisition.TriggerDelay, 0);
    EXPECT_EQ(e.acquisition.SegmentCount, 2u);
    EXPECT_EQ(e.acquisition.SegmentSize, 2048);
    // The last repaint request being the commit one shows that OK leads to a commit, not just to
    // changed fields.
    EXPECT_EQ(host_.repaints.back(), kRepaintCommit);
}

TEST_F(ConfigDialogs, AcquisitionCancelRestoresAndAStreamingImageIsRefusedWithoutStream) {
    start(fakeSystem());
    QxTestEngine& e = *engine_;
    // A full copy, so that the byte comparison below also catches fields this case does not name.
    const QXACQUISITIONCONFIG before = e.acquisition;
    open(kAcquisitionDialog, QxTestAcquisitionDlgProc);
    type(1075, "-40");
    click(IDCANCEL);
    EXPECT_EQ(std::memcmp(&e.acquisition, &before, sizeof before), 0);

    // This option bit is what enables box 1093. The same id is the source list in the trigger
    // dialog, so an id has meaning only together with its dialog.
    e.extendedOptions[0] = 0x2000;
    open(kAcquisitionDialog, QxTestAcquisitionDlgProc);
    ASSERT_TRUE(enabled(1093));
    setCheck(1093, true);
    type(1075, "-40");
    click(IDOK);
    // OK is refused as a whole: the dialog stays open and not even the valid -40 reaches the
    // engine's record.
    EXPECT_TRUE(stillOpen());
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].text, "This expert mode is not supported in QxTest+.");
    EXPECT_EQ(std::memcmp(&e.acquisition, &before, sizeof before), 0) << "nothing changed";
}

TEST_F(ConfigDialogs, ChannelWithOneImpedanceTakesIt) {
    start(fakeSystem());
    QxTestEngine& e = *engine_;
    e.features = 8; // the DC offset can be set
    setCaps(0x20001, {entry(2000, "+/-1 V"), entry(10000, "+/-5 V")});
    setCaps(0x30001, {entry(50, "50 Ohm")});
    setCaps(0x40001, {entry(1, "DC"), entry(2, "AC")});
    // 1000000 is not among the offered impedances, of which 50 is the sole one, so opening the
    // dialog already has to replace it.
    e.channel(0)->Impedance = 1000000;
    e.channel(0)->InputRange = 10000;
    open(kChannelDialog, QxTestChannelDlgProc);
    EXPECT_EQ(e.channel(0)->Impedance, 50u) << "set without user action";
    EXPECT_TRUE(checked(1030));
    EXPECT_FALSE(enabled(1029));
    EXPECT_EQ(text(1027), "+/-5 V");
    choose(1027, "+/-1 V");
    type(1118, "-25");
    click(IDOK);
    EXPECT_EQ(e.channel(0)->InputRange, 2000u);
    EXPECT_EQ(e.channel(0)->DcOffset, -25);
    EXPECT_EQ(e.channel(1)->InputRange, 2000u) << "all channels take the first's settings";
    // The settings are copied to the second channel, but its index must stay 2; copying the whole
    // record would turn it into a second channel 1.
    EXPECT_EQ(e.channel(1)->ChannelIndex, 2u);
}

TEST_F(ConfigDialogs, TriggerLevelIsLimitedAndExternalRangesFollowTheInput) {
    start(fakeSystem());
    QxTestEngine& e = *engine_;
    setWord<std::array<int32_t, 3>>(0x90000, {1, 2, -1});
    setCaps(0x20000, {entry(2000, "1 V")});
    setCaps(0x40000, {entry(1, "DC")});
    e.trigger(0)->Source = 1;
    open(kTriggerDialog, QxTestTriggerDlgProc);
    // Source -1 is listed as "External 1". "Disable" comes from the dialog itself, and source 2 is
    // not listed although the system offers it.
    EXPECT_EQ(control(1093)->items(), QStringList({"Channel 1", "External 1", "Disable"}));
    type(1174, "150");
    choose(1093, "External 1");
    EXPECT_TRUE(enabled(1172));
    EXPECT_FALSE(enabled(1173)) << "only 2000 mV offered";
    EXPECT_TRUE(enabled(1171));
    EXPECT_FALSE(enabled(1170));
    click(IDOK);
    // The typed 150 is cut to 100 on OK instead of being refused.
    EXPECT_EQ(e.trigger(0)->Level, 100);
    EXPECT_EQ(e.trigger(0)->Source, -1);
    EXPECT_EQ(e.trigger(0)->ExtImpedance, 1000000u) << "0 read as 1 MOhm";

    // A first range of 3000 mV: unipolar "+3.0 V", bipolar "+/-1.5 V".
    setCaps(0x20000, {entry(3000, "3 V")});
    open(kTriggerDialog, QxTestTriggerDlgProc);
    EXPECT_EQ(text(1173), "+/-1.5 V");
    EXPECT_EQ(text(1178), "1M Ohm");
    // The range stays 3000 mV; this word alone turns the label from half the span on either side
    // of zero into the full span above it.
    setWord<uint32_t>(0x160000, 1);
    open(kTriggerDialog, QxTestTriggerDlgProc);
    EXPECT_EQ(text(1173), "+3.0 V");
}

TEST_F(ConfigDialogs, AdvanceTriggeringStartsCheckedForALaterEngineAndUncheckingDisablesThem) {
    start(fakeSystem(0x40, 4));
    QxTestEngine& e = *engine_;
    setWord<std::array<int32_t, 2>>(0x90000, {1, 2});
    // Only the third engine has a source. That is enough for the advance box to start checked and
    // the dialog to open at its full width.
    for (uint32_t i = 0; i < 4; ++i)
        e.trigger(i)->Source = i == 2 ? 2 : 0;
    open(kTriggerDialog, QxTestTriggerDlgProc);
    EXPECT_TRUE(checked(1176));
    EXPECT_EQ(dialogWidth(), 425);
    auto* list = dynamic_cast<CListCtrl*>(control(1177));
    ASSERT_NE(list, nullptr);
    // List rows count engines from 0, so row 2 is the third engine. A disabled engine shows dashes
    // in place of its other settings.
    EXPECT_EQ(list->GetItemText(2, 0), "Channel 2");
    EXPECT_EQ(list->GetItemText(1, 0), "Disable");
    EXPECT_EQ(list->GetItemText(1, 1), "----");
    setCheck(1176, false);
    EXPECT_EQ(dialogWidth(), 207);
    click(IDOK);
    // Starts at 1 because the box governs the engines after the first. The third had source 2 and
    // must now be 0 like the others.
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(e.trigger(i)->Source, 0) << "engine " << i + 1;
}

TEST_F(ConfigDialogs, BoardWithoutLevelsKeepsConditionAndLevelDisabled) {
    start(fakeSystem(0x1001));
    setWord<std::array<int32_t, 3>>(0x90000, {1, 2, -1});
    setCaps(0x40000, {entry(1, "DC"), entry(2, "AC")});
    engine_->trigger(0)->Source = 1;
    open(kTriggerDialog, QxTestTriggerDlgProc);
    EXPECT_FALSE(enabled(1169));
    EXPECT_FALSE(enabled(1174));
    // On the default board this choice enables 1171. Here it must not, although both couplings are
    // offered, so the board type decides.
    choose(1093, "External 1");
    EXPECT_FALSE(enabled(1169));
    EXPECT_FALSE(enabled(1170));
    EXPECT_FALSE(enabled(1171));
}

} // namespace
} // namespace zarn::qxtest
