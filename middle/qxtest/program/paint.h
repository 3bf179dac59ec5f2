#pragma once
// The main window's plot: one band per channel with grid, zero line and trigger marker, the
// traces (joined points or crosses, min/max columns when decimated, histograms), and the
// status strip below.

#include "middle/qxtest/engine/engine.h"
#include "middle/qxtest/program/view_state.h"
#include "platform/ui/gdi/dc.h"

#include <functional>
#include <string>

namespace zarn::qxtest {

inline constexpr int kStatusStripPixels = 16;

// The pens and brushes the plot draws with, made with the window and deleted at its close.
struct QxTestGdi {
    HGDIOBJ tracePen = nullptr;    // stock black
    HGDIOBJ zeroPen = nullptr;     // dashed red
    HGDIOBJ gridPen = nullptr;     // dotted green
    HGDIOBJ markerPen = nullptr;   // magenta: trigger marker, histogram counts
    HGDIOBJ envelopePen = nullptr; // traces while the envelope mode is on
    HGDIOBJ plotBrush = nullptr;   // stock white
    HGDIOBJ stripBrush = nullptr;  // stock light grey

    void create();
    void deleteMarkerPen();
    void deleteRest();
    bool ready() const { return tracePen != nullptr && markerPen != nullptr; }
};
QxTestGdi& gdi();

// Paints `client` on `dc`. With `statusOnly` just the strip is drawn. `pump` runs between
// bands and answers false when drawing must stop (a command or the quit is waiting).
void QxTestPaintPlot(CDC& dc, const RECT& client, QxTestEngine& e, QxTestViewState& v,
                     const QxTestGdi& g, bool statusOnly, const std::function<bool()>& pump);

// The strip's texts at x = 125 and at the right edge.
std::string QxTestStatusMiddleText(const QxTestEngine& e, const QxTestViewState& v);
std::string QxTestStatusRightText(const QxTestEngine& e, const QxTestViewState& v);

} // namespace zarn::qxtest
