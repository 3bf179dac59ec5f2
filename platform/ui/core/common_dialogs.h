#pragma once
// Message boxes and the file and colour choosers in the shapes window code calls them, on
// the layer's replaceable prompts (scripted in tests). The owner window becomes the
// prompt's parent.

#include "platform/ui/core/file_dialog.h"
#include "platform/ui/core/wnd.h"
#include "platform/ui/prompts/prompt_defs.h"

#include <string>

int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
inline int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    return MessageBox(owner, text, caption, type);
}
// Owned by the application's main window; the caption is the application's name.
int AfxMessageBox(const char* text, UINT type = MB_OK);
int AfxMessageBox(UINT stringId, UINT type = MB_OK);
BOOL MessageBeep(UINT type);

class CColorDialog {
public:
    explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr)
        : colour_(initial), flags_(flags), parent_(parent) {}
    intptr_t DoModal();
    COLORREF GetColor() const { return colour_; }

private:
    COLORREF colour_;
    DWORD flags_;
    CWnd* parent_;
};
