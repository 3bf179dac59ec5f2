// QuadralynxManager: one copy per login session; a second start brings the first to the
// front and ends.
#include "manager/host/manager_dialog.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/single_instance.h"
#include "platform/ui/core/winapp.h"

#include <QTimer>

namespace {

class CQuadralynxManagerApp : public CWinApp {
public:
    CQuadralynxManagerApp() : CWinApp("QuadralynxManager") {}

    BOOL InitInstance() override {
        registerManagerResources(ZARN_THIS_MODULE());
        AfxSetInstanceHandle(ZARN_THIS_MODULE());
        zarn::ui::SingleInstance instance(kManagerCaption);
        if (!instance.isFirst()) {
            instance.activateFirst(SW_SHOWNORMAL, 2000);
            return FALSE;
        }
        CQuadralynxManagerDlg dialog;
        m_pMainWnd = &dialog;
        // The lock is served as soon as the window exists, while the dialog runs.
        ServeWhenShown server{instance, dialog};
        dialog.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }

private:
    // Starts answering later copies once the dialog has its window.
    struct ServeWhenShown {
        ServeWhenShown(zarn::ui::SingleInstance& instance, CQuadralynxManagerDlg& dialog) {
            QTimer::singleShot(0, [&instance, &dialog] { instance.serve(dialog.m_hWnd); });
        }
    };
};

} // namespace

int main(int argc, char** argv) {
    CQuadralynxManagerApp app;
    return app.Run(argc, argv);
}

// The desktop libraries Qt loads for a display (font configuration, the session bus) keep
// caches for the life of the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
