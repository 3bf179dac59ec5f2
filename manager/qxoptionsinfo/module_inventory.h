#pragma once
// Filling the inventory: the optional version database, else a scan of the installation by
// file patterns; the scope application's registered path; the resource manager's systems.
// Nothing here reports to the user: what cannot be found is left out.

#include "manager/qxoptionsinfo/module_record.h"
#include "middle/qxrmproto/system_state.h"

#include <optional>
#include <string>

namespace zarn::info {

// The outside libraries the inventory binds by name; tests point them elsewhere.
struct InventoryLibraries {
    std::string versionDatabase = "QxVersionDB.dll";
    std::string resourceManager = "QxRmDLL.dll";
    std::string acquisitionApi = "QxSsm.dll";
};
const InventoryLibraries& inventoryLibraries();
void setInventoryLibraries(const InventoryLibraries& libraries);

// The page's start: the database's records, else the folder scan; then the scope
// application, the firmware and the hardware records. Answers whether the database gave
// records.
bool BuildInventory(Inventory& inventory);

// Records of the version database found on disk; answers how many were added.
int QueryVersionDatabase(Inventory& inventory);
void ScanInstalledFiles(Inventory& inventory);
// 1, or -1 for a kind outside 0..9.
int CollectModules(Inventory& inventory, int32_t kind, bool wide);
// One record per file matching `pattern` (either path form). 1 when the search ran to its
// end; -1 for a kind over 8, an empty pattern, no match or a search that failed part way.
int AddMatchingFiles(Inventory& inventory, int32_t kind, const std::string& pattern);

struct ImageHeader {
    std::string version;
    std::string description;
};
// The version and description in the header of an image (.qxi) or firmware library (.fwl).
std::optional<ImageHeader> ReadImageHeader(int32_t kind, const std::string& path);

// The folder holding an assembly of the shared assembly store, with a trailing separator;
// nullopt when there is none.
std::optional<std::string> FindAssemblyFolder(const std::string& name, int major, int minor);

// 1, or 0 when the resource-manager client or one of its functions is missing.
int CollectFirmwareRecords(Inventory& inventory);
int CollectHardwareRecords(Inventory& inventory);

// Both, in that order; the hardware records are not asked for when the resource manager
// could not be reached for the firmware records.
int collectSystemRecords(Inventory& inventory);

// The records one system state gives; nullopt where the system carries none.
std::optional<ModuleRecord> firmwareRecordFromState(const QXSYSTEMSTATE& state);
std::optional<ModuleRecord> hardwareRecordFromState(const QXSYSTEMSTATE& state);

// The version texts of the state's fields, as the records show them.
std::string imageVersionText(uint32_t word);          // " 1.02.03.004"
std::string configurationCpldVersionText(uint32_t v); // " 1.02.03"
std::string boardVersionText(uint32_t v);             // "1.02"

// The system state of a handle, read from the resource manager; nullopt when the client is
// missing or the read fails.
std::optional<QXSYSTEMSTATE> systemStateByHandle(uint32_t handle);

// The version-record texts of a file: "%d.%02d.%02d" and "%d" of its version, the
// description and the platform strings. All empty for a file without a record.
struct FileVersionTexts {
    std::string version;
    std::string build;
    std::string description;
    std::string platform;
};
FileVersionTexts readFileVersion(const std::string& path);

// A file's last-write time as the records show it ("December 17, 2026  11:20 AM", local).
std::string fileDateText(const struct timespec& lastWrite);

} // namespace zarn::info
