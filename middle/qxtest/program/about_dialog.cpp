// "About QxTest+": the program's name, version, description and copyright from its version
// record, and the paths and versions of the acquisition API and the dispatcher it loaded.

#include "middle/qxtest/program/tool_dialogs.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_loop.h"
#include "platform/version/version.h"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>

namespace zarn::qxtest {
namespace {

namespace fs = std::filesystem;

// Collects the texts of the About dialog and shows them. The program is located through its own
// process link and the two libraries through the address of a function taken from each; the
// resulting paths lead to the version records. Lookups that fail yield empty paths or missing
// records, which end up as "Unknown" texts or defaults, so the dialog can still open.
constexpr const char* kDefaultCopyright = "Copyright (C) Quadralynx";

// The file a loaded library was mapped from, found by one of its functions.
std::string modulePath(const void* function) {
    // dladdr reports failure with 0, unlike most calls of its kind. An empty result is printed as
    // "Unknown" by libraryLines().
    Dl_info info{};
    if (function == nullptr || ::dladdr(function, &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    const fs::path path = fs::canonical(info.dli_fname, ec);
    // If the path cannot be resolved, the name as the loader knows it is still better than none.
    return ec ? std::string(info.dli_fname) : path.string();
}

std::string programPath() {
    std::error_code ec;
    const fs::path path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::string versionOf(const std::optional<zarn::version::VersionRecord>& record) {
    if (!record)
        return "Unknown (0)";
    // Each 32-bit half holds two 16-bit numbers, high word first: 0x00010002 and 0x00030004 print
    // as "1.02.03 (4)".
    const VS_FIXEDFILEINFO f = record->fixed();
    char text[64];
    std::snprintf(text, sizeof text, "%d.%02d.%02d (%d)", int(f.dwFileVersionMS >> 16),
                  int(f.dwFileVersionMS & 0xFFFF), int(f.dwFileVersionLS >> 16),
                  int(f.dwFileVersionLS & 0xFFFF));
    return text;
}

std::optional<zarn::version::VersionRecord> recordOf(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    return zarn::version::readVersionRecord(fs::path(path));
}

std::string libraryLines(const char* name, const std::string& path) {
    return std::string(name) + " path:\t" + (path.empty() ? "Unknown" : path) + "\n" + name +
           " version:\t" + versionOf(recordOf(path));
}

} // namespace

QxTestAboutTexts QxTestAboutText(QxTestEngine& engine) {
    QxTestAboutTexts t;
    const std::string program = programPath();
    const auto record = recordOf(program);
    t.program = fs::path(program).stem().string() + "\nVersion: " + versionOf(record);
    t.copyright = kDefaultCopyright;
    if (record) {
        const auto translations = record->translations();
        if (!translations.empty()) {
            const auto last = translations.back();
            if (const auto d = record->string(last, "FileDescription"))
                t.description = std::string(*d);
            if (const auto c = record->string(last, "LegalCopyright"))
                t.copyright = std::string(*c);
        }
    }
    // These functions are not called here; their addresses only identify the library they were
    // loaded from.
    const auto api = reinterpret_cast<const void*>(engine.access().api().get);
    const auto driver = reinterpret_cast<const void*>(engine.access().driver().init);
    t.libraries =
        libraryLines("QxSsm", modulePath(api)) + "\n" + libraryLines("QxDisp", modulePath(driver));
    return t;
}

intptr_t QxTestAboutDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        const auto* ctx = reinterpret_cast<QxTestDialogContext*>(lParam);
        const QxTestAboutTexts t = QxTestAboutText(*ctx->engine);
        SetDlgItemText(dialog, 1017, t.program.c_str());
        SetDlgItemText(dialog, 1019, t.description.c_str());
        SetDlgItemText(dialog, 1018, t.copyright.c_str());
        SetDlgItemText(dialog, 1020, t.libraries.c_str());
        return TRUE;
    }
    case WM_CLOSE:
        // Closing the window is turned into a Cancel command, so both ways out end in the same
        // EndDialog call with result 0.
        PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace zarn::qxtest
