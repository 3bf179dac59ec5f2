#pragma once
// The pages that add channels playing sets of signal files: autosave series (one flat
// numbered series per channel) and split-file sets (a folder of numbered files). The user
// names a directory and a prefix; the page lists the sets found with a destination channel
// number and a file count, and OK adds one playing channel per checked row.

#include "scope/app/dialogs/new/autosave_search.h"
#include "scope/app/dialogs/new/new_kind_page.h"

#include <string>
#include <vector>

class CListCtrl;

class VTDialogNewChannelMultiFileAb : public VTNewKindPage {
public:
    VTDialogNewChannelMultiFileAb(bool defaultFolder, std::string separator, CWnd* host);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    virtual void Browse();
    virtual void OnPrefixKillFocus();
    virtual void OnDirectoryKillFocus();
    virtual void OnSearch();
    virtual void Search();

    struct Row {
        bool autosave = false;
        int32_t destination = 0;
        VTAutoSaveSeries series;
        VTSplitFileSet set;
    };
    const std::vector<Row>& Rows() const { return rows_; }
    CListCtrl* SourceList() const;
    bool IsRowChecked(int row) const;
    void SetRowChecked(int row, bool checked);
    int SearchCount() const { return searches_; }

protected:
    void AddSourceRow(Row row, const std::string& text, int32_t files);
    void clearList();
    std::string directory_;
    std::string prefix_;
    bool defaultFolder_;
    std::string separator_;

private:
    std::string searchedDirectory_, searchedPrefix_;
    std::vector<Row> rows_;
    std::vector<std::pair<std::string, int32_t>> freeNumbers_;
    int searches_ = 0;
    bool filling_ = false;
};

class VTDialogNewChannelAutoSave : public VTDialogNewChannelMultiFileAb {
public:
    explicit VTDialogNewChannelAutoSave(CWnd* host);
    uint32_t HelpTopic() const override { return 0x2006C; }
};

class VTDialogNewChannelSplitFile : public VTDialogNewChannelMultiFileAb {
public:
    explicit VTDialogNewChannelSplitFile(CWnd* host);
    uint32_t HelpTopic() const override { return 0x20071; }
};
