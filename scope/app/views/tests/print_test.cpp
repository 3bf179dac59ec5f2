// The printed page of a display, printed into a real PDF file through the scripted print
// prompt and read back with poppler's pdftotext (word boxes) and pdftoppm (pixels).

#include "platform/ui/gdi/print_job.h"
#include "scope/app/views/print_page.h"
#include "scope/app/views/tests/display_fixture.h"
#include "scope/app/views/tests/pdf_page_reader.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <cstdlib>
#include <fstream>
#include <map>

namespace {
using namespace vtviews::test;

int32_t sine(LONG, LONGLONG i) {
    return static_cast<int32_t>(600 * std::sin(static_cast<double>(i) / 50));
}

class PrintTest : public DisplayTest {
protected:
    // Prints the display through the scripted prompt answered with `answer` into dir_.
    std::string print(VTDisplay& d, const std::string& fileAndMode) {
        const std::string pdf = (dir_ / fileAndMode.substr(0, fileAndMode.find(';'))).string();
        const std::string answers = (dir_ / "answers.jsonl").string();
        std::ofstream(answers) << "{\"kind\":\"print\",\"answer\":\""
                               << (dir_ / fileAndMode).string() << "\"}\n";
        zarn::ui::setPromptHandler(
            zarn::ui::scriptedPromptHandler(QString::fromStdString((dir_ / "prompts.log").string()),
                                            QString::fromStdString(answers)));
        CPrintInfo info;
        EXPECT_TRUE(zarn::gdi::RunPrintJob(d, info));
        zarn::ui::setPromptHandler(prompts_);
        if (const char* keep = std::getenv("VT_PRINT_TEST_KEEP"))
            std::filesystem::copy_file(
                pdf, std::string(keep) + "/" + std::filesystem::path(pdf).filename().string(),
                std::filesystem::copy_options::overwrite_existing);
        return pdf;
    }
    std::vector<Word> words(const std::string& pdf) {
        std::vector<Word> ws = pdfWords(pdf);
        EXPECT_FALSE(ws.empty()) << pdf;
        return ws;
    }
    // The page at 100 dpi: one pixel per page unit.
    QImage render(const std::string& pdf) { return pdfPixels(pdf); }
    // The numbers of the time labels, 30 units above the column headers.
    static std::vector<const Word*> timeLabels(const std::vector<Word>& ws, const Word& header) {
        std::vector<const Word*> out;
        for (const Word& w : ws) {
            bool number = false;
            QString::fromStdString(w.text).toDouble(&number);
            if (number && std::abs(header.yMin - w.yMin - 30 * kPt) < 3)
                out.push_back(&w);
        }
        return out;
    }
    static const Word* find(const std::vector<Word>& ws, const std::string& text, int nth = 0) {
        return findWord(ws, text, nth);
    }
    // Two channels on different units with both cursors on them.
    VTDisplay& twoTraces(bool sameUnits) {
        addChannel(1, 1, 1000, 100, sine);
        VTChannel& second = addChannel(2, 1, 1000, 100, sine);
        if (!sameUnits)
            second.SetEngUnits("A");
        VTDisplay& d = open(500, 400);
        d.GetCursor(0)->SetTrace(d.Traces()[0].get());
        d.GetCursor(1)->SetTrace(d.Traces()[1].get());
        d.PlaceCursor1(d.GetWindowStart() + d.GetWindowLength() / 4);
        d.PlaceCursor2(d.GetWindowStart() + d.GetWindowLength() * 3 / 4);
        return d;
    }
};

TEST(PrintPage, PlotKeepsFiveToFour) {
    struct Case {
        int w, h, wantW, wantH;
    } cases[] = {
        {800, 1000, 800, 640}, // tall: the width stays
        {1000, 600, 750, 600}, // wide: the height stays
        {1000, 800, 1000, 800},
        {0, 100, 0, 100},
    };
    for (const Case& c : cases) {
        int w = c.w, h = c.h;
        vtprint::FitPlot(&w, &h);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
    }
}

TEST(PrintPage, HeaderTellsTheTimeWithoutSeconds) {
    const QDateTime at(QDate(2026, 12, 18), QTime(14, 5, 33));
    const std::string text = vtprint::HeaderText(at);
    EXPECT_EQ(text.find("33"), std::string::npos) << text;
    EXPECT_NE(text.find(QLocale().toString(at.date(), QLocale::LongFormat).toStdString()),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.find("14:05") != std::string::npos || text.find("2:05") != std::string::npos)
        << text;
}

TEST_F(PrintTest, PageWithTracesAndCursors) {
    VTDisplay& d = twoTraces(true);
    const COLORREF screenBg = d.GetBackgroundColor(), screenGrid = d.GetGridColor();
    const uint32_t screenColour = channels_[0]->GetColor();
    const std::string pdf = print(d, "page.pdf");
    const std::vector<Word> ws = words(pdf);
    ASSERT_FALSE(ws.empty());

    // Column headers at their positions relative to "Name" (centred at 50).
    const Word* name = find(ws, "Name");
    ASSERT_NE(name, nullptr);
    const std::map<std::string, int> columns = {{"Coupling", 425}, {"Impedance", 500},
                                                {"Source", 595},   {"Cursors", 115},
                                                {"Channel", 200},  {"Voltage", 350}};
    for (const auto& [text, x] : columns) {
        const Word* w = find(ws, text);
        ASSERT_NE(w, nullptr) << text;
        EXPECT_NEAR(w->centre() - name->centre(), (x - 50) * kPt, 1.5) << text;
    }
    // Trace rows 20 units apart under the header; the cursor header 30 units under the last.
    const Word* cursors = find(ws, "Cursors");
    ASSERT_NE(cursors, nullptr);
    std::vector<const Word*> names; // "Ch 01", "Ch 02" centred in the Name column
    for (const Word& w : ws)
        if (w.text == "Ch" && w.xMin < name->centre() && w.yMin > name->yMin)
            names.push_back(&w);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NEAR(names[0]->yMin - name->yMin, 20 * kPt, 1.5);
    EXPECT_NEAR(names[1]->yMin - names[0]->yMin, 20 * kPt, 1.5);
    EXPECT_NEAR(cursors->yMin - names[1]->yMin, 30 * kPt, 1.5);
    const Word* delta = find(ws, "Delta");
    ASSERT_NE(delta, nullptr);
    EXPECT_NEAR(delta->yMin - cursors->yMin, 60 * kPt, 1.5);
    EXPECT_NEAR(delta->centre() - name->centre(), 65 * kPt, 1.5);
    // The difference row has a voltage with the same units.
    int deltaWords = 0;
    for (const Word& w : ws)
        deltaWords += std::abs(w.yMin - delta->yMin) < 1 ? 1 : 0;
    EXPECT_GE(deltaWords, 5); // "Delta", time value and unit, voltage value and unit

    // The header's red rule, and the plot 5:4 between it and the time labels.
    const QImage page = render(pdf);
    ASSERT_FALSE(page.isNull());
    int ruleY = -1;
    for (int y = 0; y < page.height() / 3 && ruleY < 0; ++y) {
        int red = 0;
        for (int x = 0; x < page.width(); ++x) {
            const QRgb p = page.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80 ? 1 : 0;
        }
        if (red > page.width() / 2)
            ruleY = y;
    }
    ASSERT_GT(ruleY, 0);
    // The plot's white area framed by grey ticks: its columns from the time labels.
    const std::vector<const Word*> labels = timeLabels(ws, *name);
    ASSERT_EQ(labels.size(), 11u);
    const double plotW = (labels.back()->centre() - labels.front()->centre()) / kPt;
    const double plotTop = ruleY + 25;
    const double labelsTop = labels.front()->yMin / kPt;
    const double plotH = labelsTop - 6 - plotTop;
    EXPECT_NEAR(plotW / plotH, 1.25, 0.03) << plotW << " x " << plotH;

    // The screen's colours are back.
    EXPECT_EQ(d.GetBackgroundColor(), screenBg);
    EXPECT_EQ(d.GetGridColor(), screenGrid);
    EXPECT_EQ(channels_[0]->GetColor(), screenColour);
    EXPECT_FALSE(d.IsPrinting());
}

TEST_F(PrintTest, LandscapeKeepsTheHeight) {
    VTDisplay& d = twoTraces(true);
    const std::vector<Word> ws = words(print(d, "wide.pdf;landscape"));
    const Word* name = find(ws, "Name");
    ASSERT_NE(name, nullptr);
    const std::vector<const Word*> labels = timeLabels(ws, *name);
    ASSERT_EQ(labels.size(), 11u);
    const double plotW = (labels.back()->centre() - labels.front()->centre()) / kPt;
    // US Letter landscape: 11 in wide; a 5:4 plot of the page's height is far narrower.
    EXPECT_LT(plotW, 1000 - 30 - 50);
}

TEST_F(PrintTest, DifferentUnitsPrintTimeDifferenceOnly) {
    VTDisplay& d = twoTraces(false);
    const std::vector<Word> ws = words(print(d, "units.pdf"));
    const Word* delta = find(ws, "Delta");
    ASSERT_NE(delta, nullptr);
    int deltaWords = 0;
    for (const Word& w : ws)
        deltaWords += std::abs(w.yMin - delta->yMin) < 1 ? 1 : 0;
    EXPECT_EQ(deltaWords, 3); // "Delta", the time value and "s"-unit
}

// A channel without data prints its row struck out: a line through its words, where a row
// with data has only the strokes of its letters.
TEST_F(PrintTest, AChannelWithoutDataPrintsStruckOut) {
    VTDisplay& d = twoTraces(true);
    channels_[1]->ClearData();
    const std::string pdf = print(d, "struck.pdf");
    const std::vector<Word> ws = words(pdf);
    const QImage page = render(pdf);
    ASSERT_FALSE(page.isNull());
    const Word* name = find(ws, "Name");
    ASSERT_NE(name, nullptr);
    // The longest run of ink along the rows of the word's box.
    auto longestRun = [&](const Word& w) {
        int longest = 0;
        for (int y = int(w.yMin / kPt); y <= int(w.yMax / kPt); ++y) {
            int run = 0;
            for (int x = int(w.xMin / kPt); x <= int(w.xMax / kPt); ++x) {
                run = qGray(page.pixel(x, y)) < 200 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    };
    std::vector<const Word*> names; // the "Ch" of each row's "Ch 0n" in the Name column
    for (const Word& w : ws)
        if (w.text == "Ch" && w.xMin < name->centre() && w.yMin > name->yMin)
            names.push_back(&w);
    ASSERT_EQ(names.size(), 2u);
    const auto width = [](const Word* w) { return (w->xMax - w->xMin) / kPt; };
    EXPECT_LT(longestRun(*names[0]), width(names[0]) * 0.8) << "the row with data";
    EXPECT_GE(longestRun(*names[1]), width(names[1]) - 2) << "the row without data is struck out";
}

TEST_F(PrintTest, NoTracesNoCursorsPrintsHeaderPlotAndLabels) {
    VTDisplay& d = open(500, 400);
    const std::vector<Word> ws = words(print(d, "empty.pdf"));
    EXPECT_EQ(find(ws, "Cursors"), nullptr);
    EXPECT_EQ(find(ws, "Name"), nullptr);
    EXPECT_EQ(find(ws, "Delta"), nullptr);
    int numbers = 0; // the 11 time labels
    for (const Word& w : ws) {
        bool number = false;
        QString::fromStdString(w.text).toDouble(&number);
        numbers += number ? 1 : 0;
    }
    EXPECT_GE(numbers, 11);
}

} // namespace
