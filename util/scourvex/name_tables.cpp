/*
 * Supplies the fixed lists of names that the cleanup steps turn into paths, search patterns and
 * service keys. Each list is built on the first call and lives until the program ends, so callers
 * may keep the references. Two lists are derived from the older board drivers, so a change to that
 * table reaches both driver files and registry keys.
 */
#include "util/scourvex/name_tables.h"

namespace zarn::scourvex {
namespace {

// The older board drivers and the USB driver; the first twenty boards had FPGA images of
// both kinds in the drivers folder.
const std::vector<std::string> kOlderBoardDrivers = {
    "QxArvel",   "QxBrenth",  "QxCandor", "QxDelmar", "QxEskel",   "QxFarrow",
    "QxGrendel", "QxHalvard", "QxIsolde", "QxJorvik", "QxKestrel", "QxLunden",
    "QxMarrow",  "QxNorval",  "QxOrsin",  "QxPellam", "QxQuorin",  "QxRendal",
    "QxTarrow",  "QxVennor",  "QxWyvern", "QxYarrow", "QxUsb"};
// Counts from the start of the table, so its order matters: the twenty end with QxVennor, leaving
// out QxWyvern, QxYarrow and QxUsb. It must not exceed the table's size, as the loop indexes
// without a check.
constexpr size_t kBoardsWithImages = 20;

} // namespace

const std::vector<std::string>& oldSystemFiles() {
    static const std::vector<std::string> names = {"ZARN_DRV.DLL", "ZarnCFG.exe", "ZarnEx.dll",
                                                   "QxArvelEdit.exe"};
    return names;
}

// Four fixed names plus two images for each of twenty boards make 44 entries, for example
// QxArvel.rbf and QxArvel.bit.
const std::vector<std::string>& oldDriversFiles() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"QxDetect.exe", "QxBoot.bin", "Zarn_drv.sys", "Zarn_drv.vxd"};
        for (size_t i = 0; i < kBoardsWithImages; ++i) {
            n.push_back(kOlderBoardDrivers[i] + ".rbf");
            n.push_back(kOlderBoardDrivers[i] + ".bit");
        }
        return n;
    }();
    return names;
}

// Besides their usual folder, these names are searched for through whole trees when the SDK is to
// be removed, so a name added here can match files far from it.
const std::vector<std::string>& sdkFiles() {
    static const std::vector<std::string> names = {"Structs.c", "Zarn_drv.h", "Zarnplus.h",
                                                   "Structs.h", "Whichdrv.h", "Zarn_drv.lib",
                                                   "ZarnEx.lib"};
    return names;
}

// Common names such as readme.txt are acceptable here because they are only joined to one fixed
// folder and never searched for.
const std::vector<std::string>& oldInstallFiles() {
    static const std::vector<std::string> names = {"qx_test.exe", "readme.txt", "readme2k.txt"};
    return names;
}

// Used as search patterns below the suite's folder and the Windows folder, so every match at any
// depth is deleted.
const std::vector<std::string>& shortcutNames() {
    static const std::vector<std::string> names = {"qx_test.lnk", "config.lnk"};
    return names;
}

// Seven newer names and the 23 older ones, 30 in all. They carry no extension, since the steps
// append several endings and also use them as service names.
const std::vector<std::string>& boardDriverNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"QxFendra", "QxMirrowMax", "QxMirrow",    "QxQuintal",
                                      "QxUlmo",   "QxFendraMax", "QxFendraPlus"};
        n.insert(n.end(), kOlderBoardDrivers.begin(), kOlderBoardDrivers.end());
        return n;
    }();
    return names;
}

// Expected in the system folder: a name added here is reported as a failure wherever that file is
// not installed.
const std::vector<std::string>& productFiles() {
    static const std::vector<std::string> names = {"ZarnEx.dll",
                                                   "ZarnCISupport.dll",
                                                   "QuadralynxManager.exe",
                                                   "QxAutoUpdatePopup.exe",
                                                   "QxDemo.dll",
                                                   "QxDisp.dll",
                                                   "QxFs.dll",
                                                   "QxOptionsRm.dll",
                                                   "QxOptionsBootFw.dll",
                                                   "QxOptionsDiag.dll",
                                                   "QxOptionsExpert.dll",
                                                   "QxOptionsFirmware.dll",
                                                   "QxOptionsInfo.dll",
                                                   "QxDevRemote.dll",
                                                   "QxRm.exe",
                                                   "QxRm64.exe",
                                                   "QxRmDll.dll",
                                                   "QxSsm.dll",
                                                   "QxTest+.exe",
                                                   "QxTest64.exe",
                                                   "QxUsbApi.dll",
                                                   "QxVersionDB.dll"};
    return names;
}

} // namespace zarn::scourvex
