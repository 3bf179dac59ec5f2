#pragma once
// A static text that behaves as a link: link colours, a hand pointer, its target as tool
// tip; clicked or given the space bar it asks the desktop to open the target (a web address
// or a file). A failed open beeps and says why.

#include "platform/ui/core/controls.h"

#include <QFont>
#include <string>

namespace velotrace::shell {

class CHyperLink : public CStatic {
public:
    // Link style bits.
    static constexpr DWORD StyleUnderline = 0x01;
    static constexpr DWORD StyleUseHover = 0x02;
    static constexpr DWORD StyleAutoSize = 0x04;
    static constexpr DWORD StyleDownClick = 0x08;
    static constexpr DWORD StyleGetFocusOnClick = 0x10;
    static constexpr DWORD StyleNoHandCursor = 0x20;
    static constexpr DWORD StyleNoActiveColor = 0x40;

    struct Colours {
        COLORREF link = 0x00FF0000;
        COLORREF active = 0x00808000;
        COLORREF visited = 0x00800080;
        COLORREF hover = 0x000000FF;
    };

    // Takes over static control `id` of `dialog` and makes it a link.
    BOOL SubclassDlgItem(UINT id, CWnd* dialog);

    // The class-wide colours; a hover colour of -1 is the system's highlight colour.
    static void SetColours(const Colours& colours);
    static Colours GetColours();

    void SetURL(const std::string& target);
    std::string GetURL() const { return target_; }
    void SetWindowText(const char* text);
    void SetLinkFont(const QFont& font);
    BOOL ModifyLinkStyle(DWORD add, DWORD remove, BOOL redraw = TRUE);
    DWORD GetLinkStyle() const { return style_; }
    void SetVisited(bool visited = true);
    bool GetVisited() const { return visited_; }
    bool active() const { return active_; }
    bool armed() const { return armed_; }
    bool hovering() const { return hover_; }

    // The colour the text is drawn in now.
    COLORREF currentColour() const;
    // Opens the target; the shell's answer as a code (above 32 is success).
    int FollowLink();
    // The reason shown for a failed open.
    static std::string ReasonOf(int code);

    bool userClick() override; // a press and a release inside the link

private:
    bool onEvent(QEvent* e);
    void applyFont();
    void applyColour();
    void fit();
    bool active_ = false;
    bool armed_ = false;
    bool hover_ = false;
    bool visited_ = false;
    DWORD style_ = StyleUnderline | StyleAutoSize | StyleGetFocusOnClick;
    std::string target_;
    QFont font_;
};

} // namespace velotrace::shell
