// Text: TextOut, ExtTextOut, DrawText and text measures. Glyphs are drawn without
// antialiasing; an opaque background fills the text's cell (ascent + descent high).
#include "platform/ui/gdi/dc_impl.h"

#include <QFontMetrics>
#include <QPrinter>
#include <cstring>

using namespace zarn::gdi;

namespace {

// Decodes the bytes as UTF-8, so the result can hold fewer characters than `count`. A negative
// count measures up to the terminating NUL, which must then be present; a null pointer gives an
// empty string whatever the count.
QString fromText(const char* text, int count) {
    if (!text)
        return {};
    if (count < 0)
        count = int(std::strlen(text));
    return QString::fromUtf8(text, count);
}

// COLORREF keeps red in the lowest byte, while Qt's packed RGB keeps blue there, so the channels
// are taken out one by one: 0x000000FF becomes pure red.
QColor qtColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// A font ready for drawing with its cell metrics in device pixels. Layout and drawing share one
// face, so the measured cell and the painted one agree.
struct TextFace {
    QFont font;
    int ascent = 0;
    int descent = 0;
    int height() const { return ascent + descent; }
};

} // namespace

// Names the device that fonts are measured against, so metrics follow the resolution of the
// surface being drawn on. The result can be null, and callers then fall back to metrics without a
// device.
static QPaintDevice* paintDevice(const CDC::Impl& d) {
    if (d.kind == TargetKind::Printer)
        return d.printer;
    return d.image();
}

// Builds the face from the selected font, or from the stock system font when none is selected. The
// vertical scale goes into the font itself, so later measures are in device pixels and need
// converting before they reach a caller in logical units.
static TextFace textFace(const CDC::Impl& d) {
    TextFace face;
    ObjectData* font = d.s.font ? d.s.font.get() : stockObject(SYSTEM_FONT);
    face.font = qtFont(font->logFont, d.scaleY());
    QPaintDevice* device = paintDevice(d);
    const QFontMetrics metrics = device ? QFontMetrics(face.font, device) : QFontMetrics(face.font);
    face.ascent = metrics.ascent();
    face.descent = metrics.descent();
    return face;
}

static int textWidth(const CDC::Impl& d, const TextFace& face, const QString& text) {
    QPaintDevice* device = paintDevice(d);
    const QFontMetrics metrics = device ? QFontMetrics(face.font, device) : QFontMetrics(face.font);
    return metrics.horizontalAdvance(text);
}

// Draws one line with its cell's top-left corner at `topLeft` (device), inside `clip`
// (device; none: the DC's clip only). `advances` places each character (device pixels).
static void drawLine(CDC::Impl& d, const TextFace& face, const QString& text, QPoint topLeft,
                     int width, const QRect* clip, const std::vector<int>* advances = nullptr) {
    const QRect cell(topLeft, QSize(width, face.height()));
    // The background goes in before a painter is opened on the image, because the image path fills
    // through the DC's own code. It copies the colour whatever the current ROP2 mode is.
    if (d.s.bkMode == OPAQUE && width > 0) {
        ObjectData bk(ObjectKind::Brush);
        bk.color = d.s.bkColor;
        if (QPainter* p = d.printerPainterForDrawing())
            p->fillRect(clip ? cell.intersected(*clip) : cell, qtColor(d.s.bkColor));
        else
            d.fillRect(clip ? cell.intersected(*clip) : cell, &bk, R2_COPYPEN);
    }
    if (text.isEmpty())
        return;
    QPainter imagePainter;
    // A printer DC draws through its long-lived painter; for other targets this is null and a
    // local painter is opened on the image, ending when the function returns.
    QPainter* p = d.printerPainterForDrawing();
    if (!p) {
        QImage* img = d.image();
        if (!img || !imagePainter.begin(img))
            return;
        p = &imagePainter;
        QRegion region;
        // The named local keeps the rectangles alive: `rects()` returns a reference into the
        // object, which would dangle if the loop ran over a temporary.
        const ClipRects clipRects = d.clipRects();
        for (const QRect& r : clipRects.rects())
            region += r;
        p->setClipRegion(region);
    }
    // The printer's painter outlives this call, so its clip, font, pen and hints must be restored
    // or they would leak into later drawing.
    p->save();
    // With a DC clip already set, the text box may only narrow it; replacing it would let text
    // escape the DC's clip region.
    if (clip)
        p->setClipRect(*clip, p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    p->setRenderHint(QPainter::TextAntialiasing, false);
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setFont(face.font);
    p->setPen(qtColor(d.s.textColor));
    const int baseline = topLeft.y() + face.ascent;
    if (!advances) {
        p->drawText(QPoint(topLeft.x(), baseline), text);
    } else {
        int x = topLeft.x();
        // Each character is drawn separately and only the given advances move `x`, so the font's
        // own spacing and kerning play no part. A character beyond the end of the list adds no
        // advance.
        for (int i = 0; i < text.size(); ++i) {
            p->drawText(QPoint(x, baseline), QString(text[i]));
            x += i < int(advances->size()) ? (*advances)[i] : 0;
        }
    }
    p->restore();
    d.changed(clip ? cell.intersected(*clip) : cell);
}

// The top-left corner of a text cell whose reference point (by the text alignment) is `ref`.
static QPoint alignedCell(UINT align, QPoint ref, int width, const TextFace& face) {
    int left = ref.x();
    // TA_CENTER (6) contains the TA_RIGHT bit (2), so the full mask is compared and centring is
    // tested first; a plain bit test would take right-aligned text for centred. TA_BASELINE (24)
    // and TA_BOTTOM (8) overlap in the same way below.
    if ((align & TA_CENTER) == TA_CENTER)
        left -= width / 2;
    else if (align & TA_RIGHT)
        left -= width;
    int top = ref.y();
    if ((align & TA_BASELINE) == TA_BASELINE)
        top -= face.ascent;
    else if (align & TA_BOTTOM)
        top -= face.height();
    return {left, top};
}

// A negative count becomes zero here and draws no text, unlike in `GetTextExtent` and `DrawText`,
// where it means up to the NUL.
BOOL CDC::TextOut(int x, int y, const char* text, int count) {
    return ExtTextOut(x, y, 0, nullptr, text, UINT(count < 0 ? 0 : count), nullptr);
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                     const int* advances) {
    if (d->kind == TargetKind::None)
        return FALSE;
    std::optional<QRect> box;
    if (rect)
        box = d->toDeviceRect(rect->left, rect->top, rect->right, rect->bottom);
    // The box is filled before the test for empty text, so a call with ETO_OPAQUE and no text
    // still paints a solid rectangle.
    if (box && (options & ETO_OPAQUE)) {
        ObjectData bk(ObjectKind::Brush);
        bk.color = d->s.bkColor;
        if (QPainter* p = d->printerPainterForDrawing())
            p->fillRect(*box, qtColor(d->s.bkColor));
        else
            d->fillRect(*box, &bk, R2_COPYPEN);
    }
    const QString line = fromText(text, int(count));
    if (line.isEmpty())
        return TRUE;
    const TextFace face = textFace(*d);
    std::vector<int> deviceAdvances;
    int width = 0;
    // Advances are read by decoded character, not by byte, so the array needs an entry for each
    // UTF-16 unit of the line: a two-byte "é" uses one. Their sum replaces the font's width for
    // alignment and background.
    if (advances) {
        for (int i = 0; i < line.size(); ++i) {
            SIZE step{advances[i], 0};
            LPtoDP(&step);
            deviceAdvances.push_back(step.cx);
            width += step.cx;
        }
    } else {
        width = textWidth(*d, face, line);
    }
    // With TA_UPDATECP the current position replaces `x` and `y`, which are then ignored.
    const bool updateCp = d->s.textAlign & TA_UPDATECP;
    const QPoint ref =
        updateCp ? d->toDevice(d->s.position.x(), d->s.position.y()) : d->toDevice(x, y);
    const QPoint topLeft = alignedCell(d->s.textAlign, ref, width, face);
    const QRect* clip = box && (options & ETO_CLIPPED) ? &*box : nullptr;
    drawLine(*d, face, line, topLeft, width, clip, advances ? &deviceAdvances : nullptr);
    if (updateCp && !(d->s.textAlign & TA_RIGHT)) {
        // The position is stored in logical units, so the device x of the cell's right end is
        // converted back first.
        POINT next{topLeft.x() + width, ref.y()};
        DPtoLP(&next);
        d->s.position.setX(next.x);
    }
    return TRUE;
}

CSize CDC::GetTextExtent(const char* text, int count) const {
    if (d->kind == TargetKind::None)
        return {};
    // Measuring happens in device pixels with the scaled font, and only the final size is
    // converted, so the extent matches what is drawn at the current mapping.
    const TextFace face = textFace(*d);
    SIZE size{textWidth(*d, face, fromText(text, count)), face.height()};
    DPtoLP(&size);
    return size;
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const {
    if (!tm || d->kind == TargetKind::None)
        return FALSE;
    const TextFace face = textFace(*d);
    QPaintDevice* device = paintDevice(*d);
    const QFontMetrics metrics = device ? QFontMetrics(face.font, device) : QFontMetrics(face.font);
    const double scale = d->scaleY() > 0 ? d->scaleY() : 1.0;
    auto logical = [&](int v) { return LONG(std::lround(v / scale)); };
    ObjectData* font = d->s.font ? d->s.font.get() : stockObject(SYSTEM_FONT);
    *tm = TEXTMETRIC();
    tm->tmAscent = logical(face.ascent);
    tm->tmDescent = logical(face.descent);
    // Summing the rounded parts keeps height equal to ascent plus descent. At scale 2, an ascent
    // of 11 and a descent of 3 give 6 + 2 = 8, where rounding 14 / 2 directly would give 7.
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    tm->tmInternalLeading = std::max<LONG>(0, logical(face.height() - face.font.pixelSize()));
    tm->tmExternalLeading = logical(std::max(0, metrics.leading()));
    tm->tmAveCharWidth = logical(metrics.averageCharWidth());
    tm->tmMaxCharWidth = logical(metrics.maxWidth());
    tm->tmWeight = font->logFont.lfWeight ? font->logFont.lfWeight : FW_NORMAL;
    tm->tmItalic = font->logFont.lfItalic;
    tm->tmUnderlined = font->logFont.lfUnderline;
    tm->tmStruckOut = font->logFont.lfStrikeOut;
    tm->tmPitchAndFamily = font->logFont.lfPitchAndFamily;
    return TRUE;
}

// DrawText ---------------------------------------------------------------------------------

namespace {

// "&&" is a literal ampersand; a single "&" marks the next character as the mnemonic.
QString withoutPrefixes(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // Skipping ahead with `++i` takes the next character literally, so "&&" yields one "&" and
        // "&File" yields "File". A lone "&" at the end is dropped.
        if (text[i] == '&' && i + 1 < text.size()) {
            out += text[++i];
            continue;
        }
        if (text[i] != '&')
            out += text[i];
    }
    return out;
}

QString expandTabs(const QString& line) {
    QString out;
    for (QChar c : line) {
        if (c != '\t') {
            out += c;
            continue;
        }
        // Adds at least one space, then stops at the next multiple of eight: "ab" grows to 8
        // characters, and a full 8 grows to 16. Stops count characters, not pixels.
        do
            out += ' ';
        while (out.size() % 8);
    }
    return out;
}

} // namespace

int CDC::DrawText(const char* text, int count, RECT* rect, UINT format) {
    if (!rect || d->kind == TargetKind::None)
        return 0;
    const TextFace face = textFace(*d);
    const QRect box = d->toDeviceRect(rect->left, rect->top, rect->right, rect->bottom);
    QString all = fromText(text, count);
    if (!(format & DT_NOPREFIX))
        all = withoutPrefixes(all);

    QStringList lines;
    if (format & DT_SINGLELINE) {
        // Carriage returns go first, so a CR LF pair turns into one space rather than two.
        lines << QString(all).remove('\r').replace('\n', ' ');
    } else {
        lines = all.remove('\r').split('\n');
    }
    if (format & DT_EXPANDTABS) {
        for (QString& line : lines)
            line = expandTabs(line);
    }
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        QStringList wrapped;
        for (const QString& line : lines) {
            QString current;
            for (const QString& word : line.split(' ')) {
                const QString candidate = current.isEmpty() ? word : current + ' ' + word;
                // A word is accepted unmeasured when the line is still empty, so a word wider than
                // the box gets its own line and overflows instead of leaving an empty line before
                // it.
                if (!current.isEmpty() && textWidth(*d, face, candidate) > box.width()) {
                    wrapped << current;
                    current = word;
                    continue;
                }
                current = candidate;
            }
            // Runs for blank lines too, so empty lines in the text keep their height.
            wrapped << current;
        }
        lines = wrapped;
    }
    if (format & DT_END_ELLIPSIS) {
        QPaintDevice* device = paintDevice(*d);
        const QFontMetrics metrics =
            device ? QFontMetrics(face.font, device) : QFontMetrics(face.font);
        for (QString& line : lines)
            line = metrics.elidedText(line, Qt::ElideRight, box.width());
    }

    const int lineHeight = face.height();
    const int totalHeight = lineHeight * int(lines.size());
    int widest = 0;
    std::vector<int> widths;
    for (const QString& line : lines) {
        widths.push_back(textWidth(*d, face, line));
        widest = std::max(widest, widths.back());
    }

    auto logicalHeight = [&](int deviceHeight) {
        SIZE size{0, deviceHeight};
        DPtoLP(&size);
        return int(size.cy);
    };
    // Measures without drawing, after wrapping and shortening, so the incoming width still decides
    // the line breaks. The top-left corner stays put; subtracting two converted points cancels the
    // mapping's origins.
    if (format & DT_CALCRECT) {
        POINT corner{box.left() + widest, box.top() + totalHeight};
        POINT origin{box.left(), box.top()};
        DPtoLP(&corner);
        DPtoLP(&origin);
        rect->right = rect->left + (corner.x - origin.x);
        rect->bottom = rect->top + (corner.y - origin.y);
        return logicalHeight(totalHeight);
    }

    int top = box.top();
    // Vertical alignment applies to single lines only; other text starts at the top. A 14-pixel
    // line centred in a 20-pixel box starts 3 pixels down.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = box.top() + (box.height() - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = box.top() + box.height() - lineHeight;
    }
    const QRect* clip = (format & DT_NOCLIP) ? nullptr : &box;
    for (int i = 0; i < int(lines.size()); ++i) {
        int left = box.left();
        if (format & DT_CENTER)
            left = box.left() + (box.width() - widths[i]) / 2;
        else if (format & DT_RIGHT)
            left = box.left() + box.width() - widths[i];
        drawLine(*d, face, lines[i], QPoint(left, top + i * lineHeight), widths[i], clip);
    }
    // Counts from the top of the box to the bottom of the text, so the offset of a centred or
    // bottom line is included: 3 + 14 = 17 device pixels in that example, before conversion.
    return logicalHeight(top - box.top() + totalHeight);
}
