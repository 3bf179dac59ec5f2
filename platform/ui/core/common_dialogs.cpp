#include "platform/ui/core/common_dialogs.h"

#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"

namespace {

QWidget* ownerWidget(CWnd* wnd) {
    if (wnd == nullptr)
        return nullptr;
    return wnd->widget() != nullptr ? wnd->widget()->window() : nullptr;
}

QString text(const char* s) {
    return QString::fromLocal8Bit(s == nullptr ? "" : s);
}

} // namespace

int MessageBox(HWND owner, const char* body, const char* caption, UINT type) {
    return zarn::ui::messageBox(ownerWidget(CWnd::FromHandle(owner)), text(body),
                                caption == nullptr ? QStringLiteral("Error") : text(caption), type);
}

int CWnd::MessageBox(const char* body, const char* caption, UINT type) {
    return ::MessageBox(m_hWnd, body, caption, type);
}

int AfxMessageBox(const char* body, UINT type) {
    CWinApp* app = AfxGetApp();
    std::string caption = app != nullptr ? app->m_pszAppName : std::string();
    return zarn::ui::messageBox(ownerWidget(AfxGetMainWnd()), text(body), text(caption.c_str()),
                                type);
}

int AfxMessageBox(UINT stringId, UINT type) {
    return AfxMessageBox(LoadStringResource(stringId).c_str(), type);
}

BOOL MessageBeep(UINT type) {
    zarn::ui::beep(type);
    return TRUE;
}

CFileDialog::CFileDialog(BOOL open, const char* defaultExt, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent)
    : open_(open), defaultExt_(defaultExt ? defaultExt : ""), fileName_(fileName ? fileName : ""),
      filter_(filter ? filter : ""), flags_(flags), parent_(parent) {}

intptr_t CFileDialog::DoModal() {
    zarn::ui::FileDialogOptions options;
    options.title = QString::fromStdString(title);
    options.filter = QString::fromStdString(filter_);
    options.defaultExt = QString::fromStdString(defaultExt_);
    options.initialName = QString::fromStdString(fileName_);
    options.initialDir = QString::fromStdString(initialDir);
    options.flags = flags_;
    QWidget* parent = ownerWidget(parent_ != nullptr ? parent_ : AfxGetMainWnd());
    auto chosen = open_ ? zarn::ui::chooseOpenFile(parent, options)
                        : zarn::ui::chooseSaveFile(parent, options);
    if (!chosen)
        return IDCANCEL;
    path_ = chosen->toStdString();
    return IDOK;
}

std::string CFileDialog::GetFileName() const {
    size_t slash = path_.find_last_of('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::string CFileDialog::GetFileExt() const {
    std::string name = GetFileName();
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

intptr_t CColorDialog::DoModal() {
    auto chosen =
        zarn::ui::chooseColour(ownerWidget(parent_ != nullptr ? parent_ : AfxGetMainWnd()), colour_,
                               flags_ == 0 ? CC_RGBINIT : flags_);
    if (!chosen)
        return IDCANCEL;
    colour_ = *chosen;
    return IDOK;
}
