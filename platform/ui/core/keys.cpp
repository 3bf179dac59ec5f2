/*
 * Translates key codes between Qt and the Windows virtual-key set, passing letters and digits
 * through, shifting F-keys by a fixed offset and looking the rest up in one table used in both
 * directions.
 */
#include "platform/ui/core/keys.h"

#include <utility>

namespace zarn::ui {
namespace {

// Order matters for the way back: Return and Enter share VK_RETURN, and the first match wins, so
// VK_RETURN becomes Key_Return.
constexpr std::pair<int, UINT> kNamedKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Shift, VK_SHIFT},   {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},       {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},     {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},     {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
};

} // namespace

UINT virtualKeyFromQt(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return UINT(key); // same codes as ASCII capitals and digits
    // Both ranges are contiguous, so Key_F3 gives VK_F1 + 2, which is VK_F3.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + UINT(key - Qt::Key_F1);
    for (const auto& [qt, vk] : kNamedKeys) {
        if (qt == key)
            return vk;
    }
    return 0;
}

int qtKeyFromVirtualKey(UINT vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return int(vk);
    if (vk >= VK_F1 && vk <= VK_F24)
        return Qt::Key_F1 + int(vk - VK_F1);
    for (const auto& [qt, v] : kNamedKeys) {
        if (v == vk)
            return qt;
    }
    return 0;
}

} // namespace zarn::ui
