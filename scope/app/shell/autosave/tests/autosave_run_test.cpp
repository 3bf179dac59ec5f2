// An autosave run from start to end, as a user makes it: the resource-manager service runs as
// a child of the test over an emulated system, a display shows the card's first input, and
// the autosave dialog, run modally as the system's command runs it, is driven through the
// automation channel. Three acquisitions write three signal files, each read back through the
// signal-file header library and the waveform server and compared with the samples the
// input's stage held when the acquisition was made.
#include "middle/qxfs/qxfs.h"
#include "middle/qxrm/testsupport/service_under_test.h"
#include "platform/com/runtime.h"
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/tests/ui_test_support.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/buffer_stage.h"
#include "scope/app/model/capture_control.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/direct_control.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/tests/dialog_driver.h"
#include "scope/app/model/trace.h"
#include "scope/app/shell/autosave/autosave_dialog.h"
#include "scope/app/shell/autosave/autosave_values.h"
#include "scope/app/shell/controls/tests/recording_prompts.h"
#include "scope/app/views/vt_display.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace velotrace::shell;

namespace {
namespace fs = std::filesystem;

struct SigFile {
    QXSIGFILEINFO info{};
    std::string name;
    std::vector<int16_t> samples; // the stored codes after the header
    bool ok = false;
};

// The file as the signal-file header library describes it, and its stored samples.
SigFile readSig(const fs::path& path) {
    SigFile f;
    std::ifstream in(path, std::ios::binary);
    uint8_t header[QX_SIG_HEADER_SIZE];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return f;
    f.info.size = QX_SIG_FILE_INFO_SIZE;
    char comment[QX_SIG_COMMENT_SIZE] = {}, name[QX_SIG_NAME_SIZE] = {};
    if (ConvertFromSigHeader(header, &f.info, comment, name) != 1)
        return f;
    f.name = name;
    std::vector<char> rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    f.samples.resize(rest.size() / sizeof(int16_t));
    std::memcpy(f.samples.data(), rest.data(), f.samples.size() * sizeof(int16_t));
    f.ok = true;
    return f;
}

// The file loaded by the waveform server: its samples as codes around 0.
struct Loaded {
    std::vector<int32_t> codes;
    LONG records = 0;
    bool ok = false;
};

Loaded loadWithServer(const fs::path& path) {
    Loaded l;
    zarn::com::ComPtr<IZarnBuffer> buffer;
    if (FAILED(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IZarnBuffer), buffer.outVoid())))
        return l;
    buffer->put_Type(dtInt32);
    if (FAILED(buffer->Load(zarn::com::Bstr(path.string().c_str()).get(), 0, 0x7FFFFFFF, 0x7FFFFFFF,
                            0x7FFFFFFF)))
        return l;
    LONGLONG size = 0;
    LONG_PTR base = 0;
    buffer->get_Size(&size);
    buffer->get_Records(&l.records);
    if (FAILED(buffer->get_BaseData(&base)) || base == 0)
        return l;
    const auto* codes = reinterpret_cast<const int32_t*>(base);
    l.codes.assign(codes, codes + size * std::max<LONG>(l.records, 1));
    l.ok = true;
    return l;
}

// The user of the autosave dialog: the steps of setting up and starting a run.
struct AutoSaveUser {
    AutoSaveUser(vtfiles::test::DialogUser& user, double window) : u(user), w(window) {}
    vtfiles::test::DialogUser& u;
    double w = 0;

    bool onPage(UINT id, const QString& text) {
        return u
            .ask({{"op", "set"},
                  {"window", w},
                  {"page", int(IDD_CHANNEL_AUTOSAVE)},
                  {"control", int(id)},
                  {"text", text}})
            .value("ok")
            .toBool();
    }
    QString status() {
        return u
            .ask({{"op", "control"},
                  {"window", w},
                  {"page", int(IDD_CHANNEL_AUTOSAVE)},
                  {"control", int(IDC_AS_STATUS)}})
            .value("text")
            .toString();
    }
    // Checks the first listed channel, fills the page and presses Start; whether every step
    // was taken. With long names the run folder is typed as "Run"; without, the page's dated
    // name is kept (read into `runFolder`).
    bool start(const fs::path& folder, const QString& acquisitions, bool longNames = true) {
        bool ok = u.ask({{"op", "set"},
                         {"window", w},
                         {"control", int(IDC_AS_TREE)},
                         {"row", 0},
                         {"check", true}})
                      .value("ok")
                      .toBool();
        ok = onPage(IDC_AS_FOLDER, QString::fromStdString(folder.string())) && ok;
        ok = onPage(IDC_AS_PREFIX, "Shot") && ok;
        ok = onPage(IDC_AS_ACQUISITIONS, acquisitions) && ok;
        if (longNames) {
            ok = onPage(IDC_AS_RUN_FOLDER, "Run") && ok;
            runFolder = "Run";
        } else {
            ok = u.ask({{"op", "set"},
                        {"window", w},
                        {"page", int(IDD_CHANNEL_AUTOSAVE)},
                        {"control", int(IDC_AS_LONG_NAMES)},
                        {"check", false}})
                     .value("ok")
                     .toBool() &&
                 ok;
            runFolder = u.ask({{"op", "control"},
                               {"window", w},
                               {"page", int(IDD_CHANNEL_AUTOSAVE)},
                               {"control", int(IDC_AS_RUN_FOLDER)}})
                            .value("text")
                            .toString()
                            .toStdString();
        }
        return u.click(w, IDC_AS_START) && ok;
    }
    std::string runFolder;
    // Waits up to 60 s for the status text to satisfy `done`.
    template <class Done> bool waitForStatus(Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        QString last;
        while (!done(last = status())) {
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the status stayed \"" << last.toStdString() << "\"";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
};

class AutoSaveRunOverTheService : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::ui::test::app();
        zarn::test::freshCaseState();
        ASSERT_TRUE(zarn::test::ServiceUnderTest::configure(
            fs::path(VT_CAPTURE_TEST_DATA) / "Zarn_VS.xml",
            fs::path(VT_CAPTURE_DEMO_CONFIG) / "qxdemo.reg"));
        std::string why;
        ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
                  zarn::reg::Result::Success)
            << why;
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_TRUE(service_.start(
            zarn::test::ServiceProgram::debugService(zarn::test::binDir() / "QxRm")));
        std::string error;
        ASSERT_TRUE(VTLoadAcquisitionApi(&error)) << error;
        ASSERT_EQ(VTAcq().Initialize(), 2);
        ASSERT_GE(VTAcq().GetSystem(&handle_, 0, 0, 16, 0), 0);
        settings_.BufferSize = 65536;
        card_ = std::make_unique<VTCard>(handle_, nullptr, settings_, &ui_);
        system_ = std::make_unique<VTSystem>();
        system_->m_bAutoDelete = false;
        prompts_ = std::make_shared<velotrace::shell::test::RecordingPrompts>();
        zarn::ui::setPromptHandler(prompts_);
        dir_ = zarn::test::testRoot();
        setenv("ZARN_WINDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        zarn::ui::setPromptHandler(nullptr);
        if (system_)
            system_->SetCycleObserver(nullptr);
        if (view_ != nullptr)
            view_->DestroyWindow();
        system_.reset(); // before its card
        card_.reset();
        if (handle_ != 0)
            VTAcq().FreeSystem(handle_);
        service_.stop();
        CoUninitialize();
    }

    // Runs the UI thread's events until `done` or 20 s have passed.
    template <class Done> bool pumpUntil(Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            QCoreApplication::processEvents();
            zarn::ui::ProcessPendingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // A display of `input` on the system, after one shot has committed the set-up and brought
    // a record.
    void openDisplay(VTChannel* input) {
        view_ = new VTDisplay;
        system_->AddView(view_);
        ASSERT_TRUE(view_->CreateEx(0, "AfxView", "card", WS_OVERLAPPED | WS_VISIBLE,
                                    RECT{0, 0, 540, 440}, nullptr, 0));
        view_->ResizePlot(400, 500, nullptr);
        ASSERT_TRUE(system_->StartAcquisitionThread(card_.get()));
        card_->Control().Direct().StartCaptureThread();
        view_->AddTrace(input, true);
        view_->OnInitialUpdate();
        ASSERT_TRUE(pumpUntil([&] { return system_->RegisteredStageCount() >= 1; }));
        system_->OnOneShot();
        ASSERT_TRUE(pumpUntil([&] { return input->GetRecordCount() >= 1; }));
    }

    // The dialog as the system's command runs it over the active display.
    void runDialog() {
        VTDisplay* display = view_;
        RunAutoSaveDialog(system_.get(), [display](VTChannel* channel) {
            const VTTrace* trace = display->FindTrace(channel);
            return trace != nullptr && trace->IsVisible();
        });
    }

    // Every record the input's stage holds at the end of a cycle, kept once (a cycle that
    // brought nothing new leaves it as it was).
    void watchStage(VTChannel* input) {
        IDirectVelotraceBuffer* stage = input->GetBuffer();
        system_->SetCycleObserver([this, stage](uint64_t, const std::vector<IDirectZarnBuffer*>&) {
            if (!stage->Lock(kLockShared, 5000))
                return;
            const VTBufferHeader& h = stage->Header();
            std::vector<int32_t> codes;
            if (h.Data != nullptr && h.RecordLength > 0)
                codes.assign(h.Data, h.Data + h.RecordLength * std::max(h.RecordCount, 1));
            stage->Unlock(kLockShared);
            std::lock_guard guard(seenLock_);
            if (!codes.empty() && (seen_.empty() || seen_.back() != codes))
                seen_.push_back(std::move(codes));
        });
    }

    zarn::test::ServiceUnderTest service_;
    VTCaptureSettings settings_;
    VTHeadlessCaptureUi ui_;
    uint32_t handle_ = 0;
    std::unique_ptr<VTCard> card_;
    std::unique_ptr<VTSystem> system_;
    VTDisplay* view_ = nullptr;
    std::shared_ptr<velotrace::shell::test::RecordingPrompts> prompts_;
    fs::path dir_;
    std::mutex seenLock_;
    std::vector<std::vector<int32_t>> seen_;
};

TEST_F(AutoSaveRunOverTheService, ThreeAcquisitionsWriteThreeFilesThatReadBackAsCaptured) {
    ASSERT_GE(card_->Channels.size(), 2u);
    for (size_t i = 0; i < card_->Channels.size(); ++i)
        card_->Channels[i]->SetNumber(int32_t(i) + 1);
    VTChannel* input = card_->Channels[0].get();
    ASSERT_NO_FATAL_FAILURE(openDisplay(input));
    watchStage(input);
    IDirectVelotraceControl& direct = card_->Control().Direct();
    ASSERT_FALSE(direct.IsContinuous());

    vtfiles::test::DialogUser user("autosave");
    ASSERT_TRUE(user.listening());
    // Numbered names in numbered sub-folders, and the dated form of short names.
    for (const bool longNames : {true, false}) {
        SCOPED_TRACE(longNames ? "long names" : "short names");
        const fs::path folder = dir_ / (longNames ? "long" : "short");
        {
            std::lock_guard guard(seenLock_);
            seen_.clear();
        }
        QJsonObject tree;
        bool started = false, ended = false, closed = false;
        std::string runFolder;
        user.drive(
            [&](vtfiles::test::DialogUser& u) {
                AutoSaveUser as{u, u.find("Autosave")};
                tree = u.control(as.w, IDC_AS_TREE);
                started = as.start(folder, "3", longNames);
                runFolder = as.runFolder;
                // The run ends by itself after its third file.
                ended = as.waitForStatus([](const QString& s) { return s == "Done ..."; });
                // The ended run is kept as a picture when $ZARN_SCREENSHOT_DIR names a folder.
                const QImage shot = u.grab(as.w, "autosave_done");
                if (const char* shots = std::getenv("ZARN_SCREENSHOT_DIR"); shots && longNames)
                    shot.save(QString::fromLocal8Bit(shots) + "/autosave_run_done.png");
                closed = u.click(as.w, IDCANCEL);
            },
            [&] {
                runDialog();
                return 0;
            });

        // Only the displayed input is listed; every step was taken.
        EXPECT_EQ(tree.value("items").toArray(),
                  QJsonArray{QString::fromStdString(input->GetName())});
        EXPECT_TRUE(started);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(prompts_->asked.empty());
        // The page started continuous capture for the run, and stopped it at its end.
        EXPECT_TRUE(pumpUntil([&] { return !direct.IsContinuous(); }));
        EXPECT_FALSE(input->AutoSave()->IsRunning());

        // The run folder of input 01; with long names its numbered sub-folder and numbered
        // files, else the counter in five digits and the input's number.
        ASSERT_FALSE(runFolder.empty());
        const fs::path files =
            longNames ? folder / "Run_CH01" / "Folder.00001" : folder / (runFolder + "_CH01");
        std::vector<fs::path> expected;
        for (int n = 1; n <= 3; ++n) {
            char name[32];
            if (longNames)
                std::snprintf(name, sizeof name, "Shot_CH01-%d.sig", n);
            else
                std::snprintf(name, sizeof name, "Shot%05d01.sig", n - 1);
            expected.push_back(files / name);
        }
        std::vector<fs::path> written;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                written.push_back(entry.path());
        std::sort(written.begin(), written.end());
        ASSERT_EQ(written, expected);

        const QXACQUISITIONCONFIG acq = direct.Committed().Acquisition();
        const int32_t offset = int16_t(acq.SampleOffset);
        std::vector<std::vector<int32_t>> seen;
        {
            std::lock_guard guard(seenLock_);
            seen = seen_;
        }
        size_t next = 0;
        for (const fs::path& path : expected) {
            SCOPED_TRACE(path.filename().string());
            const SigFile f = readSig(path);
            ASSERT_TRUE(f.ok);
            EXPECT_EQ(f.name, input->GetName());
            EXPECT_EQ(f.info.Channel, 1u);
            EXPECT_EQ(f.info.RecordCount, 1u);
            EXPECT_EQ(f.info.RecordLength, acq.SegmentSize);
            EXPECT_EQ(f.info.RecordStart, -direct.Committed().GetPreTriggerSize());
            EXPECT_EQ(f.info.SampleRate, acq.SampleRate);
            ASSERT_EQ(int64_t(f.samples.size()), f.info.RecordLength);

            const Loaded l = loadWithServer(path);
            ASSERT_TRUE(l.ok);
            EXPECT_EQ(l.records, 1);
            ASSERT_EQ(int64_t(l.codes.size()), f.info.RecordLength);
            std::vector<int32_t> stored(f.samples.size());
            for (size_t i = 0; i < f.samples.size(); ++i)
                stored[i] = int32_t(f.samples[i]) - offset;
            EXPECT_EQ(l.codes, stored);

            // The samples of a record the stage held, no earlier than the previous file's.
            // (The emulated board may report an acquisition's end before it has played it,
            // so two transfers in a row can read the same memory.)
            auto match = std::find(seen.begin() + std::ptrdiff_t(next), seen.end(), l.codes);
            ASSERT_NE(match, seen.end()) << "not one of the " << seen.size() << " records seen";
            next = size_t(match - seen.begin());
        }
    }
}

} // namespace

namespace {

// Escape while a long run goes on: the dialog ends, every channel stops saving and the
// continuous capture the run started stops. A hidden trace's input is not listed; a shown
// math channel over the inputs is.
TEST_F(AutoSaveRunOverTheService, EscapeDuringARunStopsItAndItsCapture) {
    ASSERT_GE(card_->Channels.size(), 2u);
    for (size_t i = 0; i < card_->Channels.size(); ++i)
        card_->Channels[i]->SetNumber(int32_t(i) + 1);
    VTChannel* input = card_->Channels[0].get();
    ASSERT_NO_FATAL_FAILURE(openDisplay(input));
    view_->AddTrace(card_->Channels[1].get(), false);
    // A sum of both inputs, shown: listed, though one of its inputs is hidden.
    auto* sum = new VTChannel(input, nullptr, 1, card_->Channels[1].get());
    ASSERT_TRUE(system_->AddChannel(sum, VTSystem::kNoView, false));
    view_->AddTrace(sum, true);
    IDirectVelotraceControl& direct = card_->Control().Direct();

    const fs::path folder = dir_ / "long";
    vtfiles::test::DialogUser user("autosave_escape");
    ASSERT_TRUE(user.listening());
    QJsonObject tree, closeButton;
    bool started = false, saving = false, escaped = false;
    bool runningBefore = false, continuousBefore = false;
    user.drive(
        [&](vtfiles::test::DialogUser& u) {
            AutoSaveUser as{u, u.find("Autosave")};
            tree = u.control(as.w, IDC_AS_TREE);
            // A pause of a second between records keeps the run going and its pause seen;
            // a thousand records need some 66 MB of free space.
            as.onPage(IDC_AS_PAUSE, "00 h 00 m 1 s");
            started = as.start(folder, "1000");
            // Past the first file: the record pauses before the second.
            saving = as.waitForStatus([](const QString& s) {
                return s.contains("Pausing before record") && !s.endsWith(" 1...");
            });
            runningBefore = input->AutoSave()->IsRunning();
            continuousBefore = direct.IsContinuous();
            closeButton = u.control(as.w, IDCANCEL);
            escaped = u.key(as.w, "Esc");
        },
        [&] {
            runDialog();
            return 0;
        });

    EXPECT_EQ(tree.value("items").toArray(), (QJsonArray{QString::fromStdString(input->GetName()),
                                                         QString::fromStdString(sum->GetName())}));
    EXPECT_TRUE(started);
    EXPECT_TRUE(saving);
    EXPECT_TRUE(runningBefore);
    EXPECT_TRUE(continuousBefore);
    EXPECT_FALSE(closeButton.value("enabled").toBool()); // a run leaves only Escape and Stop
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(prompts_->asked.empty());
    EXPECT_FALSE(input->AutoSave()->IsRunning());
    EXPECT_TRUE(pumpUntil([&] { return !direct.IsContinuous(); }));
    // No file is written after the run stopped.
    auto count = [&] {
        size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            n += entry.is_regular_file();
        return n;
    };
    const size_t written = count();
    EXPECT_GE(written, 1u);
    EXPECT_LT(written, 1000u);
    system_->OnOneShot();
    EXPECT_TRUE(pumpUntil([&] { return !direct.IsContinuous(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pumpUntil([] { return true; });
    EXPECT_EQ(count(), written);
}

} // namespace

namespace {

// "Evaluate" over the card: one acquisition timed, then enough to time a cycle well; the
// cycle time shown, and nothing left behind: no benchmark file, folder or name in the
// temporary folder, the card's trigger time-out and capture mode as they were.
TEST_F(AutoSaveRunOverTheService, TheBenchmarkTimesACycleAndLeavesNothingBehind) {
    ASSERT_GE(card_->Channels.size(), 1u);
    for (size_t i = 0; i < card_->Channels.size(); ++i)
        card_->Channels[i]->SetNumber(int32_t(i) + 1);
    VTChannel* input = card_->Channels[0].get();
    ASSERT_NO_FATAL_FAILURE(openDisplay(input));
    card_->SetTriggerTimeout(250000);
    IDirectVelotraceControl& direct = card_->Control().Direct();
    const fs::path temp = dir_ / "temp";
    fs::create_directories(temp);
    setenv("TMPDIR", temp.c_str(), 1);
    const fs::path folder = dir_ / "bench";

    vtfiles::test::DialogUser user("autosave_bench");
    ASSERT_TRUE(user.listening());
    bool evaluated = false, ended = false;
    QString cycle;
    uint32_t timeoutDuring = 1;
    user.drive(
        [&](vtfiles::test::DialogUser& u) {
            AutoSaveUser as{u, u.find("Autosave")};
            as.u.ask({{"op", "set"},
                      {"window", as.w},
                      {"control", int(IDC_AS_TREE)},
                      {"row", 0},
                      {"check", true}});
            as.onPage(IDC_AS_FOLDER, QString::fromStdString(folder.string()));
            evaluated = u.ask({{"op", "click"},
                               {"window", as.w},
                               {"page", int(IDD_CHANNEL_AUTOSAVE)},
                               {"control", int(IDC_AS_EVALUATE)}})
                            .value("ok")
                            .toBool();
            timeoutDuring = card_->GetTriggerTimeout();
            ended = as.waitForStatus([](const QString& s) { return s == "Done ..."; });
            cycle = u.ask({{"op", "control"},
                           {"window", as.w},
                           {"page", int(IDD_CHANNEL_AUTOSAVE)},
                           {"control", int(IDC_AS_CYCLE)}})
                        .value("text")
                        .toString();
            u.click(as.w, IDCANCEL);
        },
        [&] {
            runDialog();
            return 0;
        });
    unsetenv("TMPDIR");

    EXPECT_TRUE(evaluated);
    EXPECT_EQ(timeoutDuring, 0u); // the benchmark never waits for a trigger
    EXPECT_TRUE(ended);
    EXPECT_TRUE(QRegularExpression("^[0-9]+ ms$").match(cycle).hasMatch()) << cycle.toStdString();
    EXPECT_EQ(card_->GetTriggerTimeout(), 250000u);
    EXPECT_TRUE(pumpUntil([&] { return !direct.IsContinuous(); }));
    EXPECT_FALSE(input->AutoSave()->IsRunning());
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(temp))
        left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)); // the benchmark writes elsewhere
    EXPECT_TRUE(prompts_->asked.empty());
}

} // namespace

namespace {

// A run of two inputs after a benchmark in the same dialog: one input's failed save ends the
// run on the page, and the other input's record keeps its run folder.
TEST_F(AutoSaveRunOverTheService, AFailedSaveAfterABenchmarkLeavesTheOtherInputsRecordAlone) {
    ASSERT_GE(card_->Channels.size(), 2u);
    for (size_t i = 0; i < card_->Channels.size(); ++i)
        card_->Channels[i]->SetNumber(int32_t(i) + 1);
    VTChannel* first = card_->Channels[0].get();
    VTChannel* second = card_->Channels[1].get();
    ASSERT_NO_FATAL_FAILURE(openDisplay(first));
    view_->AddTrace(second, true);
    const fs::path temp = dir_ / "temp";
    fs::create_directories(temp);
    setenv("TMPDIR", temp.c_str(), 1);

    vtfiles::test::DialogUser user("autosave_failed");
    ASSERT_TRUE(user.listening());
    bool benchmarked = false, started = false, saving = false, failed = false;
    std::string pathBefore, pathAfter;
    bool runningAfter = false;
    user.drive(
        [&](vtfiles::test::DialogUser& u) {
            AutoSaveUser as{u, u.find("Autosave")};
            as.u.ask({{"op", "set"},
                      {"window", as.w},
                      {"control", int(IDC_AS_TREE)},
                      {"row", 1},
                      {"check", true}});
            as.onPage(IDC_AS_FOLDER, QString::fromStdString((dir_ / "runs").string()));
            u.ask({{"op", "click"},
                   {"window", as.w},
                   {"page", int(IDD_CHANNEL_AUTOSAVE)},
                   {"control", int(IDC_AS_EVALUATE)}});
            benchmarked = as.waitForStatus([](const QString& s) { return s == "Done ..."; });
            as.onPage(IDC_AS_PAUSE, "00 h 00 m 1 s");  // the second input is still running
            started = as.start(dir_ / "runs", "1000"); // checks row 0 as well
            saving = as.waitForStatus([](const QString& s) {
                return s.contains("Pausing before record") && !s.endsWith(" 1...");
            });
            pathBefore = second->AutoSave()->GetPath();
            first->AutoSave()->Stop(5); // as the stage does when a save fails
            // The page has taken the failure when its buttons are idle again.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!(failed = u.control(as.w, IDC_AS_START).value("enabled").toBool()) &&
                   std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pathAfter = second->AutoSave()->GetPath();
            runningAfter = second->AutoSave()->IsRunning();
            u.key(as.w, "Esc");
        },
        [&] {
            runDialog();
            return 0;
        });
    unsetenv("TMPDIR");

    EXPECT_TRUE(benchmarked);
    EXPECT_TRUE(started);
    EXPECT_TRUE(saving);
    EXPECT_TRUE(failed);
    EXPECT_EQ(pathAfter, pathBefore);
    EXPECT_NE(pathBefore.find("Run_CH02"), std::string::npos) << pathBefore;
    EXPECT_TRUE(runningAfter);
    EXPECT_FALSE(second->AutoSave()->IsRunning()); // Escape stopped it
    EXPECT_TRUE(prompts_->asked.empty());
}

} // namespace
