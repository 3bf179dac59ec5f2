// The scope views' print preview and its trace colours, over a test view that prints in
// colour or in black and white.
#include "platform/ui/core/docview.h"
#include "platform/ui/core/tests/ui_test_support.h"
#include "scope/app/model/channel.h"
#include "scope/app/shell/controls/tests/recording_prompts.h"
#include "scope/app/shell/dialogs/print_trace_dlg.h"

#include <QApplication>
#include <QPrinter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace velotrace::shell;

namespace {

class TestView : public CView, public VTPrintTraceSource {
public:
    void OnDraw(CDC* dc) override { dc->Rectangle(10, 10, 200, 100); }
    void PostNcDestroy() override {} // a member of the test, not made with new
    int PrintColourMode() const override { return mode; }
    std::vector<Row> PrintTraceRows() const override { return rows; }
    int mode = kPrintColour;
    std::vector<Row> rows;
};

// Runs the colours dialog modeless, so the test can look at it and press its buttons.
class ScriptedPreview : public VTPreviewView {
public:
    std::function<void(VTPrintTraceDlg&)> script;
    intptr_t RunColorsDialog(VTPrintTraceDlg& dialog) override {
        if (!dialog.Create(IDD_PRINT_TRACE_COLORS, this))
            return -1;
        if (script)
            script(dialog);
        dialog.DestroyWindow();
        ++runs;
        return IDCANCEL;
    }
    int runs = 0;
};

class PrintColours : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::ui::test::app();
        prompts = std::make_shared<velotrace::shell::test::RecordingPrompts>();
        zarn::ui::setPromptHandler(prompts);
        ASSERT_TRUE(view.CreateEx(0, nullptr, "display", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200},
                                  nullptr, 0));
        printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir.filePath("preview.pdf"));
        first.SetNumber(1);
        second.SetNumber(2);
        first.SetPrintColor(0x000000);
        second.SetPrintColor(0x00FF00);
        view.rows = {{"CH 1", &first}, {"CH 2", &second}};
    }
    void TearDown() override {
        if (preview.isOpen())
            preview.OnPreviewClose();
        view.DestroyWindow();
        zarn::ui::setPromptHandler(nullptr);
    }
    CWnd* toolButton(UINT id) { return preview.toolBar()->GetDlgItem(int(id)); }
    void open() { ASSERT_TRUE(preview.Show(&view, info, *printer, nullptr, false)); }

    QTemporaryDir dir;
    std::shared_ptr<velotrace::shell::test::RecordingPrompts> prompts;
    TestView view;
    VTChannel first, second;
    std::unique_ptr<QPrinter> printer; // made once the application runs
    CPrintInfo info;
    ScriptedPreview preview;
};

TEST_F(PrintColours, ColorsIsEnabledOnlyForColourPrinting) {
    for (int mode : {kPrintMonochrome, kPrintColour}) {
        view.mode = mode;
        open();
        for (UINT id : {AFX_ID_PREVIEW_PRINT, AFX_ID_PREVIEW_ZOOMIN, AFX_ID_PREVIEW_ZOOMOUT,
                        AFX_ID_PREVIEW_CLOSE})
            ASSERT_NE(toolButton(id), nullptr) << id;
        ASSERT_NE(toolButton(ID_PREVIEW_COLORS), nullptr);
        EXPECT_EQ(toolButton(ID_PREVIEW_COLORS)->IsWindowEnabled() == TRUE, mode == kPrintColour);
        // Close goes through the tool bar like any of its buttons.
        EXPECT_TRUE(static_cast<CControl*>(toolButton(AFX_ID_PREVIEW_CLOSE))->userClick());
        EXPECT_FALSE(preview.isOpen());
    }
}

TEST_F(PrintColours, TheListShowsTheTracesAndChangeTakesTheChosenColour) {
    VTChannel fftSource;
    fftSource.SetNumber(3);
    // An FFT view lists the channels its traces are computed from; traces without one are left out.
    view.rows.push_back({"CH 3", &fftSource});
    view.rows.push_back({"orphan", nullptr});
    open();
    std::vector<std::string> names;
    preview.script = [&](VTPrintTraceDlg& dialog) {
        CListCtrl* list = dialog.traceList().list();
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->GetItemCount(); ++i)
            names.push_back(list->GetItemText(i, 0));
        EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), "Trace");
        EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), "Color");
        // Change on the second row: the colour dialog starts at its colour; red is chosen.
        ASSERT_TRUE(list->userSelect(1));
        prompts->colourAnswer = "#ff0000";
        EXPECT_TRUE(static_cast<CControl*>(dialog.GetDlgItem(IDC_PRINT_TRACE_CHANGE))->userClick());
        // The row shows its line in the new colour.
        dialog.ShowWindow(SW_SHOW);
        QWidget* viewport = list->view()->viewport();
        const QImage shot = viewport->grab().toImage();
        int red = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                red += shot.pixelColor(x, y) == QColor(255, 0, 0);
        EXPECT_GT(red, 10);
        // Cancelled on the first row: its colour stays.
        ASSERT_TRUE(list->userSelect(0));
        prompts->colourAnswer = "Cancel";
        EXPECT_TRUE(static_cast<CControl*>(dialog.GetDlgItem(IDC_PRINT_TRACE_CHANGE))->userClick());
    };
    EXPECT_TRUE(static_cast<CControl*>(toolButton(ID_PREVIEW_COLORS))->userClick());
    EXPECT_EQ(preview.runs, 1);
    EXPECT_EQ(names, (std::vector<std::string>{"CH 1", "CH 2", "CH 3"}));
    EXPECT_EQ(second.GetPrintColor(), 0x0000FFu);
    EXPECT_EQ(first.GetPrintColor(), 0x000000u);
    const auto asked = prompts->of(zarn::ui::PromptKind::Colour);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "#00ff00"); // preset with the row's print colour
}

// The view's own preview class is what "Print Preview" opens: here with "Colors...".
TEST_F(PrintColours, PrintPreviewOpensTheViewsOwnPreviewClass) {
    struct ScopeView : TestView {
        BOOL OnPreparePrinting(CPrintInfo* info) override {
            info->printer = printer;
            return TRUE;
        }
        std::unique_ptr<CPreviewView> CreatePreviewView() override {
            auto made = std::make_unique<VTPreviewView>();
            preview = made.get();
            return made;
        }
        QPrinter* printer = nullptr;
        VTPreviewView* preview = nullptr;
        bool hadColours = false;
    } scope;
    scope.printer = printer.get();
    ASSERT_TRUE(
        scope.CreateEx(0, nullptr, "scope", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}, nullptr, 0));
    // The preview runs modal: once it is up, look at its tool bar and close it from there.
    QTimer::singleShot(0, [&scope] {
        if (scope.preview == nullptr) { // another preview: end its loop so the case fails
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            return;
        }
        CDialog* bar = scope.preview->toolBar();
        ASSERT_NE(bar, nullptr);
        scope.hadColours = bar->GetDlgItem(int(ID_PREVIEW_COLORS)) != nullptr;
        // Kept as a picture when $ZARN_SCREENSHOT_DIR names a folder.
        if (const char* shots = std::getenv("ZARN_SCREENSHOT_DIR"))
            if (QWidget* shown = scope.preview->widget())
                shown->window()->grab().save(QString::fromLocal8Bit(shots) + "/print_preview.png");
        static_cast<CControl*>(bar->GetDlgItem(int(AFX_ID_PREVIEW_CLOSE)))->userClick();
    });
    scope.SendMessage(WM_COMMAND, MAKEWPARAM(ID_FILE_PRINT_PREVIEW, 0), 0);
    EXPECT_NE(scope.preview, nullptr);
    EXPECT_TRUE(scope.hadColours);
    scope.DestroyWindow();
}

} // namespace
