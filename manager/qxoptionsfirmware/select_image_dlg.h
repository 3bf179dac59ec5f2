#pragma once
// "Choose Image": the entries of a firmware library listed by name, for a board whose
// alternative image the library cannot name by itself. The answer is the entry the user
// selected.

#include "manager/firmware/image_files.h"
#include "platform/ui/core/dialog.h"

#include <cstdint>
#include <string>
#include <vector>

class CSelectImageDlg : public CDialog {
public:
    struct Answer {
        uint32_t optionMask = 0;
        uint32_t version = 0;
        uint32_t size = 0;
        uint32_t offset = 0;
        std::string name;
    };

    CSelectImageDlg(std::string libraryPath, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;

    const Answer& answer() const { return answer_; }
    const std::vector<zarn::firmware::ImageLibraryEntry>& entries() const { return entries_; }

private:
    void refuse(const std::string& text);

    std::string path_;
    std::vector<zarn::firmware::ImageLibraryEntry> entries_;
    Answer answer_;
};
