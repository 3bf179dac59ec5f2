/*
 * Edits a working list of emulated systems and turns it into board counts per sample width.
 * OnInitDialog builds items_ from the constructor's entries; the add and remove handlers change
 * items_ and call refill, which sorts it and redraws the list box so that a box index is also an
 * items_ index. On OK, setChanged compares handles with the initial entries; after a change the
 * file is written, or deleted when nothing is left, and the API is re-initialised unless writing
 * failed.
 */
#include "manager/qxoptionsrm/demo_dialog.h"

#include "manager/qxoptionsrm/rm_bindings.h"
#include "manager/qxoptionsrm/rm_resources.h"
#include "manager/qxoptionsrm/virtual_systems_file.h"
#include "platform/ui/prompts/prompts.h"

#include <QAbstractButton>
#include <QListWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>

using zarn::rmpage::VirtualSystemEntry;

namespace {

// Cuts the text to 31 characters plus the terminator, the room that entry.name has.
void setName(VirtualSystemEntry& entry, const std::string& text) {
    std::snprintf(entry.name, sizeof entry.name, "%s", text.c_str());
}

// Strips plain spaces only, no tabs. Empty or all-space text gives an empty string, which also
// keeps `last` from being npos below.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

} // namespace

// initialCount_ is taken from initial_ after the move, so initial_ has to stay declared before it
// in the class.
CDemoDialog::CDemoDialog(CWnd* page, std::vector<VirtualSystemEntry> initial, std::string api)
    : CDialog(IDD_DEMO_DIALOG, nullptr), initial_(std::move(initial)),
      initialCount_(initial_.size()), apiModule_(std::move(api)) {
    (void)page;
    onControl(BN_CLICKED, IDC_ADD_8_BIT, &CDemoDialog::OnAdd8);
    onControl(BN_CLICKED, IDC_ADD_12_BIT, &CDemoDialog::OnAdd12);
    onControl(BN_CLICKED, IDC_ADD_14_BIT, &CDemoDialog::OnAdd14);
    onControl(BN_CLICKED, IDC_ADD_16_BIT, &CDemoDialog::OnAdd16);
    onControl(BN_CLICKED, IDC_REMOVE_VIRTUAL, &CDemoDialog::OnRemove);
}

CListBox* CDemoDialog::listBox() const {
    return static_cast<CListBox*>(GetDlgItem(IDC_VIRTUAL_LIST));
}

BOOL CDemoDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    items_.clear();
    // The shown text carries the handle, such as "Name (5)", which tells apart systems of the same
    // name. OnOK cuts this suffix off again.
    for (const VirtualSystemEntry& e : initial_) {
        char text[64];
        std::snprintf(text, sizeof text, "%s (%d)", e.name, int(e.handle));
        Item item{text, e};
        setName(item.entry, text);
        items_.push_back(item);
    }
    GetDlgItem(IDC_REMOVE_VIRTUAL)->EnableWindow(FALSE);
    // OK stays disabled until an entry is added or removed.
    GetDlgItem(IDOK)->EnableWindow(FALSE);
    refill(items_.empty() ? -1 : 0);
    if (!items_.empty())
        GetDlgItem(IDC_REMOVE_VIRTUAL)->EnableWindow(TRUE);
    const struct {
        UINT id;
        const char* tip;
    } tips[] = {{IDC_ADD_8_BIT, "2 channels"},
                {IDC_ADD_12_BIT, "2 channels"},
                {IDC_ADD_14_BIT, "8 channels"},
                {IDC_ADD_16_BIT, "2 channels"}};
    for (const auto& t : tips)
        if (QWidget* w = GetDlgItem(int(t.id))->widget())
            w->setToolTip(t.tip);
    return TRUE;
}

// Sorting items_ itself, not just the box, is what lets OnRemove use the box index to erase from
// items_. The stable sort keeps entries with equal text in their previous order. A `select` of -1
// or past the end leaves nothing selected.
void CDemoDialog::refill(int select) {
    // The list box shows its items sorted by text, ignoring case.
    std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        return strcasecmp(a.text.c_str(), b.text.c_str()) < 0;
    });
    CListBox* box = listBox();
    box->ResetContent();
    for (const Item& item : items_)
        box->AddString(item.text.c_str());
    if (select >= 0 && select < int(items_.size()))
        box->SetCurSel(select);
}

void CDemoDialog::add(uint32_t bits) {
    Item item{zarn::rmpage::virtualBoardName(bits), {}};
    // The handle keeps its default 0, which marks the entry as not created yet for setChanged and
    // OnOK.
    item.entry.sampleBits = bits;
    setName(item.entry, item.text);
    items_.push_back(item);
    refill(listBox()->GetCurSel());
    GetDlgItem(IDC_REMOVE_VIRTUAL)->EnableWindow(TRUE);
    GetDlgItem(IDOK)->EnableWindow(TRUE);
}

void CDemoDialog::OnRemove() {
    const int selected = listBox()->GetCurSel();
    // Without a selection nothing is erased, and the list is only redrawn with its first entry
    // selected.
    if (selected >= 0 && selected < int(items_.size()))
        items_.erase(items_.begin() + selected);
    refill(items_.empty() ? -1 : 0);
    if (items_.empty())
        GetDlgItem(IDC_REMOVE_VIRTUAL)->EnableWindow(FALSE);
    GetDlgItem(IDOK)->EnableWindow(TRUE);
}

std::vector<std::string> CDemoDialog::itemTexts() const {
    std::vector<std::string> out;
    for (const Item& item : items_)
        out.push_back(item.text);
    return out;
}

// An equal count is not enough: with handles 3 and 4, removing 4 and adding a board leaves 3 and
// 0, and the missing 4 reports a change. A dialog that began empty counts as changed whatever it
// holds.
bool CDemoDialog::setChanged() const {
    if (items_.size() != initialCount_ || initialCount_ == 0)
        return true;
    for (const VirtualSystemEntry& e : initial_) {
        const bool held = std::any_of(items_.begin(), items_.end(),
                                      [&](const Item& i) { return i.entry.handle == e.handle; });
        if (!held)
            return true;
    }
    return false;
}

void CDemoDialog::OnOK() {
    if (!setChanged()) {
        EndDialog(IDOK);
        return;
    }
    changed_ = true;
    const std::string path = zarn::rmpage::virtualSystemsPath();
    const zarn::rmpage::WidthCounts persisted = zarn::rmpage::persistedBoards(path);

    std::vector<VirtualSystemEntry> entries;
    for (Item& item : items_) {
        std::string text = item.text;
        // Only existing systems got a handle suffix in OnInitDialog: "Name (5)" is cut to "Name "
        // and trimmed to "Name". Text without a bracket passes whole, because find then gives
        // npos.
        if (item.entry.handle != 0)
            text = trimmed(text.substr(0, text.find('(')));
        setName(item.entry, text);
        entries.push_back(item.entry);
    }
    items_.clear();

    bool written = true;
    if (entries.empty()) {
        std::error_code ignored;
        // With no entries left the file is deleted, not written empty. A failed removal is
        // ignored, `written` stays true and the API is still re-initialised.
        std::filesystem::remove(path, ignored);
    } else {
        zarn::rmpage::WidthCounts boards{};
        for (const VirtualSystemEntry& e : entries)
            for (size_t w = 0; w < boards.size(); ++w)
                if (zarn::rmpage::kVirtualWidths[w] == e.sampleBits)
                    ++boards[w];
        for (size_t w = 0; w < boards.size(); ++w)
            boards[w] = boards[w] > persisted[w] ? boards[w] - persisted[w] : 0;
        written = zarn::rmpage::writeVirtualSystems(path, boards);
    }
    if (!written) {
        const std::string text = "Could not write " + path + ".";
        zarn::ui::messageBox(widget(), QString::fromStdString(text), "Error", MB_OK | MB_ICONERROR);
    } else {
        zarn::rmpage::reInitializeSystems(apiModule_, widget(), host_);
    }
    EndDialog(IDOK);
}

void CDemoDialog::OnCancel() {
    // Dropping the items makes itemTexts return an empty list after a cancel.
    items_.clear();
    EndDialog(IDCANCEL);
}
