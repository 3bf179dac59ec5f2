// "Driver information" in a process that has loaded the board capability library and the
// acquisition API: their paths and the versions of their version records.
#include "platform/ui/core/tests/ui_test_support.h"
#include "scope/app/shell/controls/tests/recording_prompts.h"
#include "scope/app/shell/dialogs/about_dlg.h"
#include "scope/app/shell/dialogs/shell_dialog_ids.h"
#include "scope/app/util/version_texts.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

using namespace velotrace::shell;

// The test builds its expected text from the two loaded libraries' own paths and versions, then
// checks it twice: straight from DriverInformationText and as the message the about box's button
// shows.
TEST(ShellDriverInformation, NamesTheLoadedLibrariesWithTheirVersions) {
    zarn::ui::test::app();
    // RTLD_NOW binds every function symbol at load, so an unresolved one gives a null handle here,
    // with its dlerror text. The handles are not closed, which keeps both libraries mapped for the
    // rest of the test.
    void* capability = dlopen(QXZARNEX_LIB, RTLD_NOW);
    void* api = dlopen(QXSSM_LIB, RTLD_NOW);
    ASSERT_NE(capability, nullptr) << dlerror();
    ASSERT_NE(api, nullptr) << dlerror();
    std::string capabilityVersion, apiVersion;
    ASSERT_TRUE(FormatDllVersion(QXZARNEX_LIB, capabilityVersion));
    ASSERT_TRUE(FormatDllVersion(QXSSM_LIB, apiVersion));
    // canonical resolves links and relative parts, so the expected text holds the real file path
    // even when the macro names a link.
    const std::string capabilityPath = std::filesystem::canonical(QXZARNEX_LIB).string();
    const std::string apiPath = std::filesystem::canonical(QXSSM_LIB).string();
    const std::string expected = "QxZarnEx path:\t\t" + capabilityPath + "\nQxZarnEx version:\t\t" +
                                 capabilityVersion + "\n\nQuadralynx driver path:\t" + apiPath +
                                 "\nQuadralynx driver version:\t" + apiVersion + "\n\n";
    auto canonicalText = [](std::string text) { return text; };
    EXPECT_EQ(canonicalText(CAboutDlg::DriverInformationText()), expected);

    // The recording handler has to be in place before the click, because the message is read back
    // from it.
    auto prompts = std::make_shared<velotrace::shell::test::RecordingPrompts>();
    zarn::ui::setPromptHandler(prompts);
    CAboutDlg about;
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
    EXPECT_TRUE(static_cast<CControl*>(about.GetDlgItem(IDC_DRIVER_INFORMATION))->userClick());
    const auto shown = prompts->of(zarn::ui::PromptKind::Message);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.toStdString(), expected);
    EXPECT_TRUE(about.GetDlgItem(IDC_DRIVER_INFORMATION)->IsWindowEnabled());
    about.DestroyWindow();
    // The handler is shared by the process, so it is taken out again for the tests that follow.
    zarn::ui::setPromptHandler(nullptr);
}
