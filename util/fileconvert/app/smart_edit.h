#pragma once
// A numeric edit field: typed '-', digits and backspace reach the edit; any other character
// is dropped with the default beep.

#include <QObject>

class CWnd;

namespace zarn::fileconvert {

class CSmartEdit : public QObject {
public:
    // Filters the typing of an edit control of a dialog; the filter lives with the edit.
    static void attach(CWnd* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace zarn::fileconvert
