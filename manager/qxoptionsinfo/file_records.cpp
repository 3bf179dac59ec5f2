// Records of installed files: searches by pattern, the folders of the language bindings, the
// shared assembly store, version records and image headers.
#include "manager/qxoptionsinfo/folder_texts.h"
#include "manager/qxoptionsinfo/module_inventory.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/system/module.h"
#include "platform/version/version.h"
#include "standins/qxssm/qxssm.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

namespace zarn::info {

namespace {

namespace fs = std::filesystem;
using paths::Error;
using reg::Hive;
using reg::Registry;

// A function-local static is built on first use, so it does not depend on the order in which
// globals start. The caller gets a reference to the one shared object, which setInventoryLibraries
// overwrites and currentImageNames reads afresh on each call.
InventoryLibraries& libraries() {
    static InventoryLibraries instance;
    return instance;
}

// An unset variable gives no value, while one that is set but empty gives an empty string. Callers
// test only for the missing value.
std::optional<std::string> zarnDir() {
    const char* value = std::getenv("ZarnDir");
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// A missing value, one that is not text and an empty one all count as no LabVIEW. The subfolder
// can be appended directly because localFolder ends its result with a separator.
std::optional<std::string> labviewFolder() {
    auto value = Registry::instance().getValue(
        Hive::LocalMachine, "SOFTWARE\\National Instruments\\LabVIEW\\CurrentVersion", "Path");
    auto text = value ? value->asString() : std::nullopt;
    if (!text || text->empty())
        return std::nullopt;
    return localFolder(*text) + "User.lib/Zarn/";
}

std::optional<std::string> matlabFolder() {
    auto dir = zarnDir();
    if (!dir)
        return std::nullopt;
    return localFolder(*dir) + "Quadralynx Matlab SDK/QxMl/";
}

std::string systemFolderText() {
    return paths::systemFolder().string();
}
std::string driversFolderText() {
    return paths::driversFolder().string();
}

// Eleven board-library stems, in the order their records are listed: the three older
// families first, then one per newer family, the USB, emulated and remote-device libraries.
constexpr const char* kBoardLibraryStems[] = {"QxQuintalWdf", "QxFendraWdf",    "QxMirrowMaxWdf",
                                              "QxMirrowWdf",  "QxUsb",          "QxCorvaneWdf",
                                              "QxUlmoWdf",    "QxFendraMaxWdf", "QxFendraPlusWdf",
                                              "QxDemo",       "QxDevRemote"};

constexpr const char* kMidLevelFiles[] = {"QxDisp.dll", "QxFs.dll",    "QxSsm.dll", "zarn_drv.dll",
                                          "ZarnEx.dll", "QxRmDLL.dll", "QxRm.exe",  "QxRm64.exe"};

// Image files of board models older than the family table, whose headers have the older
// layout.
constexpr const char* kLegacyImageNames[] = {"Qx8120", "Qx8140", "Qx1220",
                                             "Qx1240", "Qx3120", "Qx3240"};

// Asks the acquisition library for its board table in two calls: the first with no buffer to learn
// the size in bytes, the second to fill the table. If the library, the entry point or either call
// fails, the list is empty, which isCurrentImage takes as "not known" and not as "no current
// images".
std::vector<std::string> currentImageNames() {
    std::vector<std::string> names;
    auto api = sys::Module::load(libraries().acquisitionApi);
    auto query = api.valid() ? api.entry<QxGetFwlQxiInfoFn*>("QxGetFwlQxiInfo") : nullptr;
    if (query == nullptr)
        return names;
    QXFWLQXIINFOSIZE size{};
    size.Size = 0;
    // A size below one entry would make an empty table, so it is treated like a failed call.
    if (query(nullptr, &size) < 0 || size.Size < sizeof(QXBOARDFAMILYENTRY))
        return names;
    std::vector<QXBOARDFAMILYENTRY> table(size.Size / sizeof(QXBOARDFAMILYENTRY));
    // The division above drops a partial entry, so the size passed back in is set again to whole
    // entries. If an entry took 100 bytes and 250 were reported, the table would hold 2 entries
    // and the size would become 200.
    size.Size = uint32_t(table.size() * sizeof(QXBOARDFAMILYENTRY));
    if (query(table.data(), &size) < 0)
        return names;
    for (const auto& entry : table) {
        const char* base = entry.FirmwareLibrary;
        // The name sits in an array of fixed size and may fill it without a terminator, so the
        // length is bounded by the array.
        names.emplace_back(base, strnlen(base, sizeof entry.FirmwareLibrary));
    }
    return names;
}

// When the library gives a table, a name is current only if the table lists it. Without a table
// the test turns round: every name is current except the six legacy ones. An unfamiliar name is
// thus current without the table and older with it. The result picks the header layout in
// ReadImageHeader.
bool isCurrentImage(const std::string& baseName) {
    const std::vector<std::string> current = currentImageNames();
    if (current.empty()) {
        return std::none_of(std::begin(kLegacyImageNames), std::end(kLegacyImageNames),
                            [&](const char* legacy) { return equalNoCase(legacy, baseName); });
    }
    return std::any_of(current.begin(), current.end(),
                       [&](const std::string& name) { return equalNoCase(name, baseName); });
}

// Puts the bytes together lowest first, whatever the byte order of the machine: 02 01 03 00 gives
// 0x00030102. Each byte is widened before its shift, so a high top byte cannot overflow a signed
// int.
uint32_t readU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// The text stops at the first zero byte or at `end`, whichever comes first. The caller must keep
// offset <= end <= bytes.size(), since nothing is checked here.
std::string textAt(const std::vector<uint8_t>& bytes, size_t offset, size_t end) {
    const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string(start, strnlen(start, end - offset));
}

std::string printf3(const char* format, unsigned a, unsigned b, unsigned c) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

} // namespace

const InventoryLibraries& inventoryLibraries() {
    return libraries();
}
// Takes effect at the next image lookup, because the library is loaded again for each one.
// References obtained earlier from inventoryLibraries show the new values too.
void setInventoryLibraries(const InventoryLibraries& value) {
    libraries() = value;
}

// Writes the time in the local time zone with a twelve-hour clock, so 14:07 prints as "02:07 PM"
// in the C locale. A time that cannot be converted, or a text that does not fit the buffer, gives
// an empty string.
std::string fileDateText(const timespec& lastWrite) {
    std::tm local{};
    const time_t seconds = lastWrite.tv_sec;
    if (localtime_r(&seconds, &local) == nullptr)
        return {};
    char text[80];
    return std::strftime(text, sizeof text, "%B %d, %Y  %I:%M %p", &local) ? text : "";
}

// Reads the version resource in stages: its size, the block, the fixed numbers, then the named
// texts of each translation. A stage that fails ends the work but keeps what was found before it,
// so a file without a version resource gives all empty texts.
FileVersionTexts readFileVersion(const std::string& path) {
    FileVersionTexts out;
    uint32_t handle = 0;
    const uint32_t size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0)
        return out;
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data()))
        return out;
    void* value = nullptr;
    uint32_t length = 0;
    if (VerQueryValueA(block.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        VS_FIXEDFILEINFO fixed;
        // Copying the structure out avoids any demand on the alignment of the pointer into the
        // byte block.
        std::memcpy(&fixed, value, sizeof fixed);
        // The two 32-bit words hold four 16-bit parts. With 0x0003000A and 0x00020011 the version
        // is "3.10.02" and the build, taken from the low half of the second word, is "17".
        out.version = printf3("%d.%02d.%02d", fixed.dwFileVersionMS >> 16,
                              fixed.dwFileVersionMS & 0xFFFF, fixed.dwFileVersionLS >> 16);
        out.build = std::to_string(fixed.dwFileVersionLS & 0xFFFF);
    }
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length))
        return out;
    // The list is copied because `value` and `length` are used again by the queries inside the
    // loop.
    std::vector<uint8_t> translations(static_cast<uint8_t*>(value),
                                      static_cast<uint8_t*>(value) + length);
    // A translation takes four bytes, the language and then the code page, both low byte first.
    // The bytes 09 04 B0 04 give 0x0409 and 0x04B0, and so the key
    // "\StringFileInfo\040904b0\FileDescription". A tail shorter than four bytes is ignored.
    for (size_t at = 0; at + 4 <= translations.size(); at += 4) {
        const unsigned language = translations[at] | translations[at + 1] << 8;
        const unsigned codePage = translations[at + 2] | translations[at + 3] << 8;
        char key[80];
        for (auto [name, target] : {std::pair{"FileDescription", &out.description},
                                    std::pair{"Platform", &out.platform}}) {
            std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", language, codePage,
                          name);
            // A later translation replaces the text of an earlier one, but one with no such text,
            // or an empty one, leaves the earlier text in place.
            if (VerQueryValueA(block.data(), key, &value, &length) && length > 0)
                *target = std::string(static_cast<const char*>(value));
        }
    }
    return out;
}

// Picks one of three header layouts, reads that many bytes from the start of the file and takes
// the description and the version word from them. The description runs from textOffset up to
// versionOffset, which allows 132 bytes by default and 128 in both Qxi layouts. Any change must
// keep versionOffset + 4 within bytesToRead, as readU32 does not check.
std::optional<ImageHeader> ReadImageHeader(int32_t kind, const std::string& path) {
    size_t bytesToRead = 152, textOffset = 4, versionOffset = 136;
    if (kind == kKindQxi) {
        const paths::PathParts parts = paths::splitPath(path);
        // The layout is chosen by the file's base name, not by anything in the file, so a renamed
        // image may be read with the other layout.
        if (isCurrentImage(parts.base)) {
            bytesToRead = 144;
            versionOffset = 132;
        } else {
            bytesToRead = 140;
            textOffset = 0;
            versionOffset = 128;
        }
    }
    paths::UniqueFd fd;
    if (paths::openFile(path, paths::Disposition::OpenExisting, false, fd) != Error::Success)
        return std::nullopt;
    std::vector<uint8_t> bytes(bytesToRead);
    size_t got = 0;
    // A read may return fewer bytes than asked, so it is repeated until the header is complete. A
    // result of zero means that the file ends inside the header, and it is treated like an error.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            return std::nullopt;
        got += size_t(n);
    }
    const uint32_t word = readU32(bytes.data() + versionOffset);
    ImageHeader header;
    header.description = textAt(bytes, textOffset, versionOffset);
    // The top byte of the word is left out: 0x00030102 gives "3.01.02".
    header.version = printf3("%d.%02d.%02d", (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
    return header;
}

// Appends one record for each file that matches the pattern and returns 1 once the search has run
// to its end. It returns -1 for an invalid kind, an empty pattern or no first match. Nothing is
// cleared and duplicates are not looked for, so a second call with the same pattern lists the
// files again.
int AddMatchingFiles(Inventory& inventory, int32_t kind, const std::string& pattern) {
    if (kind > kKindNothing || kind < 0 || pattern.empty())
        return -1;
    paths::FileSearch search;
    paths::FindData found;
    Error e = search.first(pattern, found);
    if (e != Error::Success)
        return -1;
    for (; e == Error::Success; e = search.next(found)) {
        if (found.folder)
            continue;
        ModuleRecord record;
        record.kind = kind;
        // The record's name and path are cut to 260 characters, but the reads below use the full
        // path from the search, so the cut affects only what is shown.
        record.name = found.name.substr(0, 260);
        record.size = uint32_t(found.size);
        record.dates[0] = fileDateText(found.lastWrite);
        record.path = found.diskPath.string().substr(0, 260);
        if (kind == kKindQxi || kind == kKindFwl) {
            // An image whose header cannot be read still gets its record, with name, size and date
            // but with empty version and description.
            if (auto header = ReadImageHeader(kind, found.diskPath.string())) {
                record.versions[0] = header->version;
                record.descriptions[0] = header->description;
            }
        } else {
            const FileVersionTexts texts = readFileVersion(found.diskPath.string());
            record.versions[0] = texts.version;
            record.build = texts.build;
            record.descriptions[0] = texts.description;
            // For this one driver the platform is fixed by the file name, whatever its version
            // resource says.
            record.platform = equalNoCase(found.name, "QxUsb64.sys") ? "64-Bit" : texts.platform;
        }
        inventory.push_back(std::move(record));
    }
    // A search that breaks off with another error returns -1, but the records appended up to then
    // stay in the inventory.
    return e == Error::NoMoreFiles ? 1 : -1;
}

// Tries the registry's change list first, where an entry's text alone gives the folder, and then
// searches the two store folders. The numbers `major` and `minor` count only in the folder search;
// a registry entry is matched by the start of its name.
std::optional<std::string> FindAssemblyFolder(const std::string& name, int major, int minor) {
    // There is no runtime assembly cache here; the registry's change list and the store's
    // folders are what remain.
    std::vector<reg::Value> values;
    const fs::path windows = paths::windowsFolder();
    if (Registry::instance().values(Hive::LocalMachine,
                                    "SOFTWARE\\Microsoft\\Fusion\\GACChangeNotification\\Default",
                                    values) == reg::Result::Success) {
        for (const reg::Value& value : values) {
            if (value.name.size() < name.size() ||
                !equalNoCase(std::string_view(value.name).substr(0, name.size()), name))
                continue;
            std::vector<std::string> tokens;
            size_t start = 0;
            // Splits the value name at commas and drops empty pieces. The loop ends after the last
            // piece because `start` is then one past the length.
            while (start <= value.name.size()) {
                size_t comma = value.name.find(',', start);
                if (comma == std::string::npos)
                    comma = value.name.size();
                if (comma > start)
                    tokens.push_back(value.name.substr(start, comma - start));
                start = comma + 1;
            }
            // A matching entry with fewer than three pieces ends the registry search, and the
            // store folders below are tried instead.
            if (tokens.size() < 3)
                break;
            std::string folder = withSlash(windows.string()) + "Assembly/GAC";
            if (tokens.size() >= 4)
                folder += "_" + tokens[3];
            return folder + "/" + tokens[0] + "/" + tokens[1] + "__" + tokens[2] + "/";
        }
    }
    for (const char* store : {"GAC/", "GAC_MSIL/"}) {
        const std::string base = withSlash(windows.string()) + "assembly/" + store + name;
        paths::FileSearch search;
        paths::FindData found;
        char version[32];
        std::snprintf(version, sizeof version, "%d.%d.0.0*", major, minor);
        if (search.first(base + "/" + version, found) != Error::Success)
            continue;
        const std::string folder = base + "/" + found.name + "/";
        paths::Resolved dll;
        if (paths::resolve(folder + name + ".dll", dll) == Error::Success && dll.exists)
            return folder;
        // The first store that has a folder of this version decides the outcome: if the library is
        // not in it, the next store is not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

// Maps a kind to its file patterns, or to its own collector for firmware and hardware. The results
// of the searches are ignored, because a product that is not installed simply has no match; 1
// means that the kind is known and -1 that it is not. `wide` matters only for the high-level
// files.
int CollectModules(Inventory& inventory, int32_t kind, bool wide) {
    const std::string system = systemFolderText();
    const std::string drivers = driversFolderText();
    switch (kind) {
    case kKindManager:
        AddMatchingFiles(inventory, kind, system + "/QuadralynxManager.exe");
        AddMatchingFiles(inventory, kind, system + "/Qx*Options*.dll");
        return 1;
    case kKindHighLevel: {
        AddMatchingFiles(inventory, kind, system + "/QxAppSupport.dll");
        auto dir = zarnDir();
        // Without the ZarnDir variable the high-level list ends after the support library, so the
        // LabVIEW, Matlab and assembly files are not looked for either.
        if (!dir)
            return 1;
        const std::string tools = localFolder(*dir) + (wide ? "Tools64/" : "Tools/");
        AddMatchingFiles(inventory, kind, tools + "Qx*.exe");
        // Only the native LabVIEW folder is known here; it serves both widths.
        if (auto labview = labviewFolder())
            AddMatchingFiles(inventory, kind, *labview + "QxLv.dll");
        auto matlab = matlabFolder();
        // The narrow scan takes the Matlab library, the 32-bit mex file and the runtime assembly;
        // the wide scan takes just the 64-bit mex file.
        if (!wide) {
            if (matlab) {
                AddMatchingFiles(inventory, kind, *matlab + "QxMl.dll");
                AddMatchingFiles(inventory, kind, *matlab + "QxMl.mexw32");
            }
            auto assembly = FindAssemblyFolder("ZarnFunctions", 0, 0);
            AddMatchingFiles(inventory, kind, assembly.value_or("") + "ZarnFunctions.dll");
        } else if (matlab) {
            AddMatchingFiles(inventory, kind, *matlab + "QxMl.mexw64");
        }
        AddMatchingFiles(inventory, kind, tools + "ZarnRemoteDiscovery.exe");
        return 1;
    }
    case kKindMidLevel:
        for (const char* file : kMidLevelFiles)
            AddMatchingFiles(inventory, kind, system + "/" + file);
        return 1;
    case kKindBoardLevel:
        // The star also takes in names with a suffix: the stem "QxUsb" finds both "QxUsb.dll" and
        // "QxUsb64.dll".
        for (const char* stem : kBoardLibraryStems)
            AddMatchingFiles(inventory, kind, system + "/" + stem + "*.dll");
        return 1;
    case kKindDriver:
        for (const char* pattern : {"/Qx*Wdm*.sys", "/Qx*Wdf*.sys", "/Qx*NT.sys", "/QxUsb*.sys"})
            AddMatchingFiles(inventory, kind, drivers + pattern);
        return 1;
    case kKindFirmware:
        CollectFirmwareRecords(inventory);
        return 1;
    case kKindQxi:
        AddMatchingFiles(inventory, kind, drivers + "/Qx*.qxi");
        return 1;
    case kKindFwl:
        AddMatchingFiles(inventory, kind, drivers + "/Qx*.fwl");
        return 1;
    case kKindNothing:
        return 1;
    case kKindHardware:
        CollectHardwareRecords(inventory);
        return 1;
    default:
        return -1;
    }
}

// Appends to the inventory without clearing it, in the order manager, high, mid and board level,
// driver, Qxi, Fwl. Firmware and hardware records are not part of this scan; they come from
// CollectModules with their own kinds or directly from their collectors.
void ScanInstalledFiles(Inventory& inventory) {
    // One architecture: the system folder is scanned once, as the native one.
    CollectModules(inventory, kKindManager, paths::isWow64Process());
    for (int32_t kind :
         {kKindHighLevel, kKindMidLevel, kKindBoardLevel, kKindDriver, kKindQxi, kKindFwl})
        CollectModules(inventory, kind, false);
}

} // namespace zarn::info
