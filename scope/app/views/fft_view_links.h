#pragma once
// What the FFT view needs of its neighbours: the FFT frame's status bar, the displays bar's
// view page, the channels bar's tabs for FFT traces and the FFT trace page. Each neighbour is
// a small interface whose default does nothing, so the view runs whole while a bar is absent;
// the shell installs the real ones as it builds them.

#include <cstdint>

class CAxTrace;
class VTAxView;

// The status bar of the FFT view's child frame.
class VTFftStatusBarLink {
public:
    virtual ~VTFftStatusBarLink() = default;
    virtual void SetBackgroundColor(VTAxView*, uint32_t /*colour*/) {}
    virtual void UpdateSpanAndCenter(VTAxView*) {}
    // Colour 0xFF000000 means "no colour": the cursor is not shown.
    virtual void SetCursorReadout(VTAxView*, int /*index*/, uint32_t /*colour*/,
                                  double /*position*/, double /*value*/) {}
};

// The displays bar with each FFT view's page.
class VTFftDisplaysBarLink {
public:
    virtual ~VTFftDisplaysBarLink() = default;
    virtual void AddView(VTAxView*) {}
    virtual void RemoveView(VTAxView*) {}
    virtual void RefreshPages(VTAxView*) {}
    // The view's tab shows the view's name again (the frame renamed it).
    virtual void UpdateViewTitle(VTAxView*) {}
};

// The channels bar: one tab (channel bar) per FFT trace.
class VTFftChannelsBarLink {
public:
    virtual ~VTFftChannelsBarLink() = default;
    // The trace's channel bar; null when none is made.
    virtual void* CreateChannelBar(CAxTrace*) { return nullptr; }
    virtual void RemoveChannelBar(CAxTrace*) {}
    // Rebuilds the tabs for the view; `flag` as the bar defines it.
    virtual void ShowView(VTAxView*, int /*flag*/) {}
};

// The FFT trace page in a trace's channel bar.
class VTFftTracePageLink {
public:
    virtual ~VTFftTracePageLink() = default;
    // Posted from the stage's consumer thread: the page resets itself on the UI thread. The
    // trace is only an identifier there, resolved among the live pages.
    virtual void PostPageReset(CAxTrace*) {}
    virtual void UpdateControls(CAxTrace*) {}
};

// The main frame's services the FFT view calls.
class VTFftMainFrameLink {
public:
    virtual ~VTFftMainFrameLink() = default;
    virtual void ViewActivated(VTAxView*) {}
    virtual void SetInfoViewValue(uint32_t) {}
    // Whether the active child frame is an FFT frame.
    virtual bool ActiveChildIsFft() const { return false; }
    // Sends the main window the tile-vertically command.
    virtual void TileVertically() {}
};

struct VTFftViewLinks {
    VTFftStatusBarLink* statusBar;
    VTFftDisplaysBarLink* displaysBar;
    VTFftChannelsBarLink* channelsBar;
    VTFftTracePageLink* tracePage;
    VTFftMainFrameLink* mainFrame;
};

// The installed links; every member is non-null (the do-nothing ones until replaced).
VTFftViewLinks& VTGetFftViewLinks();
void VTResetFftViewLinks();

// Application settings the FFT view's print reads.
struct VTFftViewSettings {
    int32_t FftHPrecision = 2;
    int32_t FftVPrecision = 1;
};
VTFftViewSettings& VTGetFftViewSettings();
