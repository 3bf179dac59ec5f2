#pragma once
// The date-time picker, as a time field: a Qt time edit showing the template's display format
// ("HH 'h' mm 'm' s 's'", the template's text). A change by the user tells the parent with
// DTN_DATETIMECHANGE; the automation reads the shown text and types one in that format.

#include "platform/ui/core/controls.h"

class QTimeEdit;

constexpr UINT DTN_DATETIMECHANGE = UINT(0U - 759U); // DTN_FIRST2 - 6
constexpr UINT DTM_SETFORMATA = 0x1005;              // DTM_FIRST + 5

struct SYSTEMTIME {
    WORD wYear = 1971;
    WORD wMonth = 1;
    WORD wDayOfWeek = 5;
    WORD wDay = 1;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

class CDateTimeCtrl : public CControl {
public:
    QTimeEdit* timeEdit() const;
    // Only the time of day is kept; false for a time the field cannot show.
    BOOL SetTime(const SYSTEMTIME& time);
    // The time shown, on 1 January 1971.
    DWORD GetTime(SYSTEMTIME& time) const;
    BOOL SetFormat(const char* format);
    QString controlText() const override;
    bool userSetText(const QString& text) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

namespace zarn::ui {
// The control and its widget for a dialog template of kind "SysDateTimePick32".
std::unique_ptr<CControl> createDateTimePicker(const ControlTemplate& t, QWidget* parent,
                                               QWidget** widget);
} // namespace zarn::ui
