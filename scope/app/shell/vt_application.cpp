/*
 * Carries the application from construction to exit. The constructor installs replaceable start-up
 * hooks and publishes the object, its dialogs and its restore hooks to the rest of the program.
 * InitInstance then runs a fixed chain of checks and set-up steps, many of which can end start-up
 * through fail, and finishes by opening documents for the free cards and either restoring a
 * configuration or starting continuous capture. At the end SaveStateOnExit closes the documents
 * before it frees the cards; both ExitInstance and the destructor call it.
 */
#include "scope/app/shell/vt_application.h"

#include "platform/com/com_ptr.h"
#include "platform/com/runtime.h"
#include "platform/paths/paths.h"
#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/single_instance.h"
#include "platform/ui/core/system_services.h"
#include "scope/app/dialogs/new/zoom_dmb_dialog.h"
#include "scope/app/model/acquisition_api_table.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/card.h"
#include "scope/app/model/restore_errors.h"
#include "scope/app/model/system_document.h"
#include "scope/app/shell/app_dialogs.h"
#include "scope/app/shell/controls/splash_wnd.h"
#include "scope/app/shell/dialogs/closing_dlg.h"
#include "scope/app/shell/dialogs/save_progress_install.h"
#include "scope/app/shell/dialogs/wait_dialogs.h"
#include "scope/app/shell/frame/frame_view_links.h"
#include "scope/app/shell/main_frame.h"
#include "scope/app/shell/shell_capture_ui.h"
#include "scope/app/shell/shell_resources.h"
#include "scope/app/shell/shell_strings.h"
#include "scope/app/util/signal_file_query.h"
#include "scope/app/views/child_frames.h"
#include "scope/app/views/decimated_display.h"
#include "scope/app/views/fft_view.h"
#include "scope/app/views/vt_display.h"
#include "scope/stdzarn/stdzarn.h"

#include <QCoreApplication>
#include <QFont>
#include <cstdio>

namespace {

VTApplication* g_app = nullptr;

// The FFT computation component, outside the application; start-up needs its class.
constexpr CLSID kFftComponentClass = zarn::com::guid("{714598CD-558A-11D2-9578-AF8C970BF555}");
constexpr IID kFftComponentInterface = zarn::com::guid("{714598CC-558A-11D2-9578-AF8C970BF555}");

constexpr DWORD FWS_ADDTOTITLE = 0x8000;

} // namespace

// Valid only while a VTApplication exists: its constructor sets g_app, its destructor clears it,
// and there is no null check here.
VTApplication& VTApp() {
    return *g_app;
}

VTApplication::VTApplication() : CWinApp(kVTAppTitle) {
    g_app = this;
    StartupHooks.LoadAcquisitionApi = [](std::string* error) {
        return VTLoadAcquisitionApi(error);
    };
    StartupHooks.OleInitialize = [] { return static_cast<int32_t>(::OleInitialize(nullptr)); };
    StartupHooks.OleUninitialize = [] { ::OleUninitialize(); };
    captureUi_ =
        std::make_unique<VTShellCaptureUi>([this](uint32_t card) { Systems.OnCaptureDone(card); });
    Systems.SetUi(captureUi_.get());
    // The old handler is copied into the lambda before the assignment takes place, so both run and
    // the lambda never calls itself. It keeps the application settings in step with later buffer
    // sizings.
    Systems.Sizing.Changed = [this, previous = Systems.Sizing.Changed] {
        if (previous)
            previous();
        VTGetAppSettings().BufferSize = Systems.BufferSize();
    };
    VTGetSystemLinks().App = this;
    dialogs_ = std::make_unique<VTAppDialogs>(*this);
    VTGetSystemLinks().Dialogs = dialogs_.get();
    VTSetRestoreHooks(this);
    restoreErrors_ = std::make_unique<VTRestoreCfgErrorDlg>();
    onCommand(ID_APP_ABOUT, &VTApplication::OnAppAbout);
    onCommand(ID_FILE_NEW, &VTApplication::OnFileNew);
    onCommand(ID_VT_NEW_CHANNEL_DISPLAY, &VTApplication::OnNewChannelDisplay);
    onCommand(ID_VT_SAVE_SETUP, &VTApplication::OnSaveSetup);
    onCommand(ID_VT_LOAD_SETUP, &VTApplication::OnLoadSetup);
}

VTApplication::~VTApplication() {
    // Covers an application destroyed without ExitInstance; after a normal exit it returns at
    // once.
    SaveStateOnExit();
    VTSystemLinks& links = VTGetSystemLinks();
    // Shared hooks and links are cleared only where they still point at this object, so another
    // owner that has taken them over keeps its own.
    if (&VTGetRestoreHooks() == this)
        VTSetRestoreHooks(nullptr);
    if (links.App == this) {
        links.App = nullptr;
        links.Frame = nullptr;
    }
    if (links.Dialogs == dialogs_.get())
        links.Dialogs = nullptr;
    removeNewDialogServices();
    removeSendTo();
    CloseRestoreProgress();
    CloseSplash();
    alive_.reset();
    if (g_app == this)
        g_app = nullptr;
}

VTMainFrame* VTApplication::MainFrame() const {
    return dynamic_cast<VTMainFrame*>(m_pMainWnd);
}

// Returns false so that InitInstance can leave with one statement. The splash window goes first so
// it cannot cover the message; empty text means no message, as for a second copy that has already
// brought the first one forward.
bool VTApplication::fail(const std::string& text) {
    CloseSplash();
    if (!text.empty())
        AfxMessageBox(text.c_str(), MB_OK);
    setExitCode(1);
    starting_ = false;
    return false;
}

BOOL VTApplication::InitInstance() {
    registerShellResources();
    velotrace::shell::InstallShellSaveProgress();
    VTInstallFrameLinks();     // the displays' left bars and status panes
    VTInstallDeepZoomDialog(); // the decimated display's zoom windows
    VTInstallMainFrameLinks(); // the views' main frame, the FFT frames' status bars
    installNewDialogServices();
    installSendTo();
    StartupError.clear();
    // The acquisition API is loaded, never linked.
    std::string why;
    if (!StartupHooks.LoadAcquisitionApi(&why))
        return fail(kVTDriverNotFound);
    // A restarted copy must not restore the configuration that may have brought it down.
    RegisterApplicationRestart(L"default", 0);
    // The key is read here, at the beginning, because the user may have let go of it by the time
    // the restore is decided near the end.
    ctrlHeld_ = GetKeyState(VK_CONTROL) < 0;

    ParseCommandLine(CommandLine);
    AbortDelayMs = CommandLine.AbortDelayMs;
    PerfMeas = CommandLine.PerfMeas;
    HwTimeout = CommandLine.HwTimeout;
    Precision = CommandLine.Precision;
    DriverTimeoutMs = CommandLine.DriverTimeoutMs;
    if (CommandLine.AltSync)
        AltSync = false;

    if (!loadPrivateFont())
        return fail(kVTComponentsMissing);
    ShowSplash();
    starting_ = true;
    if (StartupHooks.OleInitialize() != S_OK)
        return fail(kVTOleInitFailed);
    oleInitialized_ = true;
    std::string failures;
    if (!CheckShellVersions(failures))
        return fail(failures);
    if (GetSystemMetrics(SM_CXSCREEN) < 800)
        return fail(kVTResolutionTooLow);
    Images.Build();
    ParameterCount = Images.AddParameterIcons();

    // One copy per session, unless "multiinstance" is given without a card index.
    if (!(CommandLine.MultiInstance && CommandLine.CardIndex == 0)) {
        singleInstance_ = std::make_unique<zarn::ui::SingleInstance>("VTWIN_Unique_Mutex");
        if (!singleInstance_->isFirst()) {
            if (!singleInstance_->activateFirst(SW_SHOWMAXIMIZED, 5000))
                AfxMessageBox(kVTAlreadyRunning, MB_OK);
            singleInstance_.reset();
            return fail({});
        }
    }

    Options.DefaultSavePath = Options.DefaultLoadPath = kVTSignalFilesFolder;
    Options.AutoSavePath = kVTAutosaveFolder;
    Options.UserConfigPath = kVTUserFolder;
    // Must precede the profile reads below, because it selects the registry key they use. A
    // missing AutoRestore value counts as false, as does any text but "true".
    SetRegistryKey(kVTRegistryKey);
    AutoRestore = GetProfileString("Application", "AutoRestore", "false") == "true";
    LoadStdProfileSettings(4);

    Systems.DriverTimeoutMs = DriverTimeoutMs;
    if (!Systems.InitAcquisition(CommandLine, StartupError))
        return fail(StartupError);
    VTGetAppSettings().BufferSize = Systems.BufferSize();
    VTGetAppSettings().DefaultTraceAlignment = Options.DefaultTraceAlignment;
    VTGetAppSettings().DefaultDecimMethod = Options.DefaultDecimMethod;
    PublishViewSettings();

    displayTemplate_ = CDocTemplate::make<VTSystem, VTChildFrm, VTDisplay>(IDR_VT_DOCUMENT);
    fftTemplate_ = CDocTemplate::make<VTSystem, VTAxChildFrm, VTAxView>(IDR_VT_DOCUMENT);
    VTSystem::FftViewDeclarer() = &VTAxView::DeclareViewSettings;
    decTemplate_ = CDocTemplate::make<VTSystem, VTChildFrm, VTDecDisplay>(IDR_VT_DOCUMENT);
    // The three templates share the document class and resource but differ in frame and view. Only
    // this one is registered here, and OnFileNew opens its documents through it.
    AddDocTemplate(displayTemplate_.get());

    if (!TestRequiredComponents())
        return fail(StartupError);

    auto* frame = new VTMainFrame;
    if (!frame->LoadFrame(IDR_VT_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
        // A frame whose window exists deletes itself when that window is destroyed, as MFC frames
        // do; only without a window must it be deleted by hand.
        if (frame->m_hWnd != nullptr)
            frame->DestroyWindow();
        else
            delete frame;
        return fail({});
    }
    // Main window and link are set before the shell command runs, since that already opens
    // documents whose views may look for the frame.
    m_pMainWnd = frame;
    VTGetSystemLinks().Frame = frame;
    frame->DragAcceptFiles(TRUE);
    if (singleInstance_)
        singleInstance_->serve(frame->m_hWnd);

    // With no file named on the command line this issues File New, so OnFileNew opens documents
    // for the free cards.
    if (!ProcessShellCommand(CommandLine))
        return fail({});
    frame->ShowWindow(SW_SHOWNORMAL);

    LastConfigurationRestored = false;
    // Ctrl, the default option or a false AutoRestore each skip the restore, and the continuous
    // start below takes its place.
    if (AutoRestore && !ctrlHeld_ && !CommandLine.Default) {
        RestoreConfiguration({}, true);
        LastConfigurationRestored = true;
    }
    starting_ = false;
    if (auto* active = dynamic_cast<VTSystem*>(frame->GetActiveDocument()))
        active->RefreshPropertyBar();
    // Without a restored configuration every system captures continuously (also when the
    // restore was skipped by Ctrl or "default").
    if (!LastConfigurationRestored) {
        startSystems();
        if (Systems.CardCount() > 1)
            frame->SendMessage(WM_COMMAND, ID_WINDOW_TILE_VERT, 0);
        else if (CMDIChildWnd* child = frame->MDIGetActive())
            child->ShowWindow(SW_SHOWMAXIMIZED);
    }
    frame->UpdateWindow();
    CloseSplashLater(2000);
    return TRUE;
}

// Tries the system folder, then the bare file name, and only if the family is not available
// already. AddFontResourceA returns the number of fonts added, so 0 means failure.
bool VTApplication::loadPrivateFont() {
    if (!zarn::ui::fontFamilyAvailable("VTArial")) {
        const std::string inSystem = (zarn::paths::systemFolder() / "VTArial.ttf").string();
        if (AddFontResourceA(inSystem.c_str()) == 0 && AddFontResourceA("VTArial.ttf") == 0)
            return false;
        // A file can load and still not provide the family, so its presence is checked again.
        if (!zarn::ui::fontFamilyAvailable("VTArial"))
            return false;
    }
    Font = QFont("VTArial");
    Font.setPixelSize(15);
    Font.setWeight(QFont::Normal);
    return true;
}

bool VTApplication::CheckShellVersions(std::string& failures) {
    struct Required {
        const char* name;
        const char* shortName;
        uint32_t major, minor;
    } const libraries[] = {{"Comctl32.DLL", "Comctl32", 4, 71},
                           {"Shell32.DLL", "Shell32", 4, 0},
                           {"Shlwapi.DLL", "Shlwapi", 4, 71}};
    failures.clear();
    for (const Required& r : libraries) {
        const uint32_t found = zarn::ui::systemLibraryVersion(r.name);
        // The version is compared as one number with the major part in the upper 16 bits: 4.71 is
        // 262215, so 4.70 (262214) fails while 5.0 (327680) passes.
        if (found >= ((r.major << 16) | r.minor))
            continue;
        char line[160];
        std::snprintf(line, sizeof line, kVTShellVersionFormat, r.shortName, int(found >> 16),
                      int(found & 0xFFFF), int(r.major), int(r.minor));
        failures += line;
    }
    return failures.empty();
}

bool VTApplication::TestRequiredComponents() {
    // The object is created once and kept until SaveStateOnExit releases it; a second call reuses
    // it.
    if (global_ == nullptr &&
        FAILED(CoCreateInstance(CLSID_Global, nullptr, CLSCTX_ALL, __uuidof(IGlobal),
                                reinterpret_cast<void**>(&global_)))) {
        global_ = nullptr;
        StartupError = kVTComponentsMissing;
        return false;
    }
    // Created only to prove that the class is available, then released.
    IUnknown* fft = nullptr;
    if (FAILED(CoCreateInstance(kFftComponentClass, nullptr, CLSCTX_ALL, kFftComponentInterface,
                                reinterpret_cast<void**>(&fft))) ||
        fft == nullptr) {
        StartupError = kVTComponentsMissing;
        return false;
    }
    fft->Release();
    return true;
}

int VTApplication::ExitInstance() {
    // Documents, cards and the global object must be gone before OLE is uninitialised, so this
    // comes first.
    SaveStateOnExit();
    if (closing_ && closing_->m_hWnd != nullptr)
        closing_->DestroyWindow();
    closing_.reset();
    fftTemplate_.reset();
    decTemplate_.reset();
    if (oleInitialized_) {
        StartupHooks.OleUninitialize();
        oleInitialized_ = false;
    }
    return CWinApp::ExitInstance();
}

void VTApplication::SaveStateOnExit() {
    if (stateSaved_)
        return;
    // Set before the work begins, so a call arriving while documents close, or the later one from
    // the destructor, does nothing.
    stateSaved_ = true;
    // The documents go before their cards.
    CloseAllDocuments(TRUE);
    Systems.FreeSystems();
    if (global_ != nullptr) {
        global_->Release();
        global_ = nullptr;
    }
    WriteProfileString("Application", "AutoRestore", AutoRestore ? "true" : "false");
}

void VTApplication::startSystems() {
    StartedContinuous = false;
    for (VTSystem* system : SystemDocuments())
        if (system->Card() != nullptr) {
            system->StartContinuous();
            StartedContinuous = true;
        }
}

// Each new document takes the next free card, which is what ends the loop: three free cards give
// three documents.
void VTApplication::OnFileNew() {
    while (Systems.HasFreeCard()) {
        CDocument* document =
            displayTemplate_ != nullptr ? displayTemplate_->OpenDocumentFile(nullptr) : nullptr;
        // Without a document no card may have been taken, and the loop could then go on for ever.
        if (document == nullptr)
            break;
        // A system's child window is named after its card.
        for (CView* view : document->views())
            if (CFrameWnd* frame = view->GetParentFrame())
                frame->SetWindowText(document->GetTitle().c_str());
    }
}

std::vector<VTSystem*> VTApplication::SystemDocuments() const {
    std::vector<VTSystem*> systems;
    for (CDocTemplate* t : docTemplates())
        for (CDocument* d : t->documents())
            if (auto* system = dynamic_cast<VTSystem*>(d))
                systems.push_back(system);
    return systems;
}

VTSignalFileInfo VTApplication::QuerySignalFile(const std::string& path) {
    VTSignalFileInfo info;
    // The leading :: picks the free function, which this method's own name would otherwise hide.
    // The file is measured against the present buffer size, so the answer can change after a
    // resize.
    info.Fits = ::QuerySignalFile(path, Systems.BufferSize(), info.PostTrigger, info.PreTrigger,
                                  info.Records);
    return info;
}

int32_t VTApplication::ReportRestoreError(const std::string& text, VTBaseSettingValue* group) {
    RestoreProblems.push_back(text);
    restoreErrors_->AddError(text, group);
    return restoreErrors_->ShowIfNeeded();
}

// Handles the events already waiting and returns without blocking for new ones.
bool VTApplication::PumpMessage() {
    QCoreApplication::processEvents();
    return true;
}
