#pragma once
// A static text with its own text colour, background colour, font height and weight. The
// application's font shows "<" as the micro sign and ">" as the plus-minus sign, so texts
// set on a label have those two signs replaced. A label with the notify style opens its text
// when clicked, when that text is a web address.

#include "platform/ui/core/controls.h"

#include <QFont>
#include <string>

namespace velotrace::shell {

class CLabel : public CStatic {
public:
    // Takes over static control `id` of `dialog`; the font starts as the control's own.
    BOOL SubclassDlgItem(UINT id, CWnd* dialog);

    CLabel& SetTextColor(COLORREF colour);
    CLabel& SetBkColor(COLORREF colour);
    CLabel& SetFontSize(int height);
    CLabel& SetBold(bool bold = true);
    COLORREF textColor() const { return text_; }
    const QFont& labelFont() const { return font_; }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(UINT flags, POINT pt) override;

    // The micro and plus-minus signs of a UTF-8 or Latin-1 text as "<" and ">"; the answer
    // is UTF-8.
    static std::string MapSigns(const std::string& text);

private:
    void applyFont();
    COLORREF text_ = 0x000000;
    QFont font_;
};

} // namespace velotrace::shell
