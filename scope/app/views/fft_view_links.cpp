/*
 * Holds one shared table of links and one settings object for the program; the table starts on
 * do-nothing neighbours and a reset returns it to them, leaving the settings alone.
 */
#include "scope/app/views/fft_view_links.h"

namespace {
VTFftStatusBarLink noStatusBar;
VTFftDisplaysBarLink noDisplaysBar;
VTFftChannelsBarLink noChannelsBar;
VTFftTracePageLink noTracePage;
VTFftMainFrameLink noMainFrame;
VTFftViewLinks installed{&noStatusBar, &noDisplaysBar, &noChannelsBar, &noTracePage, &noMainFrame};
VTFftViewSettings settings;
} // namespace

VTFftViewLinks& VTGetFftViewLinks() {
    return installed;
}

void VTResetFftViewLinks() {
    installed =
        VTFftViewLinks{&noStatusBar, &noDisplaysBar, &noChannelsBar, &noTracePage, &noMainFrame};
}

VTFftViewSettings& VTGetFftViewSettings() {
    return settings;
}
