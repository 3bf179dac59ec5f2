// The Information page as a user sees it: its tree, details, registry fields, option boxes,
// the firmware refresh and the saved report, over set system states and over the real
// service with the simulated boards.
#include "manager/host/qxoptions_page_contract.h"
#include "manager/qxoptionsinfo/info_page.h"
#include "manager/qxoptionsinfo/module_inventory.h"
#include "manager/qxoptionsinfo/system_info.h"
#include "manager/qxoptionsinfo/tests/rm_states_fake.h"
#include "manager/testsupport/page_test_support.h"
#include "middle/qxrm/testsupport/simulated_systems.h"
#include "platform/registry/registry.h"
#include "platform/system/module.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/message_loop.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/version/version.h"

#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <cstring>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

using namespace zarn::info;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Value;
namespace fs = std::filesystem;

namespace {

zarn::ui::Application& app() {
    return pagetest::app("manager_info_page_tests");
}

// Prompts the user answers with "OK" unless a test queues other answers.
struct Prompts : pagetest::RecordingPrompts {
    Prompts() : RecordingPrompts("OK") {}
};

// Writes a field by byte offset, the counterpart of the offset reads in system_records.cpp.
void putU32(QXSYSTEMSTATE& s, size_t offset, uint32_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(&s) + offset, &v, sizeof v);
}

// Builds a state that passes the filters for hardware records and, for a type with a base board,
// firmware records. The literal offsets are those system_records.cpp reads, so both sides must
// change together. The expected texts in the tests below are derived from these values.
QXSYSTEMSTATE stateOf(uint32_t boardType, uint32_t boards, uint32_t handle) {
    QXSYSTEMSTATE s{};
    s.Size = sizeof s;
    // The type is printed in hex, so 0xA02 becomes "QxBoardA02".
    std::snprintf(s.BoardName, sizeof s.BoardName, "QxBoard%X", boardType);
    s.BoardType = boardType;
    s.BoardCount = boards;
    s.LookupHandle = handle;
    // The saved report shows this as "Memory Size: 1 GS".
    s.MaxMemory = int64_t(1) << 30;
    for (uint32_t b = 0; b < boards; ++b)
        std::snprintf(s.SerialNumber[b], sizeof s.SerialNumber[b], "SN%02u", b + 1);
    // This word and the one at 904 must not be zero, or the system gets no firmware record.
    putU32(s, 856, 44);
    // Shown as CPLD version " 2.01".
    putU32(s, 860, 0x21);
    // Shown as configuration CPLD version " 2.00.01".
    putU32(s, 896, 1u << 24 | 2u << 20);
    putU32(s, 904, 160);
    putU32(s, 908, 0x21); // add-on options: bits 0 and 5
    putU32(s, 912, 0x3);
    putU32(s, 980, 1u << 27 | 5u << 18); // base-board image 0
    putU32(s, 984, 1u << 27 | 6u << 18); // base-board image 1
    // Base and add-on board versions, shown as "2.01" and "1.05".
    putU32(s, 1064, 0x0201);
    putU32(s, 1068, 0x0105);
    // Link bytes: at most Gen 3 x 8, currently Gen 3 x 4, and a payload exponent of 2, which is
    // 128 << 2 = 512 bytes.
    reinterpret_cast<uint8_t*>(&s)[1074] = 3;
    reinterpret_cast<uint8_t*>(&s)[1075] = 8;
    reinterpret_cast<uint8_t*>(&s)[1076] = 3;
    reinterpret_cast<uint8_t*>(&s)[1077] = 4;
    reinterpret_cast<uint8_t*>(&s)[1078] = 2;
    s.CapsSupported = 1;
    // These two appear in the report's Boot Image part as "-1 (Safe)" and "0 (Default)".
    s.Param81 = uint32_t(-1);
    s.Param82 = 0;
    return s;
}

// Hosts a real page in a top-level window and drives it through its controls. A test usually calls
// useStates to set what the fake service answers, then openPage, and then reads the tree, the
// fields, the recorded prompts or a saved report. A test that skips useStates works with the
// default libraries.
class InfoPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        app();
        registerInfoResources(ZARN_THIS_MODULE());
        prompts = std::make_shared<Prompts>();
        zarn::ui::setPromptHandler(prompts);
        // Points at a file that is not there, which is why the reports say "Version database not
        // found".
        setenv("ZARN_VERSIONDB", (zarn::test::testRoot() / "no-database.ini").c_str(), 1);
        host.CreateEx(0, "Zarn", "host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 700), nullptr, 0);
    }
    void TearDown() override {
        // The page goes first, while the prompt handler it may call is still installed. Resetting
        // the libraries keeps the fake out of the next test.
        page.reset();
        zarn::ui::setPromptHandler(nullptr);
        setInventoryLibraries({});
    }
    // Call this before openPage, so that the page's first collection already sees these states. An
    // empty list stands for a service with no systems.
    void useStates(std::vector<QXSYSTEMSTATE> states) {
        InventoryLibraries libraries;
        libraries.resourceManager = "QxRmStatesFake.dll";
        setInventoryLibraries(libraries);
        QxRmStatesFakeSet(states.data(), uint32_t(states.size()));
    }
    void openPage() {
        page = std::make_unique<CInfoPage>();
        page->setResourceModule(ZARN_THIS_MODULE());
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a
        // page that was not created.
        ASSERT_TRUE(page->Create(IDD_INFO_PAGE, &host));
        page->MoveWindow(0, 0, 880, 680);
        page->ShowWindow(SW_SHOW);
        // The parent has to be shown too, because a child window counts as visible only when its
        // ancestors are, and one test checks IsWindowVisible.
        host.ShowWindow(SW_SHOW);
    }
    QTreeWidget* view() const { return page->tree()->tree(); }
    // A null item gives an empty list, so a failed find shows up as a mismatch and not as a crash.
    std::vector<std::string> children(QTreeWidgetItem* item) const {
        std::vector<std::string> out;
        for (int i = 0; item != nullptr && i < item->childCount(); ++i)
            out.push_back(item->child(i)->text(0).toStdString());
        return out;
    }
    std::vector<std::string> topLevel() const {
        std::vector<std::string> out;
        for (int i = 0; i < view()->topLevelItemCount(); ++i)
            out.push_back(view()->topLevelItem(i)->text(0).toStdString());
        return out;
    }
    // Walks down one label per level, with a null position standing for the top level. The first
    // sibling with the label wins, and a missing label at any level gives nullptr.
    QTreeWidgetItem* find(std::initializer_list<const char*> path) const {
        QTreeWidgetItem* at = nullptr;
        for (const char* label : path) {
            QTreeWidgetItem* next = nullptr;
            const int count = at == nullptr ? view()->topLevelItemCount() : at->childCount();
            for (int i = 0; i < count && next == nullptr; ++i) {
                QTreeWidgetItem* c = at == nullptr ? view()->topLevelItem(i) : at->child(i);
                if (c->text(0) == label)
                    next = c;
            }
            if (next == nullptr)
                return nullptr;
            at = next;
        }
        return at;
    }
    // Selects as a user clicking it; answers the six detail fields.
    std::array<std::string, 6> select(QTreeWidgetItem* item) {
        view()->setCurrentItem(item);
        // Lets queued messages run first, so the fields read below belong to the new selection.
        zarn::ui::ProcessPendingMessages();
        std::array<std::string, 6> shown;
        // The order here fixes the order of the expected arrays: path, version, build, size, date,
        // description.
        const UINT ids[] = {IDC_INFO_PATH, IDC_INFO_VERSION, IDC_INFO_BUILD,
                            IDC_INFO_SIZE, IDC_INFO_DATE,    IDC_INFO_DESCRIPTION};
        for (size_t i = 0; i < 6; ++i)
            shown[i] = page->GetDlgItemText(int(ids[i]));
        return shown;
    }
    std::string savedReport() {
        const fs::path file = zarn::test::testRoot() / "report.txt";
        // Must be queued before the click, because the file prompt takes its answer from here and
        // would otherwise get the default "OK".
        prompts->answers.push_back(QString::fromStdString(file.string()));
        static_cast<CButton*>(page->GetDlgItem(IDC_SAVE_AS_FILE))->userClick();
        zarn::ui::ProcessPendingMessages();
        // Binary mode keeps the "\r\n" line ends the tests compare. If no file was written the
        // result is an empty string.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void shot(const char* name) {
        // Pictures are taken only when the variable names a folder, so a normal run writes none.
        if (const char* folder = std::getenv("ZARN_INFO_SHOTS"))
            page->widget()->grab().save(QString(folder) + "/" + name);
    }

    // Declared ahead of the page, so it is destroyed after it; the page is its child window.
    CWnd host;
    std::unique_ptr<CInfoPage> page;
    std::shared_ptr<Prompts> prompts;
};

// What the six fields show for a node that only groups others.
const std::array<std::string, 6> kCleared{};

// Runs one page per registry state and checks the fields, the list of registered drivers, the
// patches button and the saved report against the same expectations.
TEST_F(InfoPageTest, DriverVersionRegisteredDriversAndSecureBootComeFromTheRegistry) {
    struct Case {
        const char* name;
        std::vector<Value> values;
        bool keyExists;
        std::string version;
        bool updatesShown;
        std::string secureBoot;
    };
    // The first case writes "build" in lower case, so value names must match regardless of case.
    // Without a build number the version is unknown and the patches button stays hidden despite a
    // Hotfix1 value. SecureBoot counts only as a number: the string "1" reads as "Unknown".
    const Case cases[] = {
        {"three parts and a patch",
         {Value::string("Major", "4"), Value::string("Minor", "10"), Value::string("build", "210"),
          Value::string("Hotfix1", "QxUlmoWdf.sys"), Value::dword("SecureBoot", 1)},
         true,
         "4.10.210",
         true,
         "Yes"},
        {"three parts only",
         {Value::string("Major", "4"), Value::string("Minor", "10"), Value::string("Build", "210"),
          Value::dword("SecureBoot", 0)},
         true,
         "4.10.210",
         false,
         "No"},
        {"build missing",
         {Value::string("Major", "4"), Value::string("Minor", "10"), Value::string("Hotfix1", "x"),
          Value::string("SecureBoot", "1")},
         true,
         "Unknown version",
         false,
         "Unknown"},
        {"no key", {}, false, "", false, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test and not once per case, so the registry is emptied here;
        // otherwise values of an earlier case would remain.
        zarn::test::freshCaseState();
        useStates({});
        Registry& r = Registry::instance();
        // Two numeric values and a string: only the numeric ones are listed as drivers, and in
        // name order, although QxUlmoWdf.dll is written first.
        r.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers", Value::dword("QxUlmoWdf.dll", 1));
        r.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers", Value::dword("QxDemo.dll", 1));
        r.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers", Value::string("Path", "x"));
        if (c.keyExists)
            r.createKey(Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers\\Version");
        for (const Value& v : c.values)
            r.setValue(Hive::LocalMachine, "SOFTWARE\\Zarn\\Drivers\\Version", v);
        openPage();
        EXPECT_EQ(page->GetDlgItemText(IDC_DRIVER_VERSION), c.version);
        EXPECT_EQ(page->GetDlgItem(IDC_DRIVER_UPDATES)->IsWindowVisible() != FALSE, c.updatesShown);
        EXPECT_EQ(page->GetDlgItemText(IDC_SECURE_BOOT), c.secureBoot);
        auto* list = static_cast<CListBox*>(page->GetDlgItem(IDC_REGISTERED_DLLS));
        ASSERT_EQ(list->GetCount(), 2);
        EXPECT_EQ(list->GetText(0), "QxDemo.dll");
        EXPECT_EQ(list->GetText(1), "QxUlmoWdf.dll");
        if (c.updatesShown) {
            // The prompt list must hold exactly this one message, which also shows that opening
            // the page asked nothing.
            static_cast<CButton*>(page->GetDlgItem(IDC_DRIVER_UPDATES))->userClick();
            EXPECT_THAT(prompts->asked,
                        ElementsAre("message Driver Patches: Driver patch Hotfix1:  for "
                                    "QxUlmoWdf.sys\n"));
        }
        const std::string report = savedReport();
        // With no Version key the page's field is empty, but the report writes "Unknown" in its
        // place.
        EXPECT_THAT(report, HasSubstr("Zarn Driver Version: " +
                                      (c.version.empty() ? std::string("Unknown") : c.version) +
                                      "\r\n\r\nSecure Boot: " + c.secureBoot + "\r\n\r\n"));
        EXPECT_THAT(report, HasSubstr("Zarn Files\r\nVersion database not found\r\n\r\n"));
        // Closes the page before the next case resets the state under it. The prompts are cleared
        // because saving the report has added some.
        page.reset();
        prompts->asked.clear();
    }
}

// Covers both filters in one tree: type 5 appears only under Hardware, type 0xA02 under Firmware
// too.
TEST_F(InfoPageTest, SystemItemsShowTheirSlotsAndBoardsAndExplainOptions) {
    // A board type without a separate base board and a PCIe system of three boards.
    useStates({stateOf(5, 1, 11), stateOf(0xA02, 3, 12)});
    openPage();
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"Quadralynx Manager", "High-level", "Mid-level",
                                                    "Board-level", "Driver", "Qxi", "Fwl",
                                                    "Firmware", "Hardware"}));
    // System 11 is absent because its type has no separate base board.
    EXPECT_THAT(children(find({"Firmware"})), ElementsAre("12 - QxBoardA02"));
    EXPECT_THAT(children(find({"Firmware", "12 - QxBoardA02"})),
                ElementsAre("BaseBoard CPLD", "BaseBoard FPGA", "Configure CPLD"));
    // Image 2 is missing because its version word is zero.
    EXPECT_THAT(children(find({"Firmware", "12 - QxBoardA02", "BaseBoard FPGA"})),
                ElementsAre("Image 0", "Image 1"));
    EXPECT_THAT(children(find({"Hardware"})), ElementsAre("11 - QxBoard5", "12 - QxBoardA02"));
    EXPECT_THAT(children(find({"Hardware", "11 - QxBoard5"})), ElementsAre("AddOn Board"));
    EXPECT_THAT(children(find({"Hardware", "12 - QxBoardA02"})),
                ElementsAre("BaseBoard", "AddOn Board", "PCIe Link"));
    // There is a node per board, although the state holds a single link block for the whole
    // system.
    EXPECT_THAT(children(find({"Hardware", "12 - QxBoardA02", "PCIe Link"})),
                ElementsAre("Board 1", "Board 2", "Board 3"));

    using Fields = std::array<std::string, 6>;
    const std::string path = "QxBoardA02 (S/N# SN01)";
    // The label lists are braced directly in the array below, so their storage lives as long as
    // the array does.
    struct Case {
        std::initializer_list<const char*> item;
        Fields shown;
    };
    // Grouping nodes clear all fields. The device id appears in the date field and is 0 because
    // stateOf never sets it. A link node shows its own board's serial number as the path, here
    // SN02, where the other nodes show the first board's.
    const Case cases[] = {
        {{"Firmware", "12 - QxBoardA02"}, kCleared},
        {{"Firmware", "12 - QxBoardA02", "BaseBoard CPLD"},
         {path, " 2.01", "", "", "", "Provides load functionality for the base board."}},
        {{"Firmware", "12 - QxBoardA02", "BaseBoard FPGA", "Image 1"},
         {path, " 1.06.00.000", "", "", "", "Baseboard FPGA image 1\r\nOptions: 0x00000000"}},
        {{"Firmware", "12 - QxBoardA02", "Configure CPLD"},
         {path, " 2.00.01", "", "", "", "Provides load functionality for the analog board."}},
        {{"Hardware", "12 - QxBoardA02", "BaseBoard"},
         {path, "2.01", "", "", "Device ID: 0  ( 0x0000 )", "BaseBoard\r\nOptions: 0x00000003"}},
        {{"Hardware", "12 - QxBoardA02", "AddOn Board"},
         {path, "1.05", "", "", "", "AddOn Board\r\nOptions: 0x00000021"}},
        {{"Hardware", "12 - QxBoardA02", "PCIe Link"}, kCleared},
        {{"Hardware", "12 - QxBoardA02", "PCIe Link", "Board 2"},
         {"SN02", "", "", "", "",
          "Max Link:\t\tGen 3 x 8\r\nLink:\t\tGen 3 x 4\r\nMax Payload Size:\t512 bytes"}},
    };
    for (const Case& c : cases) {
        QTreeWidgetItem* item = find(c.item);
        // Stops before a null item is selected; the message prints the last label of the path to
        // tell which case failed.
        ASSERT_NE(item, nullptr) << *std::prev(c.item.end());
        EXPECT_EQ(select(item), c.shown) << *std::prev(c.item.end());
    }

    // The add-on board of a board without a separate base board names its bits from the
    // fixed table.
    select(find({"Hardware", "11 - QxBoard5", "AddOn Board"}));
    // The add-on options are 0x21, that is bits 0 and 5, so exactly two names are expected.
    page->OnTreeDoubleClick();
    EXPECT_THAT(prompts->asked, ElementsAre("message Information: Addon Board Hardware Options:\n\n"
                                            "\t- Multiple Record\n\t- Normal Oscillator\n"));
    // Cleared between steps, so each check sees only the prompt of its own double click.
    prompts->asked.clear();
    select(find({"Firmware", "12 - QxBoardA02", "BaseBoard FPGA", "Image 1"}));
    page->OnTreeDoubleClick();
    EXPECT_THAT(prompts->asked,
                ElementsAre("message Information: BaseBoard Image 1 Options:\n\n\tNo options set"));
    prompts->asked.clear();
    // A system node carries no options of its own, so a double click must stay silent.
    select(find({"Firmware", "12 - QxBoardA02"}));
    page->OnTreeDoubleClick();
    EXPECT_THAT(prompts->asked, ::testing::IsEmpty());
}

// Compares whole report sections, then replaces the system state and has the page read firmware
// again.
TEST_F(InfoPageTest, ReportListsSystemsAndTheFirmwareRefreshMovesThemToTheEnd) {
    useStates({stateOf(0xA02, 2, 12)});
    openPage();
    std::string report = savedReport();
    EXPECT_THAT(report, HasSubstr("System Infomation\r\n-----------------\r\n\r\n"));
    // Two blanks follow "Version:" because the version text itself starts with one for a
    // single-digit major number.
    const std::string firmware =
        "Firmware\r\n\r\nHandle: 12 - QxBoardA02\r\n\tBoard: QxBoardA02 (S/N# SN01)\r\n"
        "\t\tBaseBoard CPLD\r\n\t\t\tVersion:  2.01\r\n\r\n"
        "\t\tBaseBoard FPGA Images\r\n"
        "\t\t\tImage 0\r\n\t\t\t\tVersion:  1.05.00.000\r\n"
        "\t\t\t\tOptions: 0x00000000 (No options present)\r\n"
        "\t\t\tImage 1\r\n\t\t\t\tVersion:  1.06.00.000\r\n"
        "\t\t\t\tOptions: 0x00000000 (No options present)\r\n"
        "\t\tConfigure CPLD\r\n\t\t\tVersion:  2.00.01\r\n\r\n"
        "\t\tBoot Image\r\n\t\t\tCurrent:    -1 (Safe)\r\n\t\t\tConfigured: 0 (Default)\r\n"
        "\r\n\r\n";
    // Here the options are printed without the 0x that the details field shows.
    const std::string hardware =
        "Hardware\r\n\r\nHandle: 12 - QxBoardA02\r\n\r\n\tBoard: QxBoardA02 (S/N# SN01)\r\n"
        "\r\n\tMemory Size: 1 GS\r\n\r\n\tDevice ID: 0  ( 0x0000 )\r\n\r\n"
        "\tBaseBoard\r\n\t\tVersion: 2.01\r\n\t\tOptions: 00000003\r\n\r\n"
        "\tAddOn Board\r\n\t\tVersion: 1.05\r\n\t\tOptions: 00000021\r\n\r\n"
        "\tSerial Numbers\r\n"
        "\t\tBoard 1: SN #: SN01\r\n\t\t\t Max PCIe Link:\t\tGen 3 x 8\r\n"
        "\t\t\t PCIe Link:\t\tGen 3 x 4\r\n\t\t\t Max PCIe Payload Size:\t512 bytes\r\n"
        "\t\tBoard 2: SN #: SN02\r\n\t\t\t Max PCIe Link:\t\tGen 3 x 8\r\n"
        "\t\t\t PCIe Link:\t\tGen 3 x 4\r\n\t\t\t Max PCIe Payload Size:\t512 bytes\r\n";
    // Joining the two texts also checks that the hardware section directly follows the firmware
    // section.
    EXPECT_THAT(report, HasSubstr(firmware + hardware));
    // The starting point for the refresh: no add-on image in the report or in the tree.
    EXPECT_THAT(report, Not(HasSubstr("Addon FPGA Images")));
    EXPECT_EQ(find({"Firmware", "12 - QxBoardA02", "AddOn FPGA"}), nullptr);

    // A firmware write later: the system now carries an add-on image.
    QXSYSTEMSTATE updated = stateOf(0xA02, 2, 12);
    putU32(updated, 1012, 2u << 27);
    QxRmStatesFakeSet(&updated, 1);
    // SendMessage returns only after the page has handled the message, so the inventory can be
    // checked at once.
    page->SendMessage(UWM_ZARN_UPDATE_FPGA_LIST, 0, 0);
    ASSERT_FALSE(page->inventory().empty());
    // The refreshed firmware records are now at the end of the inventory, behind the hardware
    // records.
    EXPECT_EQ(page->inventory().back().kind, kKindFirmware);
    EXPECT_THAT(children(find({"Firmware", "12 - QxBoardA02", "AddOn FPGA"})),
                ElementsAre("Image 0"));
    report = savedReport();
    // The search text includes the handle line, so it finds the section itself and not another use
    // of the word.
    const size_t hardwareAt = report.find("Hardware\r\n\r\nHandle: 12");
    const size_t firmwareAt = report.find("Firmware\r\n\r\nHandle: 12");
    ASSERT_NE(hardwareAt, std::string::npos);
    ASSERT_NE(firmwareAt, std::string::npos);
    // The report follows inventory order, so the two sections have changed places since the first
    // save.
    EXPECT_LT(hardwareAt, firmwareAt);
    EXPECT_THAT(report.substr(firmwareAt), HasSubstr("\t\tAddon FPGA Images\r\n\t\t\tImage 0\r\n"
                                                     "\t\t\t\tVersion:  2.00.00.000\r\n"));
}

TEST_F(InfoPageTest, AReportThatCannotBeWrittenSaysSo) {
    useStates({});
    openPage();
    // The parent folder does not exist, so opening the file for writing fails.
    prompts->answers.push_back(
        QString::fromStdString((zarn::test::testRoot() / "no-folder" / "r.txt").string()));
    static_cast<CButton*>(page->GetDlgItem(IDC_SAVE_AS_FILE))->userClick();
    // Exactly two prompts: the request for a file and then the error, which names the file without
    // its folder.
    EXPECT_THAT(prompts->asked,
                ElementsAre(HasSubstr("save "), "message Error: Cannot open r.txt"));
}

// The golden text of a file record.
std::string fileRecordText(const ModuleRecord& r) {
    // Uses bare "\n" line ends; crlf converts the whole expected text later. The platform line is
    // left out when the record has none.
    std::string out = "File name: " + r.name + "\nPath: " + r.path + "\n";
    if (!r.platform.empty())
        out += "Platform: " + r.platform + "\n";
    out += "Date: " + r.dates[0] + "\nVersion: " + r.versions[0] + "\nBuild: " + r.build +
           "\nSize: " + std::to_string(r.size) + " bytes\n";
    return out;
}

// Expects text without "\r"; an existing "\r\n" would come out with a doubled "\r".
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Runs without useStates, so the records come from the real client library and service. Expected
// values are taken from the files and the inventory instead of being written out, so the test
// keeps working when versions change.
TEST_F(InfoPageTest, OverTheRealServiceTheSimulatedBoardsHaveFirmwareAndHardware) {
    zarn::test::SimulatedSystemsUnderTest systems;
    ASSERT_TRUE(systems.start());
    // Repeated after start(), so that this path is the one in force when the page opens.
    setenv("ZARN_VERSIONDB", (zarn::test::testRoot() / "no-database.ini").c_str(), 1);
    // The manager has the acquisition API enumerate the systems before any page starts.
    auto api = zarn::sys::Module::load("QxSsm.dll");
    auto initialize = api.entry<int32_t (*)()>("QxInitialize");
    ASSERT_NE(initialize, nullptr);
    // A positive result is required; without enumerated systems the checks on the two boards below
    // could not hold.
    ASSERT_GT(initialize(), 0);
    openPage();
    EXPECT_EQ(page->GetDlgItemText(IDC_INFO_STATUS), "Version database not found");

    // Mid-level: the records and the versions their version records carry.
    QTreeWidgetItem* mid = find({"Mid-level"});
    EXPECT_THAT(children(mid),
                ElementsAre("QxDisp.dll", "QxFs.dll", "QxSsm.dll", "QxRmDLL.dll", "QxRm.exe"));
    for (int i = 0; i < mid->childCount(); ++i) {
        const auto shown = select(mid->child(i));
        // The path field leads to the file itself, whose version record is then the reference for
        // the other fields.
        auto record = zarn::version::readVersionRecord(fs::path(shown[0]));
        ASSERT_TRUE(record) << shown[0];
        const VS_FIXEDFILEINFO f = record->fixed();
        char version[32];
        // Three 16-bit halves make the version and the last one the build: 0x0004000A and
        // 0x00D20003 give "4.10.210" and build 3.
        std::snprintf(version, sizeof version, "%d.%02d.%02d", f.dwFileVersionMS >> 16,
                      f.dwFileVersionMS & 0xFFFF, f.dwFileVersionLS >> 16);
        EXPECT_EQ(shown[1], version) << shown[0];
        EXPECT_EQ(shown[2], std::to_string(f.dwFileVersionLS & 0xFFFF)) << shown[0];
        EXPECT_EQ(shown[3], std::to_string(fs::file_size(shown[0]))) << shown[0];
        // 0x0409 is US English and 0x04b0 is Unicode. value() throws if the string is missing,
        // which fails the test.
        EXPECT_EQ(shown[5], record->string({0x0409, 0x04b0}, "FileDescription").value());
    }
    shot("info-page-file.png");

    // Firmware and hardware: the two simulated boards, nothing of the emulated systems.
    std::vector<std::string> firmware = children(find({"Firmware"}));
    std::vector<std::string> hardware = children(find({"Hardware"}));
    // An ASSERT, because the lines below index both lists up to 1.
    ASSERT_EQ(hardware.size(), 2u);
    // Both groups must list the same systems in the same order, since they are built from the same
    // states.
    ASSERT_EQ(firmware, hardware);
    EXPECT_THAT(hardware[0], HasSubstr(std::string(" - ") +
                                       zarn::test::SimulatedSystemsUnderTest::kGenerationAName));
    EXPECT_THAT(hardware[1], HasSubstr(std::string(" - ") +
                                       zarn::test::SimulatedSystemsUnderTest::kGenerationBName));
    EXPECT_THAT(children(find({"Hardware", hardware[0].c_str()})),
                ElementsAre("BaseBoard", "AddOn Board"));
    // Only the second board is of a PCIe type, so only it has a link node.
    EXPECT_THAT(children(find({"Hardware", hardware[1].c_str()})),
                ElementsAre("BaseBoard", "AddOn Board", "PCIe Link"));
    EXPECT_THAT(children(find({"Hardware", hardware[1].c_str(), "PCIe Link"})),
                ElementsAre("Board 1"));
    select(find({"Firmware", firmware[1].c_str(), "BaseBoard CPLD"}));
    shot("info-page-firmware.png");
    select(find({"Hardware", hardware[1].c_str(), "PCIe Link", "Board 1"}));
    shot("info-page-pcie.png");
    select(find({"Hardware", hardware[1].c_str(), "AddOn Board"}));
    shot("info-page-hardware.png");

    // The saved report: the system section, then the page's, each file record as it holds.
    const std::string report = savedReport();
    // Splits the report: the system section lies before this position and the page's own part
    // after it.
    const size_t pageAt = report.find("Zarn Driver Version: ");
    ASSERT_NE(pageAt, std::string::npos);
    std::string expectedFiles;
    for (const ModuleRecord& r : page->inventory()) {
        // Firmware and hardware records have their own layout in the report, so only file records
        // are rebuilt here, in inventory order.
        if (r.kind != kKindFirmware && r.kind != kKindHardware)
            expectedFiles += fileRecordText(r) + "\n\n";
    }
    // Compares the text up to the firmware heading exactly, so an extra or reordered file record
    // fails the test.
    EXPECT_EQ(report.substr(pageAt, report.find("Firmware\r\n\r\nHandle") - pageAt),
              crlf("Zarn Driver Version: Unknown\n\nSecure Boot: Unknown\n\nZarn Files\n"
                   "Version database not found\n\n" +
                   expectedFiles));
    const std::string system = report.substr(0, pageAt);
    EXPECT_THAT(system, HasSubstr("\r\n# of processors: "));
    EXPECT_THAT(system, HasSubstr("\r\nZarnDir Dir: " + std::string(getenv("ZarnDir")) + "\r\n"));

    // The system-information dialog, opened from the page as a user does.
    bool shown = false;
    // Queued before the click because the click does not return while the modal dialog is open.
    // The dialog's message loop fires the timer, which finds the window by its title and closes it
    // with IDOK; without this the test would hang.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == "System Information") {
                shown = true;
                if (const char* folder = std::getenv("ZARN_INFO_SHOTS"))
                    w->grab().save(QString(folder) + "/system-information.png");
                CWnd::FromWidget(w)->SendMessage(WM_COMMAND, IDOK, 0);
            }
        }
    });
    static_cast<CButton*>(page->GetDlgItem(IDC_SYSTEM_INFO))->userClick();
    // Set only inside the timer, so it proves that the dialog really was on screen.
    EXPECT_TRUE(shown);
}

} // namespace
