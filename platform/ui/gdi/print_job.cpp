// The print-job driver and print preview.
#include "platform/ui/gdi/print_job.h"

#include "platform/ui/prompts/prompts.h"

#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>

// Walks a client through a job's pages: the client's callbacks draw, while PrintPages owns the DC,
// the page loop and the choice between finishing and aborting the document. RunPrintJob first lets
// the client prepare, then passes on the printer left in the shared CPrintInfo. The preview
// functions skip that step and call PrintPages at each paint request, with the page range the info
// holds. The loop writes the current page and the continue flag there, and the default OnPrepareDC
// keeps the flag set for page 1 or a known highest page.
void PrintJobClient::OnPrepareDC(CDC*, CPrintInfo* info) {
    if (info)
        info->m_bContinuePrinting = info->GetMaxPage() != CPrintInfo::kUnknownPage || info->m_nCurPage == 1;
}

namespace zarn::gdi {

BOOL DoPreparePrinting(CPrintInfo* info, QPrinter* printer, QWidget* parent) {
    if (!info)
        return FALSE;
    if (!printer)
        printer = info->printer;
    if (!printer) {
        info->ownedPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer = info->ownedPrinter.get();
    }
    // Stored before the early return, since direct and preview jobs need a printer too.
    info->printer = printer;
    if (info->m_bDirect || info->m_bPreview)
        return TRUE;
    UINT from = 0, to = 0;
    if (!zarn::ui::choosePrinter(parent, *printer, info->GetMinPage(), info->GetMaxPage(), from, to))
        return FALSE;
    info->SetFromPage(from);
    info->SetToPage(to);
    return TRUE;
}

BOOL PrintPages(PrintJobClient& client, CPrintInfo& info, QPrinter& printer) {
    CDC dc;
    if (!dc.AttachPrinter(&printer) || dc.StartDoc(nullptr) < 0)
        return FALSE;
    client.OnBeginPrinting(&dc, &info);
    bool ok = true;
    // Read after OnBeginPrinting, so a client may still set its highest page there; later changes
    // do not move the end.
    const UINT last = info.GetToPage();
    for (info.m_nCurPage = info.GetFromPage(); info.m_nCurPage <= last; ++info.m_nCurPage) {
        // Each page starts from the state OnBeginPrinting left.
        const int level = dc.SaveDC();
        info.m_bContinuePrinting = TRUE;
        client.OnPrepareDC(&dc, &info);
        if (!info.m_bContinuePrinting) {
            dc.RestoreDC(level);
            break;
        }
        if (dc.StartPage() < 0) {
            ok = false;
            dc.RestoreDC(level);
            break;
        }
        // Converted after OnPrepareDC, because the page's logical size depends on the mapping the
        // client sets there.
        info.m_rectDraw.SetRect(0, 0, dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES));
        dc.DPtoLP(&info.m_rectDraw);
        client.OnPrint(&dc, &info);
        ok = dc.EndPage() >= 0 && ok;
        dc.RestoreDC(level);
        if (!ok || info.m_nCurPage == CPrintInfo::kUnknownPage)
            break;
    }
    // Runs after a failed page too, before the document is ended or aborted, so the client can
    // release what it set up.
    client.OnEndPrinting(&dc, &info);
    if (!ok) {
        dc.AbortDoc();
        return FALSE;
    }
    return dc.EndDoc() >= 0;
}

BOOL RunPrintJob(PrintJobClient& client, CPrintInfo& info) {
    if (!client.OnPreparePrinting(&info) || !info.printer)
        return FALSE;
    return PrintPages(client, info, *info.printer);
}

QPrintPreviewWidget* CreatePrintPreview(PrintJobClient& client, CPrintInfo& info, QPrinter& printer,
                                        QWidget* parent) {
    auto* preview = new QPrintPreviewWidget(&printer, parent);
    QObject::connect(preview, &QPrintPreviewWidget::paintRequested, preview, [&client, &info](QPrinter* target) {
        info.m_bPreview = TRUE;
        PrintPages(client, info, *target);
    });
    return preview;
}

void RunPrintPreviewDialog(PrintJobClient& client, CPrintInfo& info, QPrinter& printer, QWidget* parent) {
    QPrintPreviewDialog dialog(&printer, parent);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&client, &info](QPrinter* target) {
        info.m_bPreview = TRUE;
        PrintPages(client, info, *target);
    });
    dialog.exec();
}

} // namespace zarn::gdi
