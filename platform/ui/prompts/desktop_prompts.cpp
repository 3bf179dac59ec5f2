// Prompts as Qt's own dialogs (not the platform's native ones), and real launches.
#include "platform/ui/prompts/prompts.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>

namespace zarn::ui {
namespace {

// Only the icon bits are compared, so button and default-button flags do not disturb the choice:
// 0x34 (Yes/No with an exclamation mark) masks to 0x30 and gives Warning. MB_ICONERROR,
// MB_ICONSTOP, MB_ICONWARNING and MB_ICONINFORMATION share values with the cases here and need
// none of their own.
QMessageBox::Icon messageIcon(UINT flags) {
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// Roles affect how Qt arranges the buttons and which one Escape presses, not the answer, which
// message() finds from the button itself. Labels without a case, such as "Ignore", become plain
// action buttons.
QMessageBox::ButtonRole buttonRole(const QString& label) {
    if (label == "OK" || label == "Yes" || label == "Retry" || label == "Try Again" ||
        label == "Continue")
        return QMessageBox::AcceptRole;
    if (label == "Cancel" || label == "Abort")
        return QMessageBox::RejectRole;
    if (label == "No")
        return QMessageBox::NoRole;
    return QMessageBox::ActionRole;
}

QString message(PromptRequest& request) {
    QMessageBox box(messageIcon(request.flags), request.caption, request.text,
                    QMessageBox::NoButton, request.parent);
    // Kept in the same order as request.choices, so the index of the clicked button is also the
    // index of its label.
    QList<QAbstractButton*> buttons;
    for (const QString& label : request.choices) {
        QPushButton* button = box.addButton(label, buttonRole(label));
        buttons << button;
        if (label == request.defaultAnswer)
            box.setDefaultButton(button);
        // Escape and the window's close button need a button to stand for. Cancel takes that part,
        // or the sole button of an OK box; for other sets QMessageBox chooses by role.
        if (label == "Cancel" || (request.choices.size() == 1))
            box.setEscapeButton(button);
    }
    if (request.flags & (MB_SYSTEMMODAL | MB_TOPMOST))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    // If the box closes without a known button, indexOf gives -1 and the default answer is
    // returned instead of indexing the list with it.
    const int index = int(buttons.indexOf(box.clickedButton()));
    return index >= 0 ? request.choices[index] : request.defaultAnswer;
}

QString file(PromptRequest& request) {
    const bool save = request.kind == PromptKind::Save;
    QFileDialog dialog(request.parent, request.caption, request.initialDir);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A save may name a new file, so it accepts any name. An open insists on an existing file only
    // when the caller passed OFN_FILEMUSTEXIST.
    dialog.setFileMode(save || !(request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::AnyFile
                                                                    : QFileDialog::ExistingFile);
    // Qt asks before overwriting unless told not to, so the absence of the flag is what has to be
    // acted on.
    if (save && !(request.flags & OFN_OVERWRITEPROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = qtNameFilters(request.filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!request.defaultExt.isEmpty())
        dialog.setDefaultSuffix(request.defaultExt);
    // A name such as "*.txt" is a pattern and not a file, so it is not preselected.
    if (!request.text.isEmpty() && !request.text.contains('*') && !request.text.contains('?'))
        dialog.selectFile(request.text);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return "Cancel";
    return dialog.selectedFiles().front();
}

// The directory mode is needed as well as ShowDirsOnly, which has an effect only in that mode.
QString folder(PromptRequest& request) {
    QFileDialog dialog(request.parent, request.caption, request.initialDir);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return "Cancel";
    return dialog.selectedFiles().front();
}

// The initial colour arrives as "#rrggbb" and the answer leaves in the same form, which
// chooseColour() recognises by its leading "#".
QString colour(PromptRequest& request) {
    QColorDialog dialog(QColor(request.text), request.parent);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (!request.caption.isEmpty())
        dialog.setWindowTitle(request.caption);
    if (dialog.exec() != QDialog::Accepted)
        return "Cancel";
    return dialog.selectedColor().name();
}

// The dialog edits the caller's printer directly, and the page range travels back in the request,
// where choosePrinter() picks it up. Without a printer there is nothing to set up, so the prompt
// counts as cancelled.
QString print(PromptRequest& request) {
    if (!request.printer)
        return "Cancel";
    QPrintDialog dialog(request.printer, request.parent);
    // A maxPage still at 0xFFFF, the request's default, gives no real upper limit, so the page
    // range choice is offered only for other values.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, request.maxPage != 0xFFFF);
    dialog.setMinMax(int(request.minPage), int(request.maxPage));
    if (request.fromPage && request.toPage)
        dialog.setFromTo(int(request.fromPage), int(request.toPage));
    if (dialog.exec() != QDialog::Accepted)
        return "Cancel";
    const bool range = request.printer->printRange() == QPrinter::PageRange;
    // Both ends become 0 when no page range was picked, which callers read as all pages; choosing
    // pages 2 to 5 gives 2 and 5.
    request.fromPage = range ? UINT(request.printer->fromPage()) : 0;
    request.toPage = range ? UINT(request.printer->toPage()) : 0;
    return "OK";
}

QString launch(const PromptRequest& request) {
    const QString program = request.kind == PromptKind::Shutdown ? "systemctl" : request.caption;
    if (request.kind == PromptKind::Shutdown) {
        // The login manager decides; a refused request is reported, never forced.
        const int status = QProcess::execute(program, request.arguments);
        // The call above waits for the program to finish. A program that cannot be started or
        // crashes yields a negative status, so it is reported as "Failed" like any non-zero exit
        // code.
        return status == 0 ? "OK" : "Failed";
    }
    // "OK" here means only that the program started; it runs on independently and its exit code is
    // not seen.
    return QProcess::startDetached(program, request.arguments, request.initialDir) ? "OK"
                                                                                   : "Failed";
}

class DesktopPrompts : public PromptHandler {
public:
    // Launches and beeps are settled first because they must work without a widget application. A
    // beep then makes no sound but still answers "OK". The cast also fails for a plain
    // QCoreApplication or QGuiApplication, in which creating a widget would abort the program.
    QString ask(PromptRequest& request) override {
        switch (request.kind) {
        case PromptKind::Shell:
        case PromptKind::Shutdown:
            return launch(request);
        case PromptKind::Beep:
            if (qobject_cast<QApplication*>(QCoreApplication::instance()))
                QApplication::beep();
            return "OK";
        default:
            break;
        }
        // Dialogs need a widget application; without one the prompt takes its default.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return request.defaultAnswer;
        switch (request.kind) {
        case PromptKind::Message:
            return message(request);
        case PromptKind::Open:
        case PromptKind::Save:
            return file(request);
        case PromptKind::Folder:
            return folder(request);
        case PromptKind::Colour:
            return colour(request);
        case PromptKind::Print:
            return print(request);
        default:
            return request.defaultAnswer;
        }
    }
};

} // namespace

// The handler keeps no state between prompts, so one instance can serve them all.
std::shared_ptr<PromptHandler> desktopPromptHandler() {
    return std::make_shared<DesktopPrompts>();
}

} // namespace zarn::ui
