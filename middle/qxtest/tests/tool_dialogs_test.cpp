// The tool dialogs over the recording fake of the acquisition API, driven by control id as a
// user would: the performance test on its worker, the expert dialogs, the trigger calibration
// and EEPROM save, and the debug dialogs. Each dialog looked at is kept as a screenshot.

#include "middle/qxtest/program/tool_dialogs.h"
#include "middle/qxtest/tests/recording_host.h"
#include "middle/qxtest/tests/service_fixture.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <QTimer>
#include <QWidget>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace zarn::qxtest {
namespace {

namespace fs = std::filesystem;
// Drives real dialogs over an engine that talks to a recording fake, then checks what reached the
// fake. The fixture's start() puts one system in the fake, builds and initialises the engine and
// fills the context, so it has to run before open(), which hands that context to the dialog
// procedure. The tests then type and click by control id and read results from three places: the
// fake's call log, the message boxes kept by host_ and the prompts kept by prompts_. The log is
// cleared just before an action under test, so that counts and records leave out the set-up calls.
// Expert, trigger calibration and modeless state is global and outlives a dialog, which is why
// tests and TearDown reset parts of it.
constexpr uint32_t kHandle = 0x6000B;

// Answers prompts so that no test waits for a person, and keeps what was asked. Messages are
// stored as "caption: text" and Open prompts as "caption | filter | text", the forms the tests
// compare with.
class Prompts : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& r) override {
        if (r.kind == zarn::ui::PromptKind::Message) {
            messages.push_back(r.caption.toStdString() + ": " + r.text.toStdString());
            return "OK";
        }
        if (r.kind == zarn::ui::PromptKind::Open) {
            opens.push_back(r.caption.toStdString() + " | " + r.filter.toStdString() + " | " +
                            r.text.toStdString());
            // An Open prompt takes the oldest queued path and uses it up; with nothing queued it
            // is cancelled. A test therefore pushes its path before the click that asks for the
            // file.
            if (files.empty())
                return "Cancel";
            const QString next = QString::fromStdString(files.front());
            files.pop_front();
            return next;
        }
        return "Cancel";
    }
    std::vector<std::string> messages, opens;
    std::deque<std::string> files;
};

// The board count decides what the card lists offer: with 2, the trigger calibration dialog shows
// "Card #1" and "Card #2" and leaves the list enabled.
QXSYSTEMINFO fakeSystem(uint32_t boards = 1) {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.MaxMemory = 1 << 24;
    info.SampleBits = 16;
    info.SampleResolution = 1 << 15;
    info.SampleSize = 2;
    info.BoardType = 15;
    // One byte less than the array is copied, and info starts zeroed, so the name stays terminated
    // even if it were as long as the array.
    std::strncpy(info.BoardName, "Fake 16-bit", sizeof info.BoardName - 1);
    info.TriggerMachineCount = 2;
    info.ChannelCount = 2;
    info.BoardCount = boards;
    return info;
}

// The records QxSet was given for `id`, oldest first.
std::vector<std::vector<uint8_t>> setsOf(int64_t id) {
    // The position of a call in the log is also the index its record is fetched by, so the loop
    // counts positions instead of walking the elements. A test that expects one request checks the
    // size of the result first or uses at(0), which throws when nothing was sent.
    std::vector<std::vector<uint8_t>> records;
    const auto calls = qxSsmFakeCalls();
    for (uint32_t i = 0; i < calls.size(); ++i)
        if (std::strcmp(calls[i].Operation, "QxSet") == 0 && calls[i].Args[0] == id)
            records.push_back(qxSsmFakeCallRecord(i));
    return records;
}
// Each comparison adds 0 or 1. The first argument must match exactly, so countOf("QxDo", 2) leaves
// out the commits, which are logged as QxDo with 1 or 7.
size_t countOf(const char* operation, int64_t firstArg) {
    size_t n = 0;
    for (const QxSsmFakeCall& c : qxSsmFakeCalls())
        n += std::strcmp(c.Operation, operation) == 0 && c.Args[0] == firstArg;
    return n;
}
// The cast lets plain int literals fill a byte list, where braces would refuse a narrowing int.
// Expected records are written this way byte by byte, low byte first: 1500 is 0x05DC and appears
// as 0xDC, 0x05.
template <typename... T> std::vector<uint8_t> bytes(T... values) {
    return {static_cast<uint8_t>(values)...};
}

class ToolDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        QxSsmFakeReset();
        // The flag is static because a new fixture object is made for each test, while the dialog
        // registrations last for the whole process.
        static bool registered = false;
        if (!registered) {
            registerConfigDialogs();
            registerToolDialogs();
            registered = true;
        }
        prompts_ = std::make_shared<Prompts>();
        zarn::ui::setPromptHandler(prompts_);
        // These records do not start with their own length, unlike those of ids 27 and 47 below,
        // which begin with 12 and 16. The fake is told their sizes here, and the byte lists in the
        // tests have the same lengths, for example 20 bytes for id 74 and 8 for id 32.
        for (const auto& [id, size] : {std::pair{36, 4},
                                       {74, 20},
                                       {31, 2},
                                       {32, 8},
                                       {400, 12},
                                       {401, 4},
                                       {330, 4},
                                       {331, 4},
                                       {80, 12}})
            QxSsmFakeSetRecordSize(id, uint32_t(size));
    }
    // The order matters. The dialog goes first because its context holds a plain pointer to the
    // engine, and the engine goes before the fake is reset because it is bound to the fake's entry
    // points. The panel pointer is global, so it is cleared to keep the next test from reaching a
    // dialog that is gone.
    void TearDown() override {
        if (dialog_ != nullptr && IsWindow(dialog_))
            DestroyWindow(dialog_);
        triggerCal().panel = nullptr;
        engine_.reset();
        zarn::ui::setPromptHandler(nullptr);
        QxSsmFakeReset();
    }
    void start(const QXSYSTEMINFO& info = fakeSystem()) {
        ASSERT_EQ(QxSsmFakeAddSystem(kHandle, &info), 1);
        // One record of 8192 samples and 64 more, at a constant value, for both channels. The fake
        // takes the length in bytes, hence the factor 2 for 16-bit samples.
        const std::vector<int16_t> samples(8192 + 64, 100);
        for (uint16_t channel : {1, 2})
            QxSsmFakeSetSamples(kHandle, channel, samples.data(), samples.size() * 2);
        QxTestOptions options;
        options.useApi = true;
        engine_ = std::make_unique<QxTestEngine>(options, bindApiEntries(&QxSsmEntryByOrdinal),
                                                 DriverEntries{}, host_);
        ASSERT_EQ(engine_->access().countSystems(0), 1);
        // The locked handle is written straight into the engine's API handle, and this must come
        // before QxTestInitSystem, which works on the system taken here.
        ASSERT_GE(engine_->access().lockNextFree(&engine_->access().apiHandle), 0);
        ASSERT_EQ(engine_->QxTestInitSystem(), 0);
        // The context can be filled only now that the engine exists. Dialogs made by open() get
        // its address, while modeless ones such as the trigger calibration find their copy through
        // modelessContext().
        context_ = {engine_.get(), &view_, nullptr};
        modelessContext() = context_;
    }
    // Replaces the dialog of the step before, so a test can open several in a row. The IsWindow
    // check is needed because OK or Cancel may already have destroyed the old one. The dialog is
    // created modeless: the call returns at once and the test can drive the controls itself.
    void open(UINT id, DLGPROC proc) {
        if (dialog_ != nullptr && IsWindow(dialog_))
            DestroyWindow(dialog_);
        dialog_ = CreateDialogParam(configDialogModule(), MAKEINTRESOURCE(id), nullptr, proc,
                                    reinterpret_cast<LPARAM>(&context_));
        ASSERT_NE(dialog_, nullptr);
        ShowWindow(dialog_, SW_SHOW);
    }
    // The control is looked up again at each use, so after open() the same id leads to the new
    // dialog's control and no pointer to an old one is kept.
    CControl* control(int id) {
        auto* c = dynamic_cast<CControl*>(CWnd::FromHandle(GetDlgItem(dialog_, id)));
        EXPECT_NE(c, nullptr) << "control " << id;
        return c;
    }
    void type(int id, const char* text) { ASSERT_TRUE(control(id)->userSetText(text)) << id; }
    void click(int id) { ASSERT_TRUE(control(id)->userClick()) << id; }
    void setCheck(int id, bool on) { ASSERT_TRUE(control(id)->userSetCheck(on)) << id; }
    // Selects by text, so a test does not depend on the order of the list. indexOf gives -1 for a
    // text that is not there, and the item is named in the failure.
    void choose(int id, const char* item) {
        const QStringList items = control(id)->items();
        ASSERT_TRUE(control(id)->userSelect(int(items.indexOf(item)))) << item;
    }
    std::string text(int id) { return control(id)->controlText().toStdString(); }
    bool checked(int id) { return control(id)->checkedState() == 1; }
    // False both for a hidden dialog and for a destroyed one, whose handle no longer leads to a
    // window. Tests use it to tell a refused OK, which keeps the dialog up, from an accepted one.
    bool shown() {
        CWnd* w = CWnd::FromHandle(dialog_);
        return w != nullptr && w->IsWindowVisible();
    }
    // Pending messages are handled first so that the picture shows the state after the last
    // action. The folder is made on demand, and a picture that can't be saved fails the test
    // without ending it.
    void screenshot(const std::string& name) {
        zarn::ui::ProcessPendingMessages();
        const fs::path dir = test::testsDir() / "screenshots";
        fs::create_directories(dir);
        EXPECT_TRUE(CWnd::FromHandle(dialog_)->widget()->grab().save(
            QString::fromStdString((dir / (name + ".png")).string())));
    }

    // Declared ahead of engine_, which is built over it: members are destroyed in reverse order,
    // so the host outlives the engine.
    test::RecordingHost host_;
    std::shared_ptr<Prompts> prompts_;
    std::unique_ptr<QxTestEngine> engine_;
    QxTestViewState view_;
    QxTestDialogContext context_;
    HWND dialog_ = nullptr;
};

// Runs the test twice: once to its end with 250 acquisitions, and once cancelled on the way. The
// second part proves that Cancel returns only after the worker has stopped.
TEST_F(ToolDialogs, PerformanceTestRunsOnItsWorkerAndCancelWaitsForIt) {
    start();
    open(kPerfDialog, QxTestPerfDlgProc);
    EXPECT_EQ(text(1061), "100");
    type(1061, "250");
    QxSsmFakeClearLog();
    click(IDOK);
    EXPECT_FALSE(control(IDOK)->IsWindowEnabled());
    // The start button is disabled for the length of the run, so its return is the sign that the
    // worker is done. The wait runs the message loop, which keeps the dialog alive meanwhile, and
    // gives up after 20 seconds.
    ASSERT_TRUE(zarn::ui::RunModalLoopUntil([&] { return control(IDOK)->IsWindowEnabled() != 0; },
                                            std::chrono::seconds(20)));
    EXPECT_EQ(text(1062).rfind("250 Acquisitions in ", 0), 0u) << text(1062);
    EXPECT_EQ(text(1069), "200") << "stepped after 100 and 200";
    // Either form of commit is accepted, but there must be exactly one for all 250 acquisitions: a
    // commit inside the loop would be counted again for each run.
    EXPECT_EQ(countOf("QxDo", 1) + countOf("QxDo", 7), 1u) << "the start commits";
    EXPECT_EQ(countOf("QxDo", 2), 250u);
    screenshot("performance_test");
    click(IDCANCEL);
    EXPECT_FALSE(IsWindow(dialog_) && shown());
    // The abort has to be the very last call in the log. A worker still running after it would
    // have added its own calls behind it.
    EXPECT_EQ(std::string(qxSsmFakeCalls().back().Operation), "QxDo");
    EXPECT_EQ(qxSsmFakeCalls().back().Args[0], 4) << "the system is aborted";

    // 2,000,000 runs as the maximum; a cancel after 30 leaves only "Cancelled".
    open(kPerfDialog, QxTestPerfDlgProc);
    EXPECT_EQ(text(1061), "250") << "the count is remembered";
    type(1061, "2000000");
    QxSsmFakeClearLog();
    click(IDOK);
    EXPECT_EQ(text(1061), "1000000");
    // Waiting for 30 starts makes sure that the cancel meets a worker in full flight, with most of
    // the million acquisitions still to do.
    ASSERT_TRUE(zarn::ui::RunModalLoopUntil([] { return countOf("QxDo", 2) >= 30; },
                                            std::chrono::seconds(20)));
    EXPECT_EQ(text(1062), "Test In Progress......");
    click(IDCANCEL);
    // The count is read right after Cancel returns and again once the pending messages are
    // handled. Equal numbers mean that no acquisition was started in between.
    const size_t started = countOf("QxDo", 2);
    EXPECT_LT(started, 1'000'000u);
    EXPECT_EQ(qxSsmFakeCalls().back().Args[0], 4);
    zarn::ui::ProcessPendingMessages();
    EXPECT_EQ(countOf("QxDo", 2), started) << "the worker has ended";
    EXPECT_TRUE(prompts_->messages.empty());
}

TEST_F(ToolDialogs, FirRangeCheckFileAndSentRecord) {
    start();
    // The expert settings are global and survive a dialog, so they are put back to their defaults
    // before the default texts are checked.
    expertState() = QxTestExpertState{};
    open(kFirDialog, QxTestFirDlgProc);
    EXPECT_EQ(text(1126), "32768");
    EXPECT_EQ(text(1127), "4194");
    EXPECT_EQ(text(1146), "-44");
    EXPECT_FALSE(control(1163)->IsWindowVisible()) << "pass-through only with /debug";
    screenshot("fir_parameters");
    // 40000 does not fit a signed 16-bit coefficient. OK must then keep the dialog open, show one
    // message and send no record of id 8.
    type(1130, "40000");
    QxSsmFakeClearLog();
    click(IDOK);
    EXPECT_TRUE(shown());
    ASSERT_EQ(prompts_->messages.size(), 1u);
    EXPECT_EQ(prompts_->messages[0], "Error: Value out of range (-32768, 32767)");
    EXPECT_TRUE(setsOf(8).empty());

    // A read-only coefficient file loads; its factor selects the combo entry.
    const fs::path file = zarn::test::testRoot() / "lowpass.txt";
    {
        std::ofstream out(file);
        // The first line holds the option and the factor, and twenty coefficients follow: 1000,
        // -1, -2 down to -19. Coefficient k is shown in control 1127 + k, so 1130 reads -3.
        out << "0\t2048\r\n";
        for (int k = 0; k < 20; ++k)
            out << (k == 0 ? 1000 : -k) << "\r\n";
    }
    // With write permission gone, an open that asks for more than reading would fail for an
    // ordinary user.
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
    prompts_->files.push_back(file.string());
    click(1147);
    ASSERT_EQ(prompts_->opens.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test. The text that follows the filter is left open.
    EXPECT_EQ(prompts_->opens[0].rfind("Open FIR | All Files (*.*)|*.*||", 0), 0u);
    EXPECT_EQ(text(1126), "2048");
    EXPECT_EQ(text(1127), "1000");
    EXPECT_EQ(text(1130), "-3");
    setCheck(1124, true);
    click(IDOK);
    EXPECT_FALSE(shown());
    const auto sent = setsOf(8);
    ASSERT_EQ(sent.size(), 1u);
    // Twenty 2-byte coefficients take 40 bytes, and the size, enable, option and factor in front
    // of them take the other 16.
    ASSERT_EQ(sent[0].size(), 56u);
    QxTestFirRecord r;
    std::memcpy(&r, sent[0].data(), 56);
    EXPECT_EQ(r.size, 56u);
    EXPECT_EQ(r.enable, 1u);
    EXPECT_EQ(r.option, 0u);
    EXPECT_EQ(r.factor, 2048u);
    EXPECT_EQ(r.coefficients[0], 1000);
    EXPECT_EQ(r.coefficients[19], -19);

    // Without a chosen factor the range is checked all the same; a short file is refused.
    prompts_->messages.clear();
    open(kFirDialog, QxTestFirDlgProc);
    const fs::path shortFile = zarn::test::testRoot() / "short.txt";
    // Three numbers where 22 are needed, so the load ends in a message.
    std::ofstream(shortFile) << "1\t2\n3\n";
    prompts_->files.push_back(shortFile.string());
    click(1147);
    ASSERT_EQ(prompts_->messages.size(), 1u);
    EXPECT_EQ(prompts_->messages[0], "Read Fir: Error Reading FIR params");
    control(1126)->userSelect(-1);
    // CB_SETCURSEL with -1 clears the selection, which leaves the dialog with no factor when OK is
    // clicked.
    SendDlgItemMessage(dialog_, 1126, CB_SETCURSEL, WPARAM(-1), 0);
    type(1127, "40000");
    click(IDOK);
    EXPECT_TRUE(shown());
    EXPECT_EQ(prompts_->messages.back(), "Error: Value out of range (-32768, 32767)");
    click(IDCANCEL);
    EXPECT_EQ(expertState().fir.factor, 2048u) << "Cancel restores the record";
}

TEST_F(ToolDialogs, DdcOctFftAndEnvelopeRecordsAndRefusals) {
    start();
    expertState() = QxTestExpertState{};
    open(kDdcDialog, QxTestDdcDlgProc);
    EXPECT_EQ(text(3031), "2000");
    EXPECT_EQ(text(3029), "DDC_CH1");
    screenshot("ddc_config");
    QxSsmFakeClearLog();
    // The source has its own button: 3008 sends record 401 at once and leaves the dialog open,
    // while the other settings wait for OK.
    choose(3029, "DBG_NCO");
    click(3008);
    EXPECT_TRUE(shown());
    ASSERT_EQ(setsOf(401).size(), 1u);
    EXPECT_EQ(setsOf(401)[0], bytes(4, 0, 0, 0));
    type(3031, "1500");
    type(3035, "300");
    click(3030);
    EXPECT_EQ(text(3031), "2000") << "Reset shows the defaults";
    type(3031, "1500");
    click(IDOK);
    ASSERT_EQ(setsOf(400).size(), 1u);
    // 1500 typed after the Reset goes out as 0xDC, 0x05. The 300 typed before it in control 3035
    // was discarded, so the remaining bytes come from the defaults.
    EXPECT_EQ(setsOf(400)[0], bytes(0xDC, 0x05, 0, 0, 1, 0, 4, 4, 4, 4, 0, 0));

    open(kOctDialog, QxTestOctDlgProc);
    EXPECT_EQ(text(1601), "12");
    EXPECT_EQ(text(1605), "Mode 1");
    screenshot("oct_config");
    QxSsmFakeClearLog();
    type(1600, "3");
    click(IDOK);
    EXPECT_EQ(setsOf(330).at(0), bytes(3, 12, 128, 1));
    // 1000 / 16 is 62.5 and the fraction is dropped, giving 62. The engine keeps the full 1000 in
    // octRecordLength.
    EXPECT_EQ(setsOf(331).at(0), bytes(62, 0, 0, 0)) << "1000 samples in sixteenths";
    EXPECT_EQ(engine_->octRecordLength, 1000u);

    // The board's refusals carry each request's caption.
    QxSsmFakeSetAnswer("QxSet", kHandle, -45);
    open(kOctDialog, QxTestOctDlgProc);
    click(IDOK);
    open(kDdcDialog, QxTestDdcDlgProc);
    click(3008);
    click(IDOK);
    open(kEnvelopeDialog, QxTestEnvelopeDlgProc);
    screenshot("envelope_config");
    click(IDOK);
    std::vector<std::string> captions;
    for (const auto& m : host_.messages)
        captions.push_back(m.caption);
    EXPECT_EQ(captions,
              (std::vector<std::string>{"Error Set OCT CORE Config Params",
                                        "Error Set Record Len Params", "Error Set DDC Data Source",
                                        "Error Set DDC CORE Params", "Error send Envelop"}));
    EXPECT_EQ(expertState().oct.slope, 3) << "a refused record leaves the last sent one";
    QxSsmFakeClearAnswer("QxSet", kHandle);

    // With FFT on, every transfer asks for mode 48 into 4-byte samples.
    open(kFftDialog, QxTestFftDlgProc);
    screenshot("fft_config");
    setCheck(1178, true);
    click(IDOK);
    EXPECT_TRUE(engine_->fftEnabled);
    EXPECT_EQ(engine_->acquisition.SampleSize, 4u);
    // The buffer has to grow with the sample size, or a transfer of 4-byte samples would overrun
    // it. At a depth of 8192 it would be (8192 + 64) * 4 = 33024 bytes.
    EXPECT_EQ(engine_->dataBufferBytes, (engine_->acquisition.Depth + 64) * 4);
    host_.messages.clear();
    // The failing answer is set for mode 48 alone. Finding -77 in the message therefore proves
    // which mode the engine asked for, without looking at the log.
    QxSsmFakeSetTransferAnswer(0, 48, nullptr, 0, 0, 0, 0, -77);
    engine_->QxTestTransferSegment(1, false);
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_NE(host_.messages[0].text.find("(-77)"), std::string::npos) << "mode 48 was asked";
}

TEST_F(ToolDialogs, TriggerCalDialogStepsFieldsAndEepromWords) {
    start(fakeSystem(2));
    QxTestToggleTriggerCal(nullptr, *engine_);
    // This dialog is made by the engine's own toggle and not by open(), so its handle is fetched
    // from the modeless slots for the control helpers and TearDown to use.
    dialog_ = modelessSlots().triggerCal;
    ASSERT_NE(dialog_, nullptr);
    EXPECT_TRUE(shown());
    EXPECT_EQ(control(1093)->items(), (QStringList{"Card #1", "Card #2"}));
    EXPECT_TRUE(control(1093)->IsWindowEnabled());
    EXPECT_EQ(control(1123)->items(), (QStringList{"Engine #1", "Engine #2"}));
    SetDlgItemText(dialog_, 1071, "1");
    // Control 1074 is the arrow beside field 1071, and text typed into it acts as the arrow's
    // delta, whose sign is opposite to the change. One step down from 1 therefore wraps to 4095
    // and does not show 0.
    type(1074, "1"); // the arrow gives a delta of +1: one down
    EXPECT_EQ(text(1071), "4095") << "the minimum shows the maximum";
    SetDlgItemText(dialog_, 1070, "126");
    type(1073, "-1"); // a delta of -1: one up
    EXPECT_EQ(text(1070), "127");
    screenshot("debug_trigger_cal");

    // Visible: its values go with the capture; hidden: nothing.
    QxSsmFakeClearLog();
    engine_->QxTestStartCapture();
    EXPECT_EQ(setsOf(39).size(), 1u);
    // Nothing here polls the capture to its end, so the flag is lowered by hand before the next
    // start.
    engine_->capturing = false;
    QxTestToggleTriggerCal(nullptr, *engine_);
    EXPECT_FALSE(shown());
    QxSsmFakeClearLog();
    engine_->QxTestStartCapture();
    EXPECT_TRUE(setsOf(38).empty() && setsOf(39).empty() && setsOf(43).empty());

    // Save EEPROM: unchanged, then Set ALL.
    const auto saveWith = [&](int button) {
        // The save dialog holds the call until it is closed, so the clicks are queued beforehand
        // and run from its own message loop. They find the window by its title, press the given
        // button if it is not 0, take the picture and close with OK.
        QTimer::singleShot(0, [button] {
            HWND d = FindWindow(nullptr, "Save EEPROM");
            auto c = [&](int id) {
                return dynamic_cast<CControl*>(CWnd::FromHandle(GetDlgItem(d, id)));
            };
            if (button != 0)
                c(button)->userClick();
            const fs::path dir = test::testsDir() / "screenshots";
            fs::create_directories(dir);
            CWnd::FromHandle(d)->widget()->grab().save(
                QString::fromStdString((dir / "save_eeprom.png").string()));
            c(IDOK)->userClick();
        });
        QxSsmFakeClearLog();
        QxTestSaveEeprom(nullptr, *engine_, true);
        const auto sent = setsOf(36);
        // Stays 0 unless exactly one 4-byte record was sent. None of the expected words is 0, so a
        // missing or doubled record fails the comparison.
        uint32_t word = 0;
        if (sent.size() == 1 && sent[0].size() == 4)
            std::memcpy(&word, sent[0].data(), 4);
        return word;
    };
    EXPECT_EQ(saveWith(0), 0x55555555u);
    // Read in pairs of bits, the unchanged word is 01 throughout. Button 1151 turns the seven
    // highest pairs into 10 and button 1153 turns them into 00; the nine lower pairs stay 01. The
    // second result shows no trace of the first, because the stored word is back at kEepromKeepAll
    // after a save.
    EXPECT_EQ(saveWith(1151), 0xAAA95555u);
    EXPECT_EQ(saveWith(1153), 0x00015555u);
    EXPECT_EQ(triggerCal().eepromWord, kEepromKeepAll);
}

TEST_F(ToolDialogs, NiosHistoryAndCommandRangeAndRegisters) {
    start();
    open(kNiosDialog, QxTestNiosDlgProc);
    EXPECT_EQ(text(1190), "800000");
    EXPECT_EQ(text(1094), "2000");
    screenshot("send_nios_command");
    QxSsmFakeClearLog();
    // The field is read as hexadecimal, and both refused values lie one step outside the range:
    // 0x100000 below 0x100001, and 0x10000000 above 0xFFFFFFF. Neither reaches the fake; the
    // status line shows the text for -100.
    type(1190, "100000");
    click(1195);
    EXPECT_TRUE(setsOf(74).empty()) << "below 0x100001";
    EXPECT_EQ(text(1193), engine_->access().errorText(-100) + " (-100)");
    type(1190, "10000000");
    click(1195);
    EXPECT_TRUE(setsOf(74).empty()) << "above 0xFFFFFFF";

    type(1192, "ab");
    setCheck(1178, true);
    // Eight sends with one repeat. The repeat is sent like the others, hence eight records, but it
    // takes no new place in the history.
    for (const char* command :
         {"100001", "200002", "300003", "100001", "400004", "500005", "600006", "700007"}) {
        type(1190, command);
        click(1195);
    }
    const auto sent = setsOf(74);
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0],
              bytes(1, 0, 0x10, 0, 0xAB, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x4E, 0, 0, 1, 0, 1, 0));
    EXPECT_EQ(text(1191), "0x00000000");
    // The order is that of five places filled in turn: 100001 to 500005 take them all, then 600006
    // overwrites the first and 700007 the second. The selection has to follow the latest command,
    // not the top of the list.
    EXPECT_EQ(control(1190)->items(),
              (QStringList{"600006", "700007", "300003", "400004", "500005"}))
        << "the last five distinct commands; a repeat does not reorder";
    EXPECT_EQ(text(1190), "700007") << "the most recent is selected";
    click(IDCANCEL);
    EXPECT_FALSE(IsWindow(dialog_));
    dialog_ = nullptr;

    open(kRegistersDialog, QxTestRegistersDlgProc);
    screenshot("read_write_registers");
    QxSsmFakeClearLog();
    type(1219, "0x1F0");
    type(1220, "dead");
    click(1217);
    ASSERT_EQ(setsOf(80).size(), 1u);
    // The address is accepted with its 0x prefix and becomes 0xF0, 0x01. The value 0xDEAD follows
    // as 0xAD, 0xDE.
    EXPECT_EQ(setsOf(80)[0], bytes(1, 0, 0, 0, 0xF0, 1, 0, 0, 0xAD, 0xDE, 0, 0));
    EXPECT_EQ(text(1221), engine_->access().errorText(1));
    QxSsmFakeSetAnswer("QxGet", kHandle, -45);
    click(1216);
    // A failed read must not leave the old value standing as if it had just been read, so the
    // field shows question marks.
    EXPECT_EQ(text(1220), "????");
    EXPECT_EQ(text(1221), engine_->access().errorText(-45));
}

TEST_F(ToolDialogs, GoToSampleUnitsMulrecRangeAndTimeLock) {
    start();
    QxTestEngine& e = *engine_;
    // The unit follows the rate. 1000 samples at 499,999 per second last just over 2 ms; at
    // 500,000 the same 2 ms is written as 2000 micro s, and at 500,000,000 the 2 micro s are
    // written as 2000 nsec.
    EXPECT_EQ(QxTestSampleTimeText(1000, 499'999), "2.00 ms");
    EXPECT_EQ(QxTestSampleTimeText(1000, 500'000), "2000.00 micro s");
    EXPECT_EQ(QxTestSampleTimeText(1000, 500'000'000), "2000.00 nsec");

    e.acquisition.SampleRate = 1'000'000;
    e.acquisition.TriggerHoldoff = 100;
    view_.viewStart = 600;
    open(kGoToSampleDialog, QxTestGoToSampleDlgProc);
    // Positions in the dialog count from the trigger: 600 less the holdoff of 100 gives 500, which
    // is 500 micro s at 1 MS/s. On OK the holdoff is added again, so 2000 becomes 2100.
    EXPECT_EQ(text(1211), "500");
    EXPECT_EQ(text(1231), "500.00 micro s");
    screenshot("go_to_sample");
    type(1211, "2000");
    EXPECT_EQ(text(1231), "2000.00 micro s");
    setCheck(1178, true);
    click(IDOK);
    EXPECT_EQ(view_.viewStart, 2100u);
    EXPECT_TRUE(view_.timeLock);
    EXPECT_DOUBLE_EQ(view_.timeLockNs, 2'000'000.0);

    // At a higher rate the locked time lies past the record.
    e.channelSlots[0].displayLength = 8192;
    e.acquisition.SampleRate = 10'000'000;
    // 2 ms at 10 MS/s is sample 20,000, beyond the 8192 on display. The lock is dropped, the view
    // goes back to 0, and true tells the caller that this happened.
    EXPECT_TRUE(QxTestApplyTimeLock(view_, e));
    EXPECT_FALSE(view_.timeLock);
    EXPECT_EQ(view_.viewStart, 0u);
    // As Acquisition Config applies it, with its box.
    view_.timeLock = true;
    view_.timeLockNs = 1e9;
    open(kAcquisitionDialog, QxTestAcquisitionDlgProc);
    click(IDOK);
    ASSERT_FALSE(host_.messages.empty());
    EXPECT_EQ(host_.messages.back().caption, "Jump To Position");
    EXPECT_EQ(host_.messages.back().text, "Viewstart is reset. TimeLock is unlocked.");
    EXPECT_FALSE(view_.timeLock);

    e.acquisition.SegmentCount = 8;
    open(kMulrecDialog, QxTestMulrecDlgProc);
    EXPECT_TRUE(checked(1186));
    EXPECT_FALSE(control(1182)->IsWindowEnabled());
    screenshot("debug_multiple_records");
    click(1187);
    type(1182, "0");
    // Both ends are pulled into 1 to 8: the 0 becomes 1 and the 12 becomes 8.
    type(1183, "12");
    setCheck(1178, true);
    click(IDOK);
    EXPECT_EQ(e.segmentFirst, 1u);
    EXPECT_EQ(e.segmentLast, 8u);
    EXPECT_TRUE(e.allSegments) << "1 to the count is all segments";
    open(kMulrecDialog, QxTestMulrecDlgProc);
    click(1187);
    type(1182, "6");
    type(1183, "3");
    click(IDOK);
    // With 6 to 3 the last segment wins: the first is lowered to 3, so the range is one segment
    // and the current one moves there too.
    EXPECT_EQ(e.segmentFirst, 3u);
    EXPECT_EQ(e.segmentLast, 3u);
    EXPECT_FALSE(e.allSegments);
    EXPECT_EQ(e.segmentCurrent, 3u);
}

TEST_F(ToolDialogs, SmallDebugDialogsSendTheirRecordsByteForByte) {
    start(fakeSystem(2));
    open(kSendDacDialog, QxTestSendDacDlgProc);
    screenshot("debug_send_dac");
    QxSsmFakeClearLog();
    choose(1093, "Card #2");
    type(1088, "3");
    type(1089, "17");
    type(1090, "-2");
    click(1091);
    EXPECT_TRUE(shown()) << "SEND keeps the dialog";
    // The length 12 comes first, then card 2 and the 3 as single bytes, then 17 and -2 as 16-bit
    // values; -2 is 0xFFFE, low byte first.
    EXPECT_EQ(setsOf(27).at(0), bytes(12, 0, 0, 0, 2, 3, 17, 0, 0xFE, 0xFF, 0, 0));

    open(kSelfTestDialog, QxTestSelfTestDlgProc);
    EXPECT_TRUE(checked(1121));
    screenshot("self_test_register");
    click(1103);
    click(IDOK);
    EXPECT_FALSE(shown());
    EXPECT_EQ(setsOf(31).at(0), bytes(3, 0));

    open(kDelayLineDialog, QxTestDelayLineDlgProc);
    EXPECT_TRUE(checked(1108));
    screenshot("delay_line");
    click(1110);
    type(1112, "-5");
    setCheck(1114, true);
    click(IDOK);
    // The -5 is stored as 0xFFFB in the second 16-bit field, and the box 1114 sets the byte after
    // it.
    EXPECT_EQ(setsOf(32).at(0), bytes(2, 0, 0xFB, 0xFF, 1, 0, 0, 0));

    open(kCalibModeDialog, QxTestCalibModeDlgProc);
    EXPECT_TRUE(checked(1160) && checked(1161));
    screenshot("calib_mode_setting");
    choose(1093, "Card #2");
    click(1162);
    click(1067);
    click(IDOK);
    const auto calib = setsOf(47);
    // One OK sends two records of 16 bytes. With Card #2 chosen their second words are 3 and 4,
    // which fits two per card counted on from the first card.
    ASSERT_EQ(calib.size(), 2u);
    EXPECT_EQ(calib[0], bytes(16, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(calib[1], bytes(16, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0));

    // A debug request answering anything but 1 is an error; Self Test stays open.
    QxSsmFakeSetAnswer("QxSet", kHandle, -45);
    open(kSelfTestDialog, QxTestSelfTestDlgProc);
    click(IDOK);
    EXPECT_TRUE(shown());
    ASSERT_FALSE(host_.messages.empty());
    EXPECT_EQ(host_.messages.back().caption, "Error send DAC");

    open(kDisplayControlsDialog, QxTestDisplayControlsDlgProc);
    screenshot("display_controls");
    open(kAboutDialog, QxTestAboutDlgProc);
    EXPECT_NE(text(1020).find("QxSsm path:\t"), std::string::npos) << text(1020);
    EXPECT_NE(text(1020).find("libQxSsmFake.so"), std::string::npos) << text(1020);
    // The QxDisp lines are present even when nothing is known about it, with Unknown for both path
    // and version.
    EXPECT_NE(text(1020).find("QxDisp path:\tUnknown\nQxDisp version:\tUnknown (0)"),
              std::string::npos)
        << text(1020);
    screenshot("about_fake");
}

} // namespace
} // namespace zarn::qxtest
