#pragma once
// What the Firmware page's fake-based tests share: system states as the resource manager
// gives them, the board-family table and option masks of the acquisition API's fake, small
// firmware files in a drivers folder of the test's own, and the page made as the host makes
// it.

#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsfirmware/firmware_page.h"
#include "manager/qxoptionsfirmware/firmware_resources.h"
#include "manager/qxoptionsfirmware/tests/hooked_prompts.h"
#include "manager/testsupport/firmware_page_fake.h"
#include "manager/testsupport/page_test_support.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/resources.h"
#include "standins/firmwarefiles/firmware_file_writer.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace fwpagetest {

inline constexpr const char* kFakeModule = "QxFirmwarePageTestFake.dll";

// A version word of four parts, as boards report them.
constexpr uint32_t version(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 27 | b << 18 | c << 10 | d;
}

// The test family: library id 0xA02, base name "QxFwlTest", image key 0x136 and add-on key
// 0x137; base-board option word 0xB, add-on option word 0x1.
inline constexpr uint16_t kFamilyId = 0xA02;
inline constexpr const char* kFamilyName = "QxFwlTest";
inline constexpr uint32_t kImageKey = 0x136;
inline constexpr uint32_t kAddonKey = 0x137;
inline constexpr uint32_t kBaseOptions = 0xB;
inline constexpr uint32_t kAddonOptions = 0x1;
// A family whose ".qxi" says it has no add-on image of its own (bit 31 of its keys).
inline constexpr uint16_t kSingleFamilyId = 0x901;
inline constexpr const char* kSingleFamilyName = "QxFwlSingle";
inline constexpr uint32_t kSingleImageKey = 0x80000140;
inline constexpr uint32_t kSingleAddonKey = 0x80000141;

// Entries of QxFwlTest.fwl (116-byte form, all for base-board option word 0xB).
inline constexpr uint32_t kHistogram = version(3, 0, 1, 2);    // option 0x1
inline constexpr uint32_t kAveraging = version(3, 0, 1, 4);    // option 0x10
inline constexpr uint32_t kUnnamed = version(3, 0, 0, 1);      // option mask 0
inline constexpr uint32_t kDefaultImage = version(2, 4, 0, 1); // QxFwlTest.qxi, key 0x136
inline constexpr uint32_t kAddonImage = version(1, 2, 0, 7);   // QxFwlTest.qxi, key 0x137
inline constexpr uint32_t kSingleImage = version(2, 6, 0, 3);  // QxFwlSingle.qxi

inline std::vector<zarn::firmwarefiles::LibraryImage> testLibraryImages() {
    using zarn::firmwarefiles::imageBytes;
    return {
        {"Histogram", kHistogram, 0x1, kBaseOptions, imageBytes(4096, 1)},
        {"Averaging", kAveraging, 0x10, kBaseOptions, imageBytes(6144, 2)},
        {"Unnamed", kUnnamed, 0x0, kBaseOptions, imageBytes(2048, 3)},
    };
}
inline std::vector<zarn::firmwarefiles::QxiImage> testQxiImages() {
    using zarn::firmwarefiles::imageBytes;
    return {{kImageKey, kDefaultImage, kBaseOptions, imageBytes(8192, 4)},
            {kAddonKey, kAddonImage, kAddonOptions, imageBytes(1024, 5)}};
}
inline std::vector<zarn::firmwarefiles::QxiImage> singleQxiImages() {
    return {{kSingleImageKey, kSingleImage, 0x3, zarn::firmwarefiles::imageBytes(4096, 6)}};
}

// One system's state record, as the resource manager reports it.
struct SystemFields {
    const char* name = "QxUlmoWDF00";
    uint32_t type = 0xA02;
    uint32_t handle = 0x21;
    uint8_t caps = 1;    // answers boot-image selection
    int32_t current = 1; // the slot it runs
    int32_t next = 1;    // the slot it boots next
    uint16_t libraryId = kFamilyId;
    uint32_t baseOptions = kBaseOptions;
    uint32_t addonOptions = kAddonOptions;
    uint32_t slotOptions[3] = {0, 0x1, 0};
    uint32_t slotVersions[3] = {0, version(3, 0, 1, 1), 0};
    uint32_t addonVersion = 0;
    uint8_t valid[3] = {1, 1, 1};
    uint8_t state = 0;
};

inline QXSYSTEMSTATE makeState(const SystemFields& s) {
    QXSYSTEMSTATE state{};
    state.Size = sizeof state;
    std::strncpy(state.BoardName, s.name, sizeof state.BoardName - 1);
    state.BoardType = s.type;
    state.BoardCount = 1;
    state.ChannelCount = 1;
    state.SampleBits = 16;
    state.LookupHandle = s.handle;
    state.State = s.state;
    const auto word = [&](size_t n, uint32_t value) {
        std::memcpy(state.FirmwareInfo + 4 * n, &value, sizeof value);
    };
    word(0, 160);
    word(1, s.addonOptions);
    word(2, s.baseOptions);
    for (size_t n = 0; n < 3; ++n) {
        word(3 + n, s.slotOptions[n]);
        word(19 + n, s.slotVersions[n]);
        state.ImageSignatureValid[n] = s.valid[n];
    }
    word(27, s.addonVersion);
    word(38, s.libraryId);
    state.CapsSupported = s.caps;
    state.Param81 = uint32_t(s.current);
    state.Param82 = uint32_t(s.next);
    state.FirmwareImageCount = 3;
    return state;
}

class FirmwarePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        pagetest::app("manager_firmware_page_tests");
        registerFirmwarePageResources(ZARN_THIS_MODULE());
        prompts = std::make_shared<fwpagetest::HookedPrompts>();
        zarn::ui::setPromptHandler(prompts);
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 420), nullptr, 0);
        systemFolder = zarn::test::testRoot() / "system";
        drivers = systemFolder / "drivers";
        std::filesystem::create_directories(drivers);
        setenv("ZARN_SYSTEM_DIR", systemFolder.c_str(), 1);
        resetFakes();
        writeFamilyFiles();
    }
    void TearDown() override {
        page.reset();
        zarn::ui::setPromptHandler(nullptr);
    }
    static void resetFakes() {
        FwPageFakeReset();
        FwPageFakeAddFamily(kFamilyId, kImageKey, kAddonKey, kFamilyName);
        FwPageFakeAddFamily(kSingleFamilyId, kSingleImageKey, kSingleAddonKey, kSingleFamilyName);
        for (uint32_t type : {0xA01u, 0xA02u, 0x901u}) {
            FwPageFakeSetHardwareMask(type, 1, kBaseOptions);
            FwPageFakeSetHardwareMask(type, 0, kAddonOptions);
        }
    }
    void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        ASSERT_TRUE(zarn::firmwarefiles::writeFile((drivers / name).string(), bytes));
    }
    void writeFamilyFiles() const {
        writeFile(std::string(kFamilyName) + ".fwl",
                  zarn::firmwarefiles::buildLibrary("test", 0x20000, testLibraryImages()));
        writeFile(std::string(kFamilyName) + ".qxi",
                  zarn::firmwarefiles::buildQxi("test", 1, testQxiImages()));
        writeFile(std::string(kSingleFamilyName) + ".qxi",
                  zarn::firmwarefiles::buildQxi("single", 1, singleQxiImages()));
    }
    static void addSystem(const SystemFields& fields) {
        const QXSYSTEMSTATE state = makeState(fields);
        FwPageFakeAddState(&state);
    }
    void openPage(const char* rmClient = kFakeModule, const char* api = kFakeModule) {
        page = std::make_unique<CFirmwarePage>();
        page->setResourceModule(ZARN_THIS_MODULE());
        page->setResourceManagerClient(rmClient);
        page->setAcquisitionApi(api);
        ASSERT_TRUE(page->Create(IDD_FIRMWARE_PAGE, &host));
        page->MoveWindow(CRect(0, 0, 620, 400)); // as the host places it in its tab area
    }
    CControl* control(UINT id) const { return static_cast<CControl*>(page->GetDlgItem(id)); }
    CListCtrl* list() const { return static_cast<CListCtrl*>(page->GetDlgItem(IDC_FIRMWARE_LIST)); }
    bool enabled(UINT id) const { return page->GetDlgItem(int(id))->IsWindowEnabled(); }
    std::string status() const { return page->GetDlgItemText(IDC_FIRMWARE_STATUS); }
    static std::string text(UINT id) { return LoadStringResource(id, ZARN_THIS_MODULE()); }
    bool clickUpdate() { return control(IDC_UPDATE_FIRMWARE)->userClick(); }
    // The list's lines: the four cells of each row, tab-separated.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const QString& line : list()->items())
            out.push_back(line.toStdString());
        return out;
    }
    // Runs `act` on the next modal dialog once it is up (from the event loop it runs); a case
    // that opens none leaves it to the fixture's end.
    void whenModal(std::function<void(CWnd*)> act) {
        modalAct = std::move(act);
        modalTimer.disconnect();
        modalTimer.setInterval(5);
        QObject::connect(&modalTimer, &QTimer::timeout, [this] {
            CWnd* dialog = CWnd::FromWidget(QApplication::activeModalWidget());
            if (dialog == nullptr || dialog->m_hWnd == nullptr || !modalAct)
                return;
            modalTimer.stop();
            auto act = std::move(modalAct);
            modalAct = nullptr;
            act(dialog);
        });
        modalTimer.start();
    }

    bool appReady = (pagetest::app("manager_firmware_page_tests"), true); // before any window
    CWnd host;
    std::shared_ptr<fwpagetest::HookedPrompts> prompts;
    std::unique_ptr<CFirmwarePage> page;
    std::filesystem::path systemFolder;
    std::filesystem::path drivers;
    QTimer modalTimer;
    std::function<void(CWnd*)> modalAct;
};

} // namespace fwpagetest
