/*
 * Draws the main window's plot and status strip on a device context. QxTestPaintPlot derives the
 * number of bands from the acquisition mode, lays down background, grid, zero lines, trigger
 * marker and strip, then traces band after band from histogram bins, OCT output or channel slots.
 * Samples turns raw bytes into values and Trace steps x across the plot for the drawing helpers.
 * The pens and brushes sit in the shared gdi() object, whose create() has to run before a plot can
 * be drawn. Engine state is read as it stands at that moment, and the view's persistence is
 * counted down.
 */
#include "middle/qxtest/program/paint.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zarn::qxtest {

QxTestGdi& gdi() {
    static QxTestGdi g;
    return g;
}

// Mixes stock objects, which need no deletion, with pens made here, which do. Colours are in
// COLORREF order, blue-green-red, so 0x0000FF is red and 0xFF00FF magenta.
void QxTestGdi::create() {
    tracePen = GetStockObject(BLACK_PEN);
    zeroPen = CreatePen(PS_DASH, 1, 0x0000FF);
    gridPen = CreatePen(PS_DOT, 1, 0x00FF00);
    markerPen = CreatePen(PS_SOLID, 1, 0xFF00FF);
    envelopePen = CreatePen(PS_SOLID, 1, 0x6F6FEF);
    plotBrush = GetStockObject(WHITE_BRUSH);
    stripBrush = GetStockObject(LTGRAY_BRUSH);
}

// Kept apart from deleteRest so that the marker pen can go earlier in the shutdown. Clearing the
// pointer makes a second call do nothing.
void QxTestGdi::deleteMarkerPen() {
    if (markerPen != nullptr)
        DeleteObject(markerPen);
    markerPen = nullptr;
}

void QxTestGdi::deleteRest() {
    for (HGDIOBJ* pen : {&zeroPen, &gridPen, &envelopePen}) {
        if (*pen != nullptr)
            DeleteObject(*pen);
        *pen = nullptr;
    }
    // Stock objects are just forgotten, not deleted. The marker pen is left to deleteMarkerPen.
    tracePen = plotBrush = stripBrush = nullptr;
}

namespace {

std::string format(const char* fmt, auto... args) {
    char buffer[256];
    // Text beyond 255 characters is cut; snprintf still ends it with a null.
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// A screen y kept within the 16-bit range, so a high zoom clips instead of folding over.
int clampY(int64_t y) {
    return static_cast<int>(std::clamp<int64_t>(y, std::numeric_limits<int16_t>::min(),
                                                std::numeric_limits<int16_t>::max()));
}

// A view over raw sample bytes that it does not own. One-byte samples are unsigned, two-byte ones
// signed, and any other size is read as unsigned 32-bit. The index is not checked, so callers keep
// it below their count.
struct Samples {
    const uint8_t* base = nullptr;
    uint32_t size = 2;
    int64_t stride = 1; // in samples of `size`
    int64_t at(int64_t k) const {
        switch (size) {
        case 1:
            return base[k * stride];
        case 2: {
            int16_t s;
            // Copied bytewise because the base need not be aligned for the sample type. With
            // stride 1, sample 3 is taken from bytes 6 and 7.
            std::memcpy(&s, base + 2 * k * stride, 2);
            return s;
        }
        default: {
            uint32_t s;
            std::memcpy(&s, base + 4 * k * stride, 4);
            return s;
        }
        }
    }
};

// Holds the current x of one trace. The caller places the first point at x 0 with MoveTo, then
// pairs each advance with a point until advance reports the band full.
class Trace {
public:
    Trace(CDC& dc, int plotWidth, int magnification, bool connect)
        : dc_(dc), limit_(plotWidth - magnification), connect_(connect) {}

    // Advances x by `step`; false when the band is full.
    bool advance(int step) {
        if (x_ >= limit_)
            return false;
        x_ = static_cast<uint16_t>(x_ + step);
        return true;
    }
    void point(int y) {
        if (connect_) {
            dc_.LineTo(x_, y);
            return;
        }
        // Unconnected points are small crosses. The closing MoveTo puts the pen back on the point
        // itself.
        dc_.MoveTo(x_ - 3, y - 3);
        dc_.LineTo(x_ + 3, y + 3);
        dc_.MoveTo(x_ + 3, y - 3);
        dc_.LineTo(x_ - 3, y + 3);
        dc_.MoveTo(x_, y);
    }
    int x() const { return x_; }

private:
    CDC& dc_;
    uint16_t x_ = 0;
    int limit_;
    bool connect_;
};

void drawStatusStrip(CDC& dc, const RECT& client, QxTestEngine& e, const QxTestViewState& v,
                     const QxTestGdi& g) {
    const int top = client.bottom - kStatusStripPixels;
    const RECT strip{client.left, top, client.right, client.bottom};
    dc.FillRect(&strip, reinterpret_cast<HBRUSH>(g.stripBrush));
    dc.SetTextColor(0x4F2F00);
    if (dc.SelectObject(GetStockObject(ANSI_VAR_FONT)) == nullptr)
        return;
    dc.TextOut(0, top, format("%04d %s", int(e.counter), e.statusText.c_str()));
    // The old alignment is kept and restored, because the middle text is again placed by its left
    // edge.
    const UINT align = dc.SetTextAlign(TA_RIGHT | TA_TOP);
    dc.TextOut(client.right, top, QxTestStatusRightText(e, v));
    dc.SetTextAlign(align);
    dc.TextOut(125, top, QxTestStatusMiddleText(e, v));
}

void drawSampleTrace(CDC& dc, int plotWidth, int y0, int half, const Samples& s, int64_t count,
                     QxTestEngine& e, const QxTestViewState& v) {
    const int64_t resolution = e.acquisition.SampleResolution;
    // The resolution is a divisor below, and a view starting at or past the last sample has
    // nothing to show.
    if (resolution == 0 || count <= 0 || v.viewStart >= count)
        return;
    const int64_t offset = e.acquisition.SampleOffset;
    const int zoom = v.verticalZoom;
    const int mag = e.magnification;
    auto yOf = [&](int64_t k) {
        // Screen y grows downwards, so with a negative resolution larger samples rise. With y0
        // 100, half 100, zoom 1, offset 0 and resolution -8192, a sample of 4096 lands at 100 - 50
        // = 50. The multiplication is done in 64 bits before dividing.
        return clampY(int64_t(y0) + int64_t(zoom) * (s.at(k) - offset) * half / resolution);
    };
    Trace trace(dc, plotWidth, mag, v.connectDots);
    // A polyline of consecutive samples, `step` pixels apart; with ticks each point gets a
    // line to it and a vertical tick through it, marking the envelopes apart.
    auto polyline = [&](int step, bool ticks) {
        // The first sample sets the pen at x 0, so the loop begins with the one after it.
        dc.MoveTo(0, yOf(v.viewStart));
        for (int64_t k = int64_t(v.viewStart) + 1; k < count; ++k) {
            if (!trace.advance(step))
                break;
            const int y = yOf(k);
            if (!ticks) {
                trace.point(y);
                continue;
            }
            dc.LineTo(trace.x(), y);
            dc.MoveTo(trace.x(), y - 5);
            dc.LineTo(trace.x(), y + 5);
        }
    };
    const bool envelope = e.envelopeEnabled && !e.histogramMode && s.size == 2;
    const int64_t n = e.envelopeCount;
    if (e.decimation <= 1) {
        if (envelope && v.envelopeTicks) {
            const int perEnvelope = (e.acquisition.Mode & 4) != 0 ? 2 : 4;
            // Stretches envelope samples to the width of the envelope they stand for: a count of
            // 99 at magnification 1 with mode bit 4 set gives 100 * 2 = 200 pixels, without that
            // bit 400.
            polyline(int(((n + 1) % 65536) * perEnvelope * mag), true);
        } else {
            polyline(mag, false);
        }
        return;
    }
    // Taken when an envelope spans at least one decimated column: a count of 100 at decimation 4
    // gives 25 columns, and 50 pixels per point with ticks. Shorter envelopes fall through to the
    // min/max drawing.
    if (envelope && n / e.decimation != 0) {
        const int64_t perColumn = n / e.decimation;
        polyline(v.envelopeTicks ? int(perColumn * 2) : mag, v.envelopeTicks);
        return;
    }
    // One vertical min/max line per pixel column.
    const int64_t d = e.decimation;
    const float scale = float(zoom) / float(resolution) * float(half);
    int64_t k = v.viewStart;
    int64_t lo = s.at(k) - offset, hi = lo;
    int x = 0;
    while (x < plotWidth - mag) {
        // Takes in up to d further samples and stops at the last one, so the final column may
        // cover fewer.
        for (int64_t j = 0; j < d && k < count - 1; ++j) {
            ++k;
            const int64_t value = s.at(k) - offset;
            lo = std::min(lo, value);
            hi = std::max(hi, value);
        }
        const int ymin = clampY(int64_t(y0) + int64_t(float(lo) * scale));
        const int ymax = clampY(int64_t(y0) + int64_t(float(hi) * scale));
        // LineTo draws nothing when start and end coincide, so a flat column needs its own pixel.
        if (ymin == ymax) {
            dc.SetPixel(x, ymin, 0x000000);
        } else {
            dc.MoveTo(x, ymin);
            dc.LineTo(x, ymax);
        }
        x += mag;
        if (k >= count - 1)
            break;
        // The next column starts from the last sample of this one, which joins neighbouring lines.
        // At decimation 4 from sample 0, the columns cover 0 to 4, then 4 to 8.
        lo = hi = s.at(k) - offset;
    }
}

void drawHistogram(CDC& dc, int plotWidth, int y0, int half, const uint32_t* bins, int64_t count,
                   const QxTestEngine& e, const QxTestViewState& v) {
    uint32_t largest = 0;
    for (int64_t b = 0; b < count; ++b)
        largest = std::max(largest, bins[b]);
    // An empty histogram draws no trace, which also keeps the division below from dividing by
    // zero.
    if (largest == 0)
        return;
    const int top = y0 - half;
    const int64_t height = 2 * int64_t(half);
    Trace trace(dc, plotWidth, e.magnification, v.connectDots);
    dc.MoveTo(0, int(top + height));
    for (int64_t b = 0; b < count; ++b) {
        if (!trace.advance(e.magnification))
            break;
        // Heights are relative to the fullest bin, which touches the top of the band. With top 0
        // and height 200, a bin of 50 against a largest of 200 lands at y 150.
        trace.point(clampY(top + height - height * bins[b] / largest));
    }
}

uint32_t largestBin(const QxTestEngine& e, size_t channel) {
    const size_t first = channel * e.binsPerChannel;
    uint32_t largest = 0;
    // Also bounded by the vector's size, so a channel without bins yields 0 rather than reading
    // past the end.
    for (size_t b = first; b < first + e.binsPerChannel && b < e.histogramBins.size(); ++b)
        largest = std::max(largest, e.histogramBins[b]);
    return largest;
}

} // namespace

std::string QxTestStatusRightText(const QxTestEngine& e, const QxTestViewState&) {
    // One division is the 128 pixels between vertical grid lines: decimation 4 at magnification 1
    // gives 512, decimation 1 at magnification 2 gives 64.
    const int64_t perDiv = int64_t(e.decimation) * 128 / std::max<int>(1, e.magnification);
    return format(e.histogramMode ? "HORZ: %d Bins/Div" : "HORZ: %d Samples/Div", int(perDiv));
}

std::string QxTestStatusMiddleText(const QxTestEngine& e, const QxTestViewState& v) {
    const QXACQUISITIONCONFIG& a = e.acquisition;
    int64_t rate = a.SampleRate;
    // The skip counts in thousandths, so 1000 leaves the rate unchanged and 2000 halves it. A zero
    // skip is left out, as it would be a divisor.
    if (a.ExternalClock != 0 && a.ExtClockSampleSkip != 0)
        rate = a.SampleRate * 1000 / a.ExtClockSampleSkip;
    std::string text;
    if (a.SampleRate >= 1000000000)
        text = format("| SR=%.02f GS/s |  ", double(a.SampleRate) / 1e9);
    else if (a.SampleRate >= 1000000)
        text = format("| SR=%lld MS/s   |  ", static_cast<long long>(rate / 1000000));
    else if (a.SampleRate >= 1000)
        text = format("| SR=%lld KS/s   |  ", static_cast<long long>(rate / 1000));
    // Commit timing replaces transfer timing in that repaint mode. Otherwise ViewStart is printed
    // relative to the trigger: a view from 100 with a holdoff of 256 shows -156.
    if (e.repaintMode == kRepaintCommit)
        text += format("CommitTime =  %.3f msecs", e.commitTimeMs);
    else if (e.lastTransferMs > 0)
        text +=
            format("TxTime = %.3f msecs (%.3f MB/s) - (%d)    (ViewStart = %d)", e.lastTransferMs,
                   e.lastRateMBs, int(e.lastFormat), int(int64_t(v.viewStart) - a.TriggerHoldoff));
    else
        text += format("TxTime =  %.3f msecs", 0.0);
    if (e.oneSegmentAtATime)
        text += format("  |  Rec=%d of %d [%d - %d]", int(e.segmentCurrent), int(a.SegmentCount),
                       int(e.segmentFirst), int(e.segmentLast));
    return text;
}

void QxTestPaintPlot(CDC& dc, const RECT& client, QxTestEngine& e, QxTestViewState& v,
                     const QxTestGdi& g, bool statusOnly, const std::function<bool()>& pump) {
    if (e.access().handle() == 0 || !g.ready())
        return;
    const QXACQUISITIONCONFIG& a = e.acquisition;
    // The low four mode bits give the channels per board: mode 2 on two boards makes four bands.
    // OCT mode overrides this with two.
    int bands = int(a.Mode & 15) * int(std::max<uint32_t>(1, e.systemInfo.BoardCount));
    if (e.octMode)
        bands = 2;
    dc.SetBkMode(TRANSPARENT);
    if (statusOnly) {
        drawStatusStrip(dc, client, e, v, g);
        return;
    }
    // Persistence 1 paints over the old picture. A start value of 3 erases on two paints, counting
    // down to 1, and from then on traces pile up; 0 erases on every paint.
    if (v.persistence != 1)
        dc.FillRect(&client, reinterpret_cast<HBRUSH>(g.plotBrush));
    if (v.persistence > 1)
        --v.persistence;
    const int width = client.right;
    const int plotHeight = client.bottom - kStatusStripPixels;
    if (bands <= 0 || plotHeight <= 0) {
        drawStatusStrip(dc, client, e, v, g);
        return;
    }
    // Half the height of a band: a plot 800 pixels high with two bands gives 200, with centres at
    // 200 and 600.
    const int half = plotHeight / (2 * bands);

    dc.SelectObject(g.gridPen);
    for (int x = 0; x <= width; x += 128) {
        dc.MoveTo(x, 0);
        dc.LineTo(x, plotHeight);
    }
    for (int k = 0; k <= 8 * bands; ++k) {
        // Multiplied out from the top for each line, so rounding does not add up down the plot.
        const int y = k * half / 4;
        dc.MoveTo(0, y);
        dc.LineTo(width, y);
    }
    dc.SelectObject(g.zeroPen);
    for (int i = 0; i < bands; ++i) {
        // Histograms rise from the bottom edge of their band, while samples swing around its
        // centre.
        const int y = e.histogramMode ? 2 * (i + 1) * half : (2 * i + 1) * half;
        dc.MoveTo(0, y);
        dc.LineTo(width, y);
    }
    const int64_t pre = a.TriggerHoldoff;
    if (pre > 0 && pre > int64_t(v.viewStart)) {
        // Converts samples to pixels: a holdoff of 256 seen from 0 at decimation 4 and
        // magnification 1 puts the marker at x 64. It is skipped when the view starts at or after
        // the trigger.
        const int x = int((pre - int64_t(v.viewStart)) * e.magnification /
                          std::max<uint32_t>(1, e.decimation));
        dc.SelectObject(g.markerPen);
        dc.MoveTo(x, 0);
        dc.LineTo(x, plotHeight);
        dc.SetTextColor(0xFF00FF);
        dc.SelectObject(GetStockObject(ANSI_VAR_FONT));
        dc.TextOut(x + 5, plotHeight - 16, "T");
    }
    // Drawn before the traces, so the strip is complete even if the pump ends the painting between
    // bands.
    drawStatusStrip(dc, client, e, v, g);

    for (int i = 0; i < bands; ++i) {
        // Messages are handled between bands to keep a long paint responsive. They may release the
        // system, so the handle is tested again after the pump and before more data is read.
        if (i > 0 && ((pump && !pump()) || e.access().handle() == 0))
            return;
        const int y0 = (2 * i + 1) * half;
        dc.SelectObject(e.envelopeEnabled && !e.histogramMode ? g.envelopePen : g.tracePen);
        if (e.histogramMode) {
            const size_t first = size_t(i) * e.binsPerChannel;
            if (first + e.binsPerChannel <= e.histogramBins.size())
                drawHistogram(dc, width, y0, half, e.histogramBins.data() + first, e.binsPerChannel,
                              e, v);
            continue;
        }
        Samples s;
        int64_t count = 0;
        if (e.octMode && e.octDecoded != 0 && e.octSamplePointer != nullptr) {
            // The OCT output holds two blocks of 16-bit values back to back; band 1 starts
            // octDecoded * 2 bytes in.
            s.base = e.octSamplePointer + size_t(i) * e.octDecoded * 2;
            s.size = 2;
            count = e.octDecoded;
        } else {
            // In this streaming case both channels share slot 0, byte by byte: band 0 reads bytes
            // 0, 2, 4 and band 1 reads 1, 3, 5.
            const bool interleaved8 = e.options().streaming && a.SampleSize == 1 && bands == 2 &&
                                      e.channelSlots[0].display != nullptr;
            const ChannelSlot& slot = e.channelSlots[interleaved8 ? 0 : size_t(i)];
            if (slot.display == nullptr)
                continue;
            s.size = a.SampleSize;
            // The offset counts samples, so it is scaled to bytes.
            s.base = slot.display + slot.displayOffset * std::max<uint32_t>(1, a.SampleSize);
            if (interleaved8) {
                s.base += i;
                s.stride = 2;
            }
            // Limits the trace both to what the slot holds and to the configured depth plus the
            // part before the trigger.
            count = std::min<int64_t>(slot.displayLength, a.Depth + pre);
        }
        drawSampleTrace(dc, width, y0, half, s, count, e, v);
    }
    if (e.histogramMode) {
        dc.SetTextColor(0xFF00FF);
        dc.SelectObject(GetStockObject(ANSI_VAR_FONT));
        const std::string text = (a.Mode & 1) != 0
                                     ? format("MAX Count CH1=%10u", largestBin(e, 0))
                                     : format("MAX Count CH1=%10u,     MAX Count CH2=%10u",
                                              largestBin(e, 0), largestBin(e, 1));
        dc.TextOut(0, 12, text);
    }
}

} // namespace zarn::qxtest
