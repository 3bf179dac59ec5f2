// A system with a card over the recording fake: the capture commands and their states, the
// system's setup through the real setting tree and an INI file, its restore with the early
// stops and the view counts, the second channel pass, and both deep-memory switches.
#include "platform/ui/core/resources.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/setup_configuration.h"
#include "scope/app/model/split_save_command.h"
#include "scope/app/model/tests/dialog_driver.h"
#include "scope/app/model/tests/setup_fixture.h"
#include "scope/app/model/tests/system_fixture.h"

namespace {
using namespace vtmodel::test;

// Runs during static initialisation, so the string for resource 120 exists before SetUp loads the
// frame with it. The bool only gives the lambda something to initialise.
const bool resources = [] {
    auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
    r.addString(120, "Velotrace\nSystem\nSystem\n\n");
    return true;
}();

// Adds a card to the system fixture: the card made by SetupTest is offered through nextCard, and
// the document takes it while it opens.
class SystemSetup : public SystemTestOf<SetupTest> {
protected:
    void SaveLastConfiguration() override {
        SystemTestOf<SetupTest>::SaveLastConfiguration();
        // Reads the card at the very moment the document asks for the save, since a deep-memory
        // switch changes the sizes only for that time. The pair stays at -1 when no save was asked
        // for.
        savedSizes = {nextCard->GetPreTriggerSamples(), nextCard->GetDepthSamples()};
    }
    std::pair<int64_t, int64_t> savedSizes{-1, -1};
    VTSystem* openCardSystem() {
        // The card is made once per case, so a system reopened later has the same card name, which
        // RestoreSetup compares with the stored one.
        if (!card_)
            makeCard();
        // Has to be set before openSystem, because the document asks for its card while it is
        // being opened.
        nextCard = card_.get();
        VTSystem* doc = openSystem();
        EXPECT_EQ(doc->Card(), nextCard);
        return doc;
    }
    // The view type has to match the template; with another one the result is null.
    template <class View> View* addView(VTSystem* doc, CDocTemplate& t) {
        CFrameWnd* f = t.CreateNewFrame(doc, nullptr);
        t.InitialUpdateFrame(f, doc);
        return dynamic_cast<View*>(f->GetActiveView());
    }
    size_t count(VTSystem* doc, VTViewLink::Kind kind) {
        size_t n = 0;
        // The comparison adds 0 or 1. Each view comes from one of the fixture's templates, so the
        // cast to the link holds.
        for (CView* v : doc->views())
            n += dynamic_cast<VTViewLink*>(v)->ViewKind() == kind;
        return n;
    }
    // Saves the system into an INI file, then loads it back into a declared tree.
    VTCompositeSettingValue&
    saveAndLoad(VTSystem* doc, const std::function<void(VTCompositeSettingValue&)>& edit = {}) {
        {
            VTSetupConfiguration out(setupPath("system.ini"), "Velotrace");
            doc->SaveSetup(*out.GetRoot(), 0);
            // The edit changes the tree between filling and writing it, so the file and the tree
            // loaded from it carry the edited values.
            if (edit)
                edit(*dynamic_cast<VTCompositeSettingValue*>(out.GetRoot()->GetItem("System 00")));
            EXPECT_TRUE(out.Save());
        }
        // The member owns the loaded tree, so the returned group outlives the document but not the
        // next call of this method.
        loaded_ = std::make_unique<VTSetupConfiguration>(setupPath("system.ini"), "Velotrace");
        // The document declares its groups and keys first, so that Load has values to fill.
        doc->DeclareSetup(*loaded_->GetRoot(), 0);
        EXPECT_TRUE(loaded_->Load());
        return *dynamic_cast<VTCompositeSettingValue*>(loaded_->GetRoot()->GetItem("System 00"));
    }
    std::unique_ptr<VTSetupConfiguration> loaded_;
};

TEST_F(SystemSetup, TheCaptureCommandsAndTheirStates) {
    VTSystem* doc = openCardSystem();
    IDirectVelotraceControl& c = doc->Card()->Control().Direct();
    EXPECT_EQ(doc->GetCardName(), doc->Card()->GetName());
    EXPECT_EQ(doc->GetTitle(), doc->Card()->GetName());
    EXPECT_EQ(doc->GetChannelCount(), 2u); // the card's inputs
    // Asks for the state through the command route, as a menu would, and returns enabled and
    // checked together.
    auto state = [&](UINT id) {
        CCmdUI ui;
        ui.m_nID = id;
        doc->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
        return std::pair<bool, int>(ui.enabled, ui.checked);
    };
    using S = std::pair<bool, int>;
    EXPECT_EQ(state(ID_VT_CONTINUOUS), S(true, 0));
    EXPECT_EQ(state(ID_VT_ONE_SHOT), S(true, 0));
    // With nothing running Stop is enabled and carries the check mark; once continuous capture
    // starts the mark moves there.
    EXPECT_EQ(state(ID_VT_STOP), S(true, 1));
    EXPECT_EQ(state(ID_VT_FORCE_TRIGGER).first, false);
    EXPECT_EQ(state(ID_VT_ABORT).first, false);
    EXPECT_EQ(state(ID_FILE_PRINT).first, true);
    EXPECT_EQ(state(ID_VT_NEW_DISPLAY).first, true);
    // A busy word other than zero blocks both start commands. It is cleared again so the starts
    // below are judged without it.
    doc->BusyWord = 1;
    EXPECT_EQ(state(ID_VT_CONTINUOUS).first, false);
    EXPECT_EQ(state(ID_VT_ONE_SHOT).first, false);
    doc->BusyWord = 0;

    doc->StartContinuous();
    EXPECT_TRUE(c.IsContinuous());
    EXPECT_EQ(state(ID_VT_CONTINUOUS), S(true, 1));
    EXPECT_EQ(state(ID_VT_STOP), S(true, 0));
    EXPECT_EQ(state(ID_VT_FORCE_TRIGGER).first, true);
    EXPECT_EQ(state(ID_VT_ABORT).first, true);
    EXPECT_EQ(state(ID_FILE_PRINT).first, false);
    // Stop with no capture running still asks to force and ends continuous capture.
    doc->StopCapture();
    EXPECT_FALSE(c.IsContinuous());
    // The request is a set of bits, so each one is tested by itself rather than by comparing the
    // whole word.
    EXPECT_TRUE(c.Request() & kVTRequestForce);
    doc->AbortCapture();
    EXPECT_TRUE(c.Request() & kVTRequestAbort);
    EXPECT_EQ(view(doc)->hints, (std::vector<int32_t>{8, 8}));
    // A decimated display forbids new displays.
    addView<TestDecDisplay>(doc, *decDisplays_);
    EXPECT_EQ(state(ID_VT_NEW_DISPLAY).first, false);
}

// The views are opened as display, display, decimated, FFT, so an order of saving that merely
// followed the opening would give other indexes than those expected here.
TEST_F(SystemSetup, SavingWritesTheGroupAndTheDecimatedDisplayFirst) {
    VTSystem* doc = openCardSystem();
    TestDisplay* first = view(doc);
    TestDisplay* second = addView<TestDisplay>(doc, *displays_);
    TestDecDisplay* dec = addView<TestDecDisplay>(doc, *decDisplays_);
    TestFftView* fft = addView<TestFftView>(doc, *fftViews_);
    VTSetupConfiguration out(setupPath("saved.ini"), "Velotrace");
    doc->SaveSetup(*out.GetRoot(), 3);
    ASSERT_TRUE(out.Save());
    // The decimated display takes index 0 although it was opened third, which moves the
    // time-domain displays to 1 and 2. FFT views count from 0 on their own.
    EXPECT_EQ(dec->saved, std::vector<int32_t>{0});
    EXPECT_EQ(first->saved, std::vector<int32_t>{1});
    EXPECT_EQ(second->saved, std::vector<int32_t>{2});
    EXPECT_EQ(fft->saved, std::vector<int32_t>{0});
    const std::string text = fileText(setupPath("saved.ini"));
    EXPECT_NE(text.find("[Velotrace\\System 03]"), std::string::npos) << text;
    EXPECT_NE(text.find("CardName=" + doc->GetCardName()), std::string::npos) << text;
    EXPECT_NE(text.find("ChannelCnt=2"), std::string::npos) << text;
    EXPECT_NE(text.find("DecDisplay="), std::string::npos) << text;
    EXPECT_NE(text.find("CaptureMode="), std::string::npos) << text;
    EXPECT_NE(text.find("[Velotrace\\System 03\\Card]"), std::string::npos) << text;
    // The group of the second time-domain display, saved with index 2.
    EXPECT_NE(text.find("[Velotrace\\System 03\\Display 02]"), std::string::npos) << text;
}

TEST_F(SystemSetup, RestoringViewCountsAndTheEarlyStops) {
    VTSystem* doc = openCardSystem();
    // Stored: three displays and two FFT views.
    addView<TestDisplay>(doc, *displays_);
    // openSystem brought the first display, so this is the third.
    addView<TestDisplay>(doc, *displays_);
    addView<TestFftView>(doc, *fftViews_);
    addView<TestFftView>(doc, *fftViews_);
    VTCompositeSettingValue& group = saveAndLoad(doc);

    // The system now has one display and four FFT views: two displays opened, two closed.
    closeAll(doc); // a document goes with its last view: open a new one
    // The group was loaded into loaded_ and stays valid although the document it came from is
    // gone. The new system has the same card and so the same stored name.
    doc = openCardSystem();
    for (int i = 0; i < 4; ++i)
        addView<TestFftView>(doc, *fftViews_);
    doc->RestoreSetup(group);
    EXPECT_FALSE(doc->IsRestoring());
    EXPECT_TRUE(doc->IsRestored());
    EXPECT_EQ(count(doc, VTViewLink::Kind::TimeDomain), 3u);
    EXPECT_EQ(count(doc, VTViewLink::Kind::Fft), 2u);
    EXPECT_EQ(activated, std::vector<std::string>{doc->GetCardName()});
    std::vector<int32_t> restoredDisplays;
    for (CView* v : doc->views())
        if (auto* d = dynamic_cast<TestDisplay*>(v)) {
            // Gathers the indexes in view order; the comparison below then shows that each stored
            // display went to one view, with none skipped or used twice.
            restoredDisplays.insert(restoredDisplays.end(), d->restored.begin(), d->restored.end());
            EXPECT_EQ(d->hints.back(), kHintSetupRestored);
        }
    EXPECT_EQ(restoredDisplays, (std::vector<int32_t>{0, 1, 2}));

    // A group of another card is ignored.
    activated.clear();
    // Edits the loaded tree in place. An empty activation list then shows that the restore ended
    // at the card name, before it looked for a window.
    dynamic_cast<VTStringSettingValue*>(group.GetItem("CardName"))->SetString("Other card");
    doc->RestoreSetup(group);
    EXPECT_TRUE(activated.empty());
    EXPECT_FALSE(doc->IsRestoring());

    // No window of the system: reported, and the views stay as they are.
    dynamic_cast<VTStringSettingValue*>(group.GetItem("CardName"))->SetString(doc->GetCardName());
    windowFound = false;
    // Drops earlier errors, so the single one expected below can only come from this restore.
    hooks_.errors.clear();
    doc->RestoreSetup(group);
    ASSERT_EQ(hooks_.errors.size(), 1u);
    EXPECT_EQ(hooks_.errors[0].first,
              "System not created - could not find card <" + doc->GetCardName() + ">.");
    EXPECT_EQ(count(doc, VTViewLink::Kind::TimeDomain), 3u);
    EXPECT_FALSE(doc->IsRestoring());

    // After the early stops the system still cycles.
    VTChannel* file = new VTChannel(
        doc, writeSignal("c.sig", 1, 50, 0, [](LONG, LONGLONG i) { return int32_t(i); }), nullptr);
    ASSERT_TRUE(doc->AddChannel(file, nullptr, true));
    TestDisplay* shown = view(doc);
    // Redraws come from the cycle, so two of them show that the early returns left the document's
    // thread running.
    ASSERT_TRUE(pumpUntil([&] { return shown->redraws.load() >= 2; }));
}

TEST_F(SystemSetup, ADecimatedTreeAndATreeWithoutDisplaysEndWithOneDisplay) {
    struct Case {
        const char* name;
        bool decDisplay;
        int storedDisplays;
    };
    for (const Case c :
         {Case{"DecDisplay with three groups", true, 3}, Case{"no display group", false, 0}}) {
        SCOPED_TRACE(c.name);
        VTSystem* doc = openCardSystem();
        // Starts at 1 because the document opens with one display: three stored displays need two
        // more, and zero stored adds none.
        for (int i = 1; i < c.storedDisplays; ++i)
            addView<TestDisplay>(doc, *displays_);
        // The one display the system always opens with must not write its group, otherwise "no
        // display group" would store one.
        if (c.storedDisplays == 0)
            view(doc)->writes = false;
        VTCompositeSettingValue& group = saveAndLoad(doc, [&](VTCompositeSettingValue& g) {
            // Sets the stored flag alone. The saved views are time-domain displays, so with true
            // the tree claims a decimated display and still holds three groups.
            dynamic_cast<VTBoolSettingValue*>(g.GetItem("DecDisplay"))->SetBool(c.decDisplay);
        });
        closeAll(doc);
        doc = openCardSystem();
        // With two open displays the restore has to close one to reach the expected single
        // display, in both cases.
        addView<TestDisplay>(doc, *displays_); // two displays now
        doc->RestoreSetup(group);
        ASSERT_EQ(count(doc, VTViewLink::Kind::TimeDomain), 1u);
        // The display that remains is restored once, with index 0, even where the tree has no
        // group for it.
        EXPECT_EQ(view(doc)->restored, std::vector<int32_t>{0});
        closeAll(doc);
    }
}

TEST_F(SystemSetup, TheSecondChannelPassAndSourcesThatNeverAppear) {
    VTSystem* doc = openCardSystem();
    // Four stored channel groups: 0 and 1 wait for the channels of 2 and 3; 3 waits for a
    // channel that never comes.
    std::map<std::string, std::vector<std::string>> sources = {
        {"Channel 00", {"Channel 02"}},
        {"Channel 01", {"Channel 00", "Channel 02"}},
        {"Channel 02", {}},
        {"Channel 03", {"nowhere"}}};
    std::vector<std::string> restoredOrder;
    std::map<std::string, int> passes;
    // Stands in for the restoring of a channel group. It returns 1 once every source of the group
    // has been restored and 2 while one is missing. In the first pass 00, 01 and 03 wait and 02
    // succeeds; in the second 00 finds 02, 01 finds 00 and 02, and 03 still finds nothing.
    VTSystem::ChannelSetupHooks().Restore = [&](VTSystem& system, VTCompositeSettingValue& g,
                                                int32_t, bool firstPass) {
        ++passes[g.GetName()];
        for (const std::string& s : sources[g.GetName()])
            if (std::find(restoredOrder.begin(), restoredOrder.end(), s) == restoredOrder.end()) {
                // A waiting group is registered by name in the first pass only, so the second pass
                // does not enter it again.
                if (firstPass)
                    system.RegisterName(g.GetName(), &g);
                return 2;
            }
        restoredOrder.push_back(g.GetName());
        return 1;
    };
    VTCompositeSettingValue& group = saveAndLoad(doc, [](VTCompositeSettingValue& g) {
        // The system has just the card's two channels; the stored count is raised to 4 so that the
        // restore goes through four groups.
        dynamic_cast<VTUIntSettingValue*>(g.GetItem("ChannelCnt"))->SetUInt(4);
    });
    hooks_.errors.clear();
    doc->RestoreSetup(group);
    // The hooks outlive this case and the lambda refers to its local variables, so it has to be
    // removed before they go out of scope.
    VTSystem::ChannelSetupHooks() = {};
    EXPECT_EQ(restoredOrder, (std::vector<std::string>{"Channel 02", "Channel 00", "Channel 01"}));
    ASSERT_EQ(hooks_.errors.size(), 1u);
    EXPECT_EQ(hooks_.errors[0].first, "Source channel of Channel 03 not found.");
    EXPECT_EQ(doc->LookupName("Channel 03"), nullptr); // dropped
    EXPECT_TRUE(doc->IsRestored());
}

TEST_F(SystemSetup, BothDeepSwitchesAndAFailingFrame) {
    VTSystem* doc = openCardSystem();
    addView<TestFftView>(doc, *fftViews_);
    VTChannel* file = new VTChannel(
        doc, writeSignal("f.sig", 1, 50, 0, [](LONG, LONGLONG i) { return int32_t(i); }), nullptr);
    ASSERT_TRUE(doc->AddChannel(file, nullptr, true));
    // The card's two inputs and the file channel, which the deep-memory view is expected to drop.
    EXPECT_EQ(doc->GetChannelCount(), 3u);

    // Taken before the switch, to show afterwards that the card got its own sizes back.
    const int64_t pre = doc->Card()->GetPreTriggerSamples();
    const int64_t depth = doc->Card()->GetDepthSamples();
    doc->EnterDeepMemoryView();
    EXPECT_EQ(lastConfigurationSaves, 1);
    // The sizes of the card before the switch went into the saved configuration; the card
    // has its own again.
    EXPECT_EQ(savedSizes, (std::pair<int64_t, int64_t>(doc->Card()->SavedPreTrigger(),
                                                       doc->Card()->SavedDepth())));
    EXPECT_EQ(doc->Card()->GetPreTriggerSamples(), pre);
    EXPECT_EQ(doc->Card()->GetDepthSamples(), depth);
    EXPECT_FALSE(doc->IsRestored());
    // Checked with ASSERT because the next line reads the first view.
    ASSERT_EQ(doc->views().size(), 1u);
    auto* dec = dynamic_cast<TestDecDisplay*>(doc->views()[0]);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->traces.size(), 2u);     // every card channel, shown
    EXPECT_EQ(doc->GetChannelCount(), 2u); // the file channel is gone
    EXPECT_GE(dec->redraws.load(), 1);
    EXPECT_EQ(doc->StatusWord(), 0u);

    doc->LeaveDeepMemoryView();
    EXPECT_FALSE(doc->IsSwitching());
    ASSERT_EQ(doc->views().size(), 1u);
    // The cast tells the kinds apart: after leaving, the one view is a time-domain display again
    // with both card channels.
    auto* display = dynamic_cast<TestDisplay*>(doc->views()[0]);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->traces.size(), 2u);

    // A frame that cannot be made: the stage lock is free again, the system goes on.
    failDecFrame = true;
    doc->EnterDeepMemoryView();
    // The existing view is still there, so a switch that fails does not leave the document without
    // a view.
    EXPECT_EQ(doc->views().size(), 1u);
    std::atomic<bool> locked{false};
    // Asked from a second thread, because a lock still held by this one would stop only another
    // thread. The join would then not return. At least one handle, the stop event, is expected.
    std::thread([&] { locked = doc->WaitHandleCount() >= 1; }).join();
    EXPECT_TRUE(locked.load());
}

// "Split File Save" of a system with a card: its card channels in the dialog.
TEST_F(SystemSetup, TheSplitSaveCommandOffersTheCardChannels) {
    VTSystem* doc = openCardSystem();
    const std::vector<VTSplitSaveChannel> channels = VTSplitSaveChannels(*doc);
    // The card's one active input of its single-channel mode.
    ASSERT_EQ(channels.size(), 1u);
    // The second input is a channel of the system but not available, so the list of two channels
    // yields one entry.
    EXPECT_FALSE(doc->GetChannelAt(1)->IsAvailable());
    EXPECT_EQ(channels[0].Name, "Ch 01");
    EXPECT_EQ(channels[0].Number, 1);
    // The record covers the samples before the trigger as well as the depth after it.
    EXPECT_EQ(channels[0].RecordLength,
              doc->Card()->GetDepthSamples() + doc->Card()->GetPreTriggerSamples());
    EXPECT_GE(channels[0].SampleSize, 1);

    vtfiles::test::DialogUser user("split-command");
    ASSERT_TRUE(user.listening());
    QJsonObject combo;
    // The first function plays the user and the second runs the command that opens the dialog. The
    // combo is read before Cancel, while the dialog still exists.
    user.drive(
        [&](vtfiles::test::DialogUser& u) {
            const double w = u.find("Split File Save");
            combo = u.control(w, IDC_SPLIT_CHANNEL);
            u.click(w, IDCANCEL);
        },
        [&] { return doc->OnCmdMsg(ID_VT_SPLIT_FILE_SAVE, CN_COMMAND, nullptr); });
    // "All" is offered even with a single channel to choose from.
    EXPECT_EQ(combo.value("items").toArray(), QJsonArray({"All", "Ch 01"}));
}

} // namespace
