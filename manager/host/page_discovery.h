#pragma once
// Finding, filtering and ordering the page libraries of the manager.

#include "manager/host/page_record.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zarn::manager {

// What decides which pages make sense on this computer.
struct PageFilterFlags {
    bool bootPage = false;     // a system can choose its boot image
    bool firmwarePage = false; // a board of the updatable firmware types is present
};

// HKLM "SOFTWARE\Zarn\RemoteSystems": a value counts only as a nonzero REG_DWORD. Read
// again on every call.
bool remoteFlagSet(const char* valueName);
inline bool showRemotePage() {
    return remoteFlagSet("ShowRemotePage");
}
inline bool remoteActive() {
    return remoteFlagSet("RemoteActive");
}

// Which library names are taken (compared without case).
bool acceptPageFile(const std::string& fileName, const PageFilterFlags& flags);
// Which tab titles get a tab (compared without case).
bool acceptPageTitle(const QString& title, const PageFilterFlags& flags);

// Searches the system folder for "QxOptions*.dll", else $GardelWDF + "Bin/", and appends a
// record for every accepted name. The number of accepted libraries, or -1 when nothing was
// found or the search ended with an error.
int discoverPages(const PageFilterFlags& flags, std::vector<QxOptionsPageRecord>& records);
// The same over one pattern, for the two folders above.
int discoverPagesIn(const std::string& pattern, const PageFilterFlags& flags,
                    std::vector<QxOptionsPageRecord>& records);

// Gives every record its table order (unknown names 7, 8, ... in list order) and sorts.
void orderPages(std::vector<QxOptionsPageRecord>& records);

// Firmware-page board types.
bool isFirmwareBoardType(uint32_t boardType);

} // namespace zarn::manager
