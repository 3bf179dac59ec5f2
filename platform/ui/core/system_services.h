#pragma once
// What a window program asks of the system around it: screen metrics and system colours, the
// Ctrl key, private fonts, restart registration and the versions of the system libraries
// that Qt stands in for. Metrics and colours other than the screen size answer fixed values,
// so that pictures are the same on every machine. Tests override single answers.

#include "platform/ui/core/messages.h"
#include "platform/ui/win_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int COLOR_WINDOWTEXT = 8;

// SM_CXSCREEN, SM_CYSCREEN: the primary screen's size in pixels; others 0.
int GetSystemMetrics(int index);
COLORREF GetSysColor(int index);
// Negative while the key is held (VK_CONTROL, VK_SHIFT), as GetKeyState answers.
int16_t GetKeyState(int key);
// Makes a font file's families usable by this process; the number of fonts added.
int AddFontResourceA(const char* path);
// Restart after a crash is not offered here: the registration is accepted and kept.
int32_t RegisterApplicationRestart(const wchar_t* commandLine, DWORD flags);

namespace zarn::ui {

// Whether a font family of this name (compared ignoring case) is installed or was added.
bool fontFamilyAvailable(std::string_view family);
// (major << 16) | minor of a system library Qt stands in for: "Comctl32.dll" 6.10,
// "Shell32.dll" 6.0, "Shlwapi.dll" 6.0 (names ignoring case); 0 for another name.
uint32_t systemLibraryVersion(std::string_view name);

// Test overrides: each answers instead of the system while set (an empty function clears).
void overrideSystemMetric(int index, std::optional<int> value);
void overrideKeyState(int key, std::optional<bool> held);
void overrideSystemLibraryVersion(std::string_view name, std::optional<uint32_t> version);
void overrideFontFamilyAvailable(std::function<bool(std::string_view)> check);

} // namespace zarn::ui
