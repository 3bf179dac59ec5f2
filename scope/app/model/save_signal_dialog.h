#pragma once
// The "Save Channel to File" dialog: the common save dialog (file-name edit 1152, type combo
// 1136, OK, Cancel) with template 369 below it: the channel, the ASCII options, the record
// split, the comment and the waveform-parameter choice. VTSaveSignalRules holds what each
// choice enables without a window.

#include "platform/ui/core/file_dialog.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr UINT IDD_SAVE_SIGNAL = 369;
inline constexpr UINT IDC_FILE_NAME = kFileNameEdit;
inline constexpr UINT IDC_FILE_TYPE = kFileTypeCombo;
inline constexpr UINT IDC_SAVE_CHANNEL = 5007;
inline constexpr UINT IDC_SAVE_FORMAT = 1243;
inline constexpr UINT IDC_SAVE_TIME_COLUMN = 1244;
inline constexpr UINT IDC_SAVE_SPLIT_MULREC = 1245;
inline constexpr UINT IDC_SAVE_SPLIT = 1388;
inline constexpr UINT IDC_SAVE_SPLIT_LABEL = 1491;
inline constexpr UINT IDC_SAVE_COMMENT = 1392;
inline constexpr UINT IDC_SAVE_WFP = 1365;
inline constexpr UINT ID_SPLIT_FILE_SAVE = 33125;

// The file types by their code: 1 ASCII, 2 signal file, 3 waveform parameters.
inline constexpr int kTypeAscii = 1, kTypeSignal = 2, kTypeWfp = 3;

struct VTSaveChannelInfo {
    std::string Name;
    void* Channel = nullptr; // what the caller saves; null for "All"
    bool DataAvailable = false;
    bool LiveMultiRecord = false;
    int32_t Records = 1;
    std::string Comment;
};

class VTSaveSignalRules {
public:
    struct Control {
        bool Visible = true, Enabled = true, Checked = false;
        std::string Text;
    };

    // The types offered for the channel being saved.
    VTSaveSignalRules(bool dataAvailable, bool liveMultiRecord);
    const std::vector<int>& Types() const { return types_; }
    // The filter as the file dialog takes it: "ASCII file(*.asc)|*.asc|...||".
    std::string FilterText() const;
    static std::string Extension(int type);

    // The channel list ("All" first when given, with a null channel) and the opening rules.
    void Open(std::vector<VTSaveChannelInfo> channels, int selected, bool hasCard);
    void SelectChannel(int index);
    void SelectType(int type);
    void ClickSplitMulRec(bool checked);
    void ClickWfp(bool checked);
    void SetTimeColumn(bool on) { timeColumn_ = on; }
    void SetFormat(int format) { format_ = format; }
    // The comment as typed; answers it cut to 255 characters.
    std::string EditComment(const std::string& text);

    int Type() const { return type_; }
    int SelectedIndex() const { return selected_; }
    const VTSaveChannelInfo* Selected() const;
    bool AllChannels() const;
    const std::vector<VTSaveChannelInfo>& Channels() const { return channels_; }
    bool WriteWfp() const { return writeWfp_; }
    bool SkipSig() const { return skipSig_; }
    bool SplitMultiRecord() const { return split_; }
    bool TimeColumn() const { return timeColumn_; }
    int Format() const { return format_; }
    const std::string& StoredComment() const { return comment_; }

    Control FormatCombo, TimeCheck, WfpCheck, CommentEdit, SplitButton, SplitMulRec;
    bool SplitShown = true;

private:
    const VTSaveChannelInfo* reference() const;
    void splitButtonRule();
    void recordRule();

    std::vector<int> types_;
    std::vector<VTSaveChannelInfo> channels_;
    int selected_ = -1;
    int type_ = kTypeSignal;
    bool writeWfp_ = false, skipSig_ = false, split_ = false, timeColumn_ = true;
    int format_ = 0;
    std::string comment_;
};

class VTSaveSignalDlg : public CFileDialog {
public:
    VTSaveSignalDlg(std::string initialFolder, std::vector<VTSaveChannelInfo> channels,
                    int selected, bool hasCard, bool dataAvailable, bool liveMultiRecord,
                    CWnd* parent = nullptr);
    std::string GetText() const { return rules_.StoredComment(); }
    const VTSaveSignalRules& Rules() const { return rules_; }
    bool SplitRequested() const { return splitRequested_; }
    // Set when the save starts from a deep-memory zoom display.
    bool DeepZoomView = false;
    // The file type of a one-based filter index: the position in the types offered, so a
    // list of the signal type alone is a signal save.
    int TypeOfFilterIndex(DWORD index) const;

protected:
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    void OnTypeChange() override;

private:
    void show();
    void onChannel();
    void onSplitMulRec();
    void onWfp();
    void onTime();
    void onFormat();
    void onComment();
    void onSplit();

    std::string filter_, startFolder_;
    VTSaveSignalRules rules_;
    std::vector<VTSaveChannelInfo> channels_;
    int initialSelection_;
    bool hasCard_;
    bool showing_ = false;
    bool splitRequested_ = false;
};
