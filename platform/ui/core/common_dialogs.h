#pragma once
// Message boxes and the file and colour choosers in the shapes window code calls them, on
// the layer's replaceable prompts (scripted in tests). The owner window becomes the
// prompt's parent.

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

class CFileDialog {
public:
    CFileDialog(BOOL open, const char* defaultExt = nullptr, const char* fileName = nullptr,
                DWORD flags = 0, const char* filter = nullptr, CWnd* parent = nullptr);
    intptr_t DoModal();
    std::string GetPathName() const { return path_; }
    std::string GetFileName() const;
    std::string GetFileExt() const;
    std::string title;
    std::string initialDir;

private:
    BOOL open_;
    std::string defaultExt_, fileName_, filter_;
    DWORD flags_;
    CWnd* parent_;
    std::string path_;
};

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
