// zarn_uihelper draw SCRIPT OUT W H: runs a drawing script on a white W x H bitmap and
// writes it as a PNG, or prints it as one W x H point page when OUT ends in ".pdf".
#include "platform/ui/gdi/draw_script.h"

#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

bool parseSize(const char* text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 1 || v > 16384)
        return false;
    value = int(v);
    return true;
}

} // namespace

int runDraw(int argc, char** argv) {
    int width = 0, height = 0;
    if (argc != 5 || !parseSize(argv[3], width) || !parseSize(argv[4], height)) {
        std::fprintf(stderr, "usage: zarn_uihelper draw SCRIPT OUT W H\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zarn_uihelper: cannot read %s\n", argv[1]);
        return 2;
    }
    std::stringstream script;
    script << in.rdbuf();
    const QString out = QString::fromLocal8Bit(argv[2]);

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    std::string error;
    if (out.endsWith(".pdf", Qt::CaseInsensitive)) {
        // One point per script unit: the page is W x H points at 72 dpi, without margins.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        printer.setResolution(72);
        printer.setFullPage(true);
        printer.setPageLayout(QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Point),
                                          QPageLayout::Portrait, QMarginsF()));
        CDC dc;
        dc.AttachPrinter(&printer);
        if (dc.StartDoc("draw") < 0 || dc.StartPage() < 0) {
            std::fprintf(stderr, "zarn_uihelper: cannot print to %s\n", argv[2]);
            return 1;
        }
        const RECT page{0, 0, width, height};
        dc.FillRect(&page, HBRUSH(GetStockObject(WHITE_BRUSH)));
        const bool ok = zarn::gdi::runDrawScript(dc, script.str(), error);
        dc.EndPage();
        if (dc.EndDoc() < 0 || !ok) {
            std::fprintf(stderr, "zarn_uihelper: %s\n", ok ? "cannot write the PDF" : error.c_str());
            return ok ? 1 : 2;
        }
        return 0;
    }
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    CDC dc;
    dc.AttachImage(&image);
    if (!zarn::gdi::runDrawScript(dc, script.str(), error)) {
        std::fprintf(stderr, "zarn_uihelper: %s\n", error.c_str());
        return 2;
    }
    dc.DeleteDC();
    if (!image.save(out, "PNG")) {
        std::fprintf(stderr, "zarn_uihelper: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
