#pragma once
// The split-file save: one long record, or every record of a multi-record capture, written as
// a numbered set of signal files over numbered folders. VTSplitFileSaveRules keeps the sizes,
// counts, free-space check and comment of the dialog without a window; VTSplitFileSave shows
// them and saves through the channels it is given.

#include "platform/ui/core/dialog.h"
#include "scope/app/model/split_save_param.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr UINT IDD_SPLIT_FILE_SAVE = 454;
inline constexpr UINT IDC_SPLIT_FOLDER = 1392;
inline constexpr UINT IDC_SPLIT_BROWSE = 1388;
inline constexpr UINT IDC_SPLIT_FILE_SIZE = 1393;
inline constexpr UINT IDC_SPLIT_PER_FOLDER = 1394;
inline constexpr UINT IDC_SPLIT_FILE_PREFIX = 1395;
inline constexpr UINT IDC_SPLIT_DIR_PREFIX = 1396;
inline constexpr UINT IDC_SPLIT_FILES = 1397;
inline constexpr UINT IDC_SPLIT_SIZE_SPIN = 1445;
inline constexpr UINT IDC_SPLIT_FOLDER_SPIN = 1446;
inline constexpr UINT IDC_SPLIT_CHANNEL = 5007;
inline constexpr UINT IDC_SPLIT_APPEND_CHANNEL = 1365;
inline constexpr UINT IDC_SPLIT_MULREC_TEXT = 1534;
inline constexpr UINT IDC_SPLIT_COMMENT_GROUP = 1496;
inline constexpr UINT IDC_SPLIT_CUSTOM = 1459;
inline constexpr UINT IDC_SPLIT_CUSTOM_TEXT = 1458;
inline constexpr UINT IDC_SPLIT_SEQUENCE = 1457;
inline constexpr UINT IDC_SPLIT_WITH_DIR = 1456;
inline constexpr UINT IDC_SPLIT_WITH_FILE = 1463;
inline constexpr UINT IDC_SPLIT_SAMPLE = 1465;
inline constexpr UINT IDC_SPLIT_SAVE = 12321;
inline constexpr UINT IDC_SPLIT_NO_SPACE = 1246;
inline constexpr UINT IDC_SPLIT_TOO_BIG = 1247;

inline constexpr int64_t kSplitMinFileSize = 1024;
inline constexpr int64_t kSplitMaxFileSize = 33554432;

class VTSplitFileSaveRules {
public:
    // The reference channel's capture: one record of `recordLength` samples, or `records`
    // records of it when `multiRecord`.
    void SetChannel(bool multiRecord, int32_t records, int64_t recordLength, int64_t sampleSize);
    bool MultiRecord() const { return multi_; }
    // "Save" is refused for a multi-record capture of records too long for one file.
    bool TooBig() const { return multi_ && length_ > kSplitMaxFileSize; }

    // The sizes and counts from the typed texts; `capacity` is the room left in the target
    // folder (65000 minus its entries).
    void Recompute(const std::string& fileSizeText, const std::string& perFolderText,
                   int64_t capacity);
    // Leaving the files-per-folder edit: automatic mode when the typed value reaches the maximum.
    void LeftPerFolder(const std::string& perFolderText);
    // Spin steps: a negative delta doubles, a positive one halves.
    void SpinFileSize(int delta);
    void SpinPerFolder(int delta);

    int64_t FileSize() const { return fileSize_; }
    int64_t PerFolder() const { return perFolder_; }
    int64_t FilesToCreate() const { return files_; }
    int64_t Maximum() const { return maximum_; }
    bool Automatic() const { return automatic_; }

    // Free bytes (-1 unknown) and cluster size (0 unknown) of the drive: the number of files
    // that fit, or -1 when all do.
    int64_t CheckFreeSpace(int64_t freeBytes, int64_t clusterBytes);
    int64_t FilesThatFit() const { return fit_; }

    struct CommentChoice {
        bool withDirectory = false, withFile = false, sequence = false, custom = false;
        std::string directoryPrefix, filePrefix, customText;
    };
    // The comment (without the sequence text) and the sample of the first file's comment.
    void BuildComment(const CommentChoice& choice);
    const std::string& Comment() const { return comment_; }
    const std::string& Sequence() const { return sequence_; }
    std::string Sample() const { return comment_ + sequence_; }

    // The record the save runs on, from the dialog's texts.
    VTSplitFileSaveParam MakeParam(const std::string& folder, const std::string& directoryPrefix,
                                   const std::string& filePrefix, bool appendChannel,
                                   bool sequence) const;
    // The folder of the record: "./" made absolute, then the directory prefix.
    static std::string FolderOf(const std::string& folder, const std::string& directoryPrefix,
                                bool appendChannel);

private:
    bool multi_ = false;
    int32_t records_ = 1;
    int64_t length_ = 0;
    int64_t sampleSize_ = 1;
    int64_t fileSize_ = 4096, perFolder_ = -1, files_ = 0, maximum_ = -1;
    bool automatic_ = true;
    int64_t fit_ = -1;
    std::string comment_, sequence_;
};

// A channel the dialog can save.
struct VTSplitSaveChannel {
    std::string Name;
    int32_t Number = 0;
    bool MultiRecord = false;
    int32_t Records = 1;
    int64_t RecordLength = 0;
    int64_t SampleSize = 1;
    bool HasData = false;
    std::function<bool(const VTSplitFileSaveParam&)> Save;
};

class VTSplitFileSave : public CDialog {
public:
    VTSplitFileSave(std::vector<VTSplitSaveChannel> channels, std::string defaultFolder,
                    CWnd* parent = nullptr);
    ~VTSplitFileSave() override;
    const VTSplitFileSaveRules& Rules() const { return rules_; }
    // The drive's free bytes and cluster size; the file system's by default (tests inject).
    std::function<int64_t(const std::string& folder, int64_t* cluster)> FreeBytes;
    bool LastSaveFailed() const { return failed_; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {} // Enter does nothing
    void OnDestroy() override;

private:
    void onChannel();
    void recompute(UINT focus = 0);
    void onLeavePerFolder();
    void onSizeSpin(NMHDR* header, LRESULT* result);
    void onFolderSpin(NMHDR* header, LRESULT* result);
    void onBrowse();
    void onCustom();
    void commentRule();
    void checkFreeSpace();
    void onSave();
    const VTSplitSaveChannel* reference() const;

    std::vector<VTSplitSaveChannel> channels_;
    std::string defaultFolder_, startFolder_;
    VTSplitFileSaveRules rules_;
    int selected_ = -2; // combo index; 0 is "All"
    bool failed_ = false;
    bool filling_ = false;
};
