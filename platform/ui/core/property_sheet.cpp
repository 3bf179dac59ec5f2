/*
 * Runs a dialog whose tabs switch between child dialogs, and gathers their changes for OK and
 * Apply. DoModal registers a template built in code, and OnInitDialog then creates the pages
 * inside the window made from it. The index in active_ ties tabs to pages: a page is asked before
 * it is left and again before it is entered, and only then does showOnly move the index. Pages
 * report changes through SetModified, which drives the Apply button, and ApplyChanges clears those
 * marks page by page.
 */
#include "platform/ui/core/property_sheet.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QTabBar>

void CPropertyPage::SetModified(BOOL changed) {
    modified_ = changed;
    // With any other kind of parent only the flag changes, as there is no Apply button to refresh.
    if (auto* sheet = dynamic_cast<CPropertySheet*>(GetParent()))
        sheet->UpdateApplyButton();
}

CPropertySheet::CPropertySheet(std::string caption, CWnd* parent)
    : CDialog(UINT(0), parent), caption_(std::move(caption)) {}

CPropertySheet::~CPropertySheet() {
    // Releases the run-time buttons first, while the sheet's other members still exist.
    extraButtons_.clear();
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    pages_.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(active_);
}

CTabCtrl* CPropertySheet::GetTabControl() const {
    return dynamic_cast<CTabCtrl*>(GetDlgItem(int(kTabControlId)));
}

// Pages without a window are skipped, but active_ takes the index regardless, so callers check it
// first.
void CPropertySheet::showOnly(int index) {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i]->m_hWnd != nullptr)
            pages_[i]->ShowWindow(int(i) == index ? SW_SHOW : SW_HIDE);
    active_ = index;
}

BOOL CPropertySheet::SetActivePage(int index) {
    CPropertyPage* next = GetPage(index);
    if (next == nullptr)
        return FALSE;
    // Leaving is asked before entering, and a refusal changes nothing on screen. Selecting the
    // page that is already active skips this question but still calls its OnSetActive.
    if (CPropertyPage* current = GetActivePage();
        current != nullptr && current != next && !current->OnKillActive())
        return FALSE;
    if (!next->OnSetActive())
        return FALSE;
    showOnly(index);
    // The tab row is moved only when it differs, as it does when the change came from code and not
    // from a click.
    if (CTabCtrl* tabs = GetTabControl(); tabs != nullptr && tabs->GetCurSel() != index)
        tabs->SetCurSel(index);
    return TRUE;
}

intptr_t CPropertySheet::DoModal() {
    // The sheet's own template: the tab row and the standard buttons; the pages go between.
    DialogTemplate tmpl{caption_,
                        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                        {ControlTemplate::tabControl(kTabControlId),
                         ControlTemplate::pushButton(IDOK, "OK", true),
                         ControlTemplate::pushButton(IDCANCEL, "Cancel"),
                         ControlTemplate::pushButton(kApplyId, "&Apply"),
                         ControlTemplate::pushButton(IDHELP, "Help")},
                        0,
                        0};
    // The sheet's address makes the key its own, so two sheets alive at once cannot take each
    // other's template. A sheet at address 4096 gets "CPropertySheet:4096".
    auto key = std::string("CPropertySheet:") + std::to_string(reinterpret_cast<uintptr_t>(this));
    auto& table = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
    table.addDialog(key.c_str(), tmpl);
    setResourceModule(ZARN_THIS_MODULE());
    // The base DoModal looks the template up by this name, so name and module must be set before
    // the call.
    templateName_ = key;
    templateId_ = 0;
    return CDialog::DoModal();
}

BOOL CPropertySheet::OnInitDialog() {
    CTabCtrl* tabs = GetTabControl();
    auto* layout = qobject_cast<QBoxLayout*>(widget() != nullptr ? widget()->layout() : nullptr);
    for (size_t i = 0; i < pages_.size(); ++i) {
        CPropertyPage* page = pages_[i];
        if (page->m_hWnd == nullptr && !page->Create(page->pageTemplate(), this))
            continue;
        // Position 0 holds the tab row, so page 0 goes to 1 and page 1 to 2, which keeps the
        // button row last.
        if (layout != nullptr && page->widget() != nullptr)
            layout->insertWidget(int(1 + i), page->widget());
        std::string text = page->title.empty() ? page->GetWindowText() : page->title;
        if (tabs != nullptr)
            tabs->InsertItem(int(i), text.c_str());
        // Every page starts hidden; SetActivePage below then shows the first one if it accepts.
        page->ShowWindow(SW_HIDE);
    }
    if (!pages_.empty())
        SetActivePage(0);
    // The bar had no tabs when the layout first measured it.
    if (tabs != nullptr && tabs->widget() != nullptr)
        tabs->widget()->setMinimumHeight(tabs->widget()->sizeHint().height());
    // The layout must take in the inserted pages before sizeHint is read, or the window would be
    // sized without them.
    if (layout != nullptr)
        layout->activate();
    if (widget() != nullptr)
        widget()->resize(widget()->sizeHint());
    UpdateApplyButton();
    return CDialog::OnInitDialog();
}

void CPropertySheet::UpdateApplyButton() {
    bool changed = false;
    for (CPropertyPage* page : pages_)
        changed = changed || page->IsModified();
    if (CWnd* apply = GetDlgItem(int(kApplyId)))
        apply->EnableWindow(changed ? TRUE : FALSE);
}

bool CPropertySheet::ApplyChanges() {
    // The visible page can refuse first, before any page has applied its values.
    if (CPropertyPage* current = GetActivePage(); current != nullptr && !current->OnKillActive())
        return false;
    for (size_t i = 0; i < pages_.size(); ++i) {
        CPropertyPage* page = pages_[i];
        if (page->m_hWnd == nullptr || !page->IsModified())
            continue;
        // Pages are applied in order and earlier ones are not undone. If pages 0, 1 and 2 are
        // changed and 1 refuses, 0 is applied and unmarked while 1 and 2 stay marked, so Apply
        // remains available.
        if (!page->OnApply()) {
            SetActivePage(int(i));
            UpdateApplyButton();
            return false;
        }
        page->SetModified(FALSE);
    }
    UpdateApplyButton();
    return true;
}

// Needs the sheet's window and returns null before it exists. The sheet owns the button; the
// returned pointer is for use only.
CWnd* CPropertySheet::AddButton(UINT id, const std::string& text) {
    QWidget* dialog = clientWidget();
    if (dialog == nullptr)
        return nullptr;
    std::unique_ptr<CControl> button =
        zarn::ui::createControl(ControlTemplate::pushButton(id, text), this, dialog);
    CWnd* ok = GetDlgItem(IDOK);
    QWidget* w = button->widget();
    if (ok != nullptr && ok->widget() != nullptr) {
        w->setFixedSize(ok->widget()->sizeHint());
        w->setFont(ok->widget()->font());
        // The button row is the layout that holds OK.
        QWidget* okWidget = ok->widget();
        // Items that are plain widgets have no layout and give a null row, so only nested box
        // layouts are searched for OK.
        if (auto* top = dialog->layout()) {
            for (int i = 0; i < top->count(); ++i) {
                auto* row = qobject_cast<QBoxLayout*>(top->itemAt(i)->layout());
                if (row != nullptr && row->indexOf(okWidget) >= 0) {
                    row->addWidget(w);
                    break;
                }
            }
        }
    }
    // Qt keeps a child added to an already visible parent hidden until it is shown explicitly.
    w->show();
    CWnd* raw = button.get();
    extraButtons_.push_back(std::move(button));
    return raw;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    // Swallowing the command when a page refuses keeps the dialog open. Cancel goes straight to
    // the base class with nothing applied.
    if (id == IDOK && !ApplyChanges())
        return TRUE;
    if (id == IDOK || id == IDCANCEL)
        return CDialog::OnCommand(wParam, lParam);
    if (id == kApplyId) {
        ApplyChanges();
        return TRUE;
    }
    // A page's command (its own controls talk to the page itself).
    if (CPropertyPage* page = GetActivePage(); page != nullptr && page->m_hWnd != nullptr) {
        // Help and buttons from AddButton end up here, so the selected page decides what they do.
        page->SendMessage(WM_COMMAND, wParam, lParam);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == kTabControlId) {
        CTabCtrl* tabs = GetTabControl();
        // Sent before the tab moves; a TRUE result stops the move.
        if (header->code == TCN_SELCHANGING) {
            CPropertyPage* page = GetActivePage();
            *result = page != nullptr && !page->OnKillActive() ? TRUE : FALSE;
            return TRUE;
        }
        if (header->code == TCN_SELCHANGE && tabs != nullptr) {
            int index = tabs->GetCurSel();
            // The old page already agreed during TCN_SELCHANGING, so this avoids SetActivePage,
            // which would ask it a second time.
            if (CPropertyPage* next = GetPage(index); next != nullptr && next->OnSetActive())
                showOnly(index);
            *result = 0;
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, result);
}
