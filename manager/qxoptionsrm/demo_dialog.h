#pragma once
// "Create Virtual System": the emulated systems that exist, entries added per sample width or
// removed, and on OK the emulated-systems file rewritten and the API re-initialised.

#include "platform/ui/core/controls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::rmpage {

struct VirtualSystemEntry {
    uint32_t handle = 0; // 0 for a system not created yet
    uint32_t sampleBits = 0;
    char name[32] = {};
};

} // namespace zarn::rmpage

class CDemoDialog : public CDialog {
public:
    CDemoDialog(CWnd* page, std::vector<zarn::rmpage::VirtualSystemEntry> initial,
                std::string apiModule);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // The list-box texts in their shown order.
    std::vector<std::string> itemTexts() const;
    // The window UWM_ZARN_SYSTEM_RESET goes to after a re-initialisation.
    void setHostWindow(CWnd* host) { host_ = host; }
    // Whether OK found the set changed (and so wrote the file and re-initialised).
    bool changed() const { return changed_; }

private:
    struct Item {
        std::string text;
        zarn::rmpage::VirtualSystemEntry entry;
    };
    CListBox* listBox() const;
    void refill(int select);
    void add(uint32_t bits);
    void OnAdd8() { add(8); }
    void OnAdd12() { add(12); }
    void OnAdd14() { add(14); }
    void OnAdd16() { add(16); }
    void OnRemove();
    bool setChanged() const;

    std::vector<zarn::rmpage::VirtualSystemEntry> initial_;
    size_t initialCount_ = 0;
    std::vector<Item> items_; // sorted by text, as the list box shows them
    std::string apiModule_;
    bool changed_ = false;
    CWnd* host_ = nullptr;
};
