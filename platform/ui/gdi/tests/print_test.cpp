// Print jobs into PDF files, the print prompt, print preview, and the draw subcommand.
#include "platform/testsupport/test_environment.h"
#include "platform/ui/gdi/draw_script.h"
#include "platform/ui/gdi/print_job.h"

#include <QImage>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRegularExpression>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Binary mode keeps the bytes of a PDF unchanged. A file that cannot be opened gives an empty
// string, which pdfPages then reports as -1.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts the page objects that appear as plain text in the PDF. The lookahead leaves out the page
// tree node, so a file with three "/Type /Page" entries and one "/Type /Pages" gives 3. Latin-1
// turns each byte into one character, so binary streams in the file cannot upset the search. -1
// means the file is missing or lacks the PDF header, which keeps it distinct from a PDF with no
// pages.
int pdfPages(const std::filesystem::path& path) {
    const QString pdf = QString::fromLatin1(readFile(path));
    if (!pdf.startsWith("%PDF-"))
        return -1;
    return int(pdf.count(QRegularExpression("/Type\\s*/Page(?!s)")));
}

class PageClient : public PrintJobClient {
public:
    UINT lastPage = 1;
    bool direct = true;
    QPrinter* printer = nullptr;
    std::vector<UINT> printed;
    bool began = false, ended = false, preview = false;
    CRect drawArea;
    int dpi = 0;

    // The page limit and the direct flag must be in place before DoPreparePrinting, which works
    // from them. With direct false the job goes through the print prompt, and a cancelled prompt
    // makes RunPrintJob return false.
    BOOL OnPreparePrinting(CPrintInfo* info) override {
        info->SetMaxPage(lastPage);
        info->m_bDirect = direct;
        return zarn::gdi::DoPreparePrinting(info, printer);
    }
    void OnBeginPrinting(CDC* dc, CPrintInfo*) override {
        began = true;
        dpi = dc->GetDeviceCaps(LOGPIXELSX);
    }
    // A page in 1/100 inch with y growing upwards.
    void OnPrepareDC(CDC* dc, CPrintInfo* info) override {
        PrintJobClient::OnPrepareDC(dc, info);
        // The mapping mode comes first because GDI honours window and viewport extents only in a
        // scalable mode. At 300 dpi the viewport is 2400 pixels for 800 units, so one unit is 3
        // pixels and 100 units make an inch; the negative window height turns the y axis upwards.
        dc->SetMapMode(MM_ANISOTROPIC);
        dc->SetWindowExt(800, -800);
        dc->SetViewportExt(dc->GetDeviceCaps(LOGPIXELSX) * 8, dc->GetDeviceCaps(LOGPIXELSY) * 8);
    }
    void OnPrint(CDC* dc, CPrintInfo* info) override {
        // The tests compare this list with the expected pages, so it shows both the order of the
        // pages and whether one was drawn twice.
        printed.push_back(info->m_nCurPage);
        drawArea = info->m_rectDraw;
        preview = info->m_bPreview;
        CBrush brush(RGB(255, 0, 0));
        dc->SelectObject(&brush);
        dc->Rectangle(100, -100, 300, -300);
        dc->TextOut(100, -50, "Page");
        // Takes the local brush out of the device context before it is destroyed at the end of
        // this method.
        dc->SelectStockObject(WHITE_BRUSH);
    }
    void OnEndPrinting(CDC*, CPrintInfo*) override { ended = true; }
};

struct PdfPrinter {
    // The printer member is built before this body runs, so it can be configured here. The
    // resolution is fixed so that tests can work out expected sizes from 300 dpi.
    explicit PdfPrinter(const std::string& name) : path(zarn::test::testRoot() / name) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(path.string()));
        printer.setResolution(300);
    }
    std::filesystem::path path;
    QPrinter printer{QPrinter::HighResolution};
};

TEST(PrintJob, PrintsEveryPageWithTheDrawingAreaInLogicalUnits) {
    PdfPrinter pdf("pages.pdf");
    PageClient client;
    client.lastPage = 3;
    client.printer = &pdf.printer;
    CPrintInfo info;
    ASSERT_TRUE(zarn::gdi::RunPrintJob(client, info));
    EXPECT_TRUE(client.began);
    EXPECT_TRUE(client.ended);
    EXPECT_FALSE(client.preview);
    EXPECT_EQ(client.printed, (std::vector<UINT>{1, 2, 3}));
    EXPECT_EQ(pdfPages(pdf.path), 3);
    // The printable area in 1/100 inch, y upwards: top 0, bottom below it.
    EXPECT_EQ(client.dpi, 300);
    // The page rectangle is in pixels, so multiplying by 100 / 300 converts it to the client's
    // units: 2400 pixels become 800. The bottom is negative because y grows upwards, and the
    // tolerance of 1 absorbs rounding.
    const QRect page = pdf.printer.pageRect(QPrinter::DevicePixel).toRect();
    EXPECT_EQ(client.drawArea.left, 0);
    EXPECT_EQ(client.drawArea.top, 0);
    EXPECT_NEAR(client.drawArea.right, page.width() * 100 / 300, 1);
    EXPECT_NEAR(client.drawArea.bottom, -page.height() * 100 / 300, 1);
}

// With no known last page and a client that does nothing to extend the job, printing has to stop
// after one page instead of running on.
TEST(PrintJob, AnUnknownLastPageEndsAfterPageOne) {
    PdfPrinter pdf("unknown.pdf");
    PageClient client;
    client.lastPage = CPrintInfo::kUnknownPage;
    client.printer = &pdf.printer;
    CPrintInfo info;
    ASSERT_TRUE(zarn::gdi::RunPrintJob(client, info));
    EXPECT_EQ(client.printed, (std::vector<UINT>{1}));
    EXPECT_EQ(pdfPages(pdf.path), 1);
}

TEST(PrintJob, ThePrintPromptCanCancelTheJob) {
    const auto log = zarn::test::testRoot() / "print-prompts.jsonl";
    const auto answers = zarn::test::testRoot() / "print-answers.jsonl";
    // Holds a single answer, so the first job uses it up and the second falls back to the prompt's
    // default, which is Cancel.
    std::ofstream(answers) << "{\"kind\":\"print\",\"answer\":\"OK\"}\n";
    // The variables are read whenever a prompt is raised, so setting them here is enough to keep a
    // dialog from opening.
    setenv("ZARN_UI_PROMPT_LOG", log.c_str(), 1);
    setenv("ZARN_UI_PROMPT_ANSWERS", answers.c_str(), 1);
    PdfPrinter pdf("prompted.pdf");
    PageClient client;
    client.direct = false;
    client.printer = &pdf.printer;
    CPrintInfo first;
    EXPECT_TRUE(zarn::gdi::RunPrintJob(client, first)); // the scripted "OK"
    EXPECT_EQ(pdfPages(pdf.path), 1);
    // Without this the file of the first job would still be there, and the check after the second
    // job could not show that a cancelled job writes nothing.
    std::filesystem::remove(pdf.path);
    CPrintInfo second;
    EXPECT_FALSE(zarn::gdi::RunPrintJob(client, second)); // no answer left: Cancel
    EXPECT_FALSE(std::filesystem::exists(pdf.path));
    // The environment belongs to the whole process, so it is restored before later tests raise
    // prompts of their own.
    unsetenv("ZARN_UI_PROMPT_LOG");
    unsetenv("ZARN_UI_PROMPT_ANSWERS");
    const std::string logged = readFile(log);
    EXPECT_NE(logged.find("\"kind\":\"print\""), std::string::npos);
    EXPECT_NE(logged.find("\"answer\":\"Cancel\""), std::string::npos);
}

TEST(PrintJob, PreviewRendersThePagesAsAPreview) {
    QPrinter printer(QPrinter::HighResolution);
    PageClient client;
    client.lastPage = 2;
    CPrintInfo info;
    info.SetMaxPage(2);
    std::unique_ptr<QPrintPreviewWidget> preview(
        zarn::gdi::CreatePrintPreview(client, info, printer, nullptr));
    // Makes the widget ask for its pages at once, so the client's records can be checked without
    // an event loop.
    preview->updatePreview();
    EXPECT_EQ(preview->pageCount(), 2);
    EXPECT_TRUE(client.preview);
    EXPECT_EQ(client.printed, (std::vector<UINT>{1, 2}));
}

TEST(DrawCommand, WritesThePngAndAOnePagePdf) {
    const auto script = zarn::test::testRoot() / "box.txt";
    std::ofstream(script)
        << "CreateSolidBrush RGB(0,0,255)\nRectangle 2 2 30 20\nTextOut 4 22 Hi\n";
    const auto png = zarn::test::testRoot() / "box.png";
    const auto helper = zarn::test::binDir() / "zarn_uihelper";
    zarn::test::ProcessResult r = zarn::test::runProgram(helper, {"draw", script, png, "40", "36"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const QImage written(QString::fromStdString(png.string()));
    ASSERT_EQ(written.size(), QSize(40, 36));
    // The three pixels test the fill, the black outline at the rectangle's corner, and the white
    // background to the right of and below the box.
    EXPECT_EQ(written.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(written.pixel(2, 2), qRgb(0, 0, 0));
    EXPECT_EQ(written.pixel(35, 30), qRgb(255, 255, 255));

    const auto pdf = zarn::test::testRoot() / "box.pdf";
    r = zarn::test::runProgram(helper, {"draw", script, pdf, "40", "36"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(pdfPages(pdf), 1);
    // One script unit is one point, so 40 by 36 must come out as the page size; the pattern
    // accepts whole numbers with or without decimals.
    EXPECT_TRUE(QString::fromLatin1(readFile(pdf))
                    .contains(QRegularExpression("/MediaBox \\[0 0 40(\\.0+)? 36(\\.0+)?\\]")));
    // Rendered back where a PDF renderer is installed.
    if (std::system("command -v pdftoppm >/dev/null 2>&1") == 0) {
        // At 72 dpi one pixel equals one point, so pixel (10, 10) falls inside the blue box just
        // as in the PNG.
        const auto base = zarn::test::testRoot() / "box-render";
        r = zarn::test::runProgram("/bin/sh",
                                   {"-c", "pdftoppm -png -r 72 -singlefile '" + pdf.string() +
                                              "' '" + base.string() + "'"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const QImage rendered(QString::fromStdString(base.string() + ".png"));
        EXPECT_EQ(rendered.pixelColor(10, 10), QColor(0, 0, 255));
    }

    // Sizes start at 1, so a width of 0 is refused as a usage error with exit code 2, the same
    // code a script error gives.
    r = zarn::test::runProgram(helper, {"draw", script, png, "0", "36"});
    EXPECT_EQ(r.exitCode, 2);
    std::ofstream(script) << "Bogus 1\n";
    r = zarn::test::runProgram(helper, {"draw", script, png, "40", "36"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("line 1: unknown call"), std::string::npos) << r.output;
}

} // namespace
