// The board object and the oMniva run on the simulated boards of both generations, down the
// whole road: the real acquisition API, the service, the board libraries, the kernel host
// and its drivers. What this process writes another process reads back through the API,
// the service's state shows it after the systems are rebuilt, and a power cycle boots it.
#include "manager/firmware/firmware_board.h"
#include "manager/firmware/fpga_progress_dlg.h"
#include "manager/firmware/tests/firmware_test_support.h"
#include "middle/qxrm/testsupport/client_output.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "platform/eventlog/eventlog.h"
#include "platform/ksim/tests/host_process.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"
#include "standins/firmwarefiles/firmware_file_writer.h"

#include <QTimer>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace zarn::firmware;
using Systems = zarn::test::SimulatedSystemsUnderTest;

namespace {

struct Family {
    uint32_t type;
    const char* link;
    const char* serial;
    const char* library;
};
const Family kFamilies[] = {
    {Systems::kGenerationAType, Systems::kGenerationAName, "QL490-10000", "QxFwlFendra.fwl"},
    {Systems::kGenerationBType, Systems::kGenerationBName, "QLA02-10000", "QxFwlUlmo.fwl"},
};

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string hexBytes(const uint8_t* bytes, size_t n) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// The acquisition API of this process, bound by name as the pages bind it.
struct Api {
    zarn::sys::Module module = zarn::sys::Module::load(kAcquisitionApi);
    QxInitializeFn* initialize = module.entry<QxInitializeFn*>("QxInitialize");
    QxGetSystemFn* getSystem = module.entry<QxGetSystemFn*>("QxGetSystem");
    QxFreeSystemFn* freeSystem = module.entry<QxFreeSystemFn*>("QxFreeSystem");
    QxSetFn* set = module.entry<QxSetFn*>("QxSet");
};

class RealBoards : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override {
        fwtest::app();
        ASSERT_TRUE(systems_.start());
        api_ = std::make_unique<Api>(); // once the service's settings are in place
        ASSERT_TRUE(api_->module.valid()) << api_->module.error();
        ASSERT_GT(api_->initialize(), 0);
        ASSERT_EQ(api_->getSystem(&handle_, GetParam().type, 0, 0, 0), 1);
    }
    void TearDown() override {
        if (handle_ != 0 && api_)
            api_->freeSystem(handle_);
        handle_ = 0;
    }
    // A line per step of another process using the acquisition API.
    static std::map<std::string, std::string> client(std::vector<std::string> args) {
        const auto run = zarn::test::runProgram(
            zarn::test::binDir().parent_path() / "tests" / "hwboard_client", args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return zarn::test::stepsOf(run.output);
    }
    // One client process that locks the system and runs the steps ("read:OFFSET:LENGTH",
    // "set:ID:WORD", "get:ID:WORDS"); their lines, without the lock and free lines.
    static std::vector<std::string> steps(uint32_t type, const std::vector<std::string>& ops) {
        std::vector<std::string> args = {"steps", hex(type)};
        args.insert(args.end(), ops.begin(), ops.end());
        const auto run = zarn::test::runProgram(
            zarn::test::binDir().parent_path() / "tests" / "hwboard_client", args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::vector<std::string> lines;
        std::istringstream in(run.output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (lines.size() < 3)
            return {};
        return std::vector<std::string>(lines.begin() + 2, lines.end() - 1);
    }
    static std::string stateLine(const std::string& link) {
        const auto run = zarn::test::runProgram(
            zarn::test::binDir().parent_path() / "tests" / "hwboard_client", {"reinit"});
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("state " + link + " ", 0) == 0)
                return line;
        return {};
    }

    Systems systems_;
    std::unique_ptr<Api> api_;
    uint32_t handle_ = 0;
    fwtest::MessageRecorder recorder_;
};

// Writes `image` into `slot` with its header and marker, as both pages do.
void writeSlot(uint32_t handle, uint32_t slot, const std::vector<uint8_t>& image, uint32_t version,
               uint32_t options, uint32_t& imageAddress, uint32_t& markerAddress) {
    CBaseBoard board(handle, slot);
    ASSERT_TRUE(board.Initialize());
    ASSERT_TRUE(board.WriteChecksum(true) &&
                board.WriteImage(uint32_t(image.size()), image.data()) &&
                board.WriteHeader(version, options) && board.WriteChecksum(false));
    imageAddress = board.imageAddress();
    markerAddress = board.markerAddress();
}

TEST_P(RealBoards, SlotOneWrittenIsReadBackByAnotherProcessAndTheService) {
    const Family& f = GetParam();
    const std::vector<uint8_t> one = zarn::firmwarefiles::imageBytes(16 * 1024 + 7, 11);
    {
        // One byte more than the largest image is refused before anything is written, and
        // the default slot is not the oMniva page's to write.
        CBaseBoard board(handle_, 1);
        ASSERT_TRUE(board.Initialize());
        const uint32_t largest = board.layout().maxImageSize();
        std::vector<uint8_t> tooLarge(largest + 1);
        EXPECT_FALSE(board.WriteImage(largest + 1, tooLarge.data()));
        CBaseBoard slotZero(handle_, 0);
        ASSERT_TRUE(slotZero.Initialize());
        EXPECT_FALSE(slotZero.WriteChecksum(true));
        EXPECT_FALSE(slotZero.WriteImage(16, one.data()));
    }
    uint32_t image = 0, marker = 0;
    writeSlot(handle_, 1, one, 0x0A0C0400, 0x1, image, marker);
    api_->freeSystem(handle_);
    handle_ = 0;

    EXPECT_EQ(steps(f.type, {"read:" + hex(image) + ":64",
                             "read:" + hex(image + uint32_t(one.size()) - 32) + ":32",
                             "read:" + hex(marker) + ":4"}),
              (std::vector<std::string>{"read 1 " + hexBytes(one.data(), 64),
                                        "read 1 " + hexBytes(one.data() + one.size() - 32, 32),
                                        "read 1 5a41524e"}));
    auto board = client({"board", hex(f.type)});
    EXPECT_NE(board["firmware"].find("options=0,1,0 versions=0,168559616,0"), std::string::npos)
        << board["firmware"];
    // The service, after the systems are rebuilt, shows the slot valid with its version.
    const std::string state = stateLine(f.link);
    EXPECT_NE(state.find(" 0,168559616,0 "), std::string::npos) << state;
    const size_t flags = state.find(" 3 ");
    ASSERT_NE(flags, std::string::npos) << state;
    EXPECT_EQ(state[flags + 4], '1') << state; // slot 1's valid flag
}

TEST_P(RealBoards, SlotTwoWrittenKeepsSlotOneAndBootsAfterAPowerCycle) {
    const Family& f = GetParam();
    const std::vector<uint8_t> two = zarn::firmwarefiles::imageBytes(4 * 1024, 12);
    uint32_t image = 0, marker = 0;
    writeSlot(handle_, 2, two, 0x08100800, 0x4, image, marker);
    api_->freeSystem(handle_);
    handle_ = 0;
    EXPECT_EQ(steps(f.type, {"read:" + hex(image) + ":32"}),
              std::vector<std::string>{"read 1 " + hexBytes(two.data(), 32)});
    // Only slot 2's header words changed.
    auto board = client({"board", hex(f.type)});
    EXPECT_NE(board["firmware"].find("options=0,0,4 versions=0,0,135268352"), std::string::npos)
        << board["firmware"];
    // Chosen for the next power-up, slot 2 is what the board then runs.
    EXPECT_EQ(steps(f.type, {"set:82:2"}), std::vector<std::string>{"set 1"});
    const auto power =
        ksim::test::runWithNamespace(zarn::test::binDir() / "zarnksim", {"ctl", "power", f.link});
    ASSERT_EQ(power.exitCode, 0) << power.output;
    EXPECT_EQ(steps(f.type, {"get:81:1"}), std::vector<std::string>{"get 1 2"});
}

// The oMniva page over the real boards: the page's choice of image 1 from the family's
// generated library.
struct ExpertChoice : ExpertUpdateSource {
    uint32_t handle = 0;
    std::string path;
    ImageLibraryEntry entry;
    uint32_t systemHandle() const override { return handle; }
    uint32_t boardCount() const override { return 1; }
    std::string libraryPath() const override { return path; }
    std::string imageName(int i) const override { return i == 1 ? entry.name() : ""; }
    bool imageChanged(int i) const override { return i == 1; }
    bool FindChosenEntry(int i, ImageLibraryEntry& out) const override {
        out = entry;
        return i == 1;
    }
    bool ImageNeedsWriting(uint32_t, int) const override { return true; }
    bool IsBootImageChanged() override { return false; }
    OptionTexts imageOptionTexts() const override { return {}; }
};

// Run on the generation-A board: the board object's lines are the same on both (the cases
// above cover both layouts), and every run costs seconds of simulated flash programming.
class ExpertRun : public RealBoards {};

TEST_P(ExpertRun, GoldenLines) {
    const Family& f = GetParam();
    ExpertChoice choice;
    choice.handle = handle_;
    choice.path = driverFilePath(f.library);
    FwlHeader header{};
    std::vector<ImageLibraryEntry> entries;
    ASSERT_EQ(ReadLibraryEntries(choice.path, header, entries), FileResult::Ok);
    choice.entry = entries[0]; // "Histogram"
    api_->freeSystem(handle_); // the dialog locks it itself
    CWinApp winApp("manager_firmware_board_tests");
    CWnd page;
    page.CreateEx(0, "Zarn", "page", WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 400), nullptr, 0);
    CFpgaProgressDlg dialog(&page, choice);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dialog.m_hWnd != nullptr && dialog.idle())
            dialog.EndDialog(IDOK);
    });
    poll.start(20);
    dialog.DoModal();
    const uint32_t size = choice.entry.size();
    const std::string s = std::to_string(size);
    const std::vector<std::string> expected = {
        "Loading QxSsm.dll",
        "Current system handle is " + std::to_string(choice.handle),
        "Getting system handle " + std::to_string(choice.handle),
        "System is a single board system",
        "Opening " + choice.path,
        "Getting system handle " + std::to_string(choice.handle),
        "",
        std::string(20, '-'),
        std::string("..... Processing board 1 - ") + f.serial + " .....",
        std::string(20, '-'),
        "",
        std::string(20, '-'),
        "..... Processing Image 1 .....",
        std::string(20, '-'),
        "Reading image 1 - Histogram",
        "Reading " + s + " bytes from file",
        "Clearing baseboard image 1 checksum",
        "Writing baseboard image 1: " + s + " bytes",
        "Baseboard image 1: successfully written",
        "Reading back baseboard image 1",
        "Verifying baseboard image 1",
        "Baseboard image 1 successfully verified",
        "Reading baseboard header",
        "Writing baseboard header",
        "Reading baseboard header",
        "Verifying baseboard header",
        "Writing baseboard image 1 checksum",
        "Success: image 1 (Histogram) written to firmware",
        "Reinitializing. Please wait ...",
        "All firmware images written successfully",
    };
    EXPECT_EQ(dialog.lines(), expected);
    handle_ = 0;
    const std::string state = stateLine(f.link);
    EXPECT_NE(state.find(" 0," + std::to_string(choice.entry.version()) + ",0 "), std::string::npos)
        << state;
}

// The Firmware page over the real generation-B board: its default image, slot 0, from the
// family's ".qxi" as the page recommends it, then the power-off question answered No.
struct DefaultImageRow : FirmwareUpdateSource {
    FirmwareUpdateRow row;
    FirmwareUpdateRow selectedRow() const override { return row; }
};

class AnswerNo : public zarn::ui::PromptHandler {
public:
    QString ask(zarn::ui::PromptRequest& request) override {
        asked.push_back(zarn::ui::promptKindName(request.kind).toStdString() + ": " +
                        request.text.toStdString());
        return request.kind == zarn::ui::PromptKind::Message ? "No" : "Cancel";
    }
    std::vector<std::string> asked;
};

class FirmwareRun : public RealBoards {};

TEST_P(FirmwareRun, DefaultImageGoldenLinesBootChoiceAndTheNewVersionAfterPowerUp) {
#if defined(__SANITIZE_ADDRESS__)
    // Every marker and header write reprograms a whole 512 KiB erase block of the simulated
    // chip, which takes most of a minute in the sanitized kernel host; the dialog's Firmware
    // run itself runs sanitized over the flash fake.
    GTEST_SKIP() << "flash writes of the simulated boards are too slow under the sanitizers";
#endif
    const Family& f = GetParam();
    // The row as the page builds it: the family's library and image key by library id, the
    // default image of the base board's option word (word 2 of the firmware record; every
    // bit of it has an option text on this family), slot 0's installed version (word 19).
    auto* fwlQxiInfo = api_->module.entry<QxGetFwlQxiInfoFn*>("QxGetFwlQxiInfo");
    auto* get = api_->module.entry<QxGetFn*>("QxGet");
    ASSERT_TRUE(fwlQxiInfo != nullptr && get != nullptr);
    const auto library = FindLibraryName(fwlQxiInfo, uint16_t(f.type));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->BaseName, "QxFwlUlmo");
    uint32_t firmware[40] = {160};
    ASSERT_EQ(get(handle_, 0, 48, firmware), 1);
    const uint32_t baseOptions = firmware[2];
    EXPECT_EQ(baseOptions, 0xBu);
    EXPECT_EQ(firmware[19], 0u); // erased
    const QxiLookup image =
        FindQxiRecord(driverFilePath(library->BaseName + ".qxi"), library->ImageKey, baseOptions);
    ASSERT_EQ(image.Result, 1);
    uint32_t slotZero = 0;
    {
        CBaseBoard board(handle_, 0);
        ASSERT_TRUE(board.Initialize());
        slotZero = board.imageAddress();
    }
    DefaultImageRow source;
    FirmwareUpdateRow& row = source.row;
    row.systemHandle = handle_;
    row.boardType = f.type;
    row.bootSlot = 0;
    row.recommendedVersion = image.Version;
    row.optionWord = baseOptions;
    row.needsUpdate = image.Version != firmware[19];
    row.installedVersion = firmware[19];
    row.imageSize = image.Size;
    row.imageOffset = image.Offset;
    row.libraryBaseName = library->BaseName;
    row.imageKey = library->ImageKey;
    row.addonKey = library->AddonKey;
    // Another slot chosen beforehand shows that the run makes its own choice.
    ASSERT_EQ(api_->set(handle_, 82, std::array<int32_t, 1>{2}.data()), 1);
    api_->freeSystem(handle_); // the dialog locks it itself
    const uint32_t handle = handle_;
    handle_ = 0;

    auto prompts = std::make_shared<AnswerNo>();
    zarn::ui::setPromptHandler(prompts);
    CWinApp winApp("manager_firmware_board_tests");
    CWnd page;
    page.CreateEx(0, "Zarn", "page", WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 400), nullptr, 0);
    CFpgaProgressDlg dialog(&page, source);
    QTimer poll;
    bool stayedOpen = false;
    int ticksAfterEnd = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // A close the run asked for is handled a few ticks after its end.
        if (dialog.m_hWnd != nullptr && dialog.idle() && ++ticksAfterEnd == 4) {
            stayedOpen = true;
            dialog.EndDialog(IDOK);
        }
    });
    poll.start(20);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    zarn::ui::setPromptHandler(nullptr);
    EXPECT_FALSE(stayedOpen); // closed by itself after the successful run

    const std::string h = std::to_string(handle);
    const std::string s = std::to_string(image.Size);
    const std::vector<std::string> expected = {
        "Loading QxSsm.dll",
        "Current system handle is " + h,
        "Getting system handle " + h,
        "",
        std::string(20, '-'),
        std::string("..... Processing board 1 - ") + f.serial + " .....",
        std::string(20, '-'),
        "",
        "..... Updating Baseboard Image 0 .....",
        "..... Opening QxFwlUlmo.qxi .....",
        "..... Reading image 0 -  .....",
        "Reading " + s + " bytes from file",
        "Clearing baseboard image 0 checksum",
        "Writing baseboard image 0: " + s + " bytes",
        "Baseboard image 0: successfully written",
        "Reading back baseboard image 0",
        "Verifying baseboard image 0",
        "Baseboard image 0 successfully verified",
        "Reading baseboard header",
        "Writing baseboard header",
        "Reading baseboard header",
        "Verifying baseboard header",
        "Writing baseboard image 0 checksum",
        "Success: image 0 (QxFwlUlmo.qxi) written to firmware",
        "All firmware images written successfully",
    };
    EXPECT_EQ(dialog.lines(), expected);
    ASSERT_EQ(prompts->asked.size(), 1u);
    EXPECT_EQ(prompts->asked[0].rfind("message: Firmware changes will not take effect", 0), 0u);
    std::vector<std::string> reports;
    for (const auto& r : zarn::evlog::readLog(kEventLog))
        if (r.source == kEventSource && r.eventId == kBootFirmwareChanged && !r.inserts.empty())
            reports.push_back(r.inserts[0]);
    EXPECT_EQ(reports, std::vector<std::string>{"Image 0 changed from version 00.00.00.00 to "
                                                "version " +
                                                FormatFirmwareVersion(image.Version)});

    // Another process reads the image's first and last bytes in slot 0, and slot 0 as the
    // next boot choice.
    std::vector<uint8_t> bytes(image.Size);
    {
        const int fd = openImageFile(driverFilePath("QxFwlUlmo.qxi"));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), image.Offset), ssize_t(bytes.size()));
        ::close(fd);
    }
    const std::string first = hex(slotZero), last = hex(slotZero + image.Size - 32);
    EXPECT_EQ(steps(f.type, {"read:" + first + ":32", "read:" + last + ":32", "get:82:1"}),
              (std::vector<std::string>{"read 1 " + hexBytes(bytes.data(), 32),
                                        "read 1 " + hexBytes(bytes.data() + bytes.size() - 32, 32),
                                        "get 1 0"}));
    // Powered up again the board runs slot 0, and the rebuilt service state shows slot 0
    // valid with the new version.
    const auto power =
        ksim::test::runWithNamespace(zarn::test::binDir() / "zarnksim", {"ctl", "power", f.link});
    ASSERT_EQ(power.exitCode, 0) << power.output;
    const std::string state = stateLine(f.link);
    EXPECT_EQ(state.rfind(std::string("state ") + f.link + " 0 0 ", 0), 0u) << state;
    EXPECT_NE(state.find(" 3 100 " + std::to_string(image.Version) + ",0,0 "), std::string::npos)
        << state;
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, RealBoards, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.link); });
INSTANTIATE_TEST_SUITE_P(GenerationA, ExpertRun, ::testing::Values(kFamilies[0]),
                         [](const auto& info) { return std::string(info.param.link); });
INSTANTIATE_TEST_SUITE_P(GenerationB, FirmwareRun, ::testing::Values(kFamilies[1]),
                         [](const auto& info) { return std::string(info.param.link); });

} // namespace
