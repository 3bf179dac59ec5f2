#pragma once
// One accepted page library of the manager, and the built-in order of the known ones.

#include "manager/host/qxoptions_page_contract.h"
#include "platform/system/module.h"

#include <QString>
#include <array>
#include <memory>
#include <string>
#include <string_view>

struct QxOptionsPageRecord {
    int order = 0;                             // sort key and tab index
    std::unique_ptr<zarn::sys::Module> module; // null until loaded; null after a failed load
    std::string fileName;                      // as found on disk, at most 79 characters
    QString pageName;                          // tab title from GetPageName
    CDialog* page = nullptr;                   // owned by the page library
    QxOptionsGetClassPointerFn createEntry = nullptr;
    QxOptionsFreeClassPointerFn freeEntry = nullptr;
    QxOptionsGetPageNameFn nameEntry = nullptr;
    bool loadFailed = false;
};

struct QxOptionsPageOrderEntry {
    const char* fileName;
    int order;
    const char* title;
};

inline constexpr std::array<QxOptionsPageOrderEntry, 7> QxOptionsPageOrder{{
    {"QxOptionsRm.dll", 0, "Resource Manager"},
    {"QxOptionsDiag.dll", 1, "Diagnostics"},
    {"QxOptionsBootFw.dll", 2, "Boot Firmware"},
    {"QxOptionsExpert.dll", 3, "oMniva"},
    {"QxOptionsFirmware.dll", 4, "Firmware"},
    {"QxOptionsInfo.dll", 5, "Information"},
    {"QxOptionsRemote.dll", 6, "Remote Devices"},
}};

inline constexpr size_t kPageFileNameMax = 79;
inline constexpr const char* kRemotePageFile = "QxOptionsRemote.dll";
inline constexpr const char* kBootPageFile = "QxOptionsBootFw.dll";
inline constexpr const char* kFirmwarePageFile = "QxOptionsFirmware.dll";
inline constexpr const char* kRemotePageTitle = "Remote Devices";
inline constexpr const char* kBootPageTitle = "Boot Firmware";
inline constexpr const char* kFirmwarePageTitle = "Firmware";
inline constexpr const char* kResourceManagerTitle = "Resource Manager";

// The table's order of a file name (compared exactly), or -1.
int knownPageOrder(std::string_view fileName);
