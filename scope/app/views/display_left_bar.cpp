#include "scope/app/views/display_left_bar.h"

#include "platform/ui/core/paint_dc.h"
#include "platform/ui/gdi/dc.h"
#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/util/format_values.h"
#include "scope/app/views/child_frames.h"
#include "scope/app/views/vt_display.h"

#include <QWidget>
#include <cmath>
#include <cstdio>
#include <utility>

std::vector<std::string> VTDisplayBarLeft::HeaderLines(double periodNs, bool externalClock,
                                                       bool referenceClock, bool superRes,
                                                       int resolutionBits, int superResFactor) {
    std::vector<std::string> lines;
    if (periodNs != 0)
        lines.push_back(FormatAutoPrecision(1e9 / periodNs, "S/s"));
    if (externalClock)
        lines.emplace_back("Ext Clk");
    else if (referenceClock)
        lines.emplace_back("Ref Clk");
    if (superRes) {
        const int extra =
            superResFactor > 1 ? static_cast<int>(std::ceil(std::log2(superResFactor))) : 0;
        char text[32];
        std::snprintf(text, sizeof text, "%d bits", resolutionBits + extra);
        lines.emplace_back(text);
    }
    return lines;
}

std::vector<std::string> VTDisplayBarLeft::LabelLines(const std::string& name, int recordCount,
                                                      bool allRecords, int shownRecord) {
    std::vector<std::string> lines{name, "", ""};
    if (recordCount > 1) {
        char text[32];
        if (allRecords)
            lines[1] = "All of";
        else {
            std::snprintf(text, sizeof text, "%d of", shownRecord + 1);
            lines[1] = text;
        }
        std::snprintf(text, sizeof text, "%d", recordCount);
        lines[2] = text;
    }
    return lines;
}

BOOL VTDisplayBarLeft::Create(VTChildFrm* frame, QWidget* host) {
    frame_ = frame;
    if (!CWnd::Create("AfxWnd", "LeftBar", WS_CHILD | WS_VISIBLE, RECT{0, 0, kWidth, 400}, frame,
                      kBarId))
        return FALSE;
    if (widget() == nullptr)
        return FALSE;
    widget()->setParent(host);
    widget()->setFixedWidth(kWidth);
    widget()->show();
    return TRUE;
}

bool VTDisplayBarLeft::SetSamplePeriod(double ns) {
    if (ns == samplePeriod_)
        return false;
    samplePeriod_ = ns;
    return true;
}
bool VTDisplayBarLeft::SetExternalClock(bool on) {
    return std::exchange(externalClock_, on) != on;
}
bool VTDisplayBarLeft::SetReferenceClock(bool on) {
    return std::exchange(referenceClock_, on) != on;
}
bool VTDisplayBarLeft::SetSuperRes(bool on) {
    return std::exchange(superRes_, on) != on;
}

void VTDisplayBarLeft::OnTraceRemoved(VTTrace* trace) {
    if (selectedTrace_ == trace)
        selectedTrace_ = nullptr;
}

void VTDisplayBarLeft::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    VTDisplay* display = frame_ != nullptr ? frame_->GetDisplay() : nullptr;
    if (display == nullptr) {
        dc.FillSolidRect(&client, RGB(0, 0, 0x46));
        return;
    }
    // Off screen first, then one copy.
    CDC memory;
    CBitmap bitmap;
    if (!memory.CreateCompatibleDC(&dc) ||
        !bitmap.CreateCompatibleBitmap(&dc, client.Width(), client.Height()))
        return;
    CBitmap* oldBitmap = memory.SelectObject(&bitmap);
    const COLORREF background = display->GetBackgroundColor();
    memory.FillSolidRect(&client, background);
    memory.SetBkMode(TRANSPARENT);

    CFont bold;
    bold.CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Sans Serif");
    CFont* oldFont = memory.SelectObject(&bold);
    memory.SetTextColor(background ^ 0xFFFFFF);
    VTViewDocument* doc = display->ViewDocument();
    const int bits = doc != nullptr ? doc->SampleResolutionBits() : 0;
    const int factor = doc != nullptr ? doc->SuperResFactor() : 1;
    RECT line{0, 5, client.Width(), 17};
    for (const std::string& text :
         HeaderLines(samplePeriod_, externalClock_, referenceClock_, superRes_, bits, factor)) {
        memory.DrawText(text, &line, DT_CENTER | DT_SINGLELINE);
        line.top += 17;
        line.bottom += 17;
    }

    CFont plain;
    plain.CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Sans Serif");
    memory.SelectObject(&plain);
    const int b = (memory.GetTextExtent("Ch 1").cy + 1) / 2;
    const int step = 3 * b / 2;
    // The bar and the display's plot share the frame's top edge.
    for (const auto& owned : display->Traces()) {
        VTTrace* t = owned.get();
        VTChannel* c = t->Channel();
        if (c == nullptr || !t->IsVisible())
            continue;
        const int y0 = t->UnitsToY(0);
        memory.SetTextColor(c->GetColor());
        const std::vector<std::string> lines =
            LabelLines(c->GetName(), c->GetRecordCount(), t->GetRecord() < 0, t->GetRecord());
        for (int i = 0; i < 3; ++i) {
            RECT r{0, y0 - b + i * step, client.Width() - 24, y0 - b + (i + 1) * step};
            const bool inverted =
                i == 0 && c->Invert() && (c->Type == kChannelHardware || c->Type == kChannelZoom);
            if (inverted) {
                memory.FillSolidRect(&r, c->GetColor());
                memory.SetTextColor(background);
            }
            memory.DrawText(lines[static_cast<size_t>(i)], &r, DT_CENTER | DT_SINGLELINE);
            memory.SetTextColor(c->GetColor());
        }
    }
    memory.SelectObject(oldFont);
    dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    memory.SelectObject(oldBitmap);
}
