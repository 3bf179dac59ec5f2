#pragma once
// Property sheets: a dialog with a tab per page above the selected page and the standard
// buttons OK, Cancel, Apply and Help below it. Each page is a child dialog made from its own
// template (WS_CHILD); the sheet shows only the selected page and tells pages when they are
// selected or left. Commands the sheet does not handle itself go to the selected page, as a
// page's own controls would send them.
//
//     CPropertySheet sheet("Converter");
//     sheet.AddPage(&asciiPage);
//     sheet.AddPage(&sigPage);
//     sheet.DoModal();

#include "platform/ui/core/dialog.h"

#include <memory>
#include <string>
#include <vector>

class CTabCtrl;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId) : CDialog(templateId) {}
    // The page became the selected one; FALSE keeps the previous page selected.
    virtual BOOL OnSetActive() { return TRUE; }
    // The page is being left; FALSE keeps it selected.
    virtual BOOL OnKillActive() { return TRUE; }
    // Apply (or OK) on a page that was changed: takes its values; FALSE keeps the sheet open
    // with this page selected.
    virtual BOOL OnApply() { return TRUE; }
    // Marks the page changed (Apply becomes available) or not.
    void SetModified(BOOL changed = TRUE);
    BOOL IsModified() const { return modified_; }
    UINT pageTemplate() const { return templateId_; }
    // The tab's text (the page template's caption unless set).
    std::string title;

private:
    BOOL modified_ = FALSE;
};

class CPropertySheet : public CDialog {
public:
    // The tab control's id, and the Apply button's.
    static constexpr UINT kTabControlId = 0x3020;
    static constexpr UINT kApplyId = 0x3021;

    explicit CPropertySheet(std::string caption, CWnd* parent = nullptr);
    ~CPropertySheet() override;

    // Pages belong to the caller and must outlive the sheet's window.
    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return int(pages_.size()); }
    CPropertyPage* GetPage(int index) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const { return active_; }
    BOOL SetActivePage(int index);
    CTabCtrl* GetTabControl() const;

    intptr_t DoModal() override;

    // A push button made at run time in the button row, after the standard buttons.
    CWnd* AddButton(UINT id, const std::string& text);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // Applies every changed page (Apply, and OK before the sheet closes); false when a
    // page refused, which is then selected.
    bool ApplyChanges();
    // Apply is available while a page is changed.
    void UpdateApplyButton();

private:
    void showOnly(int index);

    std::string caption_;
    std::vector<CPropertyPage*> pages_;
    std::vector<std::unique_ptr<CWnd>> extraButtons_;
    int active_ = -1;
};
