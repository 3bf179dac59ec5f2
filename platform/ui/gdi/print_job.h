#pragma once
// Print jobs: a client (a view) renders pages into a printer DC while the driver walks the
// pages; the same client fills a print preview.
//
// A job runs OnPreparePrinting -> (printer DC started) OnBeginPrinting -> for each page
// OnPrepareDC, OnPrint -> OnEndPrinting. m_rectDraw holds the page's printable area in
// logical units after OnPrepareDC. A client that leaves the highest page unknown prints
// until OnPrepareDC clears m_bContinuePrinting (the default OnPrepareDC stops after page 1).

#include "platform/ui/gdi/dc.h"

#include <QPrinter>
#include <QString>
#include <memory>

class QPrintPreviewWidget;
class QWidget;

class CPrintInfo {
public:
    static constexpr UINT kUnknownPage = 0xFFFF;

    BOOL m_bDirect = FALSE;  // print without asking for a printer
    BOOL m_bPreview = FALSE; // rendering into a preview
    BOOL m_bContinuePrinting = TRUE;
    UINT m_nCurPage = 1;
    UINT m_nNumPreviewPages = 0; // pages shown side by side in a preview; 0 = the client's choice
    CRect m_rectDraw;
    QString m_strPageDesc;
    void* m_lpUserData = nullptr;

    void SetMinPage(UINT page) { minPage_ = page; }
    void SetMaxPage(UINT page) { maxPage_ = page; }
    UINT GetMinPage() const { return minPage_; }
    UINT GetMaxPage() const { return maxPage_; }
    // The pages the user chose; all pages when none were chosen.
    void SetFromPage(UINT page) { fromPage_ = page; }
    void SetToPage(UINT page) { toPage_ = page; }
    UINT GetFromPage() const { return fromPage_ ? fromPage_ : minPage_; }
    UINT GetToPage() const { return toPage_ ? toPage_ : maxPage_; }

    // The printer a job prints on (set by DoPreparePrinting or by the caller).
    QPrinter* printer = nullptr;
    std::unique_ptr<QPrinter> ownedPrinter; // the default printer DoPreparePrinting made

private:
    UINT minPage_ = 1;
    UINT maxPage_ = kUnknownPage;
    UINT fromPage_ = 0;
    UINT toPage_ = 0;
};

class PrintJobClient {
public:
    virtual ~PrintJobClient() = default;
    // Answers FALSE to cancel the job; usually calls DoPreparePrinting.
    virtual BOOL OnPreparePrinting(CPrintInfo* info) = 0;
    virtual void OnBeginPrinting(CDC*, CPrintInfo*) {}
    // Without a known highest page only page 1 is printed.
    virtual void OnPrepareDC(CDC*, CPrintInfo* info);
    virtual void OnPrint(CDC* dc, CPrintInfo* info) = 0;
    virtual void OnEndPrinting(CDC*, CPrintInfo*) {}
};

namespace zarn::gdi {

// Offers the print prompt (unless the job is direct or a preview) and fills info->printer
// and the page range from the answer. `printer` is the job's printer; a null one is a
// default printer owned by the caller's info for the rest of the job. FALSE: cancelled.
BOOL DoPreparePrinting(CPrintInfo* info, QPrinter* printer, QWidget* parent = nullptr);

// Runs a whole job on `info->printer` (OnPreparePrinting included). Answers TRUE when every
// page was printed.
BOOL RunPrintJob(PrintJobClient& client, CPrintInfo& info);

// Renders the job's pages into `printer` without OnPreparePrinting (a preview's request).
BOOL PrintPages(PrintJobClient& client, CPrintInfo& info, QPrinter& printer);

// A preview widget whose pages the client renders (with m_bPreview set) whenever the
// preview asks; `info` must outlive the widget.
QPrintPreviewWidget* CreatePrintPreview(PrintJobClient& client, CPrintInfo& info, QPrinter& printer,
                                        QWidget* parent);
// A modal preview dialog over `parent`; answers when it is closed.
void RunPrintPreviewDialog(PrintJobClient& client, CPrintInfo& info, QPrinter& printer,
                           QWidget* parent);

} // namespace zarn::gdi
