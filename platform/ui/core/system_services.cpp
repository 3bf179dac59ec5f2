/*
 * Answers system queries from test overrides first, then from Qt where a GUI application exists,
 * and otherwise with fixed values, 0 or false. The overrides live in global stores behind one
 * mutex, and a query that finds its override there never reaches Qt. Colours and restart
 * registration are plain constants without overrides.
 */
#include "platform/ui/core/system_services.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace {

std::mutex g_mutex;
std::map<int, int> g_metrics;
// A stored false means "forced up", which differs from no entry, where the real keyboard is asked.
std::map<int, bool> g_keys;
std::map<std::string, uint32_t> g_libraries;
std::function<bool(std::string_view)> g_fontCheck;

std::string lowered(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 may be.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

int GetSystemMetrics(int index) {
    {
        // The inner scope frees the mutex before Qt is called. An override counts for any index,
        // even without an application.
        std::lock_guard lock(g_mutex);
        if (auto it = g_metrics.find(index); it != g_metrics.end())
            return it->second;
    }
    // The cast fails for a plain QCoreApplication as well as for none, and screens exist only with
    // a GUI application.
    QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    if (screen == nullptr)
        return 0;
    if (index == SM_CXSCREEN)
        return screen->geometry().width();
    if (index == SM_CYSCREEN)
        return screen->geometry().height();
    return 0;
}

COLORREF GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW:
        return RGB(255, 255, 255);
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    // Falls through, so an index not listed here is black like window text.
    case COLOR_WINDOWTEXT:
    default:
        return RGB(0, 0, 0);
    }
}

int16_t GetKeyState(int key) {
    {
        std::lock_guard lock(g_mutex);
        // -128 sets the high bit, which callers test as a negative value, and leaves the low
        // toggle bit clear.
        if (auto it = g_keys.find(key); it != g_keys.end())
            return it->second ? int16_t(-128) : int16_t(0);
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return 0;
    // Asks the window system for the present state rather than that of the last event Qt handled.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    const bool down = (key == VK_CONTROL && (held & Qt::ControlModifier)) ||
                      (key == VK_SHIFT && (held & Qt::ShiftModifier));
    return down ? int16_t(-128) : int16_t(0);
}

int AddFontResourceA(const char* path) {
    if (path == nullptr || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return 0;
    const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(path));
    // Qt answers -1 for a font it cannot load, which becomes a count of 0.
    return id < 0 ? 0 : int(QFontDatabase::applicationFontFamilies(id).size());
}

int32_t RegisterApplicationRestart(const wchar_t*, DWORD) {
    return 0; // S_OK
}

namespace zarn::ui {

bool fontFamilyAvailable(std::string_view family) {
    {
        std::lock_guard lock(g_mutex);
        // The check runs with the mutex held, so it must not call back into a function here that
        // takes it.
        if (g_fontCheck)
            return g_fontCheck(family);
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    const QString wanted = QString::fromUtf8(family.data(), qsizetype(family.size()));
    const QStringList families = QFontDatabase::families();
    return std::any_of(families.begin(), families.end(), [&](const QString& f) {
        return f.compare(wanted, Qt::CaseInsensitive) == 0;
    });
}

uint32_t systemLibraryVersion(std::string_view name) {
    const std::string key = lowered(name);
    {
        std::lock_guard lock(g_mutex);
        if (auto it = g_libraries.find(key); it != g_libraries.end())
            return it->second;
    }
    // Major 6 in the high word and minor 10 in the low one: 393216 + 10 = 393226.
    if (key == "comctl32.dll")
        return (6u << 16) | 10;
    if (key == "shell32.dll" || key == "shlwapi.dll")
        return 6u << 16;
    return 0;
}

void overrideSystemMetric(int index, std::optional<int> value) {
    std::lock_guard lock(g_mutex);
    if (value)
        g_metrics[index] = *value;
    else
        g_metrics.erase(index);
}

void overrideKeyState(int key, std::optional<bool> held) {
    std::lock_guard lock(g_mutex);
    if (held)
        g_keys[key] = *held;
    else
        g_keys.erase(key);
}

void overrideSystemLibraryVersion(std::string_view name, std::optional<uint32_t> version) {
    std::lock_guard lock(g_mutex);
    // Stored under the lowered name because the lookup lowers its argument too; otherwise a
    // mixed-case override would never be found.
    if (version)
        g_libraries[lowered(name)] = *version;
    else
        g_libraries.erase(lowered(name));
}

void overrideFontFamilyAvailable(std::function<bool(std::string_view)> check) {
    std::lock_guard lock(g_mutex);
    g_fontCheck = std::move(check);
}

} // namespace zarn::ui
