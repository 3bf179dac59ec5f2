#pragma once
// The first page of a derived channel's bar: the "Averaging" page of an averaged channel or
// the "SubChannel" page of a sub-channel, put in front of the bar's "Trace" and "Drawing"
// pages.

class CDialog;

namespace velotrace::dialogs {
class VTChannelPrprtBar;
}

namespace velotrace::pages {

// Inserts the page as tab 0 of `bar`, sizes the bar and shows that tab; the page belongs to
// its window and goes with the bar. Null when the bar's channel is neither kind (or already
// has the page) or the page cannot be made.
CDialog* VTAddStagePage(velotrace::dialogs::VTChannelPrprtBar& bar);

} // namespace velotrace::pages
