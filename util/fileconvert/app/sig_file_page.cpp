/*
 * Lets the user pick a signal file and an output file, and converts one to the other. The two path
 * members are what the conversion uses, and the read-only fields merely mirror them, so both must
 * be set together. The Convert button is enabled only while both paths are filled, which is why
 * the conversion itself doesn't check them. Changing an option or using a file button clears the
 * old results.
 */
#include "util/fileconvert/app/sig_file_page.h"

#include "platform/ui/prompts/prompts.h"
#include "util/fileconvert/app/gui_resources.h"
#include "util/fileconvert/app/gui_sink.h"
#include "util/fileconvert/app/page_helpers.h"
#include "util/fileconvert/ascii_file.h"
#include "util/fileconvert/conversions.h"

namespace zarn::fileconvert {

using namespace ids;

CSigFIlePage::CSigFIlePage() : CPropertyPage(kSigPage) {}

BOOL CSigFIlePage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    CheckDlgButton(int(kVoltsRadio), BST_CHECKED);
    // Both paths start empty, so there is nothing to convert yet.
    if (CWnd* convert = GetDlgItem(int(kSigConvert)))
        convert->EnableWindow(FALSE);
    return TRUE;
}

void CSigFIlePage::updateConvert() {
    if (CWnd* convert = GetDlgItem(int(kSigConvert)))
        convert->EnableWindow(!input_.empty() && !output_.empty());
}

void CSigFIlePage::chooseInput() {
    zarn::ui::FileDialogOptions options;
    options.defaultExt = "sig";
    options.initialName = "*.sig";
    options.filter = "Velotrace signal files (*.sig)|*.sig|All Files (*.*)|*.*||";
    options.flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    if (auto chosen = zarn::ui::chooseOpenFile(widget(), options)) {
        input_ = chosen->toStdString();
        SetDlgItemText(int(kSigInput), input_.c_str());
        // For "run.sig" this proposes "run.txt", replacing an output chosen earlier. A name such
        // as "run.data", whose extension isn't three characters long, gives no proposal and leaves
        // the output as it was.
        if (std::string proposed; proposeBeside(input_, "txt", proposed)) {
            output_ = proposed;
            SetDlgItemText(int(kSigOutput), output_.c_str());
        }
        updateConvert();
    }
    // Reached after a cancelled dialog too, which leaves the paths alone but still clears the
    // results.
    SetDlgItemText(int(kSigResults), "");
}

void CSigFIlePage::chooseOutput() {
    zarn::ui::FileDialogOptions options;
    options.defaultExt = "txt";
    options.initialName = "*.txt";
    options.filter = "Ascii data files (*.txt)|*.txt|All Files (*.*)|*.*||";
    options.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    if (auto chosen = zarn::ui::chooseSaveFile(widget(), options)) {
        output_ = chosen->toStdString();
        SetDlgItemText(int(kSigOutput), output_.c_str());
        updateConvert();
    }
    SetDlgItemText(int(kSigResults), "");
}

void CSigFIlePage::convert() {
    WaitCursor wait;
    // Volts is the fallback, so it also applies if no radio button is checked.
    int32_t type = IsDlgButtonChecked(int(kDecimalRadio)) ? kDecimal
                   : IsDlgButtonChecked(int(kHexRadio))   ? kHex
                                                          : kVolts;
    GuiSink sink(this);
    auto result = ConvertSigToAscii(type, input_, output_, IsDlgButtonChecked(int(kTimeBase)) != 0,
                                    Reporting{sink, true, true});
    SetDlgItemText(int(kSigResults), result.text.c_str());
}

BOOL CSigFIlePage::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    // The low word names the control and the high word what happened to it; notifications other
    // than clicks go to the base page.
    if (HIWORD(wParam) != BN_CLICKED)
        return CPropertyPage::OnCommand(wParam, lParam);
    switch (id) {
    case kSigInputButton:
        chooseInput();
        return TRUE;
    case kSigOutputButton:
        chooseOutput();
        return TRUE;
    case kTimeBase:
    case kDecimalRadio:
    case kHexRadio:
    case kVoltsRadio:
        SetDlgItemText(int(kSigResults), "");
        return TRUE;
    case kSigConvert:
        convert();
        return TRUE;
    default:
        return CPropertyPage::OnCommand(wParam, lParam);
    }
}

} // namespace zarn::fileconvert
