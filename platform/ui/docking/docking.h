#pragma once
// The docking kit: an MDI frame whose control bars dock on any side of the frame, float,
// hide and come back where the user left them (QMainWindow with QDockWidget bars), tool bars
// made from a button list with controls in some buttons' places, a menu bar, a self-painted
// status bar, owner-drawn tabs and trees that ask their owner for texts while they paint.
//
//     frame.EnableDocking(CBRS_ALIGN_ANY);
//     bar.Create(&frame, "Info View", WS_VISIBLE | CBRS_ALIGN_LEFT, 0xF11, 33018);
//     frame.DockControlBarEx(&bar, AFX_IDW_DOCKBAR_LEFT, 0, 0, 1.0f, 150);

#include "platform/ui/core/controls.h"
#include "platform/ui/core/docview.h"
#include "platform/ui/core/menu.h"

#include <QByteArray>
#include <QImage>
#include <any>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QDockWidget;
class QPainter;
class QTabBar;
class QTabWidget;

// Bar styles.
constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
constexpr DWORD CBRS_BORDER_LEFT = 0x0100;
constexpr DWORD CBRS_BORDER_TOP = 0x0200;
constexpr DWORD CBRS_BORDER_RIGHT = 0x0400;
constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;
constexpr DWORD CBRS_TOOLTIPS = 0x0010;
constexpr DWORD CBRS_FLYBY = 0x0020;
constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0004;
constexpr DWORD CBRS_FLOATING = 0x0001;
// Dock sites.
constexpr UINT AFX_IDW_DOCKBAR_TOP = 0xE81B;
constexpr UINT AFX_IDW_DOCKBAR_LEFT = 0xE81C;
constexpr UINT AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
constexpr UINT AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
constexpr UINT AFX_IDW_TOOLBAR_ID = 0xE800;
// Dynamic-layout modes.
constexpr DWORD LM_STRETCH = 0x01;
constexpr DWORD LM_HORZ = 0x02;
constexpr DWORD LM_MRUWIDTH = 0x04;
constexpr DWORD LM_HORZDOCK = 0x08;
constexpr DWORD LM_VERTDOCK = 0x10;
// Owner-draw states and actions.
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_FOCUS = 0x0010;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODA_FOCUS = 0x0004;
constexpr DWORD TCS_OWNERDRAWFIXED = 0x2000;
// State images: 1 an empty check box, 2 a checked one (0 none).
constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT image) {
    return image << 12;
}
// System colours the kit paints with (beside COLOR_BTNFACE).
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_BTNTEXT = 18;
constexpr DWORD TCS_FOCUSNEVER = 0x8000;

class SECMDIFrameWnd;

// A docking bar: a window inside a QDockWidget. Closing the dock hides the bar.
class SECControlBar : public CWnd {
public:
    SECControlBar();
    ~SECControlBar() override;

    // Creates the bar's window in `frame`; not docked until DockControlBarEx.
    virtual BOOL Create(CFrameWnd* frame, const char* title, DWORD style, DWORD exStyle = 0,
                        UINT id = 0);
    void EnableDocking(DWORD sides) { dockSides_ = sides; }
    DWORD dockSides() const { return dockSides_; }

    // The size of the docked bar (`horizontal`: docked at top or bottom) and of the floating
    // bar; the defaults answer the sizes below.
    virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
    virtual CSize CalcDynamicLayout(int length, DWORD mode);
    // Runs on idle through the frame, as update handlers of the bar's controls.
    virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler);
    // Items the bar's context menu gets beyond the kit's ("Hide"). The menu opens on a
    // right click on the bar or its caption; a chosen item reaches the bar as WM_COMMAND.
    virtual void OnExtendContextMenu(CMenu* menu) { (void)menu; }
    // Paints the caption (the dock's title bar, `rect` in `dc`): the kit fills it with the
    // button face and writes the title at its left. A bar may paint it its own way.
    virtual void DrawCaption(CDC* dc, const CRect& rect);

    BOOL IsFloating() const;
    BOOL IsVisible() const;
    std::string title() const;
    QDockWidget* dock() const;
    CFrameWnd* frame() const { return frame_; }
    DWORD exStyle() const { return exStyle_; }

    CSize m_szDockHorz{150, 100};
    CSize m_szDockVert{150, 150};
    CSize m_szFloat{200, 200};

    // The kit's command of the context menu: hides the bar.
    static constexpr UINT ID_HIDE_BAR = 0xE7F0;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The caption's background alone, as the kit paints it.
    void DrawCaptionBackground(CDC* dc, const CRect& rect);
    void showContextMenu(POINT screen);

private:
    friend class SECMDIFrameWnd;
    CFrameWnd* frame_ = nullptr;
    DWORD dockSides_ = 0;
    DWORD exStyle_ = 0;
};
using CControlBar = SECControlBar;

// A tool bar of the kit: buttons from a list (0 = separator), with controls in the place of
// some buttons (the button map).
class SECCustomToolBar : public CToolBar {
public:
    struct MappedControl {
        UINT buttonId = 0;  // the button replaced
        UINT controlId = 0; // the control's own id
        DWORD style = 0;    // CBS_DROPDOWNLIST ...
        int width = 70;
        int dropHeight = 100;
    };
    BOOL CreateBar(CFrameWnd* frame, UINT id, const std::string& title);
    virtual BOOL SetButtons(const UINT* ids, int count, const std::vector<MappedControl>& map);
    // The control in a button's place, by its control id.
    CWnd* mappedControl(UINT controlId) const;
    const std::vector<UINT>& buttonIds() const { return buttonIds_; }
    std::string title() const;
    ~SECCustomToolBar() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CFrameWnd* owner_ = nullptr;
    std::vector<UINT> buttonIds_;
    std::vector<std::unique_ptr<CComboBox>> controls_;
};

// Tool bars made by the frame from their button lists.
class SECToolBarManager {
public:
    explicit SECToolBarManager(CFrameWnd* frame) : frame_(frame) {}
    void EnableCoolLook(BOOL on = TRUE, DWORD style = 0x300) {
        cool_ = on != FALSE;
        (void)style;
    }
    void SetButtonMap(std::vector<SECCustomToolBar::MappedControl> map) { map_ = std::move(map); }
    void DefineDefaultToolBar(UINT barId, const std::string& title, std::vector<UINT> buttons,
                              DWORD dockSides = CBRS_ALIGN_ANY, UINT dockAt = AFX_IDW_DOCKBAR_TOP);
    // Makes every defined tool bar; false when one cannot be made.
    BOOL LoadToolBarResource();
    const std::vector<std::unique_ptr<SECCustomToolBar>>& toolBars() const { return bars_; }

private:
    struct Definition {
        UINT id;
        std::string title;
        std::vector<UINT> buttons;
        DWORD sides;
        UINT dockAt;
    };
    CFrameWnd* frame_;
    bool cool_ = false;
    std::vector<SECCustomToolBar::MappedControl> map_;
    std::vector<Definition> definitions_;
    std::vector<std::unique_ptr<SECCustomToolBar>> bars_;
};

// The frame's menu bar (the frame's QMenuBar); the MDI form keeps a maximised child's
// buttons, which Qt's MDI area draws itself.
class SECMenuBar : public CWnd {
public:
    virtual BOOL LoadMenu(CFrameWnd* frame, UINT menuId);
    virtual BOOL SetButtons();
    DWORD barStyle() const { return barStyle_; }
    void SetBarStyle(DWORD style) { barStyle_ = style; }
    // A widget at the bar's right end (the frame's logo); null removes it.
    void setCornerWidget(QWidget* widget);

private:
    CFrameWnd* frame_ = nullptr;
    DWORD barStyle_ = 0;
};
class SECMDIMenuBar : public SECMenuBar {};

// A status bar whose panes a subclass paints in OnPaint (a child window at the bottom of its
// frame).
class SECStatusBar : public CWnd {
public:
    // At the bottom of `frame` (a frame with its own client) with the panes' ids.
    BOOL Create(CFrameWnd* frame, DWORD style, UINT id, int height = 22);
    BOOL SetIndicators(const UINT* ids, int count);
    const std::vector<UINT>& indicators() const { return ids_; }
    BOOL SetPaneText(int index, const char* text);
    std::string GetPaneText(int index) const;
    // The plain bar: each pane's text in a sunken box, pane 0 taking the free width.
    void OnPaint() override;

private:
    std::vector<UINT> ids_;
    std::vector<std::string> texts_;
};

// The MDI frame of the kit.
class SECMDIFrameWnd : public CMDIFrameWnd {
public:
    SECMDIFrameWnd();
    ~SECMDIFrameWnd() override;

    void EnableDocking(DWORD sides) { dockSides_ = sides; }
    // Docks `bar` at `site` (AFX_IDW_DOCKBAR_*) in row `row` at `position`; bars of a row
    // stack in position order; `share` and `height` size it in the row.
    void DockControlBarEx(SECControlBar* bar, UINT site, int row = 0, int position = 0,
                          float share = 1.0f, int height = 150);
    void FloatControlBar(SECControlBar* bar, POINT at);
    void ShowControlBar(CWnd* bar, BOOL show, BOOL delay);
    void RecalcLayout(BOOL notify = TRUE);
    // Every docking bar and tool bar of the frame, in creation order.
    const std::vector<SECControlBar*>& controlBars() const { return bars_; }
    std::vector<CToolBar*> toolBars() const { return toolBars_; }
    // "Area" names: "left", "right", "top", "bottom", or "" when floating or hidden.
    std::string barArea(const CWnd* bar) const;
    // Drags a bar to a side ("left" ...) or "float"; false for an unknown side.
    bool dockByName(CWnd* bar, const std::string& area);
    // Finds a bar (docking or tool bar) by its title.
    CWnd* findBar(const std::string& title) const;

    // The layout of the bars: format number, the bar ids and Qt's state; a value that does
    // not decode or names other bars is refused (false) and nothing changes.
    QByteArray SaveBarLayout() const;
    bool LoadBarLayout(const QByteArray& data);

    void registerBar(SECControlBar* bar);
    void unregisterBar(SECControlBar* bar);

private:
    static constexpr uint32_t kLayoutFormat = 1;
    DWORD dockSides_ = 0;
    std::vector<SECControlBar*> bars_;
};

// A child frame with its own bars: a left bar and a status bar around the view.
class SECMDIChildWnd : public CMDIChildWnd {
public:
    BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                   CCreateContext* context = nullptr) override;
    // The area bars are placed in (the child's own QMainWindow inside its sub-window).
    QWidget* barHost() const { return barHost_; }

private:
    QWidget* barHost_ = nullptr;
};

// Owner-drawn tabs on the core tab control: `DrawItem` paints each tab.
struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    CDC* hDC = nullptr;
    RECT rcItem{};
    uintptr_t itemData = 0;
};

class SECTabCtrl : public CTabCtrl {
public:
    ~SECTabCtrl() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // With TCS_OWNERDRAWFIXED every tab is painted by DrawItem.
    bool ownerDrawn() const { return ownerDrawn_; }
    virtual void DrawItem(DRAWITEMSTRUCT* item) { (void)item; }
    int InsertTab(int index, const char* text, int image, uintptr_t data);
    // Removes the tab with its image and data, so that later indexes keep their own.
    BOOL DeleteItem(int index);
    uintptr_t GetItemData(int index) const;
    BOOL SetItemData(int index, uintptr_t data);
    int GetItemImage(int index) const;
    void SetItemSize(CSize size);
    void SetPadding(CSize padding) { padding_ = padding; }
    void SetImageList(const std::vector<QImage>* list) { images_ = list; }
    const std::vector<QImage>* GetImageList() const { return images_; }
    // Paints the tab bar into `painter` (the paint event does this).
    void paintTabs(QPainter& painter);

private:
    struct Item {
        int image = -1;
        uintptr_t data = 0;
    };
    std::vector<Item> items_;
    const std::vector<QImage>* images_ = nullptr;
    CSize padding_{6, 3};
    CSize itemSize_{0, 0};
    bool ownerDrawn_ = false;
    friend class SECTabBarWidget;
};

// A tree with columns whose texts past the first the owner gives while a row is painted
// (the list's display-info request): `GetItemTextCallback` fills a bounded buffer.
class SECTreeCtrl : public CTreeCtrl {
public:
    ~SECTreeCtrl() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Columns after the first are callback columns.
    void setColumns(const std::vector<std::pair<std::string, int>>& columns);
    // Asks for the text of `column` of `item`: at most `size` characters including the end.
    std::function<void(HTREEITEM item, int column, char* buffer, int size)> GetItemTextCallback;
    int requestBufferSize = 260;
    // How many times the callback ran (for checks that only painted rows ask).
    int callbackCount = 0;
    // The tree's context menu (a right click, WM_CONTEXTMENU) starts empty; a tree adds its
    // items here. It opens when it has any; a chosen item goes to the parent as WM_COMMAND.
    virtual void BuildContextMenu(CMenu* menu) { (void)menu; }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Depth of an entry: 1 for a top-level one.
    int depth(HTREEITEM item) const;
    // Deletes the entry with its children.
    void deleteItem(HTREEITEM item);
    HTREEITEM parentItem(HTREEITEM item) const;
    int childCount(HTREEITEM item) const;
    // Every entry, depth first.
    std::vector<HTREEITEM> allItems() const;
    // State images 1 and 2 (TVIS_STATEIMAGEMASK) are an entry's check box.
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
    UINT GetItemState(HTREEITEM item, UINT mask) const;
    // Any value kept with an entry, beside its 32-bit item data; gone with the entry.
    void SetItemValue(HTREEITEM item, std::any value);
    const std::any* GetItemValue(HTREEITEM item) const;
};

// A list with columns whose texts past the first the owner gives while a row is painted
// (the display-info request into a bounded buffer), any value kept with a row, and check
// boxes as state images 1 and 2 (LVIS_STATEIMAGEMASK, as the base list has them). The rows
// are the automation's items, with the owner's texts.
class SECListCtrl : public CListCtrl {
public:
    ~SECListCtrl() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Columns after the first are callback columns.
    void setColumns(const std::vector<std::pair<std::string, int>>& columns);
    std::function<void(int row, int column, char* buffer, int size)> GetItemTextCallback;
    int requestBufferSize = 260;
    int callbackCount = 0;
    // A row's text of `column` as painted (the owner's for a callback column).
    std::string shownText(int row, int column);
    void SetItemValue(int row, std::any value);
    const std::any* GetItemValue(int row) const;
    QStringList items() const override;
};

// A window of tabs, each holding a child window of its own; the selected tab's window is
// shown (a QTabWidget). Choosing a tab sends the parent TCN_SELCHANGE.
class SECTabWnd : public CControl {
public:
    ~SECTabWnd() override;
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE, UINT id = 0,
                const RECT& rect = RECT{});
    // The window moves into the new tab; answers the tab's index (-1 on failure).
    int AddTab(CWnd* wnd, const char* label);
    BOOL RemoveTab(int index);
    BOOL ActivateTab(int index);
    BOOL ActivateTab(CWnd* wnd);
    // The selected tab's window; FALSE when there is no tab.
    BOOL GetActiveTab(CWnd*& wnd) const;
    int GetActiveTabIndex() const;
    int GetTabCount() const;
    CWnd* GetTabWnd(int index) const;
    QTabWidget* tabWidget() const;
    QStringList items() const override;
    int selectedIndex() const override { return GetActiveTabIndex(); }
    bool userSelect(int index) override;

private:
    std::vector<CWnd*> windows_;
    // The tab widget may outlive this object until Qt deletes it.
    QMetaObject::Connection changed_;
};
// The same with the kit's raised look.
class SEC3DTabWnd : public SECTabWnd {};
