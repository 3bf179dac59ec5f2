/*
 * Decides which page libraries the manager uses and in what order. discoverPages picks one folder
 * and discoverPagesIn turns each accepted file there into a record; orderPages then replaces the
 * provisional orders and sorts. File names are filtered before loading and titles after it, both
 * from the caller's flags and the registry. Files may carry either of two name forms, so names are
 * brought to the ".dll" form before they are compared or stored.
 */
#include "manager/host/page_discovery.h"

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstdlib>

namespace zarn::manager {

namespace {

constexpr size_t kMaxPath = 260;
constexpr const char* kRemoteSystemsKey = "SOFTWARE\\Zarn\\RemoteSystems";

bool sameNoCase(const std::string& a, const char* b) {
    return QString::fromStdString(a).compare(QString::fromLatin1(b), Qt::CaseInsensitive) == 0;
}

// The folder followed by as much of the pattern as fits in a path of 260 characters.
std::string cutPattern(const std::string& folder, const std::string& pattern) {
    // At most 259 characters remain. A folder of 250 characters leaves 9 of the 14 in
    // "QxOptions*.dll", while a folder longer than 259 is kept whole and loses the pattern
    // entirely.
    std::string whole = folder + pattern;
    if (whole.size() >= kMaxPath)
        whole.resize(std::max(folder.size(), kMaxPath - 1));
    return whole;
}

// Outside the system folder a library keeps its name on disk: "libQxOptionsX.so" is the
// module "QxOptionsX.dll".
std::string windowsModuleName(const std::string& name) {
    // "libQxOptionsRm.so" has 17 characters; the 11 after "lib" are kept, giving
    // "QxOptionsRm.dll". Requiring more than 6 rules out an empty middle part.
    if (name.size() > 6 && name.starts_with("lib") && name.ends_with(".so"))
        return name.substr(3, name.size() - 6) + ".dll";
    return name;
}

} // namespace

int knownPageOrderImpl(std::string_view fileName) {
    for (const QxOptionsPageOrderEntry& e : QxOptionsPageOrder) {
        if (fileName == e.fileName)
            return e.order;
    }
    return -1;
}

bool remoteFlagSet(const char* valueName) {
    // One architecture: there is no 32-bit registry view to step out of.
    auto value =
        reg::Registry::instance().getValue(reg::Hive::LocalMachine, kRemoteSystemsKey, valueName);
    // A missing value or one of another type, such as the string "1", counts as not set.
    if (!value || value->type != reg::ValueType::Dword)
        return false;
    auto number = value->asDword();
    return number && *number != 0;
}

bool acceptPageFile(const std::string& fileName, const PageFilterFlags& flags) {
    // Depends on ShowRemotePage, whereas the title filter asks RemoteActive. With the first set
    // and the second not, the library is loaded and its page made, but the tab waits.
    if (sameNoCase(fileName, kRemotePageFile))
        return showRemotePage();
    if (sameNoCase(fileName, kBootPageFile))
        return flags.bootPage;
    if (sameNoCase(fileName, kFirmwarePageFile))
        return flags.firmwarePage;
    return true;
}

bool acceptPageTitle(const QString& title, const PageFilterFlags& flags) {
    if (title.compare(kRemotePageTitle, Qt::CaseInsensitive) == 0)
        return remoteActive();
    if (title.compare(kBootPageTitle, Qt::CaseInsensitive) == 0)
        return flags.bootPage;
    if (title.compare(kFirmwarePageTitle, Qt::CaseInsensitive) == 0)
        return flags.firmwarePage;
    return true;
}

// Appends to `records` without clearing it. If the search breaks off with an error the result is
// -1, though records added up to then remain.
int discoverPagesIn(const std::string& pattern, const PageFilterFlags& flags,
                    std::vector<QxOptionsPageRecord>& records) {
    paths::FileSearch search;
    paths::FindData found;
    paths::Error e = search.first(pattern, found);
    if (e != paths::Error::Success)
        return -1;
    int accepted = 0;
    for (; e == paths::Error::Success; e = search.next(found)) {
        if (found.folder || !acceptPageFile(windowsModuleName(found.name), flags))
            continue;
        QxOptionsPageRecord record;
        // Only the bare name is kept, without its folder; loadPages later passes it to the module
        // loader.
        record.fileName = windowsModuleName(found.name).substr(0, kPageFileNameMax);
        // Provisional, in the order found, until orderPages assigns the final value.
        record.order = int(records.size());
        records.push_back(std::move(record));
        ++accepted;
    }
    // Running out of files is the normal end, and 0 then means that every match was filtered out.
    return e == paths::Error::NoMoreFiles ? accepted : -1;
}

int discoverPages(const PageFilterFlags& flags, std::vector<QxOptionsPageRecord>& records) {
    std::string system = paths::systemFolder().string();
    if (!system.empty() && system.back() != '/')
        system += '/';
    const std::string inSystem = cutPattern(system, "QxOptions*.dll");
    {
        paths::FileSearch probe;
        paths::FindData first;
        // One match settles the folder, even if the filters then reject everything in it; the two
        // folders are never combined.
        if (probe.first(inSystem, first) == paths::Error::Success)
            return discoverPagesIn(inSystem, flags, records);
    }
    const char* gardel = std::getenv("GardelWDF");
    if (gardel == nullptr)
        return -1;
    // The variable's value ends with its separator; none is inserted.
    const std::string base = gardel;
    // The separator after "Bin" follows the form of the variable's value.
    const bool windowsForm = paths::isWindowsForm(base);
    const std::string bin = windowsForm ? "Bin\\" : "Bin/";
    const std::string windowsNames = cutPattern(base, bin + "QxOptions*.dll");
    paths::FileSearch probe;
    paths::FindData first;
    if (probe.first(windowsNames, first) == paths::Error::Success)
        return discoverPagesIn(windowsNames, flags, records);
    return discoverPagesIn(cutPattern(base, bin + "libQxOptions*.so"), flags, records);
}

void orderPages(std::vector<QxOptionsPageRecord>& records) {
    // Unknown names are numbered from the table size. QxOptionsInfo.dll gets 5 from the table,
    // while the first two unknown libraries get 7 and 8 and so follow all known ones. This must
    // run before tabs are made, because they store these orders.
    int next = int(QxOptionsPageOrder.size());
    for (QxOptionsPageRecord& r : records) {
        int known = knownPageOrderImpl(r.fileName);
        r.order = known >= 0 ? known : next++;
    }
    std::sort(records.begin(), records.end(),
              [](const QxOptionsPageRecord& a, const QxOptionsPageRecord& b) {
                  return a.order < b.order;
              });
}

bool isFirmwareBoardType(uint32_t t) {
    // Both ends of each range belong to it: 0x701 and 0x7C4 match, 0x700 and 0x7C5 do not.
    return t == 0x600 || t == 0x601 || (t >= 0x701 && t <= 0x7C4) || (t >= 0x901 && t <= 0x903) ||
           t == 0xA01 || t == 0xA02;
}

} // namespace zarn::manager

int knownPageOrder(std::string_view fileName) {
    return zarn::manager::knownPageOrderImpl(fileName);
}
