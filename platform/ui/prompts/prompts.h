#pragma once
// Prompts: message boxes, file, folder, colour and print choosers, beeps, the shell launcher
// and the shutdown request, each through one replaceable handler.
//
// The handler in use is, in order: one set by setPromptHandler; the scripted handler when
// $ZARN_UI_PROMPT_LOG is set (no window opens: every prompt is appended to that file as a
// JSON line {kind, caption, text, answer} and answered by the next unused line of its kind
// in $ZARN_UI_PROMPT_ANSWERS, else by its default (a print answer "file.pdf" or
// "file.pdf;landscape" prints into that file); shell and shutdown requests are only
// logged); else Qt's own (not native) dialogs, and real launches.

#include "platform/ui/prompts/prompt_defs.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QPrinter;
class QWidget;

namespace zarn::ui {

enum class PromptKind { Message, Open, Save, Folder, Colour, Print, Beep, Shell, Shutdown };

// The name a prompt kind has in logs and answers: "message", "open", "save", "folder",
// "colour", "print", "beep", "shell", "shutdown".
QString promptKindName(PromptKind kind);

struct PromptRequest {
    PromptKind kind = PromptKind::Message;
    QWidget* parent = nullptr;
    QString caption;    // title; the program for shell requests
    QString text;       // message; initial name or folder; colour "#rrggbb"; shell arguments
    UINT flags = 0;     // MB_, OFN_ or CC_ flags; the beep type
    QString filter;     // file choosers: "Text (*.txt)|*.txt|All Files (*.*)|*.*||"
    QString defaultExt; // save and open: appended to a name without an extension
    QString initialDir;
    QStringList arguments;       // shell: argument vector
    QPrinter* printer = nullptr; // print: the printer the dialog sets up
    UINT minPage = 1, maxPage = 0xFFFF, fromPage = 0, toPage = 0; // print: page range in/out
    QString defaultAnswer; // what an unanswered scripted prompt answers
    QStringList choices;   // message: the button labels ("OK", "Cancel", "Yes"...)
};

class PromptHandler {
public:
    virtual ~PromptHandler() = default;
    // The answer: a button label for messages; a path, "#rrggbb" or "OK" for choosers, or
    // "Cancel"; "OK" for beeps, shell and shutdown requests that were carried out.
    virtual QString ask(PromptRequest& request) = 0;
};

// Replaces the handler for this process; null goes back to the environment's choice.
void setPromptHandler(std::shared_ptr<PromptHandler> handler);
std::shared_ptr<PromptHandler> scriptedPromptHandler(const QString& logPath,
                                                     const QString& answersPath);
std::shared_ptr<PromptHandler> desktopPromptHandler();

// A message box; answers IDOK, IDCANCEL, IDYES, IDNO...
int messageBox(QWidget* parent, const QString& text, const QString& caption, UINT type);

struct FileDialogOptions {
    QString title;
    QString filter;      // "Text (*.txt)|*.txt||"
    QString defaultExt;  // without the dot
    QString initialName; // a name with wildcards only filters
    QString initialDir;
    DWORD flags = 0; // OFN_ flags
};
std::optional<QString> chooseOpenFile(QWidget* parent, const FileDialogOptions& options);
std::optional<QString> chooseSaveFile(QWidget* parent, const FileDialogOptions& options);
std::optional<QString> chooseFolder(QWidget* parent, const QString& title,
                                    const QString& initialDir = {});
std::optional<COLORREF> chooseColour(QWidget* parent, COLORREF initial, DWORD flags = CC_RGBINIT);
// Sets up `printer` and the chosen page range (from/to 0: all pages). FALSE: cancelled.
bool choosePrinter(QWidget* parent, QPrinter& printer, UINT minPage, UINT maxPage, UINT& fromPage,
                   UINT& toPage);
void beep(UINT type = MB_OK);
// A tone of `hz` for `ms` milliseconds; scripted prompts log it as a beep with the text
// "1000 Hz 100 ms".
void beepTone(UINT hz, UINT ms);

// Starts `program` with its argument vector (never through a shell), detached.
bool shellExecute(QWidget* parent, const QString& program, const QStringList& arguments,
                  const QString& workingDir = {});
// Opens a file or URL with the desktop's handler (xdg-open).
bool shellOpen(QWidget* parent, const QString& fileOrUrl);
// Asks the login manager for an ordinary power-off (never a forced one).
bool requestShutdown(QWidget* parent = nullptr);

// True for a user who may write the machine-wide registry store (HKLM).
bool isUserAnAdmin();

// Qt's filter list from the "Text (*.txt)|*.txt||" form.
QStringList qtNameFilters(const QString& filter);
// The button labels of a message box type, in order.
QStringList messageBoxChoices(UINT type);

} // namespace zarn::ui
