// The version database: the records it lists, each found on disk and compared with what the
// database expects; and BuildInventory, which falls back to the folder scan without it.
#include "manager/qxoptionsinfo/folder_texts.h"
#include "manager/qxoptionsinfo/module_inventory.h"
#include "manager/qxoptionsinfo/version_database_api.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/system/module.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace zarn::info {

namespace {

using paths::Error;

// A database that never says it is done must not hang the page.
constexpr int kMaxDatabaseRecords = 65536;

// One row as the database delivers it. The version numbers are what the database expects, not what
// is on disk, and a nonzero `required` keeps a record listed even when its file is missing.
struct DatabaseRecord {
    std::string name, kind, platform;
    uint32_t major = 0, minor = 0, subMinor = 0, build = 0, required = 0;
};

// Both 0 and 0xFFFFFFFF stand for "no build number" and give an empty text.
std::string buildText(uint32_t build) {
    return build == 0 || build == 0xFFFFFFFF ? std::string() : std::to_string(build);
}

// The folder a record's file is looked for in; nullopt when the record is skipped.
std::optional<std::string> folderFor(const DatabaseRecord& r) {
    // The order of the tests matters: the kind alone decides for drivers, images and everything
    // that is not high-level, and only high-level records are told apart by file name. The last
    // lines are the default for high-level names not handled before them.
    const int32_t kind = kindFromGroupText(r.kind);
    if (kind == kKindDriver || kind == kKindFwl || kind == kKindQxi)
        return withSlash(paths::driversFolder().string());
    if (kind != kKindHighLevel)
        return withSlash(paths::systemFolder().string()); // 64-bit is the native folder here
    const std::string name = lower(r.name);
    if (name == "qxappsupport.dll")
        return withSlash(paths::systemFolder().string());
    const char* zarnDir = std::getenv("ZarnDir");
    if (name == "qxlv.dll") {
        auto value = reg::Registry::instance().getValue(
            reg::Hive::LocalMachine, "SOFTWARE\\National Instruments\\LabVIEW\\CurrentVersion",
            "Path");
        auto text = value ? value->asString() : std::nullopt;
        // Without a LabVIEW path there is no folder to search, so the record is skipped instead of
        // being reported as not found.
        if (!text || text->empty())
            return std::nullopt;
        return localFolder(*text) + "User.lib/Zarn/";
    }
    if (name == "qxml.dll" || name == "qxml.mexw32" || name == "qxml.mexw64") {
        if (zarnDir == nullptr)
            return std::nullopt;
        return localFolder(zarnDir) + "Quadralynx Matlab SDK/QxMl/";
    }
    if (name == "zarnfunctions.dll")
        return FindAssemblyFolder("ZarnFunctions", int(r.major), int(r.minor));
    if (zarnDir == nullptr)
        return std::nullopt;
    return localFolder(zarnDir) + (equalNoCase(r.platform, "64-Bit") ? "Tools64/" : "Tools/");
}

// Turns a database row into an inventory record: picks the folder, searches for the file, reads
// its version and notes the expected version where it differs. nullopt means that the row is not
// to be listed at all.
std::optional<ModuleRecord> resolve(const DatabaseRecord& r) {
    auto folder = folderFor(r);
    if (!folder)
        return std::nullopt;
    const int32_t kind = kindFromGroupText(r.kind);
    char expected[48];
    // Minor and sub-minor are padded to two digits: 5, 3 and 1 give "5.03.01". The comparison
    // further down is between texts, so the versions read from files have to use the same form.
    std::snprintf(expected, sizeof expected, "%u.%02u.%02u", r.major, r.minor, r.subMinor);
    const std::string expectedBuild = buildText(r.build);

    ModuleRecord record;
    record.kind = kind;
    record.platform = r.platform;
    paths::FileSearch search;
    paths::FindData found;
    if (search.first(*folder + r.name, found) != Error::Success) {
        // A missing file is dropped quietly only when it is optional and not high-level. Any other
        // is listed with the expected version and "File not found" as its path.
        if (r.required == 0 && kind != kKindHighLevel)
            return std::nullopt;
        record.name = r.name;
        record.path = "File not found";
        record.versions[0] = expected;
        record.build = expectedBuild;
        return record;
    }
    const std::string path = found.diskPath.string();
    std::string description;
    // Image files carry version and description in their own header, other files in their version
    // record. When a header cannot be read the version stays empty, and only the expected one is
    // shown, in parentheses.
    if (path.find(".qxi") != std::string::npos || path.find(".fwl") != std::string::npos) {
        const int32_t imageKind = path.find(".qxi") != std::string::npos ? kKindQxi : kKindFwl;
        if (auto header = ReadImageHeader(imageKind, path)) {
            record.versions[0] = header->version;
            description = header->description;
        }
    } else {
        const FileVersionTexts texts = readFileVersion(path);
        record.versions[0] = texts.version;
        record.build = texts.build;
    }
    // A mismatch shows both, the found version first: "5.03.00 ( 5.03.01 )". When they agree the
    // text stays as it was read.
    if (record.versions[0] != expected)
        record.versions[0] += std::string(" ( ") + expected + " )";
    if (record.build != expectedBuild)
        record.build += " ( " + expectedBuild + " )";
    record.dates[0] = fileDateText(found.lastWrite);
    record.path = path.substr(0, 260);
    record.name = found.name.substr(0, 260);
    // The description from the version record wins; the one from an image header is used only when
    // that is empty.
    const std::string fileDescription = readFileVersion(path).description;
    record.descriptions[0] = fileDescription.empty() ? description : fileDescription;
    record.size = uint32_t(found.size);
    return record;
}

} // namespace

// Answers the number of records added, not the number delivered. 0 covers a missing library, a
// missing entry and a database whose records were all skipped, and BuildInventory treats these
// alike.
int QueryVersionDatabase(Inventory& inventory) {
    auto library = sys::Module::load(inventoryLibraries().versionDatabase);
    auto query = library.valid() ? library.entry<QueryRecordsFn*>("QueryRecords") : nullptr;
    if (query == nullptr)
        return 0;
    int added = 0;
    for (int n = 0; n < kMaxDatabaseRecords; ++n) {
        // Fresh, zeroed buffers for each call, so no text is left over from the record before.
        char name[260] = {}, kind[260] = {}, platform[260] = {};
        DatabaseRecord r;
        if (query(name, sizeof name, &r.major, &r.minor, &r.subMinor, &r.build, kind, sizeof kind,
                  &r.required, platform, sizeof platform) == 0)
            break;
        // strnlen keeps the read inside the buffer even when a text fills it without a terminating
        // zero.
        r.name.assign(name, strnlen(name, sizeof name));
        r.kind.assign(kind, strnlen(kind, sizeof kind));
        r.platform.assign(platform, strnlen(platform, sizeof platform));
        // Has to come before resolve, which picks the folder by kind: as a "Driver" this file is
        // looked for in the drivers folder whatever the database says.
        if (equalNoCase(r.name, "QxUsb64.sys")) {
            r.platform = "64-Bit";
            r.kind = "Driver";
        }
        // A nameless row is passed over without ending the loop; only an answer of 0 or the record
        // limit does that.
        if (r.name.empty())
            continue;
        if (auto record = resolve(r)) {
            inventory.push_back(std::move(*record));
            ++added;
        }
    }
    return added;
}

bool BuildInventory(Inventory& inventory) {
    // The folder scan runs whenever the database added nothing, so the two sources are never
    // mixed.
    const bool fromDatabase = QueryVersionDatabase(inventory) > 0;
    if (!fromDatabase)
        ScanInstalledFiles(inventory);
    auto value = reg::Registry::instance().getValue(
        reg::Hive::LocalMachine,
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\velotrace.exe", "");
    // The key's existence is tested apart from its default value: a key without a readable value
    // still leads to the search, with an empty text.
    if (reg::Registry::instance().keyExists(
            reg::Hive::LocalMachine,
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\velotrace.exe")) {
        auto text = value ? value->asString() : std::nullopt;
        AddMatchingFiles(inventory, kKindHighLevel, text.value_or("").substr(0, 260));
    }
    // Needed on both paths, since neither source above supplies the system records. The return
    // value tells only which source the file records came from.
    collectSystemRecords(inventory);
    return fromDatabase;
}

} // namespace zarn::info
