// Scourvex started as installers start it, in a sandbox: its registry, system folder, Windows
// folder, drive C: and temporary folder all live in the test's folder, and the one fixture
// that starts it refuses to unless all five point there. Each mode meets planted devices,
// INF files, driver files, keys and shortcuts; the deletions and the log are then read.
#include "platform/devices/devices.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/sync/waitable.h"
#include "platform/testsupport/test_environment.h"
#include "util/scourvex/name_tables.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using zarn::reg::Hive;
using zarn::reg::Registry;
using zarn::reg::Value;
using namespace zarn::scourvex;

namespace {

// run() checks each of these before it starts anything, so another folder the tool may touch needs
// its variable here as well as a value in SetUp().
constexpr const char* kSandboxVariables[] = {"ZARN_REGISTRY", "ZARN_SYSTEM_DIR", "ZARN_WINDIR",
                                             "ZARN_DRIVE_C", "TMPDIR"};

// A file that cannot be opened gives no lines, so a missing log shows up as a wrong line count in
// the caller.
std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A test plants its state, starts the tool as a process of its own through run(), and then looks
// at what is left and at what was logged. The two processes meet only in the sandbox: the
// environment set in SetUp() is inherited by the tool, and the keys planted through
// Registry::instance() reach it through the registry folder both use.
class ScourvexSandbox : public ::testing::Test {
protected:
    // Tests that loop over cases call this again by hand to give each case a fresh state, so it
    // has to stay repeatable: create_directories() accepts folders that exist, and setenv()
    // overwrites.
    void SetUp() override {
        zarn::test::freshCaseState();
        box = zarn::test::testRoot() / "sandbox";
        system = box / "system";
        drivers = system / "drivers";
        windows = box / "windows";
        inf = windows / "inf";
        driveC = box / "drive c";
        for (const fs::path& p : {drivers, inf, driveC, box / "tmp"})
            fs::create_directories(p);
        // The registry of the test process is already a folder of its own in the test folder.
        setenv("ZARN_REGISTRY", std::getenv("ZARN_REGISTRY"), 1);
        setenv("ZARN_SYSTEM_DIR", system.c_str(), 1);
        setenv("ZARN_WINDIR", windows.c_str(), 1);
        setenv("ZARN_DRIVE_C", driveC.c_str(), 1);
        setenv("TMPDIR", (box / "tmp").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        prompts = zarn::test::testRoot() / "prompts.log";
        setenv("ZARN_UI_PROMPT_LOG", prompts.c_str(), 1);
        // Asked after TMPDIR is set, so that the test looks for the log in the same temporary
        // folder as the tool.
        fs::path temp;
        ASSERT_EQ(zarn::paths::tempFolder(temp), zarn::paths::Error::Success);
        log = temp / "ZarnScourvex.log";
    }

    // Starts the tool, but only inside the sandbox: every one of its five folders must be set
    // and lie in the test's folder.
    int run(const std::vector<std::string>& args, const fs::path& program = ZARN_SCOURVEX_PROGRAM) {
        const fs::path root = zarn::test::testRoot();
        for (const char* variable : kSandboxVariables) {
            const char* value = std::getenv(variable);
            const fs::path relative =
                value != nullptr ? fs::path(value).lexically_relative(root) : fs::path();
            // lexically_relative() gives an empty path when there is no relative form and one that
            // begins with ".." when the folder lies outside: with the root /t, /t/sandbox/windows
            // becomes sandbox/windows, but /home becomes ../home. The test for empty must come
            // first, since begin() of an empty path has nothing to read.
            if (value == nullptr || *value == '\0' || relative.empty() ||
                *relative.begin() == "..") {
                ADD_FAILURE() << variable << " does not point into the sandbox; not started";
                // No process can end with this value, as an exit status lies between 0 and 255, so
                // no expectation on the exit code can pass by mistake.
                return -1000;
            }
        }
        // The exit status keeps the low eight bits of what the tool returns, so the tests expect
        // 255 for kAnotherInstance and 254 for kRefused.
        return zarn::test::runProgram(program, args).exitCode;
    }

    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the tool starts.
    static void plant(const fs::path& file, const std::string& text = "x\n") {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // The default provider matches nothing the tool looks for, which leaves the class as the one
    // reason to delete the file. A provider of "%Maker%" has to be looked up in the [Strings] part
    // and then reads "Zarn Instruments".
    static void plantInf(const fs::path& file, const std::string& cls,
                         const std::string& provider = "Other") {
        plant(file, "[Version]\nSignature=\"$Windows NT$\"\nClass=" + cls +
                        "\nProvider=" + provider + "\n\n[Strings]\nMaker=\"Zarn Instruments\"\n");
    }
    // The class GUID and the manufacturer decide whether a device is removed; the description is
    // what the log shows for it.
    static void plantDevice(const std::string& id, const std::string& guid, const char* desc,
                            const char* mfg) {
        const std::string key = std::string(zarn::devices::kEnumKey) + "\\" + id;
        auto& r = Registry::instance();
        r.setValue(Hive::LocalMachine, key, Value::string("ClassGUID", guid));
        r.setValue(Hive::LocalMachine, key, Value::string("DeviceDesc", desc));
        r.setValue(Hive::LocalMachine, key, Value::string("Mfg", mfg));
    }
    static bool deviceExists(const std::string& id) {
        return Registry::instance().keyExists(Hive::LocalMachine,
                                              std::string(zarn::devices::kEnumKey) + "\\" + id);
    }
    // Setting a value also creates the key and its parents, so nothing else is needed to make the
    // key exist.
    static void plantKey(const std::string& key) {
        Registry::instance().setValue(Hive::LocalMachine, key, Value::dword("Start", 3));
    }
    static bool keyExists(const std::string& key) {
        return Registry::instance().keyExists(Hive::LocalMachine, key);
    }
    // The log without its start and end (section line, date and time each).
    std::vector<std::string> body() const {
        std::vector<std::string> lines = readLines(log);
        if (lines.size() < 8) {
            ADD_FAILURE() << "a log of " << lines.size() << " lines";
            return {};
        }
        EXPECT_EQ(lines[1], "Log File Started");
        EXPECT_EQ(lines[lines.size() - 3], "Log File Ended");
        return {lines.begin() + 4, lines.end() - 4};
    }
    std::vector<std::string> sections() const {
        std::vector<std::string> out;
        const auto lines = body();
        // A blank line opens each section and its title follows. Writing i + 1 < size, not i <
        // size - 1, keeps an empty body from wrapping the unsigned size.
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].empty())
                out.push_back(lines[i + 1]);
        return out;
    }
    // Builds the lines the log should hold for one section, in the shape that sections() relies
    // on: a blank line, the title, then each item after a tab.
    static std::vector<std::string> section(const char* title,
                                            const std::vector<std::string>& items) {
        std::vector<std::string> out = {"", title};
        for (const std::string& item : items)
            out.push_back("\t" + item);
        return out;
    }
    static std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    std::string sys(const std::string& name) const { return (system / name).string(); }
    std::string drv(const std::string& name) const { return (drivers / name).string(); }
    // The product files that were not planted, as the last step fails on them.
    std::vector<std::string> productItems(const std::set<std::string>& planted) const {
        std::vector<std::string> items;
        // The items follow the order of productFiles(), because the log is compared line by line.
        for (const std::string& name : productFiles())
            items.push_back(planted.count(name) ? sys(name) : "FAILED: Cannot delete " + sys(name));
        return items;
    }

    // prompts lies beside the sandbox folder and not in it, so a walk over box does not meet it.
    fs::path box, system, drivers, windows, inf, driveC, log, prompts;
};

TEST_F(ScourvexSandbox, TheDefaultModeCleansBothDigitizerClassesTheirInfFilesAndTheDrivers) {
    plantDevice("PCI\\VEN_1A2B&DEV_0490\\4&1", "{ff646f80-8def-11d2-9449-00105a075f6b}",
                "Quadralynx Digitizer A", "Zarn");
    // A second manufacturer name that the tool accepts, on a device of the second digitizer class.
    plantDevice("PCI\\VEN_1A2B&DEV_0A02\\4&2", kDigitizerDeviceClass2, "Old digitizer",
                "THALVENIC Systems");
    // Same class as a board that goes, but the manufacturer is foreign, so it must survive.
    plantDevice("PCI\\VEN_1A2B&DEV_0490\\4&3", kDigitizerDeviceClass, "Foreign board",
                "Other Corp");
    // The manufacturer would match here, but the default mode never asks for the legacy class.
    plantDevice("ROOT\\LEGACY\\0000", kLegacyDeviceClass, "Legacy board", "Zarn");
    plantInf(inf / "oem12.inf", "ZarnDeviceClass");
    // Goes together with oem12.inf and gets no log line of its own.
    plant(inf / "oem12.pnf");
    // The class is matched without regard to case, unlike the provider.
    plantInf(inf / "oem13.inf", "kivessadeviceclass");
    // Neither the class nor the raw provider text matches; the file goes because %Maker% resolves
    // to a Zarn name.
    plantInf(inf / "oem14.inf", "System", "%Maker%");
    plantInf(inf / "oem15.inf", "System", "zarn"); // the provider compares with its case
    plantInf(inf / "machine.inf", "Net");
    plant(system / "QxFendraCI.dll");
    plant(system / "libQxUlmo.so"); // the system folder's "QxUlmo.dll"
    plant(drivers / "QxFendraWdf64.sys");
    plant(drivers / "QxArvel.fwl");
    plant(system / "QxDisp.dll");
    plant(driveC / "Zarn" / "config.lnk"); // only the legacy mode looks for shortcuts
    // Only the subkey is planted by name, so the service key has to be deleted with what lies
    // below it.
    plantKey("System\\CurrentControlSet\\Services\\QxFendraWdf\\Parameters");
    plantKey("System\\CurrentControlSet\\Services\\Tcpip");
    plantKey("Software\\Zarn\\InstalledDriver\\QxFendraWdf");

    EXPECT_EQ(run({}), 1);

    EXPECT_FALSE(deviceExists("PCI\\VEN_1A2B&DEV_0490\\4&1"));
    EXPECT_FALSE(deviceExists("PCI\\VEN_1A2B&DEV_0A02\\4&2"));
    EXPECT_TRUE(deviceExists("PCI\\VEN_1A2B&DEV_0490\\4&3"));
    EXPECT_TRUE(deviceExists("ROOT\\LEGACY\\0000"));
    std::set<std::string> left;
    // The walk also enters the temporary folder, where the tool writes its log. Files directly in
    // a folder named zarn-root are left out, so that the list holds nothing but planted files that
    // survived.
    for (const auto& e : fs::recursive_directory_iterator(box))
        if (e.is_regular_file() && e.path().parent_path().filename() != "zarn-root")
            left.insert(e.path().lexically_relative(box).string());
    EXPECT_THAT(left, ElementsAre("drive c/Zarn/config.lnk", "windows/inf/machine.inf",
                                  "windows/inf/oem15.inf"));
    EXPECT_FALSE(keyExists("System\\CurrentControlSet\\Services\\QxFendraWdf"));
    EXPECT_TRUE(keyExists("System\\CurrentControlSet\\Services\\Tcpip"));
    EXPECT_FALSE(keyExists("Software\\Zarn\\InstalledDriver"));

    const std::string infs = inf.string() + "/";
    // libQxUlmo.so appears under its Windows name, since the log shows the name the tool asked for
    // and not the file that was found. The service key is logged between the driver files, in the
    // order of the work.
    std::vector<std::string> gardel = {sys("QxFendraCI.dll"),    sys("QxUlmo.dll"),
                                       drv("QxFendraWdf64.sys"), "Key QxFendraWdf, deleted",
                                       drv("QxArvel.fwl"),       "Cleaned registry"};
    // QxDisp.dll is the one product file planted, so every other name in the table is expected as
    // a failure. Those failures are what makes the check for a missing prompt log below
    // meaningful.
    for (const std::string& item : productItems({"QxDisp.dll"}))
        gardel.push_back(item);
    EXPECT_THAT(body(), ElementsAreArray(join({
                            section("Zarn Device Cleanup", {"Quadralynx Digitizer A"}),
                            section("Zarn Device Cleanup", {"Old digitizer"}),
                            section("Inf File Cleanup", {infs + "oem12.inf", infs + "oem14.inf"}),
                            section("Inf File Cleanup", {infs + "oem13.inf"}),
                            section("Zarn Gardel Drivers Cleanup", gardel),
                        })));
    EXPECT_FALSE(fs::exists(prompts)) << "the default mode shows no box for its failures";
}

TEST_F(ScourvexSandbox, TheLegacyModeCleansOldFilesAndShortcutsBelowItsOwnFoldersOnly) {
    plantDevice("ROOT\\LEGACY\\0000", kLegacyDeviceClass, "Legacy board", "zarn");
    plantInf(inf / "oem3.inf", "Zarn Devices");
    plant(system / "zarn_drv.dll");
    plant(drivers / "QxArvel.rbf");
    plant(driveC / "Zarn" / "QXCommon" / "Structs.c");
    plant(driveC / "Zarn" / "QXDRV_2K" / "readme2k.txt");
    plant(driveC / "Zarn" / "Start Menu" / "Config.LNK");
    plant(windows / "Desktop" / "qx_test.lnk");
    plant(driveC / "Zarn" / "Samples" / "Structs.h");
    const fs::path elsewhere = zarn::test::testRoot() / "home" / "config.lnk";
    plant(elsewhere); // below no search root
    // A path longer than a log line.
    const fs::path deep = driveC / "Zarn" / std::string(240, 'd') / "qx_test.lnk";
    plant(deep);

    // runMode() hands the sdk flag to CleanLegacyFiles(), and the legacy mode is the one that uses
    // it.
    EXPECT_EQ(run({"/legacy", "/sdk"}), 1);

    EXPECT_FALSE(deviceExists("ROOT\\LEGACY\\0000"));
    for (const fs::path& gone :
         {inf / "oem3.inf", system / "zarn_drv.dll", drivers / "QxArvel.rbf",
          driveC / "Zarn" / "QXCommon" / "Structs.c", driveC / "Zarn" / "QXDRV_2K" / "readme2k.txt",
          driveC / "Zarn" / "Start Menu" / "Config.LNK", windows / "Desktop" / "qx_test.lnk",
          driveC / "Zarn" / "Samples" / "Structs.h", deep})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    EXPECT_TRUE(fs::exists(elsewhere));
    const auto lines = body();
    EXPECT_THAT(sections(),
                ElementsAre("Zarn Device Cleanup", "Inf File Cleanup", "Legacy Files Cleanup"));
    for (const std::string& item : {std::string("\tLegacy board"), "\t" + sys("ZARN_DRV.DLL"),
                                    std::string("\tC:\\Zarn\\QXCommon\\Structs.c"),
                                    std::string("\tC:\\Zarn\\QXDRV_2K\\readme2k.txt"),
                                    "\t" + (driveC / "Zarn" / "Start Menu" / "Config.LNK").string(),
                                    "\t" + (windows / "Desktop" / "qx_test.lnk").string()})
        EXPECT_THAT(lines, testing::Contains(item));
    // readLines() drops the newline, so one is added back: a line may hold 253 characters and its
    // newline.
    for (const std::string& line : readLines(log))
        EXPECT_LE(line.size() + 1, 254u) << line;
    // The legacy mode shows a box after any failed step, so a missing prompt log proves that none
    // of its counted steps failed.
    EXPECT_FALSE(fs::exists(prompts));
}

TEST_F(ScourvexSandbox, TheGeneratorModesRemoveTheirDevicesAndTheSkModeItsDriver) {
    struct Case {
        const char* option;
        bool infAndDriverGone;
    };
    for (const Case c : {Case{"/skdeldevice", false}, Case{"/sk", true}}) {
        SCOPED_TRACE(c.option);
        // The second case must not see the first one's leftovers, since "/skdeldevice" leaves the
        // INF file, the driver and the key in place.
        SetUp();
        plantDevice("PCI\\VEN_2&DEV_1\\1", kGeneratorDeviceClass, "Waveform generator", "Zarn");
        plantDevice("PCI\\VEN_1A2B&DEV_0490\\4&1", kDigitizerDeviceClass, "Digitizer", "Zarn");
        plantInf(inf / "oem20.inf", "Jungo");
        // Planted in capitals but logged as "Windrvr6.sys", so the lookup has to ignore case.
        plant(drivers / "WINDRVR6.SYS");
        plantKey("System\\CurrentControlSet\\Services\\Windrvr6");
        // No "ZarnSkCISupport.dll": the sk mode fails on it and says so.
        EXPECT_EQ(run({c.option}), 1);
        EXPECT_FALSE(deviceExists("PCI\\VEN_2&DEV_1\\1"));
        // The manufacturer matches here as well; the class alone keeps the digitizer out of both
        // generator modes.
        EXPECT_TRUE(deviceExists("PCI\\VEN_1A2B&DEV_0490\\4&1"));
        // One flag covers the INF file, the driver and its key, because they go together in the sk
        // mode and stay together when only devices are removed.
        EXPECT_EQ(fs::exists(inf / "oem20.inf"), !c.infAndDriverGone);
        EXPECT_EQ(fs::exists(drivers / "WINDRVR6.SYS"), !c.infAndDriverGone);
        EXPECT_EQ(keyExists("System\\CurrentControlSet\\Services\\Windrvr6"), !c.infAndDriverGone);
        if (c.infAndDriverGone) {
            EXPECT_THAT(body(),
                        ElementsAreArray(join({
                            section("Zarn Device Cleanup", {"Waveform generator"}),
                            section("Inf File Cleanup", {inf.string() + "/oem20.inf"}),
                            section("Zarn Selk Drivers Cleanup",
                                    {drv("Windrvr6.sys"), "Windrvr6.sys",
                                     "FAILED: Cannot delete " + sys("ZarnSkCISupport.dll")}),
                        })));
            // Each box is one line of the prompt log. A newline inside the text is written there
            // as a backslash and an n, which is why the search string doubles the backslash.
            const auto boxes = readLines(prompts);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find("Some errors were encountered.\\n" + log.string()),
                      std::string::npos)
                << boxes[0];
        } else {
            // Removing the device is the only step of this mode and it succeeds, so there is one
            // section and no box.
            EXPECT_THAT(sections(), ElementsAre("Zarn Device Cleanup"));
            EXPECT_FALSE(fs::exists(prompts));
        }
    }
}

TEST_F(ScourvexSandbox, TheFirstModeInTheOrderWins) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> sections;
    };
    // Two titles come twice because the default mode removes devices of two classes and cleans INF
    // files for two class names, each call opening its own section even when it finds nothing.
    const std::vector<std::string> defaultSections = {"Zarn Device Cleanup", "Zarn Device Cleanup",
                                                      "Inf File Cleanup", "Inf File Cleanup",
                                                      "Zarn Gardel Drivers Cleanup"};
    const Case cases[] = {
        {{"/legacy", "/deldevice"}, {"Zarn Device Cleanup"}},
        {{"/deldevice", "/sk"}, {"Zarn Device Cleanup"}},
        {{"/sdk"}, defaultSections},
    };
    // The sections tell which mode ran: "/legacy /deldevice" must leave a single device section,
    // where the legacy mode would have added one for INF files and one for its old files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        SetUp();
        // A generator device matches none of the modes expected here. It would be removed only if
        // "/sk" won over "/deldevice".
        plantDevice("PCI\\VEN_2&DEV_1\\1", kGeneratorDeviceClass, "Waveform generator", "Zarn");
        EXPECT_EQ(run(c.args), 1);
        EXPECT_THAT(sections(), ElementsAreArray(c.sections));
        EXPECT_TRUE(deviceExists("PCI\\VEN_2&DEV_1\\1"));
    }
}

TEST_F(ScourvexSandbox, ASecondInstanceEndsAtOnceWithOnlyTheLogsStartAndEnd) {
    plantDevice("PCI\\VEN_1A2B&DEV_0490\\4&1", kDigitizerDeviceClass, "Digitizer", "Zarn");
    // Held by the test process until the end of the test, so the tool finds the name taken.
    zarn::sync::Mutex first = zarn::sync::Mutex::named("ZARNScourvex", true);
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(run({"/deldevice"}), 255); // -1
    const auto lines = readLines(log);
    // Four lines for the start and four for the end, with nothing between them: the check for
    // another instance comes before any step.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "Log File Started");
    EXPECT_EQ(lines[5], "Log File Ended");
    EXPECT_TRUE(deviceExists("PCI\\VEN_1A2B&DEV_0490\\4&1"));
    // This way out is silent, unlike the refusal of a user who is no administrator.
    EXPECT_FALSE(fs::exists(prompts));
}

TEST_F(ScourvexSandbox, AFailedDeviceRemovalInAnExplicitModeShowsTheSummary) {
    plantDevice("PCI\\VEN_1A2B&DEV_0490\\4&1", kDigitizerDeviceClass, "Digitizer", "Zarn");
    // Writes to the machine store fail from now on (its lock cannot be taken); reads go on.
    const fs::path lock(Registry::instance().hiveFile(Hive::LocalMachine).string() + ".lock");
    // Planting the device may have left a lock file here, and a folder cannot be created while a
    // file has its name.
    fs::remove(lock);
    fs::create_directory(lock);
    // The exit code says that the steps ran, not that they succeeded, so it is 1 here too.
    EXPECT_EQ(run({"/deldevice"}), 1);
    fs::remove(lock);
    // The description is logged before the removal is tried, so the failure follows the device it
    // belongs to.
    EXPECT_THAT(body(), ElementsAreArray(section("Zarn Device Cleanup",
                                                 {"Digitizer", "Unable to remove device"})));
    const auto boxes = readLines(prompts);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\"caption\":\"Scourvex\""), std::string::npos) << boxes[0];
}

TEST_F(ScourvexSandbox, TheFilesOfItsOwnInstallationAreNeverDeleted) {
    // An installation of its own in the sandbox, whose lib/ is the system folder.
    const fs::path installation = box / "installation";
    fs::create_directories(installation / "bin");
    fs::create_directories(installation / "lib");
    // A copy and not a link, so that the path of the running program lies inside this
    // installation.
    fs::copy_file(ZARN_SCOURVEX_PROGRAM, installation / "bin" / "Scourvex");
    for (const char* library : {"libZarnPlatform.so", "libZarnUi.so"})
        fs::copy_file(zarn::test::libDir() / library, installation / "lib" / library);
    plant(installation / "lib" / "libQxDisp.so");
    plant(installation / "lib" / "QxRm.exe");
    // Still below the test's folder, so run() accepts it. The member system keeps the old folder,
    // which is why the expected lines below build their paths from installation and not with
    // sys().
    setenv("ZARN_SYSTEM_DIR", (installation / "lib").c_str(), 1);

    EXPECT_EQ(run({}, installation / "bin" / "Scourvex"), 1);

    EXPECT_TRUE(fs::exists(installation / "lib" / "libQxDisp.so"));
    EXPECT_TRUE(fs::exists(installation / "lib" / "QxRm.exe"));
    // A file of the installation is skipped under its real name, libQxDisp.so. QxFs.dll was never
    // planted, so it is an ordinary failure: being part of the installation matters only for files
    // that exist.
    const auto lines = body();
    EXPECT_THAT(lines, testing::Contains("\tSKIPPED: part of this installation " +
                                         (installation / "lib" / "libQxDisp.so").string()));
    EXPECT_THAT(lines, testing::Contains("\tSKIPPED: part of this installation " +
                                         (installation / "lib" / "QxRm.exe").string()));
    EXPECT_THAT(lines, testing::Contains("\tFAILED: Cannot delete " +
                                         (installation / "lib" / "QxFs.dll").string()));
}

TEST_F(ScourvexSandbox, AUserWhoIsNoAdministratorIsRefused) {
    const fs::path setpriv = "/usr/bin/setpriv";
    // Only root may switch to another user, and the tool has to be started as one to be refused.
    if (::geteuid() != 0 || !fs::exists(setpriv))
        GTEST_SKIP() << "starting it as another user needs root and setpriv";
    plantDevice("PCI\\VEN_1A2B&DEV_0490\\4&1", kDigitizerDeviceClass, "Digitizer", "Zarn");
    // Created empty beforehand because "nobody" may not be able to create it in a folder that
    // belongs to root. It adds no line, so the count of boxes still holds.
    std::ofstream(prompts).flush();
    // This replaces the whole mode, giving 0606. The file belongs to root and "nobody" runs
    // without extra groups, so the permissions for others are the ones that apply.
    fs::permissions(prompts, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::others_read | fs::perms::others_write);
    // "nobody" must reach the program and the sandbox; a build tree under a private folder
    // (a 0700 temporary clone) keeps every other user out.
    const std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534",
                                               "--clear-groups"};
    // Asks as "nobody" by running the test command under setpriv, so the folders above the path
    // are checked along with the path itself; exit code 0 means yes.
    auto nobodyCan = [&](const char* test, const fs::path& path) {
        auto args = asNobody;
        args.insert(args.end(), {"/usr/bin/test", test, path.string()});
        return zarn::test::runProgram(setpriv, args).exitCode == 0;
    };
    // Skipped and not failed, since where the build tree lies says nothing about the tool.
    if (!nobodyCan("-x", ZARN_SCOURVEX_PROGRAM) || !nobodyCan("-w", prompts))
        GTEST_SKIP() << "another user cannot reach the build tree or the sandbox here";
    // As "nobody", who may not write the machine-wide store.
    EXPECT_EQ(run({"--reuid=65534", "--regid=65534", "--clear-groups", ZARN_SCOURVEX_PROGRAM,
                   "/deldevice"},
                  setpriv),
              254); // -2
    // The refusal comes before the options are even parsed, so "/deldevice" has had no effect.
    EXPECT_TRUE(deviceExists("PCI\\VEN_1A2B&DEV_0490\\4&1"));
    const auto boxes = readLines(prompts);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("This user is not an Administrator, aborting Scourvex"),
              std::string::npos)
        << boxes[0];
}

TEST_F(ScourvexSandbox, ALinkAtTheLogsNameIsNotFollowed) {
    const fs::path victim = zarn::test::testRoot() / "victim.txt";
    plant(victim, "keep\n");
    fs::create_directories(log.parent_path());
    fs::create_symlink(victim, log);
    // The run still counts as done: a log that cannot be opened does not stop the cleanup.
    EXPECT_EQ(run({"/deldevice"}), 1);
    // One unchanged line shows that the target was neither emptied nor appended to through the
    // link.
    EXPECT_THAT(readLines(victim), ElementsAre("keep"));
    // The link itself must also still be there, not replaced by a new log file.
    EXPECT_TRUE(fs::is_symlink(log));
}

} // namespace
