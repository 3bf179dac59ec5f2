/*
 * Runs the window program from inside InitInstance: it registers the resources, shows a box for
 * each refused option, then shows either the usage text or the modal sheet. Both paths return
 * FALSE, because no main message loop is needed once the sheet has closed.
 */
#include "util/fileconvert/app/gui_mode.h"

#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"
#include "util/fileconvert/app/ascii_file_page.h"
#include "util/fileconvert/app/file_type_sheet.h"
#include "util/fileconvert/app/gui_resources.h"
#include "util/fileconvert/app/sig_file_page.h"
#include "util/fileconvert/strings.h"

namespace zarn::fileconvert {

namespace {

class CZarnFileConverterApp : public CWinApp {
public:
    explicit CZarnFileConverterApp(const CCmdInfo& info)
        : CWinApp("ZarnFileConverter"), info_(info) {}

    BOOL InitInstance() override {
        registerConverterResources();
        for (const std::string& refusal : info_.refusals)
            zarn::ui::messageBox(nullptr, QString::fromStdString(refusal), "ZarnFileConverter",
                                 MB_OK);
        // Set before either path is taken, so the refusals alone decide the code.
        setExitCode(info_.refusals.empty() ? 0 : 1);
        if (info_.options.help) {
            zarn::ui::messageBox(nullptr, QString::fromStdString(loadString(kUsage)),
                                 "ZarnFileConverter", MB_OK);
            return FALSE;
        }
        CFileTypeSheet sheet("Zarn File Converter");
        // AddPage takes addresses, so the pages must stay in scope until DoModal returns.
        CAsciiFilePage2 asciiPage;
        CSigFIlePage sigPage;
        sheet.AddPage(&asciiPage);
        sheet.AddPage(&sigPage);
        m_pMainWnd = &sheet;
        sheet.SetIcon(LoadIcon(ZARN_THIS_MODULE(), MAKEINTRESOURCE(ids::kIcon)), TRUE);
        sheet.DoModal();
        // The sheet is a local, so the pointer is cleared before it dangles.
        m_pMainWnd = nullptr;
        return FALSE;
    }

private:
    const CCmdInfo& info_;
};

} // namespace

int runGuiMode(int argc, char** argv, const CCmdInfo& info) {
    CZarnFileConverterApp app(info);
    return app.Run(argc, argv);
}

} // namespace zarn::fileconvert
