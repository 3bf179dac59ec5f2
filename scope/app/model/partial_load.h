#pragma once
// The question asked when a signal file is larger than the capture buffer: which sample
// window around the trigger and which run of records to load. VTPartialLoadRules keeps
// every entry inside the file and says whether the selection fits; VTPartialLoadDlg shows it.

#include "platform/ui/core/dialog.h"

#include <cstdint>
#include <string>

inline constexpr UINT IDD_PARTIAL_LOAD = 468;
inline constexpr UINT IDC_PARTIAL_START = 1392;
inline constexpr UINT IDC_PARTIAL_END = 1393;
inline constexpr UINT IDC_PARTIAL_FIRST = 1394;
inline constexpr UINT IDC_PARTIAL_COUNT = 1395;
inline constexpr UINT IDC_PARTIAL_START_SPIN = 1499;
inline constexpr UINT IDC_PARTIAL_END_SPIN = 1500;
inline constexpr UINT IDC_PARTIAL_FIRST_SPIN = 1501;
inline constexpr UINT IDC_PARTIAL_COUNT_SPIN = 1502;
inline constexpr UINT IDC_PARTIAL_FILE_RECORDS = 1503;
inline constexpr UINT IDC_PARTIAL_FILE_END = 1504;
inline constexpr UINT IDC_PARTIAL_FILE_START = 1505;
inline constexpr UINT IDC_PARTIAL_FILE_FIRST = 1508;
inline constexpr UINT IDC_PARTIAL_LIMIT = 1497;
inline constexpr UINT IDC_PARTIAL_SELECTED = 1498;

class VTPartialLoadRules {
public:
    // The file's geometry and the capture buffer's size in bytes (4 bytes a sample).
    VTPartialLoadRules(int32_t records, int64_t pre, int64_t post, int64_t bufferBytes);

    // What the edits hold: start (-pre), end (post), first record, number of records.
    struct Entries {
        int64_t start = 0, end = 0;
        int64_t first = 1, count = 1;
    };

    // The opening: the largest record count that fits, in automatic mode.
    void Open();
    // Reads the typed entries, keeps them within the file and computes the fit.
    void Validate(const Entries& typed);
    // One spin step on an edit (0 start, 1 end, 2 first, 3 count) of the typed entries: its
    // value minus the delta, then validation.
    void Spin(int which, Entries typed, int delta);
    // Typing into the record count turns the automatic count off.
    void TypedCount() { automatic_ = false; }

    Entries Shown() const { return {-pre_, post_, first_, count_}; }
    bool Fits() const { return fits_; }
    bool Automatic() const { return automatic_; }
    bool SingleRecord() const { return fileRecords_ <= 1; }
    int64_t Limit() const { return limit_; }
    int64_t SelectedSize() const { return (pre_ + post_) * count_; }
    std::string LimitText() const;
    std::string SelectedText() const;
    int32_t FileRecords() const { return fileRecords_; }
    int64_t FilePre() const { return filePre_; }
    int64_t FilePost() const { return filePost_; }

    void GetSelection(int64_t& post, int64_t& pre, int32_t& first, int32_t& count) const;

private:
    int64_t fitCount() const;

    int64_t filePre_, filePost_;
    int32_t fileRecords_;
    int64_t pre_, post_;
    int64_t first_ = 1, count_;
    int64_t limit_;
    bool fits_ = false, automatic_ = false;
};

class VTPartialLoadDlg : public CDialog {
public:
    VTPartialLoadDlg(int32_t records, int64_t pre, int64_t post, int64_t bufferBytes,
                     CWnd* parent = nullptr);
    void GetSelection(int64_t& post, int64_t& pre, int32_t& first, int32_t& count) const {
        rules_.GetSelection(post, pre, first, count);
    }
    const VTPartialLoadRules& Rules() const { return rules_; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void validate();
    void show();
    void onEdited() { edited_ = edited_ || !showing_; }
    void onCountEdited();
    void onSpin(NMHDR* header, LRESULT* result);
    VTPartialLoadRules::Entries typed() const;

    VTPartialLoadRules rules_;
    bool edited_ = false;
    bool showing_ = false; // edits written by the dialog itself are no typing
};
