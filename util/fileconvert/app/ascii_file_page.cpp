/*
 * Runs the property page that converts ASCII data files to signal files, one at a time or as a
 * batch. Choosing a file or checking a batch opens a CAsciiFile, and FillFromHeader copies what
 * its header holds into members and controls. Conversion reads the parameters back from the
 * controls, not from the members, and hands them to ConvertAsciiToSig. batch_, input_, output_ and
 * filesFound_ decide whether the convert button is enabled, so code that changes one of them has
 * to be followed by applyConvertRule. OnCommand routes the controls' notifications to these steps.
 */
#include "util/fileconvert/app/ascii_file_page.h"

#include "platform/ui/core/controls.h"
#include "platform/ui/prompts/prompts.h"
#include "util/fileconvert/app/gui_resources.h"
#include "util/fileconvert/app/gui_sink.h"
#include "util/fileconvert/app/page_helpers.h"
#include "util/fileconvert/app/smart_edit.h"
#include "util/fileconvert/ascii_file.h"
#include "util/fileconvert/conversions.h"
#include "util/fileconvert/file_error.h"
#include "util/fileconvert/number_text.h"
#include "util/fileconvert/strings.h"

#include <cmath>
#include <filesystem>
#include <new>

namespace zarn::fileconvert {

using namespace ids;

namespace {

// A list row: the text shown and the number stored with it as item data, which can differ.
struct ListEntry {
    const char* text;
    int32_t value;
};

// 2147483648 does not fit an int32_t, so its row stores INT32_MIN, which has the same 32 bits.
// showList finds the row by that number.
constexpr ListEntry kResolutions[] = {{"128", 128},
                                      {"1792", 1792},
                                      {"2048", 2048},
                                      {"8192", 8192},
                                      {"32768", 32768},
                                      {"-32768", -32768},
                                      {"2147483648", -2147483647 - 1}};
constexpr ListEntry kOffsets[] = {{"-1", -1},       {"-4", -4},       {"-16", -16},
                                  {"127", 127},     {"2047", 2047},   {"8191", 8191},
                                  {"32752", 32752}, {"32767", 32767}, {"2147483647", 2147483647}};
constexpr int kRanges[] = {200, 400, 800, 1000, 2000, 4000, 8000, 10000, 20000};
// Rates in kilohertz, kept as text because of 2.5; GetCustomParameters multiplies by 1000.
constexpr const char* kRates[] = {
    "1",       "2",       "2.5",     "5",       "8",      "10",     "20",     "25",     "50",
    "100",     "200",     "250",     "500",     "1000",   "2000",   "2500",   "5000",   "10000",
    "20000",   "25000",   "40000",   "50000",   "65000",  "75000",  "80000",  "100000", "105000",
    "125000",  "160000",  "200000",  "210000",  "250000", "325000", "375000", "400000", "420000",
    "425000",  "500000",  "525000",  "600000",  "650000", "750000", "800000", "875000", "1000000",
    "1500000", "2000000", "3000000", "4000000", "6000000"};

std::string currentFolder() {
    std::error_code error;
    // The error_code overload does not throw; on failure the folder is an empty string.
    return std::filesystem::current_path(error).string();
}

} // namespace

CAsciiFilePage2::CAsciiFilePage2() : CPropertyPage(kAsciiPage) {}

void CAsciiFilePage2::results(const std::string& text) {
    SetDlgItemText(int(kAsciiResults), text.c_str());
}

// A control that the page does not have is passed over, here and in show().
void CAsciiFilePage2::enable(UINT id, bool on) {
    if (CWnd* w = GetDlgItem(int(id)))
        w->EnableWindow(on);
}

void CAsciiFilePage2::show(UINT id, bool on) {
    if (CWnd* w = GetDlgItem(int(id)))
        w->ShowWindow(on ? SW_SHOW : SW_HIDE);
}

BOOL CAsciiFilePage2::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    CheckDlgButton(int(kFromHeader), BST_CHECKED);
    auto* resolution = dynamic_cast<CComboBox*>(GetDlgItem(int(kResolution)));
    auto* offset = dynamic_cast<CComboBox*>(GetDlgItem(int(kOffset)));
    auto* range = dynamic_cast<CComboBox*>(GetDlgItem(int(kRange)));
    auto* rate = dynamic_cast<CComboBox*>(GetDlgItem(int(kRate)));
    for (const ListEntry& e : kResolutions) {
        int at = resolution->AddString(e.text);
        // Going through intptr_t extends the sign, and the readers cast back the same way, so -4
        // comes out as -4 again.
        resolution->SetItemData(at, uintptr_t(intptr_t(e.value)));
    }
    // The default is found by its text, not by its index, so rows can be added or reordered
    // without changing this.
    resolution->SetCurSel(resolution->FindStringExact(-1, "8192"));
    for (const ListEntry& e : kOffsets) {
        int at = offset->AddString(e.text);
        offset->SetItemData(at, uintptr_t(intptr_t(e.value)));
    }
    offset->SetCurSel(offset->FindStringExact(-1, "127"));
    for (int r : kRanges)
        range->AddString(intText(r).c_str());
    range->SetCurSel(range->FindStringExact(-1, "1000"));
    for (const char* r : kRates)
        rate->AddString(r);
    rate->SetCurSel(rate->FindStringExact(-1, "10000"));
    SetDlgItemText(int(kTrigger), "0");
    SetDlgItemText(int(kDcOffset), "0");
    CSmartEdit::attach(GetDlgItem(int(kTrigger)));
    CSmartEdit::attach(GetDlgItem(int(kDcOffset)));
    // The page starts in single-file mode with the batch controls hidden. Output, parameters and
    // conversion stay disabled until an input has been read.
    for (UINT id : {kFolder, kMask, kPathButton, kMaskLabel, kCheckBatch, kBatchStatus})
        show(id, false);
    for (UINT id : {kAsciiOutputButton, kCustomize, kSize1, kSize2, kSize4, kResolution, kOffset,
                    kRange, kRate, kTrigger, kDcOffset, kAsciiConvert})
        enable(id, false);
    return TRUE;
}

void CAsciiFilePage2::applyConvertRule() {
    // Needs an output and, depending on the mode, a found batch file or a chosen input file.
    // filesFound_ is negative after a failed search, so it is compared with 1 rather than tested
    // for nonzero.
    bool on = !output_.empty() && ((batch_ && filesFound_ >= 1) || (!batch_ && !input_.empty()));
    enable(kAsciiConvert, on);
}

void CAsciiFilePage2::toggleBatch() {
    batch_ = IsDlgButtonChecked(int(kBatch)) != 0;
    // A path from one mode has no use in the other: the output is a folder in batch mode and a
    // file otherwise. Clearing both also disables conversion until new ones are chosen.
    input_.clear();
    output_.clear();
    show(kAsciiInputButton, !batch_);
    show(kAsciiInput, !batch_);
    SetDlgItemText(int(kAsciiInput), "");
    show(kFolder, batch_);
    show(kMask, batch_);
    if (!batch_) {
        SetDlgItemText(int(kFolder), "");
        SetDlgItemText(int(kMask), "");
    }
    SetDlgItemText(int(kAsciiOutputButton), batch_ ? "Output Path ..." : "Output File ...");
    for (UINT id : {kPathButton, kMaskLabel, kCheckBatch, kBatchStatus})
        show(id, batch_);
    // Forgets the last search, so a return to batch mode needs a new check before converting.
    filesFound_ = 0;
    SetDlgItemText(int(kAsciiOutput), "");
    SetDlgItemText(int(kBatchStatus), "");
    results("");
    applyConvertRule();
}

// Selects the row whose stored number equals `value` and reports its index, or -1 if there is
// none. A number without a row, such as a resolution of 4096, is shown as typed text instead.
void CAsciiFilePage2::showList(UINT id, int32_t value, int& position) {
    auto* list = dynamic_cast<CComboBox*>(GetDlgItem(int(id)));
    position = -1;
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
        if (int32_t(intptr_t(list->GetItemData(i))) == value) {
            position = i;
            break;
        }
    }
    if (list == nullptr)
        return;
    // Selecting -1 clears a combo box's edit field, so the number has to be written afterwards.
    list->SetCurSel(position);
    if (position < 0)
        SetDlgItemText(int(id), intText(value).c_str());
}

// Takes over only what the header contains; for anything absent, the member and its control keep
// their present value.
void CAsciiFilePage2::FillFromHeader(const CAsciiFile& file) {
    const auto& p = file.present;
    if (p.startAddress) {
        startAddress_ = file.startAddress;
        // The trigger field shows the start address with its sign turned, so -100 appears as 100.
        // Widening first lets even the lowest 32-bit value be negated.
        SetDlgItemText(int(kTrigger), intText(-int64_t(startAddress_)).c_str());
    }
    if (p.dataLength)
        dataLength_ = file.dataLength;
    if (p.sampleSize) {
        sampleSize_ = file.sampleSize;
        // Sizes 1, 2 and 4 halve to 0, 1 and 2, the button's distance from kSize1, so the three
        // ids must be consecutive and in this order.
        CheckRadioButton(int(kSize1), int(kSize4), int(kSize1 + sampleSize_ / 2));
    }
    if (p.resolution) {
        resolution_ = static_cast<int32_t>(file.resolution);
        showList(kResolution, resolution_, resolutionPosition_);
    }
    if (p.offset) {
        offset_ = static_cast<int32_t>(file.offset);
        showList(kOffset, offset_, offsetPosition_);
    }
    if (p.inputRange) {
        inputRange_ = file.inputRange;
        SetDlgItemText(int(kRange), intText(inputRange_).c_str());
    }
    if (p.dcOffset) {
        dcOffset_ = file.dcOffset;
        SetDlgItemText(int(kDcOffset), intText(dcOffset_).c_str());
    }
    CheckRadioButton(int(kFromHeader), int(kCustomize), int(kFromHeader));
    // Only a complete header allows this choice again. With a partial one the page switches to
    // custom parameters and unlocks the fields, so that the user can supply the rest.
    enable(kFromHeader, false);
    if (file.HasCompleteHeader()) {
        SetDlgItemText(int(kHeaderStatus), loadString(kCompleteHeader).c_str());
        enable(kFromHeader, true);
        EnableParameters(false);
    } else {
        SetDlgItemText(int(kHeaderStatus), loadString(kPartialHeader).c_str());
        CheckRadioButton(int(kFromHeader), int(kCustomize), int(kCustomize));
        EnableParameters(true);
    }
    // Has to follow EnableParameters, which sets the rate field by the sampleRate_ known before
    // this file. Here the file itself decides: a rate from the header is locked, and a missing one
    // has to be entered.
    if (p.sampleRate) {
        sampleRate_ = file.sampleRate;
        enable(kRate, false);
        SetDlgItemText(int(kRate), intText(sampleRate_ / 1000).c_str());
    } else {
        enable(kRate, true);
    }
}

// Locks or unlocks the parameter fields. Trigger, sample size, range, DC offset and a known rate
// are rewritten from the members as well, so values typed there give way to the last ones taken
// from a header.
void CAsciiFilePage2::EnableParameters(bool on) {
    enable(kTrigger, on);
    SetDlgItemText(int(kTrigger), intText(-int64_t(startAddress_)).c_str());
    for (UINT id : {kSize1, kSize2, kSize4})
        enable(id, on);
    CheckRadioButton(int(kSize1), int(kSize4), int(kSize1 + sampleSize_ / 2));
    enable(kResolution, on);
    enable(kOffset, on);
    enable(kRange, on);
    SetDlgItemText(int(kRange), intText(inputRange_).c_str());
    enable(kDcOffset, on);
    SetDlgItemText(int(kDcOffset), intText(dcOffset_).c_str());
    if (sampleRate_ != 0)
        SetDlgItemText(int(kRate), intText(sampleRate_ / 1000).c_str());
    // A rate that no header has supplied stays editable in both modes, since conversion refuses to
    // run without a valid one.
    enable(kRate, on || sampleRate_ == 0);
    results("");
    applyConvertRule();
}

// Returns 1, or -1 at the first bad field after putting its message into the results field; `out`
// is then only partly filled. Each failing return uses the comma operator to show the message and
// still yield -1.
int CAsciiFilePage2::GetCustomParameters(SigParameters& out) {
    out.triggerAddress = parseInt32(GetDlgItemText(int(kTrigger)));
    if (IsDlgButtonChecked(int(kSize1)))
        out.sampleSize = 1;
    else if (IsDlgButtonChecked(int(kSize2)))
        out.sampleSize = 2;
    else if (IsDlgButtonChecked(int(kSize4)))
        out.sampleSize = 4;
    else
        return results(loadString(kBadSampleSize)), -1;

    // A list's value: the selected entry's, else the typed text.
    auto listValue = [this](UINT id, int32_t& value) {
        auto* list = dynamic_cast<CComboBox*>(GetDlgItem(int(id)));
        std::string text(trimBlanks(GetDlgItemText(int(id))));
        int selected = list != nullptr ? list->GetCurSel() : -1;
        // The selected row counts only while its text still stands in the field. Picking
        // "2147483648" gives the stored INT32_MIN, but once the text has been edited, the typed
        // number is parsed instead.
        if (selected >= 0 && list->GetLBText(selected) == text) {
            value = int32_t(intptr_t(list->GetItemData(selected)));
            return true;
        }
        if (text.empty())
            return false;
        value = parseInt32(text);
        return true;
    };
    if (!listValue(kResolution, out.resolution))
        return results(loadString(kEmptyResolution)), -1;
    if (out.resolution == 0)
        return results(loadString(kBadResolution)), -1;
    if (!listValue(kOffset, out.offset))
        return results(loadString(kEmptyOffset)), -1;

    double kiloHertz = parseDouble(GetDlgItemText(int(kRate)));
    // Accepts 1 to 10,000,000 kHz. Written as a negated range, the test also refuses a NaN, for
    // which both comparisons are false.
    if (!(kiloHertz >= 1 && kiloHertz <= 10'000'000))
        return results(loadString(kBadSampleRate)), -1;
    // 2.5 becomes 2500. Rounding keeps a product that lands just below a whole number from losing
    // one.
    out.sampleRate = std::llround(kiloHertz * 1000);

    out.inputRange = parseInt32(GetDlgItemText(int(kRange)));
    // Checked before the DC offset, whose limits are taken from it: a range of 1000 allows -1000
    // to 1000, both ends included.
    if (out.inputRange <= 0)
        return results(loadString(kBadInputRange)), -1;
    out.dcOffset = parseInt32(GetDlgItemText(int(kDcOffset)));
    if (out.dcOffset < -out.inputRange || out.dcOffset > out.inputRange)
        return results(loadString(kBadDcOffset)), -1;
    return 1;
}

void CAsciiFilePage2::chooseInput() {
    zarn::ui::FileDialogOptions options;
    options.defaultExt = "txt";
    options.initialName = "*.txt";
    options.filter =
        "Ascii data files (*.txt)|*.txt|Ascii Files (*.asc)|*.asc|All Files (*.*)|*.*||";
    options.flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    auto chosen = zarn::ui::chooseOpenFile(widget(), options);
    if (chosen) {
        input_ = chosen->toStdString();
        SetDlgItemText(int(kAsciiInput), input_.c_str());
        // Puts the page back to its state before any header, so that neither parameter choice is
        // available while this file's header is unknown.
        CheckRadioButton(int(kFromHeader), int(kCustomize), int(kFromHeader));
        enable(kFromHeader, false);
        enable(kCustomize, false);
        SetDlgItemText(int(kHeaderStatus), "");
        GuiSink sink(this);
        try {
            CAsciiFile file(input_);
            // 0 means the file is usable. Any other value is the id of the message to show, and
            // clearing input_ then keeps conversion disabled in single-file mode.
            if (file.errorStringId() == 0) {
                enable(kAsciiOutputButton, true);
                enable(kCustomize, true);
                FillFromHeader(file);
                file.Close();
                // A proposed name becomes the output at once, so the user can convert without
                // choosing one. Without a proposal the earlier output_ stays.
                if (std::string proposed; proposeBeside(input_, "sig", proposed)) {
                    output_ = proposed;
                    SetDlgItemText(int(kAsciiOutput), output_.c_str());
                }
            } else {
                results(loadString(file.errorStringId()));
                input_.clear();
            }
        } catch (const FileException& e) {
            sink.messageBox(e.message(), "Error");
        } catch (const std::bad_alloc& e) {
            sink.messageBox(std::string("Memory Error: ") + e.what() + "\n", "Error");
        }
    }
    applyConvertRule();
}

void CAsciiFilePage2::chooseOutput() {
    // The output is a folder for a batch and a file otherwise. Cancelling either dialog leaves
    // output_ as it was.
    if (batch_) {
        if (auto folder = zarn::ui::chooseFolder(widget(), "Select Directory")) {
            output_ = folder->toStdString();
            SetDlgItemText(int(kAsciiOutput), output_.c_str());
        }
    } else {
        zarn::ui::FileDialogOptions options;
        options.defaultExt = "sig";
        options.initialName = "*.sig";
        options.filter = "Velotrace signal files (*.sig)|*.sig|All Files (*.*)|*.*||";
        options.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
        if (auto chosen = zarn::ui::chooseSaveFile(widget(), options)) {
            output_ = chosen->toStdString();
            SetDlgItemText(int(kAsciiOutput), output_.c_str());
        }
    }
    results("");
    applyConvertRule();
}

void CAsciiFilePage2::choosePath() {
    if (auto folder = zarn::ui::chooseFolder(widget(), "Select Directory")) {
        SetDlgItemText(int(kFolder), folder->toStdString().c_str());
        // The source folder also serves as output folder, but only while none is set, so an
        // earlier choice survives.
        if (output_.empty()) {
            output_ = folder->toStdString();
            SetDlgItemText(int(kAsciiOutput), output_.c_str());
        }
    }
    results("");
    applyConvertRule();
}

void CAsciiFilePage2::checkBatch() {
    std::string folder = GetDlgItemText(int(kFolder));
    if (folder.empty()) {
        // An empty folder field means the current folder; it is written into the field because
        // convert() reads the folder from there.
        folder = currentFolder();
        SetDlgItemText(int(kFolder), folder.c_str());
    }
    std::string mask(trimBlanks(GetDlgItemText(int(kMask))));
    results("");
    if (mask.empty()) {
        SetDlgItemText(int(kBatchStatus), loadString(kEmptyMask).c_str());
        applyConvertRule();
        return;
    }
    GuiSink sink(this);
    std::string error;
    std::vector<std::string> files;
    try {
        // Gives the number of matches, 0 for none, or a negative number with the reason in
        // `error`.
        filesFound_ = FindBatchFiles(folder, mask, error, files);
    } catch (const FileException& e) {
        // Zero leads to the "no matching files" status below and keeps conversion disabled.
        filesFound_ = 0;
        sink.messageBox(e.message(), "Error");
    }
    if (filesFound_ >= 1) {
        SetDlgItemText(int(kBatchStatus),
                       filesFound_ == 1 ? loadString(kOneRecordFound).c_str()
                                        : formatString(kFilesFound, intText(filesFound_)).c_str());
        enable(kAsciiOutputButton, true);
        enable(kCustomize, true);
        // The first match stands for the whole batch: its header fills the page, and convert()
        // passes that single set of parameters for all files. fromHeader() reads this file again
        // later.
        firstBatchFile_ = files.front();
        try {
            CAsciiFile first(firstBatchFile_);
            if (first.errorStringId() == 0)
                FillFromHeader(first);
        } catch (const FileException& e) {
            sink.messageBox(e.message(), "Error");
        }
    } else if (filesFound_ == 0) {
        SetDlgItemText(int(kBatchStatus), loadString(kNoMatchingFiles).c_str());
    } else {
        results(error);
    }
    applyConvertRule();
}

// Reads the file anew, the first match in batch mode, so that the header's values replace edits in
// the fields.
void CAsciiFilePage2::fromHeader() {
    const std::string& path = batch_ ? firstBatchFile_ : input_;
    if (!path.empty()) {
        try {
            CAsciiFile file(path);
            if (file.errorStringId() == 0)
                FillFromHeader(file);
        } catch (const FileException& e) {
            GuiSink(this).messageBox(e.message(), "Error");
        }
    }
    // Comes last because FillFromHeader sets the enabled state of the fields itself.
    EnableParameters(false);
}

void CAsciiFilePage2::convert() {
    WaitCursor wait;
    SigParameters p;
    // The message is already in the results field, so nothing more is reported here.
    if (GetCustomParameters(p) < 0)
        return;
    std::string input = input_;
    if (batch_) {
        input = GetDlgItemText(int(kFolder));
        if (!input.ends_with('/') && !input.ends_with('\\'))
            input += '/';
        input += GetDlgItemText(int(kMask));
    }
    GuiSink sink(this);
    auto result = ConvertAsciiToSig(input, output_, p, batch_, Reporting{sink, true, true});
    results(result.text);
}

// The low word of wParam is the control and the high word its notification. Edit and list changes
// are handled first, as everything below the BN_CLICKED test deals with clicks; what is not
// handled goes to the base class.
BOOL CAsciiFilePage2::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    UINT code = HIWORD(wParam);
    if (code == EN_CHANGE && (id == kTrigger || id == kDcOffset)) {
        // The shown result belongs to the old settings, so a change of a parameter clears it.
        results("");
        return TRUE;
    }
    if (code == CBN_SELCHANGE &&
        (id == kResolution || id == kOffset || id == kRange || id == kRate)) {
        results("");
        applyConvertRule();
        return TRUE;
    }
    if (code != BN_CLICKED)
        return CPropertyPage::OnCommand(wParam, lParam);
    switch (id) {
    case kBatch:
        toggleBatch();
        return TRUE;
    case kAsciiInputButton:
        chooseInput();
        return TRUE;
    case kAsciiOutputButton:
        chooseOutput();
        return TRUE;
    case kPathButton:
        choosePath();
        return TRUE;
    case kCheckBatch:
        checkBatch();
        return TRUE;
    case kFromHeader:
        fromHeader();
        return TRUE;
    case kCustomize:
        EnableParameters(true);
        // The user customises from the first parameter on.
        if (CWnd* trigger = GetDlgItem(int(kTrigger)))
            GotoDlgCtrl(trigger);
        return TRUE;
    case kSize1:
    case kSize2:
    case kSize4:
        results("");
        applyConvertRule();
        return TRUE;
    case kAsciiConvert:
        convert();
        return TRUE;
    default:
        return CPropertyPage::OnCommand(wParam, lParam);
    }
}

} // namespace zarn::fileconvert
