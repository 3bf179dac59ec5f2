#pragma once
// The "Info View" bar: a live tree of systems, their scope displays, the channels each
// display shows and the waveform parameters chosen for them, with the values fetched from
// the parameter objects whenever a row is painted.

#include "platform/com/com_ptr.h"
#include "platform/ui/docking/docking.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

struct IZarnBuffer;
struct IZarnParameter;
class VTChannel;
class VTSystem;

// What a tree entry stands for. Objects are held by reference; a display is kept by its
// window handle and looked up live.
struct VTWatchEntry {
    enum class Kind { System, Display, Channel, Parameter, Average, Deviation };
    Kind EntryKind = Kind::System;
    HWND Display = nullptr;
    zarn::com::ComPtr<IZarnBuffer> Buffer;
    zarn::com::ComPtr<IZarnParameter> Parameter;
};

class VTWatchWnd : public SECTreeCtrl {
public:
    ~VTWatchWnd() override;
    BOOL Create(CWnd* parent);
    using HTREEITEM = CTreeCtrl::HTREEITEM;

    // Building (FillSystemTree); each answers the new entry.
    HTREEITEM AddSystem(const std::string& cardName);
    HTREEITEM AddDisplay(HTREEITEM system, const std::string& title, HWND display);
    HTREEITEM AddChannel(HTREEITEM display, const std::string& name, IZarnBuffer* buffer);
    // A parameter with its Average and Deviation rows when it averages.
    HTREEITEM AddParameter(HTREEITEM channel, IZarnParameter* parameter);
    // Deletes every entry left without a selected parameter below it, expands the rest.
    void Prune();
    void Clear();

    const VTWatchEntry* EntryOf(HTREEITEM item) const;
    // The value column's text of a row, cut to `size` characters with the end.
    void ValueText(HTREEITEM item, char* buffer, int size);
    // Deletes an entry and each ancestor left without children.
    void DeleteWithEmptyAncestors(HTREEITEM item);
    bool IsEmpty() const { return childCount(nullptr) == 0; }

    // The keys of the tree (Delete, Insert).
    bool OnTreeKey(int qtKey);
    // With an active system and a scope view active: "Edit waveform parameters".
    void BuildContextMenu(CMenu* menu) override;
    // Help (WM_COMMANDHELP): the info view's topic unless the message names one.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The tree's background colour, set at creation and again before the parameter page.
    void ApplyBackground();
    // Whether there is an active system with a scope view active; the main frame's by
    // default.
    std::function<bool()> ScopeViewActive;
    // The precision the parameters are asked with.
    std::function<int()> Precision;
    // Insert: the main window is sent the parameters command.
    std::function<void()> OpenParameters;

private:
    HTREEITEM add(HTREEITEM parent, const std::string& text, VTWatchEntry entry);
    std::map<HTREEITEM, VTWatchEntry> entries_;
    QObject* keyFilter_ = nullptr;
};

class VTWatchControlBar : public SECControlBar {
public:
    VTWatchControlBar();
    ~VTWatchControlBar() override;
    int OnCreate(CREATESTRUCT* cs) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    void RepaintTree();
    void RemoveChannel(VTChannel* channel);
    void RemoveBuffer(IZarnBuffer* buffer);
    void RemoveView(HWND display);
    void UpdateViewTitles();
    // Rebuilds the tree from the systems (command 33117).
    void Rebuild();
    // The parameter page of the new-object dialog (command 33019); a continuous capture of
    // the active system pauses while it is open.
    void OpenParameterPage();
    // The kit's menu with the tree's items.
    void OnExtendContextMenu(CMenu* menu) override;
    // Docked, the title sits centred at the top of the caption, with a shadow.
    void DrawCaption(CDC* dc, const CRect& rect) override;
    VTWatchWnd& Tree() { return *tree_; }
    // How the tree is filled; the systems' displays by default.
    std::function<void(VTWatchWnd&)> Fill;

private:
    void fillFromSystems(VTWatchWnd& tree);
    std::unique_ptr<VTWatchWnd> tree_;
};

// Replaces "µ" by "<" and "±" by ">" (the application font draws those glyphs there).
std::string VTReplaceUnitGlyphs(std::string text);
