// Channel groups through real setup files: hardware channels of a card over the recording
// fake, file and math channels with postponed sources, with their progress texts, defaults
// and refusals; sub-channels, averaged and multi-file channels on the model's own stages and
// restores, with nothing installed first.
#include "scope/app/model/average_stage.h"
#include "scope/app/model/avg_info.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/channel_setup.h"
#include "scope/app/model/model_links.h"
#include "scope/app/model/multi_file_channel.h"
#include "scope/app/model/sub_condition.h"
#include "scope/app/model/sub_stage.h"
#include "scope/app/model/tests/setup_fixture.h"

namespace {
using namespace vtmodel::test;

// Restores channel groups from setup text and checks the result codes, the channels made, the
// progress texts and the errors. restore() declares the groups, loads the file and runs
// RestoreChannels, which looks up sources by name in this system and hands new channels over
// through AddChannel. The card keeps its own channels and the added list owns the restored ones;
// lookups run over both, the card's first. The codes come back in group order: 1 is restored, 3 is
// failed and 4 is a group that lacks a key it needs.
class TestSystem : public VTSetupSystem, public VTSystemLink {
public:
    explicit TestSystem(VTCard* card) : card_(card) {}
    // Derived channels before their sources, as the system deletes them: their stages read
    // the sources' stages until they stop.
    ~TestSystem() override {
        // A vector does not promise the order in which it destroys its elements, so they are
        // popped one by one, newest first. A derived channel is added after its sources and so
        // goes before them.
        while (!added.empty())
            added.pop_back();
    }
    VTSystemLink* Link() override { return this; }
    VTCard* Card() override { return card_; }
    // The match is on the full name, such as "Ch 03", and the first hit wins. Null tells the
    // caller that no such channel exists yet.
    VTChannel* FindChannel(const std::string& name) override {
        for (VTChannel* c : all())
            if (c->GetName() == name)
                return c;
        return nullptr;
    }
    VTChannel* GetChannelAt(int32_t position) override {
        const auto list = all();
        // A negative position is ruled out before the cast, which would turn it into a huge index.
        return position >= 0 && size_t(position) < list.size() ? list[size_t(position)] : nullptr;
    }
    // Takes ownership of the raw pointer. Channels are appended, so the list shows the order in
    // which the passes restored them, and the tests rely on that order.
    bool AddChannel(VTChannel* channel, bool zoomMark) override {
        added.emplace_back(channel);
        zoomMarks += zoomMark;
        return true;
    }
    void UpdateAllViews(int32_t, VTObject*) override {}
    void CountVisibleTrace(bool) override {}
    bool IsDisplayNumberUsed(int32_t number) const override {
        // all() is not const because it hands out mutable channels; the cast is only for this
        // call, which changes nothing.
        for (VTChannel* c : const_cast<TestSystem*>(this)->all())
            if (c->GetDisplayNumber() == number)
                return true;
        return false;
    }
    std::vector<VTChannel*> all() {
        std::vector<VTChannel*> list;
        if (card_ != nullptr)
            for (auto& c : card_->Channels)
                list.push_back(c.get());
        for (auto& c : added)
            list.push_back(c.get());
        return list;
    }
    std::vector<std::unique_ptr<VTChannel>> added;
    int zoomMarks = 0;

private:
    VTCard* card_;
};

class ChannelSetup : public SetupTest {
protected:
    void TearDown() override {
        // The system holds a bare pointer to the card and owns channels that may work on it, so it
        // goes before the base fixture is torn down.
        system_.reset();
        SetupTest::TearDown();
    }
    // Declares `count` channel groups, loads `file` and restores them through the passes.
    std::vector<int32_t> restore(const std::string& file, int32_t count) {
        VTSetupConfiguration config(file, "Application");
        auto* sys = new VTCompositeSettingValue(config.GetRoot(), "System 00");
        std::vector<VTCompositeSettingValue*> groups;
        for (int32_t i = 0; i < count; ++i) {
            // Groups are declared before Load so that the stored values find their places.
            // GetAt(i) works as the lookup because the channel groups are the only children of
            // this new node.
            VTChannel::DeclareSetup(sys, i);
            groups.push_back(dynamic_cast<VTCompositeSettingValue*>(sys->GetAt(uint32_t(i))));
        }
        EXPECT_TRUE(config.Load(file));
        return system_->RestoreChannels(groups);
    }
    // Sections are numbered by position, not by the channel's Name: the second body becomes
    // "Channel 01" even if it says Name=7. Each body brings its own CR LF line ends. The Type
    // values used are 1 hardware, 2 sub, 3 math, 4 file, 5 average, 6 and 8 multi-file, and 7
    // zoom.
    std::string groups(std::initializer_list<std::string> bodies) {
        std::string text;
        int i = 0;
        for (const std::string& b : bodies) {
            char head[64];
            std::snprintf(head, sizeof head, "[Application\\System 00\\Channel %02d]\r\n", i++);
            text += head + b;
        }
        return text;
    }
    std::unique_ptr<TestSystem> system_;
};

TEST_F(ChannelSetup, HardwareChannelsComeBackAsSaved) {
    VTCard& card = makeCard(2, 1);
    system_ = std::make_unique<TestSystem>(&card);
    VTChannel& ch1 = *card.Channels[0];
    VTChannel& ch2 = *card.Channels[1];
    ch1.SetNumber(1);
    ch2.SetNumber(2);
    ASSERT_TRUE(ch1.SetImpedance(1000000)); // the 100 mV range is offered at 1 MOhm only
    ASSERT_TRUE(ch1.SetRangeIndex(1));
    ch1.SetInvert(true);
    ch1.SetUnitsFactor(2.5);
    ch1.SetEngUnits("mV");
    ch1.SetColor(0xABCDEF, false);
    const std::string file = setupPath("hw.ini");
    {
        // A configuration of its own for the save, closed before the restore, so the values can
        // come back only through the file.
        VTSetupConfiguration config(file, "Application");
        auto* sys = new VTCompositeSettingValue(config.GetRoot(), "System 00");
        ch1.SaveSetup(sys, 0);
        ch2.SaveSetup(sys, 1);
        ASSERT_TRUE(config.Save(file));
    }
    const std::string text = fileText(file);
    EXPECT_NE(text.find("[Application\\System 00\\Channel 00]"), std::string::npos);
    EXPECT_NE(text.find("Range=1"), std::string::npos);
    EXPECT_NE(text.find("Invert=1"), std::string::npos);
    EXPECT_NE(text.find("EngUnits=mV"), std::string::npos);
    // The saved settings are changed first, so that the checks below can pass only on restored
    // values. The range goes back to 0 before the impedance goes to 50, because range 1 is not
    // offered at 50 Ohm.
    ASSERT_TRUE(ch1.SetRangeIndex(0));
    ASSERT_TRUE(ch1.SetImpedance(50));
    ch1.SetInvert(false);
    ch1.SetUnitsFactor(1);
    ch1.SetEngUnits("V");
    ch1.SetColor(0, false);

    EXPECT_EQ(restore(file, 2), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(ch1.GetSetupRangeIndex(), 1);
    // Index 1 is the 100 mV range, held as its full span of 200 mV.
    EXPECT_EQ(ch1.ConfiguredRange(), 200);
    EXPECT_EQ(ch1.ConfiguredImpedance(), 1000000u);
    EXPECT_TRUE(ch1.Invert());
    EXPECT_EQ(ch1.GetUnitsFactor(), 2.5);
    EXPECT_EQ(ch1.GetEngUnits(), "mV");
    EXPECT_EQ(ch1.GetColor(), 0xABCDEFu);
    EXPECT_TRUE(hooks_.has("Channel 1: Restoring hardware channel"));
    EXPECT_TRUE(hooks_.has("QxFendra:  Restoring Ch 01 Range"));
    EXPECT_TRUE(hooks_.has("Channel 1: Restoring channel color"));
    EXPECT_TRUE(hooks_.has("Channel 1Units"));
    // The file was saved with its full set of keys, so a single fallback text here would mean that
    // a key was not written or not found again.
    for (const std::string& t : hooks_.texts)
        EXPECT_EQ(t.find("default value"), std::string::npos) << t;
    EXPECT_TRUE(hooks_.errors.empty());
}

TEST_F(ChannelSetup, MissingKeysTakeTheBoardDefaultsAndRefusalsGoToTheUser) {
    VTCard& card = makeCard(2, 1);
    system_ = std::make_unique<TestSystem>(&card);
    VTChannel& ch1 = *card.Channels[0];
    // Range and units are moved away from their defaults, so that falling back to a default is a
    // visible change.
    ASSERT_TRUE(ch1.SetRangeIndex(1));
    ch1.SetEngUnits("A");
    // The configuration counts channels from 1, while card.Channels counts from 0: both Channel(1)
    // and Channels[0] mean the first input.
    const uint32_t boardRange = card.StartUpConfig().Channel(1)->InputRange;
    const uint32_t boardImpedance = card.StartUpConfig().Channel(1)->Impedance;
    // No DirAdc, Range nor EngUnits; 50 Ohm is not offered on the 100 mV range.
    writeText(setupPath("keys.ini"),
              groups({"Name=1\r\nType=1\r\nImpedance=1000000\r\nUnits=1.0\r\n"}));
    EXPECT_EQ(restore(setupPath("keys.ini"), 1), (std::vector<int32_t>{1}));
    // The label ends in a blank, so the full text reads "Ch 01 : Restoring default value for
    // Range".
    const std::string label = "QxFendra:  Restoring Ch 01 ";
    EXPECT_EQ(hooks_.count(label + ": Restoring default value for DirAdc"), 1u);
    EXPECT_EQ(hooks_.count(label + ": Restoring default value for Range"), 1u);
    // The Impedance key is in the file, so no default is announced for it.
    EXPECT_EQ(hooks_.count(label + ": Restoring default value for Impedance"), 0u);
    // The board's default range, or the table's last entry when the table lacks it.
    EXPECT_EQ(card.Control().Edited().Channel(1)->InputRange,
              boardRange == 2000 || boardRange == 200 ? boardRange : 200u);
    EXPECT_EQ(ch1.GetEngUnits(), "Volts"); // not the constructor's "V"
    EXPECT_TRUE(hooks_.has("Channel 1: Restoring default value for EngUnits"));

    struct Case {
        int32_t answer;
        size_t impedanceDefaults, allDefaults;
    };
    // The answer decides what a refused value leads to, and the group counts as restored in all
    // three cases. Answer 2 resets just the impedance, answer 1 resets all, with one text for each
    // of the eight keys from DirAdc to Invert, and 0 resets nothing.
    for (const Case c : {Case{2, 1, 0}, Case{1, 0, 8}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.answer);
        // Texts and errors pile up across restores, so they are cleared to make the counts below
        // hold for one case. One answer is enough, since one value is refused.
        hooks_.texts.clear();
        hooks_.errors.clear();
        hooks_.answers = {c.answer};
        // Range=1 with 50 Ohm is the pair that the card does not offer, so the impedance is
        // refused although the file itself is well formed.
        writeText(setupPath("refused.ini"),
                  groups({"Name=1\r\nType=1\r\nDirAdc=0\r\nRange=1\r\nImpedance=50\r\nOffset=0\r\n"
                          "Coupling=1\r\nDiffInput=0\r\nFilter=0\r\nInvert=0\r\n"}));
        EXPECT_EQ(restore(setupPath("refused.ini"), 1), (std::vector<int32_t>{1}));
        ASSERT_EQ(hooks_.errors.size(), 1u);
        EXPECT_EQ(hooks_.errors[0].first, label + " - could not reset Impedance.");
        EXPECT_EQ(hooks_.errors[0].second, "Application\\System 00\\Channel 00");
        EXPECT_EQ(hooks_.count(label + ": Restoring default value for Impedance"),
                  c.impedanceDefaults);
        EXPECT_EQ(hooks_.count("Channel: Restoring default value for All"), c.allDefaults);
        if (c.answer != 0) {
            EXPECT_EQ(ch1.ConfiguredImpedance(), boardImpedance);
        }
    }
}

TEST_F(ChannelSetup, DerivedChannelsWaitForTheirSourcesAndFileChannelsNeedASignalFile) {
    system_ = std::make_unique<TestSystem>(nullptr);
    const std::string signal =
        writeSignal("run.sig", 2, 100, 10, [](LONG, LONGLONG i) { return int32_t(i); });
    const std::string notSignal = setupPath("notes.txt");
    writeText(notSignal, "not a signal file\n");
    // This group stands before the file channel it reads, so its source does not exist when the
    // first pass reaches it.
    const std::string math = "Name=4\r\nType=3\r\nOpCode=5\r\nSource1=Ch 03\r\nSource2=None\r\n";
    const std::string file = "Name=3\r\nType=4\r\nFilename=" + signal + "\r\nEngUnits=mV\r\n";
    writeText(
        setupPath("derived.ini"),
        groups({math, file, "Name=5\r\nType=9\r\n",
                "Name=6\r\nType=4\r\nFilename=" + notSignal + "\r\n",
                "Name=7\r\nType=3\r\nSource1=Ch 08\r\nSource2=Ch 03\r\n",
                "Name=8\r\nType=3\r\nSource1=Ch 07\r\nSource2=None\r\n",
                "Name=9\r\nType=3\r\nSource2=None\r\n", "Name=10\r\nType=5\r\nSource=Ch 03\r\n",
                "Type=2\r\nSource=Ch 03\r\n", "Name=12\r\nType=2\r\nSource=Ch 99\r\n"}));
    // In group order: the math channel and its file channel come back, Type 9 is unknown, Ch 06
    // names a text file, and Ch 07 and Ch 08 wait for each other. Ch 09 has no Source1 key, the
    // average comes back, the next group has no Name, and Ch 99 does not exist.
    EXPECT_EQ(restore(setupPath("derived.ini"), 10),
              (std::vector<int32_t>{1, 1, 3, 3, 3, 3, 4, 1, 4, 3}));
    // The file channel in the first pass, the average over it, the math channel later.
    ASSERT_EQ(system_->added.size(), 3u);
    // The average stands after the file channel and finds it in the first pass. The math channel
    // has to wait for the second pass and so ends up last.
    EXPECT_EQ(system_->added[1]->Type, kChannelAverage);
    EXPECT_EQ(system_->added[1]->GetName(), "Ch 10");
    VTChannel& fileChannel = *system_->added[0];
    VTChannel& mathChannel = *system_->added[2];
    EXPECT_EQ(fileChannel.GetName(), "Ch 03");
    EXPECT_EQ(fileChannel.GetEngUnits(), "mV");
    EXPECT_EQ(mathChannel.GetName(), "Ch 04");
    EXPECT_EQ(mathChannel.Source1(), &fileChannel);
    // The word "None" is a valid entry and leaves the source null, unlike a missing Source1 key,
    // which gives code 4.
    EXPECT_EQ(mathChannel.Source2(), nullptr);
    EXPECT_EQ(mathChannel.GetEngUnits(), "Volts");
    EXPECT_EQ(hooks_.count("Channel 4: Restoring math channel"), 2u); // postponed once
    // The cycle: postponed while the other one is, failed once a pass restores nothing.
    EXPECT_EQ(hooks_.count("Channel 7: Restoring math channel"), 3u);
    EXPECT_EQ(hooks_.count("Channel 8: Restoring math channel"), 3u);
    bool told = false;
    for (const std::string& line : prompts_->log)
        told = told || line.find("<" + notSignal + "> is not a Velotrace signal file.") !=
                           std::string::npos;
    EXPECT_TRUE(told);
}

TEST_F(ChannelSetup, SubAndAveragedChannelsKeepTheirConditionsAndSettingsThroughAFile) {
    system_ = std::make_unique<TestSystem>(nullptr);
    const std::string signal =
        writeSignal("run.sig", 2, 100, 10, [](LONG, LONGLONG i) { return int32_t(i); });
    // The two conditions differ in every value, so a start stored as a finish would be noticed.
    const VTSubChannelCondition start(1, 4, 2, -3), finish(3, 8, 1, 5);
    VTControlVertAvgInfo averaging;
    averaging.Depth = 50;
    averaging.Start = 10;
    averaging.RecNum = 1;
    averaging.Running = true;
    averaging.AvgOnMulRec = true;
    averaging.AverageMethod = 1;
    averaging.NumAcq = 16;
    const std::string file = setupPath("derived-kinds.ini");
    {
        // The source is declared first and so destroyed last, after the sub-channel and the
        // average that read its stage. These three are not in the system's added list, so the
        // restore below starts from an empty one.
        VTChannel source(system_.get(), signal, nullptr);
        source.SetNumber(3);
        VTChannel sub(&source, system_.get(), &start, &finish);
        sub.SetNumber(4);
        VTChannel average(&source, system_.get(), &averaging);
        average.SetNumber(5);
        VTSetupConfiguration config(file, "Application");
        auto* sys = new VTCompositeSettingValue(config.GetRoot(), "System 00");
        source.SaveSetup(sys, 0);
        sub.SaveSetup(sys, 1);
        average.SaveSetup(sys, 2);
        ASSERT_TRUE(config.Save(file));
    }
    const std::string text = fileText(file);
    // Conditions and averaging settings are stored in sub-groups below the channel's own section,
    // not as keys inside it.
    for (const char* section : {"[Application\\System 00\\Channel 01\\StartCond]",
                                "[Application\\System 00\\Channel 01\\FinishCond]",
                                "[Application\\System 00\\Channel 02\\AvgParam]"})
        EXPECT_NE(text.find(section), std::string::npos) << section << "\n" << text;

    EXPECT_EQ(restore(file, 3), (std::vector<int32_t>{1, 1, 1}));
    ASSERT_EQ(system_->added.size(), 3u);
    VTChannel& sub = *system_->added[1];
    VTChannel& average = *system_->added[2];
    EXPECT_EQ(sub.Type, kChannelSub);
    EXPECT_EQ(sub.Source1(), system_->added[0].get());
    struct Expected {
        const VTSubChannelCondition* got;
        // Pairs each restored condition with the one it was saved from, so that one loop checks
        // both.
        const VTSubChannelCondition& saved;
    } conditions[] = {{sub.StartCondition(), start}, {sub.FinishCondition(), finish}};
    for (const Expected& c : conditions) {
        ASSERT_NE(c.got, nullptr);
        EXPECT_EQ(c.got->Ref, c.saved.Ref);
        EXPECT_EQ(c.got->Cond, c.saved.Cond);
        EXPECT_EQ(c.got->Count, c.saved.Count);
        EXPECT_EQ(c.got->Offset, c.saved.Offset); // a negative shift too
    }
    EXPECT_EQ(average.Type, kChannelAverage);
    const VTControlVertAvgInfo got = average.AveragingSettings();
    EXPECT_EQ(got.Depth, 50);
    EXPECT_EQ(got.Start, 10);
    EXPECT_EQ(got.RecNum, 1u);
    EXPECT_TRUE(got.Running);
    EXPECT_TRUE(got.AvgOnMulRec);
    EXPECT_EQ(got.AverageMethod, 1);
    EXPECT_EQ(got.NumAcq, 16u);
    // The stages are the processing chain's, with no factory installed by the case.
    EXPECT_NE(dynamic_cast<VTSubBuffer*>(sub.GetBuffer()), nullptr);
    auto* stage = dynamic_cast<VTAvgBuffer*>(average.GetBuffer());
    ASSERT_NE(stage, nullptr);
    // The restored settings must also reach the stage that does the averaging, not just the
    // channel that reports them.
    EXPECT_EQ(stage->PendingSettings().NumAcq, 16u);

    // Stored groups without their sub-groups keep the defaults.
    system_ = std::make_unique<TestSystem>(nullptr);
    writeText(setupPath("bare.ini"), groups({"Name=3\r\nType=4\r\nFilename=" + signal + "\r\n",
                                             "Name=4\r\nType=2\r\nSource=Ch 03\r\n",
                                             "Name=5\r\nType=5\r\nSource=Ch 03\r\n"}));
    EXPECT_EQ(restore(setupPath("bare.ini"), 3), (std::vector<int32_t>{1, 1, 1}));
    ASSERT_EQ(system_->added.size(), 3u);
    const VTSubChannelCondition defaults;
    // Without a stored sub-group the condition object still exists and holds the values of a
    // default-built one.
    ASSERT_NE(system_->added[1]->StartCondition(), nullptr);
    EXPECT_EQ(system_->added[1]->StartCondition()->Ref, defaults.Ref);
    EXPECT_EQ(system_->added[2]->AveragingSettings().NumAcq, VTControlVertAvgInfo().NumAcq);
}

TEST_F(ChannelSetup, MultiFileGroupsRestoreWithoutAnInstalledRestore) {
    system_ = std::make_unique<TestSystem>(nullptr);
    // Both files match the mask AS*.sig and hold one record each, so the joined channel must
    // report 1 + 1 = 2 records.
    for (const char* name : {"AS0000.sig", "AS0001.sig"})
        writeSignal(name, 1, 50, 0, [](LONG, LONGLONG i) { return int32_t(i); });
    const std::string folder = dir_.string();
    writeText(setupPath("multi.ini"),
              groups({"Name=6\r\nType=6\r\nInitialName=" + setupPath("AS0000.sig") +
                          "\r\nMask=AS*.sig\r\nAsPath=" + folder + "\r\n",
                      "Name=7\r\nType=8\r\nSplitPath=" + (dir_ / "None.00001").string() +
                          "\r\nSeperator=.\r\n"}));
    // The second group's SplitPath names a file that was not written, so it fails with code 3 and
    // an error, while the first group is restored all the same.
    EXPECT_EQ(restore(setupPath("multi.ini"), 2), (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(system_->added.size(), 1u);
    EXPECT_NE(dynamic_cast<VTChannel83DosFlat*>(system_->added[0].get()), nullptr);
    EXPECT_EQ(system_->added[0]->GetRecordCount(), 2);
    EXPECT_EQ(system_->added[0]->GetDisplayNumber(), 6);
    EXPECT_TRUE(hooks_.has("Channel 6: Restoring AutoSave channel"));
    bool reported = false;
    for (const auto& [message, group] : hooks_.errors)
        reported = reported || message == "Channel 7 - Could not restore Multi File channel";
    EXPECT_TRUE(reported);
}

// The restore makes the zoom's stage for its input (a restored setup starts without one); an
// input or zoom the card does not have restores nothing.
TEST_F(ChannelSetup, AZoomChannelGetsItsZoomStage) {
    VTCard& card = makeCard(2, 1);
    system_ = std::make_unique<TestSystem>(&card);
    // Input 2 already has a stage for zoom 1, so the first group finds one, while the second has
    // to have its stage for input 1, zoom 3 made.
    card.Control().AddZoomStage(2, 1, std::make_unique<IDirectVelotraceBuffer>());
    writeText(setupPath("zoom.ini"),
              groups({"Name=5\r\nType=7\r\nZoomNumberInCard=2\r\nZoomNumber=1\r\n",
                      "Name=6\r\nType=7\r\nZoomNumberInCard=1\r\nZoomNumber=3\r\n",
                      "Name=7\r\nType=7\r\nZoomNumber=3\r\n",
                      "Name=8\r\nType=7\r\nZoomNumberInCard=3\r\nZoomNumber=0\r\n",
                      "Name=9\r\nType=7\r\nZoomNumberInCard=1\r\nZoomNumber=4\r\n"}));
    // The third group lacks ZoomNumberInCard and gives 4. The last two give 3: the card has two
    // inputs, so input 3 does not exist, and neither does zoom 4.
    EXPECT_EQ(restore(setupPath("zoom.ini"), 5), (std::vector<int32_t>{1, 1, 4, 3, 3}));
    ASSERT_EQ(system_->added.size(), 2u);
    EXPECT_EQ(system_->zoomMarks, 2);
    EXPECT_EQ(system_->added[0]->Type, kChannelZoom);
    EXPECT_EQ(system_->added[0]->CardChannel(), 2);
    EXPECT_EQ(system_->added[0]->ZoomNumber(), 1);
    EXPECT_EQ(system_->added[1]->CardChannel(), 1);
    EXPECT_EQ(system_->added[1]->ZoomNumber(), 3);
    IDirectVelotraceBuffer* made = card.Control().Direct().GetZoomStage(1, 3);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(system_->added[1]->GetBuffer(), made);
    // Just the zoom that was asked for gets a stage; zoom 0 of the same input stays without one.
    EXPECT_EQ(card.Control().Direct().GetZoomStage(1, 0), nullptr);
    EXPECT_TRUE(hooks_.has("Channel 5: Restoring Zoom channel"));
}

} // namespace
