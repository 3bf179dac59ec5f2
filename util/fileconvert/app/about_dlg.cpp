/*
 * Fills the about box's version line from the version record of the running program's own file; if
 * no usable record is found, the label keeps its template text.
 */
#include "util/fileconvert/app/about_dlg.h"

#include "platform/version/version.h"
#include "util/fileconvert/app/gui_resources.h"

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace zarn::fileconvert {

CAboutDlg::CAboutDlg() : CDialog(ids::kAboutDialog) {}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The version record of the program's own file.
    std::string program = "/proc/self/exe";
    char resolved[4096];
    // readlink writes no terminator, so the length is passed on; if it fails, the /proc path
    // itself is used.
    ssize_t n = readlink(program.c_str(), resolved, sizeof resolved - 1);
    if (n > 0)
        program.assign(resolved, size_t(n));
    uint32_t handle = 0;
    uint32_t size = GetFileVersionInfoSizeA(program.c_str(), &handle);
    if (size == 0)
        return TRUE;
    std::vector<uint8_t> block(size);
    void* value = nullptr;
    uint32_t length = 0;
    // The fixed record is 13 words of 32 bits, 52 bytes, so this length check covers the words
    // read below.
    if (!GetFileVersionInfoA(program.c_str(), handle, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\", &value, &length) || length < 52)
        return TRUE;
    const auto* fixed = static_cast<const uint32_t*>(value);
    // dwFileVersionMS and dwFileVersionLS follow the signature, the structure version.
    uint32_t ms = fixed[2], ls = fixed[3];
    char text[96];
    // ms 0x00020005 and ls 0x0001002A give version 2.05.01 and build 42.
    std::snprintf(text, sizeof text, "Version: %d.%02d.%02d      Build: %d", int(ms >> 16),
                  int(ms & 0xFFFF), int(ls >> 16), int(ls & 0xFFFF));
    SetDlgItemText(int(ids::kVersionText), text);
    return TRUE;
}

} // namespace zarn::fileconvert
