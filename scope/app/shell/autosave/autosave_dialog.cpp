/*
 * Runs the modal autosave dialog of one system: a list of channels to check beside a page of
 * settings, with buttons to apply, save and load a setup and to start and stop a run. Opening the
 * dialog fills the page from the default setup file and then from the group kept with the system.
 * ApplyToSetup carries the page's settings and the checked channels back into a group, be it the
 * system's or that of a file. While running_ is set, changes in the list leave the buttons alone.
 */
#include "scope/app/shell/autosave/autosave_dialog.h"

#include "platform/paths/paths.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/prompts/prompts.h"
#include "scope/app/dialogs/dialog_ids.h"
#include "scope/app/model/app_settings.h"
#include "scope/app/model/card.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/setting_values.h"
#include "scope/app/model/setup_configuration.h"
#include "scope/app/model/system_document.h"
#include "scope/app/model/zarn_exception.h"
#include "scope/app/shell/autosave/autosave_setup.h"
#include "scope/app/shell/autosave/autosave_values.h"

#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

namespace velotrace::shell {

namespace {

// The constant is there for the effect of its initialiser, which registers the template that the
// constructor asks for by IDD_AUTOSAVE.
const bool resources = [] {
    zarn::ui::ResourceTable::of(ZARN_THIS_MODULE())
        .addDialog(IDD_AUTOSAVE,
                   DialogTemplate{"Autosave",
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                  {ControlTemplate::treeView(IDC_AS_TREE),
                                   ControlTemplate::pushButton(IDC_AS_SAVE_SETUP, "Save Setup"),
                                   ControlTemplate::pushButton(IDC_AS_LOAD_SETUP, "Load Setup"),
                                   ControlTemplate::pushButton(IDCANCEL, "Close"),
                                   ControlTemplate::pushButton(IDC_AS_STOP, "Stop"),
                                   ControlTemplate::pushButton(IDC_AS_APPLY, "Apply"),
                                   ControlTemplate::pushButton(IDC_AS_START, "Start")},
                                  560,
                                  420});
    return true;
}();

// Pairs of label and pattern divided by bars; the two bars at the end close the list.
constexpr const char* kFilter = "ASF Files (*.asf)|*.asf|All Files (*.*)|*.*||";

// Returns a configuration whose keys are declared but not yet read. The caller either calls Load
// to read the file, or sets the values and calls Save.
std::unique_ptr<VTSetupConfiguration> declaredConfiguration(const std::string& file) {
    auto configuration = std::make_unique<VTSetupConfiguration>(file, "AutoSave");
    VTAutoSaveDialog::DeclareAutoSaveSetup(configuration->GetRoot());
    return configuration;
}

} // namespace

VTCompositeSettingValue* VTAutoSaveDialog::DeclareAutoSaveSetup(VTCompositeSettingValue* group) {
    // The qualifier is needed: without it the name would mean this method itself, which would call
    // itself without end.
    return shell::DeclareAutoSaveSetup(group);
}

std::string VTAutoSaveDialog::DefaultSetupFile() {
    return (zarn::paths::windowsFolder() / "VTWinAS.asf").string();
}

VTAutoSaveDialog::VTAutoSaveDialog(VTSystem* system, ShownInActiveDisplay shown, CWnd* parent)
    : VTHelpDialog(IDD_AUTOSAVE, parent, velotrace::dialogs::kHelpContextBase + IDD_AUTOSAVE),
      system_(system), shown_(std::move(shown)) {
    (void)resources;
    // This has to be the module the template was registered under, and it must be set before the
    // dialog is run.
    setResourceModule(ZARN_THIS_MODULE());
}

VTAutoSaveDialog::~VTAutoSaveDialog() = default;

BOOL VTAutoSaveDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // The list control exists only after the base class has built the dialog, so attaching and
    // filling come after that call.
    tree_.Attach(this, IDC_AS_TREE);
    fillTree();
    // The page in a tab beside the list.
    auto* tabs = new QTabWidget(widget());
    page_ = MakePage();
    page_->Create(IDD_CHANNEL_AUTOSAVE, this);
    tabs->addTab(page_->widget(), "Autosave");
    tabs->setCurrentIndex(0);
    // The list on the left, the page's tab on the right, the buttons below both.
    if (auto* column = qobject_cast<QVBoxLayout*>(widget()->layout())) {
        auto* row = new QHBoxLayout;
        if (QWidget* list = tree_.tree() != nullptr ? tree_.tree()->widget() : nullptr) {
            // The list leaves the column before it joins the row, so that one layout alone manages
            // it. The row then goes in at position 0 and takes the spare height, which keeps the
            // buttons below.
            column->removeWidget(list);
            list->setFixedWidth(160);
            row->addWidget(list);
        }
        row->addWidget(tabs, 1);
        column->insertLayout(0, row, 1);
    }
    page_->ShowWindow(SW_SHOW);

    // The default file goes onto the page before the system's own group, so the group is applied
    // last. Changing the order would let the defaults go over the settings kept for this system.
    defaults_ = declaredConfiguration(DefaultSetupFile());
    defaults_->Load();
    page_->LoadFromSetup(defaults_->GetRoot());

    if (VTCompositeSettingValue* group = AutoSaveSetupOf(system_)) {
        // LoadFromSetup returns a number; zero means the group gave the page nothing, and then
        // Start and Stop are disabled.
        const bool any = page_->LoadFromSetup(group) > 0;
        if (any)
            page_->RefreshPage();
        EnableStartStop(any);
    } else {
        // A system without a setup gets one now, filled from the page as the default file left it.
        // Later Apply presses then have a group to write to.
        VTCompositeSettingValue* kept =
            KeepAutoSaveSetup(system_, std::make_unique<VTAutoSaveSetup>());
        ApplyToSetup(kept);
        EnableStartStop(false);
    }
    return TRUE;
}

void VTAutoSaveDialog::fillTree() {
    // An empty shown_ means no active display. It must be tested here, because calling an empty
    // std::function throws.
    if (system_ == nullptr || system_->Card() == nullptr || !shown_)
        return;
    VTCard* card = system_->Card();
    for (VTChannel* channel : system_->Channels()) {
        if (!shown_(channel) || !channel->IsAvailable())
            continue;
        bool fromCard = false;
        // Runs until GetChannel gives null, which marks the end of the card's inputs. A channel is
        // listed if it is one of the inputs or depends on one, so a channel computed from an input
        // counts too.
        for (int32_t i = 0; VTChannel* input = card->GetChannel(i); ++i)
            fromCard = fromCard || channel == input || channel->DependsOn(input);
        if (fromCard)
            tree_.AddChannel(channel->GetName());
    }
}

bool VTAutoSaveDialog::ApplyToSetup(VTCompositeSettingValue* group) {
    if (group == nullptr || !page_)
        return false;
    ChannelAutoSaveInfo record(nullptr);
    // The page is asked before anything is written, so a refusal leaves the group as it was
    // instead of half changed.
    if (!page_->GetSettings(record))
        return false;
    // A group declared elsewhere may lack a key: that value is left out.
    auto set = [group](const char* key, auto apply) {
        try {
            apply(group->GetItem(key));
        } catch (const CZarnCollectionException&) {
        }
    };
    set("Path", [&](VTBaseSettingValue* v) { v->SetString(record.Path); });
    set("Prefix", [&](VTBaseSettingValue* v) { v->SetString(record.Prefix); });
    set("InterSampleDelay", [&](VTBaseSettingValue* v) { v->SetInt(record.InterSampleDelay); });
    set("Records", [&](VTBaseSettingValue* v) { v->SetUInt(uint32_t(record.Records)); });
    // Joined with commas and no spaces: checked channels named C1 and C3 give "C1,C3", and no
    // checked channel gives an empty text.
    std::string names;
    for (VTChannel* c : tree_.GetCheckedChannels(system_))
        names += (names.empty() ? "" : ",") + c->GetName();
    set("Channels", [&](VTBaseSettingValue* v) { v->SetString(names); });
    return true;
}

void VTAutoSaveDialog::ApplyToActiveSetup() {
    ApplyToSetup(AutoSaveSetupOf(system_));
}

// Switches Start and Stop together, as fits a dialog without a run; setRunning gives the two
// opposite states.
void VTAutoSaveDialog::EnableStartStop(bool on) {
    for (UINT id : {IDC_AS_START, IDC_AS_STOP})
        if (CWnd* b = GetDlgItem(int(id)))
            b->EnableWindow(on);
}

void VTAutoSaveDialog::setRunning(bool running) {
    // Remembered for WindowProc, which must not change the buttons during a run.
    running_ = running;
    for (UINT id :
         {IDC_AS_START, IDC_AS_APPLY, UINT(IDCANCEL), IDC_AS_LOAD_SETUP, IDC_AS_SAVE_SETUP})
        if (CWnd* b = GetDlgItem(int(id)))
            b->EnableWindow(!running);
    if (CWnd* stop = GetDlgItem(IDC_AS_STOP))
        stop->EnableWindow(running);
}

void VTAutoSaveDialog::SetButtonsIdle() {
    setRunning(false);
}

void VTAutoSaveDialog::onStart() {
    // Set before the page starts, so that a change in the list handled meanwhile already finds the
    // run marked. If the page does not start, the buttons go back to idle.
    setRunning(true);
    if (!page_->Start())
        setRunning(false);
}

void VTAutoSaveDialog::onSaveSetup() {
    zarn::ui::FileDialogOptions options;
    options.filter = kFilter;
    options.defaultExt = "Asf";
    options.initialName = "VTWinAS.Asf";
    options.initialDir = QString::fromStdString(VTGetAppSettings().AutoSavePath);
    options.flags = OFN_OVERWRITEPROMPT | OFN_CREATEPROMPT | OFN_EXPLORER;
    const auto path = zarn::ui::chooseSaveFile(widget(), options);
    if (!path)
        return;
    // The configuration is not loaded first: what the chosen file held before is not read, and the
    // values set come from the page and the list.
    auto configuration = declaredConfiguration(path->toStdString());
    // Settings the page refuses write nothing: the chosen file stays as it was.
    if (ApplyToSetup(configuration->GetRoot()))
        configuration->Save();
}

void VTAutoSaveDialog::onLoadSetup() {
    zarn::ui::FileDialogOptions options;
    options.filter = kFilter;
    options.defaultExt = "Asf";
    options.initialName = "VTWinAS.asf";
    options.initialDir = QString::fromStdString(VTGetAppSettings().AutoSavePath);
    options.flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER;
    const auto path = zarn::ui::chooseOpenFile(widget(), options);
    if (!path)
        return;
    auto configuration = declaredConfiguration(path->toStdString());
    configuration->Load();
    // This method does not write the group kept with the system; that happens when Apply is
    // pressed.
    const bool any = page_->LoadFromSetup(configuration->GetRoot()) > 0;
    if (any)
        page_->RefreshPage();
    EnableStartStop(any);
}

void VTAutoSaveDialog::onClose() {
    // Goes through all channels of the system, not just the checked or listed ones, so a channel
    // unchecked since its start is stopped as well.
    if (system_ != nullptr)
        for (VTChannel* c : system_->Channels())
            c->StopAutoSave();
    if (page_)
        page_->OnProgress(MAKEWPARAM(4, 0), 0);
    // Comes last, so the channels are stopped and the page is told before the modal loop ends.
    EndDialog(IDCANCEL);
}

// The Close button has the id IDCANCEL, which OnCommand leaves to the base class; that calls this
// method. Closing by the Escape key takes the same path, so the channels are stopped either way.
void VTAutoSaveDialog::OnCancel() {
    onClose();
}

BOOL VTAutoSaveDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDC_AS_APPLY:
        ApplyToActiveSetup();
        return TRUE;
    case IDC_AS_SAVE_SETUP:
        onSaveSetup();
        return TRUE;
    case IDC_AS_LOAD_SETUP:
        onLoadSetup();
        return TRUE;
    case IDC_AS_START:
        onStart();
        return TRUE;
    case IDC_AS_STOP:
        // The buttons are not touched here; they return to idle through SetButtonsIdle.
        page_->Stop();
        return TRUE;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
}

LRESULT VTAutoSaveDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kMsgAutoSaveChecks) {
        // During a run the buttons stay as the run set them: Start would start the running
        // channels again, and a disabled Stop would leave only Close to end the run.
        if (!running_)
            EnableStartStop(tree_.CheckedCount() > 0);
        // The page is refreshed on a change in the list even during a run; only the buttons are
        // held back.
        if (page_)
            page_->RefreshPage();
        return 0;
    }
    return VTHelpDialog::WindowProc(msg, wParam, lParam);
}

void RunAutoSaveDialog(VTSystem* system, VTAutoSaveDialog::ShownInActiveDisplay shown,
                       CWnd* parent) {
    // The dialog lives on the stack for the length of the modal loop, so `shown` and what it
    // refers to are needed only until this function returns.
    VTAutoSaveDialog dialog(system, std::move(shown), parent);
    dialog.DoModal();
}

} // namespace velotrace::shell
