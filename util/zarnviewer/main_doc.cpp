/*
 * Keeps the path and format of the data file and passes them to the source-data pane. The document
 * reaches the pane through its form's parent frame, so a change made while any of these is absent
 * is stored but not shown.
 */
#include "util/zarnviewer/main_doc.h"

#include "platform/ui/core/winapp.h"
#include "util/zarnviewer/main_frame.h"
#include "util/zarnviewer/main_view.h"
#include "util/zarnviewer/sample_format.h"
#include "util/zarnviewer/zarnviewer_ids.h"

using namespace zarn::zarnviewer;

BOOL CMainDoc::OnNewDocument() {
    SetTitle("Untitled");
    return TRUE;
}

BOOL CMainDoc::OnOpenDocument(const char* path) {
    OpenDataFile(path == nullptr ? "" : path);
    return TRUE;
}

void CMainDoc::SetTitle(const char* title) {
    // The base call comes first, because the loop reads the new title back with GetTitle.
    CDocument::SetTitle(title);
    for (CView* v : views())
        if (CFrameWnd* frame = v->GetParentFrame())
            frame->SetWindowText((GetTitle() + " - ZarnViewer").c_str());
}

void CMainDoc::OpenDataFile(const std::string& path) {
    // The path must be stored before PassFormatToPane, which reads it from the document.
    SetPathName(path.c_str());
    if (CWinApp* app = AfxGetApp())
        app->AddToRecentFileList(path.c_str());
    UpdateAllViews(nullptr);
    PassFormatToPane();
    if (form != nullptr)
        form->EnableJump(true);
}

void CMainDoc::PassFormatToPane() {
    if (form == nullptr)
        return;
    auto* frame = dynamic_cast<CMainFrame*>(form->GetParentFrame());
    if (frame == nullptr || frame->pane() == nullptr)
        return;
    frame->pane()->LoadFileIntoScope(GetPathName(), sampleTypeOf(isUnsigned, kind), channelCount,
                                     uint32_t(segmentSize), headerBytes, kind, packed);
}
