#pragma once
// A printed PDF page read back with poppler: its words with their boxes (pdftotext -bbox) and
// its pixels (pdftoppm at 100 dpi, one pixel per 1/100 inch).

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <cstdlib>
#include <string>
#include <vector>

namespace vtviews::test {

inline constexpr double kPt = 0.72; // points per 1/100 inch

// A word of the page, in points from the page's top left.
struct Word {
    double xMin, yMin, xMax, yMax;
    std::string text;
    double centre() const { return (xMin + xMax) / 2; }
};

// The page's words in reading order; empty when pdftotext fails.
inline std::vector<Word> pdfWords(const std::string& pdf, QSizeF* pageSize = nullptr) {
    const std::string html = pdf + ".html";
    if (std::system(("pdftotext -bbox '" + pdf + "' '" + html + "'").c_str()) != 0)
        return {};
    QFile f(QString::fromStdString(html));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    if (pageSize != nullptr) {
        static const QRegularExpression page("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"");
        const auto m = page.match(text);
        *pageSize =
            m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
    }
    static const QRegularExpression re(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
        "yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::vector<Word> out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        QString word = m.captured(5);
        word.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        word.replace("&apos;", "'").replace("&amp;", "&");
        out.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                       m.captured(4).toDouble(), word.toStdString()});
    }
    return out;
}

// The first page at 100 dpi; a null image when pdftoppm fails.
inline QImage pdfPixels(const std::string& pdf) {
    const std::string base = pdf + "-page";
    if (std::system(("pdftoppm -r 100 -png -singlefile '" + pdf + "' '" + base + "'").c_str()) != 0)
        return {};
    return QImage(QString::fromStdString(base + ".png"));
}

inline const Word* findWord(const std::vector<Word>& ws, const std::string& text, int nth = 0) {
    for (const Word& w : ws)
        if (w.text == text && nth-- == 0)
            return &w;
    return nullptr;
}

// The words of the line `at` lies on, left to right.
inline std::vector<const Word*> lineOf(const std::vector<Word>& ws, const Word& at) {
    std::vector<const Word*> out;
    for (const Word& w : ws)
        if (std::abs(w.yMin - at.yMin) < 1)
            out.push_back(&w);
    return out;
}

} // namespace vtviews::test
