// The system document offscreen with small test views: the acquisition cycle (a new key every
// cycle, idle without a visible trace, a print preview), the commands and their states, the
// channel limits, free channel numbers, views, deleting channels and the destruction of a
// document while its thread cycles.
#include "platform/ui/core/resources.h"
#include "scope/app/model/save_signal_dialog.h"
#include "scope/app/model/tests/dialog_driver.h"
#include "scope/app/model/tests/system_fixture.h"

#include <cstdlib>

namespace {
using namespace vtmodel::test;
namespace fs = std::filesystem;

const bool resources = [] {
    auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
    r.addString(120, "Velotrace\nSystem\nSystem\n\n");
    return true;
}();

class SystemDocument : public SystemTest {
protected:
    CFrameWnd* ActiveChildFrame() override { return activeChild; }
    CFrameWnd* activeChild = nullptr;
    // A file channel of `records` records of 100 samples.
    VTChannel* fileChannel(VTSystem* doc, const std::string& name, int32_t n) {
        const std::string path =
            writeSignal(name, 1, 100, 10, [](LONG, LONGLONG i) { return static_cast<int32_t>(i); });
        VTPartialLoad whole;
        auto* channel = new VTChannel(doc, path, &whole);
        channel->SetNumber(n);
        return channel;
    }
};

TEST_F(SystemDocument, ANewKeyEveryCycleAndIdleWithoutAVisibleTrace) {
    VTSystem* doc = openSystem();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetCardName(), "NoCard");
    EXPECT_EQ(doc->GetStatusFlags(), kVTSystemNoCard);
    // The signal-file clipboard format is registered once for the process.
    EXPECT_NE(VTSystem::ClipboardFormat(), 0u);
    EXPECT_EQ(RegisterClipboardFormat("Zarn Sig File"), VTSystem::ClipboardFormat());
    TestDisplay* display = view(doc);
    ASSERT_NE(display, nullptr);
    VTChannel* a = fileChannel(doc, "a.sig", 2);
    VTChannel* b = fileChannel(doc, "b.sig", 3);
    ASSERT_TRUE(doc->AddChannel(a, display, false));
    ASSERT_TRUE(doc->AddChannel(b, VTSystem::kNoView));
    EXPECT_EQ(doc->GetChannelCount(), 2u);
    display->AddTrace(a, false);
    display->AddTrace(b, false);

    // No visible trace: the thread idles, nothing is asked for and nothing redrawn.
    const uint64_t idle = doc->CycleCounter();
    pumpUntil([] { return false; }, 600);
    EXPECT_LE(doc->CycleCounter(), idle + 1);
    EXPECT_EQ(display->redraws.load(), 0);
    EXPECT_EQ(doc->RegisteredStageCount(), 0u);

    // Visible traces: every cycle asks their stages for a new key and redraws.
    display->Show(a, true);
    display->Show(b, true);
    EXPECT_EQ(doc->VisibleTraceCount(), 2u);
    std::vector<int32_t> keys;
    ASSERT_TRUE(pumpUntil([&] {
        const int32_t k = a->GetBuffer()->RequestedKey().record;
        if (keys.empty() || keys.back() != k)
            keys.push_back(k);
        return keys.size() >= 4 && display->redraws.load() >= 3;
    }));
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_GT(keys[i], keys[i - 1]);
    // The key is the cycle counter (the next cycle may have counted already).
    const int64_t counter = int64_t(doc->CycleCounter());
    EXPECT_GE(b->GetBuffer()->RequestedKey().record, counter - 1);
    EXPECT_LE(b->GetBuffer()->RequestedKey().record, counter);
    EXPECT_EQ(doc->RegisteredStageCount(), 2u);
    EXPECT_EQ(doc->WaitHandleCount(), 3u); // the stop event and one done event per stage

    // A view in print preview stops the redraw of the views after it.
    display->printPreview = true;
    const int before = display->redraws.load();
    pumpUntil([] { return false; }, 500);
    EXPECT_EQ(display->redraws.load(), before);
    display->printPreview = false;

    // Hidden again: idle.
    display->Show(a, false);
    display->Show(b, false);
    EXPECT_EQ(doc->VisibleTraceCount(), 0u);
    pumpUntil([] { return false; }, 300);
    const uint64_t stopped = doc->CycleCounter();
    pumpUntil([] { return false; }, 600);
    EXPECT_LE(doc->CycleCounter(), stopped + 1);
}

TEST_F(SystemDocument, TheCommandStatesWithoutACard) {
    VTSystem* doc = openSystem();
    struct Case {
        UINT id;
        bool enabled;
    };
    for (const Case c :
         {Case{ID_VT_CONTINUOUS, false}, Case{ID_VT_ONE_SHOT, false}, Case{ID_VT_STOP, false},
          Case{ID_VT_FORCE_TRIGGER, false}, Case{ID_VT_ABORT, false}, Case{ID_FILE_PRINT, true},
          Case{ID_VT_NEW_DISPLAY, false}, Case{ID_VT_NEW_MATH_CHANNEL, false},
          Case{ID_VT_ALWAYS_ENABLED, true}}) {
        CCmdUI ui;
        ui.m_nID = c.id;
        ASSERT_TRUE(doc->OnCmdMsg(c.id, CN_UPDATE_COMMAND_UI, &ui)) << c.id;
        EXPECT_EQ(ui.enabled, c.enabled) << c.id;
    }
    // The capture commands do nothing without a card, but the views hear hint 8.
    doc->OnCmdMsg(ID_VT_CONTINUOUS, CN_COMMAND, nullptr);
    doc->OnCmdMsg(ID_VT_STOP, CN_COMMAND, nullptr);
    EXPECT_EQ(view(doc)->hints, (std::vector<int32_t>{8, 8}));
    doc->AddChannel(new VTChannel, VTSystem::kNoView);
    CCmdUI ui;
    doc->OnUpdateNewMathChannel(&ui);
    EXPECT_TRUE(ui.enabled);
    doc->OnNewMathChannel();
    EXPECT_EQ(newDialogs, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
}

TEST_F(SystemDocument, ChannelLimitsAndTheLoadCommand) {
    VTSystem* doc = openSystem();
    std::vector<VTChannel*> plain;
    for (int i = 0; i < 63; ++i) {
        plain.push_back(new VTChannel);
        ASSERT_TRUE(doc->AddChannel(plain.back(), VTSystem::kNoView));
    }
    EXPECT_TRUE(doc->AddChannel(plain[0], VTSystem::kNoView)); // already there
    EXPECT_EQ(doc->GetChannelCount(), 63u);
    EXPECT_FALSE(doc->AddChannel(nullptr));

    // 63 channels, three files: the first loads, the second stops the selection.
    for (const char* name : {"one.sig", "two.sig", "three.sig"})
        files.push_back(writeSignal(name, 1, 50, 0, [](LONG, LONGLONG i) { return int32_t(i); }));
    doc->LastLoadFolder = "/nowhere";
    doc->OnLoadChannel();
    EXPECT_EQ(chosenFolders, std::vector<std::string>{"/nowhere"});
    EXPECT_EQ(doc->GetChannelCount(), 64u);
    EXPECT_EQ(doc->GetChannelAt(63)->GetFileName(), files[0]);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"You can't add any more channels  to the system."});
    EXPECT_EQ(doc->LastLoadFolder, "/nowhere"); // a stopped selection leaves it
    // 64 channels: refused at once, no dialog.
    doc->OnLoadChannel();
    EXPECT_EQ(chosenFolders.size(), 1u);
    EXPECT_EQ(messages().size(), 2u);
    doc->OnNewMathChannel();
    EXPECT_EQ(messages().size(), 3u);
    EXPECT_TRUE(newDialogs.empty());

    // Up to 70 channels in all; the 71st is refused.
    for (int i = 64; i < 70; ++i)
        ASSERT_TRUE(doc->AddChannel(new VTChannel, VTSystem::kNoView));
    auto* extra = new VTChannel;
    EXPECT_FALSE(doc->AddChannel(extra, VTSystem::kNoView));
    delete extra;
    EXPECT_EQ(doc->GetChannelCount(), 70u);
}

TEST_F(SystemDocument, LoadingFilesAndWhatIsNoSignalFile) {
    VTSystem* doc = openSystem();
    files = {writeSignal("good.sig", 1, 50, 0, [](LONG, LONGLONG i) { return int32_t(i); }),
             (dir_ / "missing.sig").string(),
             writeSignal("also.sig", 1, 50, 0, [](LONG, LONGLONG i) { return int32_t(i); })};
    doc->OnLoadChannel();
    EXPECT_EQ(doc->GetChannelCount(), 2u);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"<" + files[1] + "> is not a Velotrace signal file."});
    EXPECT_EQ(doc->LastLoadFolder, dir_.string());
    // Loaded channels are shown in the first display.
    EXPECT_EQ(view(doc)->traces.size(), 2u);
    EXPECT_EQ(doc->VisibleTraceCount(), 2u);
}

// The "Save Channel..." command on the current channel, answered as a scripted run answers the
// save dialog.
TEST_F(SystemDocument, TheSaveCommandSavesTheCurrentChannel) {
    struct SaveAnswer : AnsweringPrompts {
        QString ask(zarn::ui::PromptRequest& request) override {
            if (request.kind == zarn::ui::PromptKind::Save) {
                log.push_back("save: " + request.caption.toStdString());
                return "kept";
            }
            return AnsweringPrompts::ask(request);
        }
    };
    VTSystem* doc = openSystem();
    files = {writeSignal("source.sig", 1, 50, 0, [](LONG, LONGLONG i) { return int32_t(i); })};
    doc->OnLoadChannel();
    ASSERT_EQ(doc->GetChannelCount(), 1u);
    doc->SetCurrentChannel(doc->GetChannelAt(0));
    const fs::path saves = dir_ / "saves";
    fs::create_directories(saves);
    doc->LastSaveFolder = saves.string();
    auto prompts = std::make_shared<SaveAnswer>();
    zarn::ui::setPromptHandler(prompts);
    setenv("ZARN_UI_PROMPT_LOG", (dir_ / "prompts.log").c_str(), 1);
    doc->OnCmdMsg(ID_VT_SAVE_CHANNEL, CN_COMMAND, nullptr);
    unsetenv("ZARN_UI_PROMPT_LOG");
    zarn::ui::setPromptHandler(answering_);
    EXPECT_EQ(prompts->log, std::vector<std::string>{"save: Save Channel to File"});
    std::error_code ec;
    EXPECT_GT(fs::file_size(saves / "kept.sig", ec), 512u);
    EXPECT_EQ(doc->LastSaveFolder, saves.string());
}

// From a deep-memory zoom display the save dialog lists the channels without "All".
TEST_F(SystemDocument, FromAZoomDisplayTheSaveOffersNoAllEntry) {
    VTSystem* doc = openSystem();
    ASSERT_TRUE(doc->AddChannel(fileChannel(doc, "first.sig", 2), VTSystem::kNoView));
    ASSERT_TRUE(doc->AddChannel(fileChannel(doc, "second.sig", 3), VTSystem::kNoView));
    activeChild = view(doc)->GetParentFrame();
    doc->LastSaveFolder = dir_.string();
    vtfiles::test::DialogUser user("zoom-save");
    ASSERT_TRUE(user.listening());
    const auto channelsOffered = [&] {
        QJsonObject combo;
        user.drive(
            [&](vtfiles::test::DialogUser& u) {
                const double w = u.find("Save Channel to File");
                combo = u.control(w, IDC_SAVE_CHANNEL);
                u.click(w, IDCANCEL);
            },
            [&] {
                doc->OnSaveChannel(doc->GetChannelAt(0));
                return 0;
            });
        return combo.value("items").toArray();
    };
    const QJsonArray plain = channelsOffered();
    view(doc)->zoomDisplay = true;
    const QJsonArray zoomed = channelsOffered();
    ASSERT_EQ(plain.size(), 3);
    EXPECT_EQ(plain[0].toString(), "All");
    EXPECT_EQ(zoomed.size(), 2);
    EXPECT_FALSE(zoomed.contains("All"));
}

TEST_F(SystemDocument, FreeChannelNumbersViewsAndColours) {
    VTSystem* doc = openSystem();
    for (int n : {2, 5}) {
        auto* c = new VTChannel;
        c->SetNumber(n);
        doc->AddChannel(c, VTSystem::kNoView);
    }
    EXPECT_TRUE(doc->IsChannelNumberUsed(5));
    EXPECT_FALSE(doc->IsChannelNumberUsed(3));
    ComboRecorder combo;
    doc->FillFreeChannelNumbers(combo);
    ASSERT_EQ(combo.items.size(), 60u);
    EXPECT_EQ(combo.items[0], (std::pair<std::string, uintptr_t>{"Ch 03", 3}));
    EXPECT_EQ(combo.items[1].first, "Ch 04");
    EXPECT_EQ(combo.items[2].first, "Ch 06");
    EXPECT_EQ(combo.items.back().first, "Ch 63");
    EXPECT_EQ(combo.selected, 0);

    // Colour: cancel changes nothing; a chosen colour is given to the channel.
    VTChannel* c = doc->GetChannelAt(0);
    doc->SetCurrentChannel(c);
    const uint32_t before = c->GetColor();
    doc->OnChannelColor();
    EXPECT_EQ(c->GetColor(), before);
    colourAnswer = 0x123456;
    doc->OnChannelColor();
    EXPECT_EQ(c->GetColor(), 0x123456u);

    // Views: 15 let another display be added, 16 do not.
    while (doc->views().size() < 15)
        frame_->OnNewDisplay();
    EXPECT_TRUE(doc->CanAddDisplay());
    frame_->OnNewDisplay();
    EXPECT_EQ(doc->views().size(), 16u);
    EXPECT_FALSE(doc->CanAddDisplay());
}

TEST_F(SystemDocument, DeletingAChannelWithTwoDependentMathChannels) {
    VTSystem* doc = openSystem();
    VTChannel* source = fileChannel(doc, "src.sig", 2);
    doc->AddChannel(source, nullptr, true);
    auto* sum = new VTChannel(source, doc, 1, source);
    auto* diff = new VTChannel(source, doc, 2, source);
    auto* other = fileChannel(doc, "other.sig", 5);
    doc->AddChannel(sum, VTSystem::kNoView);
    doc->AddChannel(diff, VTSystem::kNoView);
    doc->AddChannel(other, nullptr, true);
    ASSERT_TRUE(pumpUntil([&] { return doc->RegisteredStageCount() == 2; }));

    doc->SetCurrentChannel(source);
    answering_->answers = {"No"};
    doc->OnDeleteChannel();
    EXPECT_EQ(doc->GetChannelCount(), 4u);
    answering_->answers = {"Yes"};
    doc->OnDeleteChannel();
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1], "Some channels use the channel  Ch 02 as the source.\nRemove all "
                             "depended Channels from the System ?");
    EXPECT_EQ(doc->GetChannelCount(), 1u);
    EXPECT_EQ(doc->GetChannelAt(0), other);
    EXPECT_EQ(doc->CurrentChannel(), nullptr);
    // The stage list was rebuilt at once: only the remaining channel's stage.
    EXPECT_EQ(doc->RegisteredStageCount(), 1u);
    EXPECT_EQ(doc->VisibleTraceCount(), 1u);

    doc->SetCurrentChannel(other);
    answering_->answers = {"Yes"};
    doc->OnDeleteChannel();
    EXPECT_EQ(messages().back(), "Remove Ch 05  from the System ?");
    EXPECT_EQ(doc->GetChannelCount(), 0u);
}

TEST_F(SystemDocument, ADocumentDestroyedWhileItsThreadCycles) {
    for (int round = 0; round < 3; ++round) {
        VTSystem* doc = openSystem();
        VTChannel* a = fileChannel(doc, "a.sig", 2);
        doc->AddChannel(a, nullptr, true);
        ASSERT_TRUE(pumpUntil([&] { return view(doc)->redraws.load() >= 2; }));
        // Closing the last frame deletes the document with its cycling thread.
        const auto start = std::chrono::steady_clock::now();
        closeAll(doc);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_TRUE(displays_->documents().empty());
        // Posted work of the gone document finds nothing to do.
        pumpUntil([] { return false; }, 100);
    }
}

} // namespace

namespace {
using namespace vtmodel::test;

class SystemChannels : public SystemTest {};

TEST_F(SystemChannels, MoreThanSixtyFourStagesAreWaitedForInGroups) {
    VTSystem* doc = openSystem();
    TestDisplay* display = view(doc);
    std::vector<std::unique_ptr<IDirectVelotraceBuffer>> stages;
    for (int i = 0; i < 66; ++i) {
        auto* c = new VTChannel;
        stages.push_back(std::make_unique<IDirectVelotraceBuffer>());
        c->AttachBuffer(stages.back().get());
        ASSERT_TRUE(doc->AddChannel(c, display, true));
    }
    EXPECT_EQ(doc->VisibleTraceCount(), 66u);
    ASSERT_TRUE(pumpUntil([&] { return display->redraws.load() >= 3; }));
    EXPECT_EQ(doc->RegisteredStageCount(), 66u);
    EXPECT_EQ(doc->WaitHandleCount(), 67u);
    // The channels go before their stages.
    doc->ClearChannels();
    EXPECT_EQ(doc->GetChannelCount(), 0u);
    EXPECT_EQ(doc->VisibleTraceCount(), 0u);
    EXPECT_EQ(doc->WaitHandleCount(), 1u);
    EXPECT_FALSE(doc->IsRestored());
}

TEST_F(SystemChannels, TheChannelComboAndOpeningASignalFile) {
    VTSystem* doc = openSystem();
    const std::string path =
        writeSignal("open.sig", 1, 100, 0, [](LONG, LONGLONG i) { return int32_t(i); });
    auto* a = new VTChannel(doc, path, nullptr);
    a->SetNumber(2);
    auto* b = new VTChannel(doc, path, nullptr);
    b->SetNumber(3);
    auto* unavailable = new VTChannel; // no file, no source: not offered
    doc->AddChannel(a, VTSystem::kNoView);
    doc->AddChannel(b, VTSystem::kNoView);
    doc->AddChannel(unavailable, VTSystem::kNoView);
    ComboRecorder combo;
    doc->FillChannelCombo(combo, b, true, false, false, false);
    ASSERT_EQ(combo.items.size(), 3u);
    EXPECT_EQ(combo.items[0].first, "Ch 02");
    EXPECT_EQ(combo.items[2], (std::pair<std::string, uintptr_t>{"All", uintptr_t(-1)}));
    EXPECT_EQ(combo.selected, 1);
    doc->SetCurrentChannel(a);
    doc->FillChannelCombo(combo, nullptr, false, false, false, true); // card channels only
    EXPECT_TRUE(combo.items.empty());
    EXPECT_EQ(doc->GetChannelByName("Ch 03"), b);
    EXPECT_EQ(doc->FindChannelByName("Ch 03"), b);
    EXPECT_EQ(doc->GetChannelAt(5), nullptr);
    // Without a card any channel may be deleted.
    EXPECT_TRUE(doc->CanDeleteChannel(a));

    // Opening a signal file: a system with that file as its channel.
    auto* opened = dynamic_cast<VTSystem*>(displays_->OpenDocumentFile(path.c_str()));
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->GetChannelCount(), 1u);
    EXPECT_EQ(opened->GetChannelAt(0)->GetFileName(), path);
    // A file that is no signal file leaves the system without a channel.
    auto* empty = new VTSystem;
    EXPECT_TRUE(empty->OnOpenDocument((dir_ / "none.sig").c_str()));
    EXPECT_EQ(empty->GetChannelCount(), 0u);
    delete empty;
}

TEST_F(SystemChannels, DefaultsOfASystemWithoutACard) {
    VTSystem* doc = openSystem();
    doc->AddChannel(new VTChannel, VTSystem::kNoView);
    doc->SetCaptureMode(false);
    doc->RestoreDefaults();
    EXPECT_TRUE(doc->IsRestored());
    EXPECT_TRUE(doc->CaptureMode());
    EXPECT_EQ(messages(), std::vector<std::string>{"Cannot restore HW Channel 1"});
    EXPECT_EQ(view(doc)->defaults, 1);
    // Without a card the capture mode and holding do nothing and nothing breaks.
    doc->ResumeCaptureMode();
    doc->AbortAndHold();
    EXPECT_EQ(doc->GetStatusFlags(), kVTSystemNoCard);
}

} // namespace
