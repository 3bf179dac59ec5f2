#pragma once
// The main frame as the time-domain and FFT views reach it: their main-frame links and the
// FFT frames' status bars. The links find the main window at each call, so they stay valid
// across frames and outlive none.

// Installs them among the views' links (once per process is enough).
void VTInstallMainFrameLinks();
