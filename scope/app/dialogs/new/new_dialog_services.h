#pragma once
// What the "New" dialog's pages reach outside the model: the active system, the help
// viewer, and combo boxes as the system fills them.

#include "platform/ui/core/controls.h"
#include "scope/app/model/channel.h"

#include <cstdint>
#include <functional>

class VTSystem;

// The system the pages work on: the main frame's active system unless a caller set another
// source (a test, or a program without a main frame).
VTSystem* VTNewDialogActiveSystem();
void VTSetNewDialogSystemSource(std::function<VTSystem*()> source);

// The application's help: command 15 with a topic, command 11 (contents) with topic 0.
inline constexpr uint32_t kHelpContents = 11;
using VTHelpViewer = std::function<void(uint32_t command, uint32_t topic)>;
void VTSetNewDialogHelp(VTHelpViewer viewer);
void VTShowNewDialogHelp(uint32_t command, uint32_t topic);

// A combo box of a page as the system's fill operations see it.
class VTComboAdapter : public VTComboTarget {
public:
    explicit VTComboAdapter(CComboBox& combo) : combo_(combo) {}
    void ResetContent() override { combo_.ResetContent(); }
    int AddString(const std::string& text) override { return combo_.AddString(text.c_str()); }
    void SetItemData(int index, uintptr_t data) override { combo_.SetItemData(index, data); }
    void SetCurSel(int index) override { combo_.SetCurSel(index); }

private:
    CComboBox& combo_;
};

// The control `id` of `dialog` as its class, or null.
template <class Control> Control* VTDialogItem(CWnd& dialog, UINT id) {
    return dynamic_cast<Control*>(dialog.GetDlgItem(int(id)));
}
