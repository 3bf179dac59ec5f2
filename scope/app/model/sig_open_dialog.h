#pragma once
// The "Load channel" dialog: the common open dialog over the signal files of a folder, one or
// several chosen, with template 5000: the preview pane with the selected file's facts.

#include "platform/ui/core/file_dialog.h"
#include "scope/app/model/sig_preview.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr UINT IDD_SIG_OPEN = 5000;
inline constexpr UINT IDC_OPEN_FILES = kFileList;
inline constexpr UINT IDC_OPEN_PREVIEW = 5001;
inline constexpr UINT IDC_OPEN_DATA = 5003;
inline constexpr UINT IDC_OPEN_DEPTH = 5004;
inline constexpr UINT IDC_OPEN_RECORDS = 5005;
inline constexpr UINT IDC_OPEN_SHOW = 5006;
inline constexpr UINT IDC_OPEN_BYTES = 5007;
inline constexpr UINT IDC_OPEN_COMMENT = 1392;
inline constexpr UINT IDC_OPEN_NAME = kFileNameEdit;

class VTSigOpenDialog : public CFileDialog {
public:
    explicit VTSigOpenDialog(std::string initialFolder, CWnd* parent = nullptr);
    ~VTSigOpenDialog() override;
    // The chosen files, full paths, in the order given.
    const std::vector<std::string>& Files() const { return GetPathNames(); }
    VTPreview* Preview() const { return preview_.get(); }
    int64_t MinimumBufferBytes = 16777216;

protected:
    BOOL OnInitDialog() override;
    void OnFileNameChange() override;
    void OnFolderChange() override;

private:
    void onShow();
    void update(bool show);

    std::unique_ptr<VTPreview> preview_;
    bool show_ = true;
};
