// The prompt functions: each builds a request, asks the handler in use and reads its answer.
#include "platform/ui/prompts/prompts.h"

#include "platform/registry/registry.h"

#include <QColor>
#include <QFileInfo>
#include <QUrl>
#include <mutex>
#include <unistd.h>

namespace zarn::ui {
namespace {

// A function-local static is built on first use, so prompts raised during static initialisation
// find it ready. It guards installedHandler(), which must be touched only while it is held.
std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<PromptHandler>& installedHandler() {
    static std::shared_ptr<PromptHandler> handler;
    return handler;
}

// Returns a shared pointer by value, so a handler replaced by another thread during a prompt lives
// until that prompt ends. The lock covers only the lookup; holding it while a dialog is open would
// block setPromptHandler() and deadlock a handler that raises a prompt itself.
std::shared_ptr<PromptHandler> currentHandler() {
    {
        std::lock_guard lock(handlerMutex());
        if (installedHandler())
            return installedHandler();
    }
    // Read again on each prompt, so a process can switch scripting on or off while it runs, as
    // long as no handler is installed.
    const QString log = qEnvironmentVariable("ZARN_UI_PROMPT_LOG");
    if (!log.isEmpty())
        return scriptedPromptHandler(log, qEnvironmentVariable("ZARN_UI_PROMPT_ANSWERS"));
    // Created only when a prompt first gets this far, then reused.
    static const std::shared_ptr<PromptHandler> desktop = desktopPromptHandler();
    return desktop;
}

QString ask(PromptRequest& request) {
    return currentHandler()->ask(request);
}

// An empty answer counts as a cancel too, so callers never treat it as a path or colour.
bool isCancel(const QString& answer) {
    return answer.isEmpty() || answer.compare("Cancel", Qt::CaseInsensitive) == 0;
}

// Turns a label into the ID that message-box callers expect. Each label from messageBoxChoices()
// has an entry, so messageBox() does not get the 0 that marks an unknown one; a new label has to
// be added in both places.
int answerId(const QString& label) {
    static const struct {
        const char* label;
        int id;
    } ids[] = {{"OK", IDOK},       {"Cancel", IDCANCEL},      {"Abort", IDABORT},
               {"Retry", IDRETRY}, {"Ignore", IDIGNORE},      {"Yes", IDYES},
               {"No", IDNO},       {"Try Again", IDTRYAGAIN}, {"Continue", IDCONTINUE}};
    for (const auto& entry : ids) {
        if (label.compare(entry.label, Qt::CaseInsensitive) == 0)
            return entry.id;
    }
    return 0;
}

// A COLORREF holds red in its lowest byte, so 0x000000FF becomes "#ff0000".
QString colourText(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c)).name();
}

// A name without an extension gets the default one.
QString withDefaultExtension(const QString& path, const QString& defaultExt) {
    // Only the last path component is searched for a dot, so a folder like "v1.2" does not count.
    // With the default "txt", "report" becomes "report.txt" while "report.old" stays as it is.
    if (defaultExt.isEmpty() || path.isEmpty() || QFileInfo(path).fileName().contains('.'))
        return path;
    QString ext = defaultExt;
    // Accepts the extension with or without its dot, so ".txt" does not produce "report..txt".
    if (ext.startsWith('.'))
        ext.remove(0, 1);
    return path + '.' + ext;
}

std::optional<QString> chooseFile(PromptKind kind, QWidget* parent,
                                  const FileDialogOptions& options) {
    PromptRequest request;
    request.kind = kind;
    request.parent = parent;
    request.caption = options.title;
    request.text = options.initialName;
    request.flags = options.flags;
    request.filter = options.filter;
    request.defaultExt = options.defaultExt;
    request.initialDir = options.initialDir;
    request.defaultAnswer = "Cancel";
    const QString answer = ask(request);
    if (isCancel(answer))
        return std::nullopt;
    // Applied to the answer of whichever handler is in use, because a scripted answer has not
    // passed through a dialog that adds the extension. A name already completed by the dialog
    // contains a dot and is left alone.
    return withDefaultExtension(answer, options.defaultExt);
}

} // namespace

QString promptKindName(PromptKind kind) {
    // There is no default case, so compilers that check enum switches can point out a kind added
    // without a name.
    switch (kind) {
    case PromptKind::Message:
        return "message";
    case PromptKind::Open:
        return "open";
    case PromptKind::Save:
        return "save";
    case PromptKind::Folder:
        return "folder";
    case PromptKind::Colour:
        return "colour";
    case PromptKind::Print:
        return "print";
    case PromptKind::Beep:
        return "beep";
    case PromptKind::Shell:
        return "shell";
    case PromptKind::Shutdown:
        return "shutdown";
    }
    return {};
}

void setPromptHandler(std::shared_ptr<PromptHandler> handler) {
    std::lock_guard lock(handlerMutex());
    installedHandler() = std::move(handler);
}

// The order matters: it is the order of the buttons, and messageBox() uses positions in it to find
// the default one.
QStringList messageBoxChoices(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {"OK", "Cancel"};
    case MB_ABORTRETRYIGNORE:
        return {"Abort", "Retry", "Ignore"};
    case MB_YESNOCANCEL:
        return {"Yes", "No", "Cancel"};
    case MB_YESNO:
        return {"Yes", "No"};
    case MB_RETRYCANCEL:
        return {"Retry", "Cancel"};
    case MB_CANCELTRYCONTINUE:
        return {"Cancel", "Try Again", "Continue"};
    default:
        return {"OK"};
    }
}

int messageBox(QWidget* parent, const QString& text, const QString& caption, UINT type) {
    PromptRequest request;
    request.kind = PromptKind::Message;
    request.parent = parent;
    request.caption = caption;
    request.text = text;
    request.flags = type;
    request.choices = messageBoxChoices(type);
    // MB_DEFBUTTON2 is 0x100, which shifts down to index 1, so a Yes/No/Cancel box defaults to
    // "No". An index beyond the buttons, such as the third of an OK/Cancel box, falls back to the
    // first.
    const int defaultIndex = int((type & MB_DEFMASK) >> 8);
    request.defaultAnswer = request.choices.value(defaultIndex, request.choices.front());
    const QString answer = ask(request);
    // Matching against the offered labels ignores case, so a scripted "yes" works, but "Yes" to an
    // OK/Cancel box is not accepted.
    for (const QString& choice : request.choices) {
        if (choice.compare(answer, Qt::CaseInsensitive) == 0)
            return answerId(choice);
    }
    // An answer the box does not offer counts as its default button.
    return answerId(request.defaultAnswer);
}

std::optional<QString> chooseOpenFile(QWidget* parent, const FileDialogOptions& options) {
    return chooseFile(PromptKind::Open, parent, options);
}

std::optional<QString> chooseSaveFile(QWidget* parent, const FileDialogOptions& options) {
    return chooseFile(PromptKind::Save, parent, options);
}

std::optional<QString> chooseFolder(QWidget* parent, const QString& title,
                                    const QString& initialDir) {
    PromptRequest request;
    request.kind = PromptKind::Folder;
    request.parent = parent;
    request.caption = title;
    // The folder goes into both fields: the text describes the prompt, while the desktop dialog
    // starts from initialDir.
    request.text = initialDir;
    request.initialDir = initialDir;
    request.defaultAnswer = "Cancel";
    const QString answer = ask(request);
    if (isCancel(answer))
        return std::nullopt;
    return answer;
}

std::optional<COLORREF> chooseColour(QWidget* parent, COLORREF initial, DWORD flags) {
    PromptRequest request;
    request.kind = PromptKind::Colour;
    request.parent = parent;
    request.caption = "Color";
    request.text = colourText(initial);
    request.flags = flags;
    request.defaultAnswer = "Cancel";
    const QString answer = ask(request);
    if (isCancel(answer))
        return std::nullopt;
    // "#rrggbb", or a COLORREF number (0x00BBGGRR).
    if (answer.startsWith('#')) {
        const QColor c(answer);
        if (!c.isValid())
            return std::nullopt;
        return RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue()));
    }
    bool ok = false;
    // Base 0 lets the prefix decide, so "255" and "0xFF" both mean pure red, while a leading 0
    // means octal. Text that is not a number is treated like a cancel.
    const uint value = answer.toUInt(&ok, 0);
    if (!ok)
        return std::nullopt;
    // Drops the top byte, leaving only the three colour bytes.
    return COLORREF(value & 0xFFFFFF);
}

// The page range is written back only on acceptance, so a cancelled prompt leaves the caller's
// values alone. Any answer that is not a cancel counts as acceptance, which lets a scripted file
// name through as well as "OK".
bool choosePrinter(QWidget* parent, QPrinter& printer, UINT minPage, UINT maxPage, UINT& fromPage,
                   UINT& toPage) {
    PromptRequest request;
    request.kind = PromptKind::Print;
    request.parent = parent;
    request.caption = "Print";
    request.printer = &printer;
    request.minPage = minPage;
    request.maxPage = maxPage;
    request.fromPage = fromPage;
    request.toPage = toPage;
    request.text = QString("pages %1-%2").arg(minPage).arg(maxPage);
    request.defaultAnswer = "Cancel";
    const QString answer = ask(request);
    if (isCancel(answer))
        return false;
    fromPage = request.fromPage;
    toPage = request.toPage;
    return true;
}

void beep(UINT type) {
    PromptRequest request;
    request.kind = PromptKind::Beep;
    request.flags = type;
    // The plain beep is written as -1 explicitly, because its value 0xFFFFFFFF does not fit in an
    // int.
    request.text = QString::number(type == MB_SIMPLEBEEP ? -1 : int(type));
    request.defaultAnswer = "OK";
    ask(request);
}

void beepTone(UINT hz, UINT ms) {
    PromptRequest request;
    request.kind = PromptKind::Beep;
    request.flags = MB_OK;
    // Pitch and length travel only in this text; the request has no fields for them.
    request.text = QString("%1 Hz %2 ms").arg(hz).arg(ms);
    request.defaultAnswer = "OK";
    ask(request);
}

bool shellExecute(QWidget* parent, const QString& program, const QStringList& arguments,
                  const QString& workingDir) {
    if (program.isEmpty())
        return false;
    PromptRequest request;
    request.kind = PromptKind::Shell;
    request.parent = parent;
    request.caption = program;
    request.arguments = arguments;
    // The joined text is only a description. The launch uses the argument list, so an argument
    // containing spaces stays in one piece.
    request.text = arguments.join(' ');
    request.initialDir = workingDir;
    request.defaultAnswer = "OK";
    return ask(request).compare("OK", Qt::CaseInsensitive) == 0;
}

bool shellOpen(QWidget* parent, const QString& fileOrUrl) {
    if (fileOrUrl.isEmpty())
        return false;
    // A URL with a scheme goes as it is; anything else is a file, passed by its absolute
    // path so that it can never be read as an option.
    const QUrl url(fileOrUrl, QUrl::StrictMode);
    // The scheme must be longer than one letter, so "C:/notes.txt" is not taken for a URL. A file
    // named "-x" becomes an absolute path that starts with a slash.
    const bool isUrl = url.isValid() && url.scheme().size() > 1 && !url.scheme().startsWith('-');
    const QString target = isUrl ? fileOrUrl : QFileInfo(fileOrUrl).absoluteFilePath();
    return shellExecute(parent, "xdg-open", {target});
}

bool requestShutdown(QWidget* parent) {
    PromptRequest request;
    request.kind = PromptKind::Shutdown;
    request.parent = parent;
    // The caption and text describe the request; the desktop handler picks the program for a
    // shutdown by itself but does use these arguments.
    request.caption = "systemctl";
    request.arguments = {"poweroff"};
    request.text = "poweroff";
    request.defaultAnswer = "OK";
    return ask(request).compare("OK", Qt::CaseInsensitive) == 0;
}

bool isUserAnAdmin() {
    // Writing the machine store replaces its file in its folder, so both must be writable;
    // a store that does not exist yet needs a folder on the way to it that can be created in.
    const std::filesystem::path file = reg::Registry::instance().hiveFile(reg::Hive::LocalMachine);
    std::error_code ec;
    // A missing file is no obstacle here; the folder check below then decides.
    if (std::filesystem::exists(file, ec) && ::access(file.c_str(), W_OK) != 0)
        return false;
    std::filesystem::path folder = file.parent_path();
    // Climbs to the nearest folder that exists: for /a/b/store with /a/b missing, the check falls
    // on /a.
    while (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        // The root is its own parent, so without this test the loop would not end if even the root
        // could not be found.
        if (folder == folder.parent_path())
            break;
        folder = folder.parent_path();
    }
    // Creating an entry in a folder takes search permission as well as write permission. An empty
    // path, left by a bare file name, gives false.
    return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

QStringList qtNameFilters(const QString& filter) {
    QStringList parts = filter.split('|');
    // The closing "||" leaves two empty parts after the split, which would otherwise form a filter
    // without a name or pattern.
    while (!parts.isEmpty() && parts.back().isEmpty())
        parts.pop_back();
    QStringList filters;
    // Parts are taken in pairs of description and patterns, so a last description without patterns
    // is ignored. "Text (*.txt)|*.txt;*.log||" gives the single filter "Text (*.txt *.log)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == "*.*")
                p = "*"; // every file, with or without an extension
        }
        // Qt reads the patterns from the trailing parentheses, so they are rewritten there.
        const int open = description.lastIndexOf('(');
        // A description that consists only of parentheses is kept, since cutting it would leave
        // the filter without a name.
        if (open > 0 && description.endsWith(')'))
            description = description.left(open).trimmed();
        filters << QString("%1 (%2)").arg(description, patterns.join(' '));
    }
    return filters;
}

} // namespace zarn::ui
