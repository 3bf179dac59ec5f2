/*
 * Lets the user pick a file to open or save, in one of two forms. With OFN_ENABLETEMPLATE and a
 * template name, and no scripted answers, DoModal builds one dialog from the standard file
 * controls and the caller's template, and the methods here run it; otherwise a zarn::ui chooser
 * supplies the name. In the built dialog, a list selection is written into the name edit, OnOK
 * parses that edit, completes the names against folder_, has accept check them, and stores them
 * before OnFileNameOK gets the last word. filling_ mutes notifications while code fills the
 * controls, and running_ decides whether GetPathName reads the live edit or the stored result.
 */
#include "platform/ui/core/file_dialog.h"

#include "platform/paths/paths.h"
#include "platform/ui/core/common_dialogs.h"
#include "platform/ui/core/controls.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/winapp.h"
#include "platform/ui/prompts/prompts.h"

#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Gives the top-level window around the wnd's widget, or null when there is no wnd or it has no
// widget.
QWidget* ownerWidget(CWnd* wnd) {
    if (wnd == nullptr)
        return nullptr;
    return wnd->widget() != nullptr ? wnd->widget()->window() : nullptr;
}

bool hasWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

// The nearest folder of `folder` that exists (the current folder when none does).
std::string existingFolder(const std::string& folder) {
    // The error_code overloads report failures through ec, so a bad path falls back to another
    // folder instead of throwing.
    std::error_code ec;
    fs::path p = folder.empty() ? fs::current_path(ec) : fs::path(folder);
    if (p.is_relative())
        p = fs::current_path(ec) / p;
    p = p.lexically_normal();
    // Climbs one parent at a time until a folder exists: "/a/b/c" with only "/a" on disk gives
    // "/a". The root is its own parent, and the last test stops the loop there.
    while (!p.empty() && !fs::is_directory(p, ec) && p.has_parent_path() && p != p.parent_path())
        p = p.parent_path();
    if (!fs::is_directory(p, ec))
        p = fs::current_path(ec);
    std::string text = p.string();
    // Drops a trailing slash, except for the root "/", so that setFolder's text comparison sees
    // the same folder as unchanged.
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// "*.sig" gives "sig"; patterns with several entries or wildcards in the extension give none.
std::string concreteExtension(const std::string& patterns) {
    if (patterns.find(';') != std::string::npos)
        return {};
    const size_t dot = patterns.rfind('.');
    if (dot == std::string::npos)
        return {};
    // Only the part after the last dot counts: "*.tar.gz" gives "gz", while "*.*" leaves "*",
    // which is a wildcard and so gives none.
    std::string ext = patterns.substr(dot + 1);
    return ext.empty() || hasWildcard(ext) ? std::string() : ext;
}

} // namespace

CFileDialog::CFileDialog(BOOL open, const char* defaultExt, const char* fileName, DWORD flags,
                         const char* filter, CWnd* parent)
    : CDialog(UINT(0), parent), open_(open), defaultExt_(defaultExt ? defaultExt : ""),
      fileName_(fileName ? fileName : ""), filter_(filter ? filter : "") {
    m_ofn.Flags = flags;
    // "Description|patterns|...||"; a description without patterns ends the list.
    size_t at = 0;
    // Each pass takes one description and its patterns. "Text|*.txt|All|*.*||" gives {Text, *.txt}
    // with at moving to 11, then {All, *.*} with at moving to 19, where both parts are empty and
    // the loop ends. A last pair without a closing bar is still taken.
    while (at < filter_.size()) {
        const size_t bar = filter_.find('|', at);
        if (bar == std::string::npos)
            break;
        const size_t end = filter_.find('|', bar + 1);
        Filter f{
            filter_.substr(at, bar - at),
            filter_.substr(bar + 1, (end == std::string::npos ? filter_.size() : end) - bar - 1)};
        if (f.description.empty() && f.patterns.empty())
            break;
        filters_.push_back(std::move(f));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    // "*.sig" and ".sig" both become "sig", because complete puts the dot in itself.
    while (!defaultExt_.empty() && (defaultExt_.front() == '*' || defaultExt_.front() == '.'))
        defaultExt_.erase(0, 1);
    onControl(CBN_SELCHANGE, kFileTypeCombo, &CFileDialog::onTypeSelected);
    onControl(LBN_SELCHANGE, kFileList, &CFileDialog::onListSelected);
    onControl(LBN_DBLCLK, kFileList, &CFileDialog::onListOpened);
}

bool CFileDialog::AnsweredByPrompts() {
    // Both variables matter: the prompt log must be set and non-empty, and the automation variable
    // unset or empty.
    return !qEnvironmentVariableIsEmpty("ZARN_UI_PROMPT_LOG") &&
           qEnvironmentVariableIsEmpty("ZARN_UI_AUTOMATION");
}

bool CFileDialog::templateForm() const {
    return (m_ofn.Flags & OFN_ENABLETEMPLATE) != 0 && m_ofn.lpTemplateName != nullptr;
}

// The index counts from 1, like nFilterIndex. 0 or an index past the end gives an empty string,
// which listFolder takes as "show every file".
std::string CFileDialog::FilterPattern(DWORD index) const {
    return index >= 1 && index <= filters_.size() ? filters_[index - 1].patterns : std::string();
}

intptr_t CFileDialog::DoModal() {
    // Results of an earlier run go first, so a cancelled run does not leave an old path behind.
    paths_.clear();
    path_.clear();
    if (templateForm() && !AnsweredByPrompts()) {
        // A template that cannot be found ends the call with -1 before any window is made.
        const DialogTemplate* extra = FindDialogTemplate(m_ofn.hInstance, m_ofn.lpTemplateName);
        if (extra == nullptr)
            return -1;
        using T = ControlTemplate;
        // The list box allows extended selection only with OFN_ALLOWMULTISELECT, the same flag
        // that lets typedNames return several names.
        std::vector<ControlTemplate> standard = {
            T::label(kFolderLabel, open_ ? "Look in:" : "Save in:"),
            T::edit(kFolderField, ES_READONLY),
            T::listBox(kFileList,
                       LBS_NOTIFY | ((m_ofn.Flags & OFN_ALLOWMULTISELECT) ? LBS_EXTENDEDSEL : 0)),
            T::label(kFileNameLabel, "File name:"),
            T::edit(kFileNameEdit),
            T::label(kFileTypeLabel, open_ ? "Files of type:" : "Save as type:"),
            T::comboBox(kFileTypeCombo)};
        composed_ = std::make_unique<DialogTemplate>();
        composed_->caption = !title.empty() ? title : open_ ? "Open" : "Save As";
        composed_->width = std::max(extra->width, 420);
        composed_->height = extra->height;
        bool placed = false;
        for (const ControlTemplate& c : extra->controls) {
            // A control with the id kFilePlacement marks where the standard controls go and is
            // itself left out. Without such a mark they go ahead of the template's own controls.
            if (c.id == kFilePlacement) {
                composed_->controls.insert(composed_->controls.end(), standard.begin(),
                                           standard.end());
                placed = true;
            } else {
                composed_->controls.push_back(c);
            }
        }
        if (!placed)
            composed_->controls.insert(composed_->controls.begin(), standard.begin(),
                                       standard.end());
        composed_->controls.push_back(T::pushButton(IDOK, open_ ? "Open" : "Save", true));
        composed_->controls.push_back(T::pushButton(IDCANCEL, "Cancel"));
        // From here GetPathName answers from the name edit. composed_ has to outlive the modal
        // call, since findTemplate hands out a plain pointer to it.
        running_ = true;
        const intptr_t result = CDialog::DoModal();
        running_ = false;
        composed_.reset();
        if (result != IDOK)
            paths_.clear();
        return result;
    }
    // A template form gets this far only when prompts answer for it, as the branch above returns
    // in every other case.
    if (templateForm())
        return answerByPrompts();
    zarn::ui::FileDialogOptions options;
    options.title = QString::fromStdString(title);
    options.filter = QString::fromStdString(filter_);
    options.defaultExt = QString::fromStdString(defaultExt_);
    options.initialName = QString::fromStdString(fileName_);
    options.initialDir = QString::fromStdString(initialDir);
    options.flags = m_ofn.Flags;
    QWidget* parent = ownerWidget(parentWnd_ != nullptr ? parentWnd_ : AfxGetMainWnd());
    auto chosen = open_ ? zarn::ui::chooseOpenFile(parent, options)
                        : zarn::ui::chooseSaveFile(parent, options);
    if (!chosen)
        return IDCANCEL;
    path_ = chosen->toStdString();
    paths_ = {path_};
    return IDOK;
}

// The template form in a scripted run: the chooser's answer made whole as the window would.
intptr_t CFileDialog::answerByPrompts() {
    zarn::ui::FileDialogOptions options;
    options.title = QString::fromStdString(title);
    options.filter = QString::fromStdString(filter_);
    options.defaultExt = QString::fromStdString(defaultExt_);
    options.initialName = QString::fromStdString(fileName_);
    options.initialDir = QString::fromStdString(initialDir);
    options.flags = m_ofn.Flags & ~OFN_ENABLETEMPLATE;
    QWidget* parent = ownerWidget(parentWnd_ != nullptr ? parentWnd_ : AfxGetMainWnd());
    auto chosen = open_ ? zarn::ui::chooseOpenFile(parent, options)
                        : zarn::ui::chooseSaveFile(parent, options);
    if (!chosen || chosen->isEmpty())
        return IDCANCEL;
    // Set before complete is called, which resolves a relative answer against folder_.
    folder_ = existingFolder(initialDir);
    const std::string name = chosen->toStdString();
    // Selects the first type whose patterns match the answer. With "*.txt" and "*.sig", the answer
    // "a.sig" moves nFilterIndex from 1 to 2 and calls OnTypeChange. This comes before complete,
    // because the extension it adds depends on the selected type.
    for (DWORD i = 1; i <= filters_.size(); ++i) {
        if (zarn::paths::matchPatternList(fs::path(name).filename().string(),
                                          filters_[i - 1].patterns)) {
            if (i != m_ofn.nFilterIndex) {
                m_ofn.nFilterIndex = i;
                OnTypeChange();
            }
            break;
        }
    }
    const std::string path = complete(name);
    std::error_code ec;
    // A missing file counts as a cancel here, without the message box that accept shows.
    if ((m_ofn.Flags & OFN_FILEMUSTEXIST) && !fs::is_regular_file(path, ec))
        return IDCANCEL;
    // Stored before OnFileNameOK so that an override can read the path through GetPathName. A
    // nonzero answer from it refuses the file, and both results are cleared again.
    paths_ = {path};
    path_ = path;
    if (OnFileNameOK()) {
        paths_.clear();
        path_.clear();
        return IDCANCEL;
    }
    return IDOK;
}

// While DoModal runs the template form, the base class gets the composed dialog in place of its
// own lookup.
const DialogTemplate* CFileDialog::findTemplate() const {
    return composed_ != nullptr ? composed_.get() : CDialog::findTemplate();
}

BOOL CFileDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // Filling the type combo and the name edit must not run the selection handlers, so they are
    // muted until the fields are ready.
    filling_ = true;
    if (auto* types = dynamic_cast<CComboBox*>(GetDlgItem(kFileTypeCombo))) {
        for (const Filter& f : filters_)
            types->AddString(f.description.c_str());
        // An index outside 1 to the number of types becomes 1. The combo counts from 0, hence the
        // minus one, and -1 selects nothing when there are no types.
        if (m_ofn.nFilterIndex < 1 || m_ofn.nFilterIndex > filters_.size())
            m_ofn.nFilterIndex = 1;
        types->SetCurSel(filters_.empty() ? -1 : int(m_ofn.nFilterIndex - 1));
    }
    if (CWnd* list = GetDlgItem(kFileList); list != nullptr && list->widget() != nullptr)
        list->widget()->setMinimumHeight(140); // room for a folder's files beside tall templates
    SetDlgItemText(kFileNameEdit, fileName_.c_str());
    // An initial name such as "*.sig" acts as a filter, so it is noted before setFolder lists the
    // folder. One with a slash in it is only shown in the edit.
    if (hasWildcard(fileName_) && fileName_.find('/') == std::string::npos)
        typedPattern_ = fileName_;
    filling_ = false;
    // The first folder is set without notifying, so OnFolderChange is called only for later
    // changes.
    setFolder(initialDir, false);
    return TRUE;
}

void CFileDialog::HideControl(int id) {
    if (CWnd* c = GetDlgItem(id))
        c->ShowWindow(SW_HIDE);
}

std::string CFileDialog::GetPathName() const {
    if (!running_)
        return path_;
    // During the dialog the result follows the edit: empty for no name, several names or a
    // wildcard. No default extension is added at this stage, unlike in complete.
    const std::vector<std::string> names = typedNames();
    if (names.size() != 1 || hasWildcard(names.front()))
        return {};
    fs::path p(names.front());
    if (p.is_relative())
        p = fs::path(folder_) / p;
    return p.lexically_normal().string();
}

std::string CFileDialog::GetFileName() const {
    const std::string path = GetPathName();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CFileDialog::GetFileExt() const {
    const std::string name = GetFileName();
    // Takes the text after the last dot: "a.tar.gz" gives "gz", and a name without a dot gives an
    // empty string.
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

void CFileDialog::setFolder(const std::string& folder, bool notify) {
    // A folder that does not exist is replaced by its nearest existing parent. The list is
    // refilled even when the folder stays the same, but OnFolderChange runs only on a real change,
    // after folder_ and the list are up to date.
    const std::string now = existingFolder(folder);
    const bool changed = now != folder_;
    folder_ = now;
    SetDlgItemText(kFolderField, folder_.c_str());
    listFolder();
    if (notify && changed)
        OnFolderChange();
}

// Sub-folders first, then the files that the typed wildcard or the type's patterns match,
// each group sorted ignoring case; hidden entries are left out.
void CFileDialog::listFolder() {
    auto* list = dynamic_cast<CListBox*>(GetDlgItem(kFileList));
    if (list == nullptr)
        return;
    // A typed wildcard takes precedence over the patterns of the selected type.
    const std::string patterns =
        !typedPattern_.empty() ? typedPattern_ : FilterPattern(m_ofn.nFilterIndex);
    std::vector<std::string> folders, files;
    std::error_code ec;
    // An unreadable folder just gives an empty list, and an error part way ends the loop with the
    // entries read so far.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        // A separate error code keeps one entry that cannot be examined from ending the whole loop
        // through ec.
        std::error_code kind;
        // The added slash marks a row as a folder; onListSelected and onListOpened rely on it.
        if (it->is_directory(kind))
            folders.push_back(name + "/");
        else if (patterns.empty() || zarn::paths::matchPatternList(name, patterns))
            files.push_back(name);
    }
    for (auto* group : {&folders, &files})
        std::sort(group->begin(), group->end(), [](const std::string& a, const std::string& b) {
            // The characters are compared as unsigned char because std::tolower is undefined for
            // negative values other than EOF.
            return std::lexicographical_compare(
                a.begin(), a.end(), b.begin(), b.end(),
                [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
        });
    filling_ = true;
    list->ResetContent();
    for (const auto* group : {&folders, &files})
        for (const std::string& name : *group)
            list->AddString(name.c_str());
    filling_ = false;
}

void CFileDialog::onTypeSelected() {
    if (filling_)
        return;
    auto* types = dynamic_cast<CComboBox*>(GetDlgItem(kFileTypeCombo));
    const int index = types != nullptr ? types->GetCurSel() : -1;
    if (index < 0)
        return;
    // Combo row 0 is type 1. Picking a type also drops a typed wildcard, which would otherwise
    // still decide the list.
    m_ofn.nFilterIndex = DWORD(index + 1);
    typedPattern_.clear();
    listFolder();
    OnTypeChange();
}

void CFileDialog::onListSelected() {
    if (filling_)
        return;
    auto* list = dynamic_cast<CListBox*>(GetDlgItem(kFileList));
    if (list == nullptr)
        return;
    // Room for every row, so that the whole selection fits. A negative count from GetSelItems
    // means the list has no multiple selection, and GetCurSel is asked instead.
    std::vector<int> rows(size_t(std::max(0, list->GetCount())));
    const int selected = list->GetSelItems(int(rows.size()), rows.data());
    if (selected >= 0) {
        rows.resize(size_t(selected)); // several rows may be chosen
    } else {
        rows.clear();
        if (list->GetCurSel() >= 0)
            rows.push_back(list->GetCurSel());
    }
    std::vector<std::string> names;
    for (int row : rows) {
        const std::string name = list->GetText(row);
        if (!name.empty() && name.back() != '/') // a folder is opened, not chosen
            names.push_back(name);
    }
    // With only folders selected, the name edit keeps its text.
    if (names.empty())
        return;
    std::string text = names.front();
    // Several names are quoted and joined by spaces, as in "a.txt" "b.txt", the form typedNames
    // splits again. A single name is written without quotes.
    if (names.size() > 1) {
        text.clear();
        for (const std::string& n : names)
            text += (text.empty() ? "\"" : " \"") + n + "\"";
    }
    SetDlgItemText(kFileNameEdit, text.c_str());
    OnFileNameChange();
}

void CFileDialog::onListOpened() {
    auto* list = dynamic_cast<CListBox*>(GetDlgItem(kFileList));
    const int index = list != nullptr ? list->GetCurSel() : -1;
    if (index < 0)
        return;
    const std::string name = list->GetText(index);
    // A folder row such as "sub/" is joined to folder_ and entered; setFolder removes the trailing
    // slash.
    if (!name.empty() && name.back() == '/')
        setFolder((fs::path(folder_) / name).string(), true);
    else
        OnOK();
}

// The names typed: one name, or with OFN_ALLOWMULTISELECT several, each in double quotes.
std::vector<std::string> CFileDialog::typedNames() const {
    std::string text = GetDlgItemText(kFileNameEdit);
    const size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    std::vector<std::string> names;
    // Without quotes the whole trimmed text is one name, so spaces inside it are kept.
    if (text.find('"') == std::string::npos) {
        if (!text.empty())
            names.push_back(text);
        return names;
    }
    // Collects what stands between pairs of quotes: "a b.txt" "c.txt" gives two names. Text
    // outside quotes, an empty pair and an unclosed last quote are ignored.
    for (size_t at = text.find('"'); at != std::string::npos;) {
        const size_t end = text.find('"', at + 1);
        if (end == std::string::npos)
            break;
        if (end > at + 1)
            names.push_back(text.substr(at + 1, end - at - 1));
        at = text.find('"', end + 1);
    }
    if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT) && names.size() > 1)
        names.resize(1);
    return names;
}

// The type's own extension when it names one, else the default extension; none without a
// default extension, as the common dialog does.
std::string CFileDialog::extensionToAdd() const {
    if (defaultExt_.empty())
        return {};
    // With default "txt", the type "*.sig" gives "sig", while "*.*" or "*.a;*.b" names no single
    // extension and gives "txt".
    const std::string ext = concreteExtension(FilterPattern(m_ofn.nFilterIndex));
    return ext.empty() ? defaultExt_ : ext;
}

std::string CFileDialog::complete(const std::string& name) const {
    fs::path p(name);
    // folder_ is empty until a folder has been set; the initial folder then stands in.
    if (p.is_relative())
        p = fs::path(folder_.empty() ? existingFolder(initialDir) : folder_) / p;
    const std::string ext = extensionToAdd();
    // An extension is added only to a name that has none. In "/home" with "txt" to add, "report"
    // becomes "/home/report.txt" and "report.old" stays as typed.
    if (!ext.empty() && !p.filename().has_extension())
        p += "." + ext;
    return p.lexically_normal().string();
}

// Checks the paths in order and stops at the first one refused, after telling or asking the user.
// OnOK then leaves the dialog open.
bool CFileDialog::accept(const std::vector<std::string>& paths) {
    std::error_code ec;
    for (const std::string& path : paths) {
        const fs::path p(path);
        const std::string name = p.filename().string();
        // OFN_FILEMUSTEXIST also brings in the folder check, so a wrong folder is reported as such
        // and not as a missing file.
        if ((m_ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) &&
            !fs::is_directory(p.parent_path(), ec)) {
            AfxMessageBox((path + "\nPath does not exist.\nCheck the path and try again.").c_str(),
                          MB_ICONWARNING);
            return false;
        }
        if ((m_ofn.Flags & OFN_FILEMUSTEXIST) && !fs::is_regular_file(p, ec)) {
            AfxMessageBox((name + "\nFile not found.\nCheck the file name and try again.").c_str(),
                          MB_ICONWARNING);
            return false;
        }
        // The question comes last in the condition, so it is asked only when saving, with the
        // prompt flag set and the target present. Any answer but yes refuses the whole set.
        if (!open_ && (m_ofn.Flags & OFN_OVERWRITEPROMPT) && fs::exists(p, ec) &&
            AfxMessageBox((name + " already exists.\nDo you want to replace it?").c_str(),
                          MB_YESNO | MB_ICONWARNING) != IDYES)
            return false;
    }
    return true;
}

void CFileDialog::OnOK() {
    const std::vector<std::string> names = typedNames();
    if (names.empty()) {
        onListOpened(); // a folder selected in the list opens
        return;
    }
    // Only a single name can be a folder to enter or a wildcard to filter by; several names go
    // straight to completion.
    if (names.size() == 1) {
        const std::string& name = names.front();
        fs::path p(name);
        if (p.is_relative())
            p = fs::path(folder_) / p;
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            SetDlgItemText(kFileNameEdit, "");
            setFolder(p.string(), true);
            return;
        }
        if (hasWildcard(p.filename().string())) {
            // A wildcard filters the list of its folder.
            typedPattern_ = p.filename().string();
            setFolder(p.parent_path().string(), true);
            listFolder();
            SetDlgItemText(kFileNameEdit, typedPattern_.c_str());
            return;
        }
    }
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(complete(name));
    if (!accept(paths))
        return;
    // The results are stored and running_ is cleared before OnFileNameOK, so that GetPathName
    // gives an override the completed path instead of the raw edit text. If it returns nonzero,
    // running_ is set again, the results are cleared and the dialog stays open.
    paths_ = paths;
    path_ = paths_.front();
    running_ = false;
    if (OnFileNameOK()) {
        running_ = true;
        paths_.clear();
        path_.clear();
        return;
    }
    EndDialog(IDOK);
}
