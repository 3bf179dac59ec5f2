#pragma once
// The "Load channel" dialog: the signal files of a folder, one or several chosen by name, and
// beside them the preview pane with the chosen file's facts.

#include "platform/ui/core/dialog.h"
#include "scope/app/model/sig_preview.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr UINT IDD_SIG_OPEN = 5000;
inline constexpr UINT IDC_OPEN_FILES = 1120;
inline constexpr UINT IDC_OPEN_PREVIEW = 5001;
inline constexpr UINT IDC_OPEN_DATA = 5003;
inline constexpr UINT IDC_OPEN_DEPTH = 5004;
inline constexpr UINT IDC_OPEN_RECORDS = 5005;
inline constexpr UINT IDC_OPEN_SHOW = 5006;
inline constexpr UINT IDC_OPEN_BYTES = 5007;
inline constexpr UINT IDC_OPEN_COMMENT = 1392;
inline constexpr UINT IDC_OPEN_NAME = 1152;

class VTSigOpenDialog : public CDialog {
public:
    explicit VTSigOpenDialog(std::string initialFolder, CWnd* parent = nullptr);
    ~VTSigOpenDialog() override;
    // The chosen files, full paths, in the order given.
    const std::vector<std::string>& Files() const { return files_; }
    VTPreview* Preview() const { return preview_.get(); }
    // In a scripted run the file comes from the prompt layer's open chooser.
    intptr_t DoModal() override;
    int64_t MinimumBufferBytes = 16777216;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void onSelect();
    void onShow();
    void update();
    std::vector<std::string> typedNames() const;

    std::string folder_;
    std::vector<std::string> files_;
    std::unique_ptr<VTPreview> preview_;
    bool show_ = true;
    bool filling_ = false;
};
