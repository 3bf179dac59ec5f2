// Velotrace prints as a user prints: the program in a process of its own over the service
// and its emulated systems, both cursors switched on and the print command given through the
// automation socket, the print prompt answered with a PDF file. The page is read back with
// poppler and the screen is looked at again afterwards.

#include "scope/app/model/channel.h"
#include "scope/app/shell/tests/program_fixture.h"
#include "scope/app/views/tests/pdf_page_reader.h"

#include <QDate>
#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace vtshell::test;
using vtviews::test::findWord;
using vtviews::test::kPt;
using vtviews::test::Word;

namespace {

constexpr int kCursor1 = 32936, kCursor2 = 32940, kStop = 32943, kFilePrint = 57607;

int pixelsOf(const QImage& image, uint32_t colour) {
    const QRgb wanted = qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int(colour >> 16));
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF) ? 1 : 0;
    return n;
}

// A printed engineering value ("-2.500 ms", "312.5 mV") in its base unit; NaN when the words
// are not one.
double engineering(const std::vector<const Word*>& words, const std::string& unit) {
    if (words.size() != 2)
        return NAN;
    bool ok = false;
    const double value = QString::fromStdString(words[0]->text).toDouble(&ok);
    const QString suffix = QString::fromStdString(words[1]->text);
    if (!ok || !suffix.endsWith(QString::fromStdString(unit)))
        return NAN;
    const QString prefix = suffix.left(suffix.size() - static_cast<int>(unit.size()));
    // The application writes the micro prefix as "<" (its font draws that as the sign).
    const std::pair<QString, double> scales[] = {{"", 1},      {"m", 1e-3},      {"<", 1e-6},
                                                 {"µ", 1e-6},  {"\u00b5", 1e-6}, {"n", 1e-9},
                                                 {"p", 1e-12}, {"k", 1e3},       {"M", 1e6}};
    for (const auto& [p, scale] : scales)
        if (prefix == p)
            return value * scale;
    return NAN;
}

class PrintedPage {
public:
    explicit PrintedPage(std::vector<Word> words) : words_(std::move(words)) {
        name_ = findWord(words_, "Name");
    }
    const Word* nameHeader() const { return name_; }
    // The words of `row`'s line centred within 35 units of the table column at `x` (units from
    // the page's left edge, as the columns are laid out: "Name" at 50).
    std::vector<const Word*> cell(const Word& row, int x) const {
        std::vector<const Word*> out;
        const double centre = name_->centre() + (x - 50) * kPt;
        for (const Word& w : words_)
            if (std::abs(w.yMin - row.yMin) < 1 && std::abs(w.centre() - centre) < 35 * kPt)
                out.push_back(&w);
        return out;
    }
    // The first word of each row in the column at `x` below `from` and above `to`.
    std::vector<const Word*> column(int x, const Word& from, double to) const {
        std::vector<const Word*> out;
        const double centre = name_->centre() + (x - 50) * kPt;
        for (const Word& w : words_)
            if (w.yMin > from.yMin + 1 && w.yMin < to && std::abs(w.centre() - centre) < 25 * kPt &&
                (out.empty() || std::abs(out.back()->yMin - w.yMin) > 1))
                out.push_back(&w);
        return out;
    }
    const std::vector<Word>& words() const { return words_; }

private:
    std::vector<Word> words_;
    const Word* name_ = nullptr;
};

} // namespace

TEST_F(ProgramTest, PrintsTheActiveDisplayToPdfAndTheScreenKeepsItsColours) {
    ASSERT_TRUE(startService());
    const fs::path pdf = root_ / "display.pdf";
    answer("print", pdf.string());
    zarn::test::ChildProcess velotrace(program(), {});
    ASSERT_TRUE(waitForWindow()) << readFile(root_ / "prompts.log");

    // A captured record on the screen first.
    const uint32_t first = VTChannel::DefaultColour(1);
    const fs::path shot = root_ / "screen.png";
    auto grab = [&] {
        ask(R"({"op":"grab",)" + mainWindow() + R"(,"path":")" + shot.string() + "\"}");
        return QImage(QString::fromStdString(shot.string()));
    };
    QImage screen;
    for (int i = 0; i < 100; ++i) {
        screen = grab();
        if (pixelsOf(screen, first) >= 300)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_GE(pixelsOf(screen, first), 300) << "the first input's trace is drawn";
    const uint32_t background = 0x460000u; // the displays' navy, as a colour reference
    const int backgroundBefore = pixelsOf(screen, background);
    ASSERT_GT(backgroundBefore, 10000);

    ASSERT_TRUE(command(kCursor1));
    ASSERT_TRUE(command(kCursor2));
    // Printing waits for the capture to stop (the command stays disabled until it has).
    ASSERT_TRUE(command(kStop));
    for (int i = 0; i < 60 && !prompted("\"kind\":\"print\""); ++i) {
        ASSERT_TRUE(command(kFilePrint));
        for (int k = 0; k < 5 && !prompted("\"kind\":\"print\""); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(prompted("\"kind\":\"print\"")) << readFile(root_ / "prompts.log");
    // The file is read only once the program has written all of it: a PDF ends with its
    // end-of-file mark, and a part of one read too early lacks the last rows.
    auto written = [&] {
        std::ifstream in(pdf, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return text.size() > 5 &&
               text.find("%%EOF", text.size() > 32 ? text.size() - 32 : 0) != std::string::npos;
    };
    waitUntil([&] { return fs::exists(pdf) && written() && settle(); });
    ASSERT_TRUE(fs::exists(pdf)) << readFile(root_ / "prompts.log");
    if (const char* shots = std::getenv("ZARN_VELOTRACE_SHOTS"))
        fs::copy_file(pdf, fs::path(shots) / "velotrace_print.pdf",
                      fs::copy_options::overwrite_existing);

    QSizeF size;
    const PrintedPage page(vtviews::test::pdfWords(pdf.string(), &size));
    ASSERT_FALSE(page.words().empty());
    EXPECT_EQ(size, QSizeF(612, 792)) << "US Letter, portrait";
    // The header: the program's version text, then today's date.
    ASSERT_FALSE(page.words().empty());
    EXPECT_EQ(page.words().front().text, "Velotrace");
    EXPECT_NE(findWord(page.words(), std::to_string(QDate::currentDate().year())), nullptr);
    const std::vector<const Word*> header = vtviews::test::lineOf(page.words(), page.words()[0]);
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(QString::fromStdString(header.back()->text).count(':'), 1)
        << header.back()->text << ": hours and minutes";

    // A row per trace of the display: its inputs by name, each with its sample rate.
    const Word* name = page.nameHeader();
    ASSERT_NE(name, nullptr);
    const Word* cursors = findWord(page.words(), "Cursors");
    ASSERT_NE(cursors, nullptr);
    const std::vector<const Word*> rows = page.column(50, *name, cursors->yMin - 1);
    ASSERT_GE(rows.size(), 2u);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string text;
        for (const Word* w : page.cell(*rows[i], 50))
            text += (text.empty() ? "" : " ") + w->text;
        char want[32];
        std::snprintf(want, sizeof want, "Ch %02d", static_cast<int>(i + 1));
        EXPECT_EQ(text, want);
        EXPECT_FALSE(page.cell(*rows[i], 115).empty()) << want << ": a sample rate";
        EXPECT_NEAR(rows[i]->yMin - name->yMin, 20 * kPt * double(i + 1), 1.5);
    }

    // Both cursors on the first input, a quarter of the window either side of the trigger
    // (the display opens centred on it), and their differences.
    const std::vector<const Word*> cursorRows = page.column(115, *cursors, 1e9);
    ASSERT_EQ(cursorRows.size(), 3u);
    EXPECT_EQ(cursorRows[0]->text, "1");
    EXPECT_EQ(cursorRows[1]->text, "2");
    EXPECT_EQ(cursorRows[2]->text, "Delta");
    for (int i = 0; i < 2; ++i) {
        std::string channel;
        for (const Word* w : page.cell(*cursorRows[size_t(i)], 200))
            channel += (channel.empty() ? "" : " ") + w->text;
        EXPECT_EQ(channel, "Ch 01") << "cursor " << i + 1;
    }
    const double t1 = engineering(page.cell(*cursorRows[0], 275), "s");
    const double t2 = engineering(page.cell(*cursorRows[1], 275), "s");
    const double dt = engineering(page.cell(*cursorRows[2], 275), "s");
    ASSERT_FALSE(std::isnan(t1) || std::isnan(t2) || std::isnan(dt));
    EXPECT_LT(t1, 0);
    EXPECT_NEAR(t1, -t2, std::abs(t2) * 1e-3);
    EXPECT_NEAR(dt, t1 - t2, std::abs(dt) * 1e-3);
    const double v1 = engineering(page.cell(*cursorRows[0], 350), "V");
    const double v2 = engineering(page.cell(*cursorRows[1], 350), "V");
    const double dv = engineering(page.cell(*cursorRows[2], 350), "V");
    ASSERT_FALSE(std::isnan(v1) || std::isnan(v2) || std::isnan(dv));
    EXPECT_NEAR(dv, v1 - v2, std::max(std::abs(v1), std::abs(v2)) * 1e-2 + 1e-6);

    // The header's red rule and the plot on white paper.
    const QImage paper = vtviews::test::pdfPixels(pdf.string());
    ASSERT_FALSE(paper.isNull());
    EXPECT_GT(pixelsOf(paper, 0x0000FFu), paper.width() / 2) << "the red rule";
    EXPECT_EQ(pixelsOf(paper, background), 0) << "no screen background on paper";

    // The screen keeps its colours.
    const QImage after = grab();
    EXPECT_GE(pixelsOf(after, first), 300);
    EXPECT_GT(pixelsOf(after, background), backgroundBefore / 2);
    if (const char* shots = std::getenv("ZARN_VELOTRACE_SHOTS"))
        after.save(QString::fromStdString((fs::path(shots) / "velotrace_printed.png").string()));

    ask(R"({"op":"close",)" + mainWindow() + "}");
    EXPECT_EQ(velotrace.wait(), 0);
}
