// The display's part of the printed page: a row per visible trace with its channel's
// settings, the trace names at their zero levels, and the table of the measurement cursors.

#include "scope/app/model/channel.h"
#include "scope/app/model/trace.h"
#include "scope/app/util/format_values.h"
#include "scope/app/views/print_page.h"
#include "scope/app/views/view_links.h"
#include "scope/app/views/vt_display.h"

namespace {
// Decides both whether the header is printed and which traces get a row, so the two cannot
// disagree.
bool printable(const VTTrace* t) {
    return t->Channel() != nullptr && t->IsVisible();
}
// The tests run from the outside in, so HasData is reached only through a trace and a channel that
// exist.
bool withData(const VTGraphicCursor& c) {
    return c.GetTrace() != nullptr && c.GetTrace()->Channel() != nullptr &&
           c.GetTrace()->Channel()->HasData();
}
} // namespace

// Counts rows for the page layout and reports whether a cursor table is wanted. The cursor test
// must match the one in PrintTables.
int VTDisplay::PrintTableRows(bool* cursorTable) {
    int rows = static_cast<int>(traces_.size());
    const bool c1 = cursors_[0]->IsShown() && cursors_[0]->GetShown() != 0;
    const bool c2 = cursors_[1]->IsShown() && cursors_[1]->GetShown() != 0;
    *cursorTable = c1 || c2;
    // One row for the titles, one per shown cursor and a delta row only if both are shown: two
    // cursors add 4 rows, a single one adds 2.
    if (*cursorTable)
        rows += 1 + (c1 ? 1 : 0) + (c2 ? 1 : 0) + (c1 && c2 ? 1 : 0);
    return rows;
}

// Swaps the channels' colours for the print and remembers the screen ones. Each call needs its
// RestoreScreenColors before the next: a second call in a row would record print colours as screen
// colours. The list holds plain channel pointers, so the channels must outlive the print.
void VTDisplay::SetPrintColors(bool monochrome) {
    screenColours_.clear();
    for (const auto& t : traces_) {
        VTChannel* c = t->Channel();
        if (c == nullptr)
            continue;
        screenColours_.emplace_back(c, c->GetColor());
        c->SetColor(monochrome ? RGB(0, 0, 0) : c->GetPrintColor(), false);
    }
}

void VTDisplay::RestoreScreenColors() {
    for (const auto& [channel, colour] : screenColours_)
        channel->SetColor(colour, false);
    // With the list emptied, a second restore does nothing.
    screenColours_.clear();
}

void VTDisplay::PrintTimeWindow(double* start, double* length) {
    *start = windowStart_;
    *length = windowLength_;
}

// Page coordinates grow upwards, so what lies below the plot has a y under -plotHeight. For a
// height of 400 the titles are at -436 and the rows at -456, -476 and so on.
void VTDisplay::PrintTables(CDC* dc, int /*plotWidth*/, int plotHeight) {
    const bool colour = printColorMode_ == 2;
    const int h = plotHeight;
    // Kept for the last line, which gives the caller its text colour back.
    const COLORREF tableText = dc->GetTextColor();
    dc->SetTextColor(RGB(0, 0, 0));
    struct Column {
        int x;
        const char* title;
    };
    static const Column kColumns[] = {
        {50, "Name"},         {115, "Sample Rate"}, {200, "Input Range"}, {275, "DC Offset"},
        {350, "Vert. Scale"}, {425, "Coupling"},    {500, "Impedance"},   {595, "Source"},
        {690, "Trig. Date"},  {765, "Trig. Time"}};
    // Without a row to print the table has no header either.
    bool anyRow = false;
    for (const auto& t : traces_)
        anyRow = anyRow || printable(t.get());
    for (const Column& c : kColumns)
        if (anyRow)
            dc->TextOut(c.x, -h - 36, c.title);

    int k = 0;
    for (const auto& owned : traces_) {
        VTTrace* t = owned.get();
        if (!printable(t))
            continue;
        VTChannel* c = t->Channel();
        // While SetPrintColors is in force this is already the colour for paper, not the screen's.
        const COLORREF ink = c->GetColor();
        // The name at the trace's zero level, left of the plot.
        {
            CFont plain;
            vtprint::CreatePageFont(plain, FW_NORMAL, false, false);
            CFont* old = dc->SelectObject(&plain);
            const UINT align = dc->SetTextAlign(TA_LEFT | TA_BOTTOM);
            dc->SetTextColor(colour ? c->GetPrintColor() : RGB(0, 0, 0));
            // Must precede the next line, which reads the conversion cache and maps sample value 0
            // to a height.
            t->PrepareTransform();
            const int zero = t->SampleToY(0, t->ConversionCache().resolution);
            // SampleToY counts downwards and the page upwards, hence the minus sign.
            dc->TextOut(0, -zero + 5, c->GetName());
            dc->SetTextAlign(align);
            // A font must not be destroyed while it is selected, so the old one goes back in
            // before plain leaves its scope. The row font below follows the same rule.
            dc->SelectObject(old);
        }
        CFont rowFont;
        // The two flags set apart the rows of traces with a time shift and of channels without
        // data.
        vtprint::CreatePageFont(rowFont, FW_NORMAL, t->TimeShift() != 0.0, !c->HasData());
        CFont* old = dc->SelectObject(&rowFont);
        dc->SetTextColor(ink);
        const int y = -h - 56 - 20 * k;
        dc->TextOut(50, y, c->GetName());
        dc->TextOut(115, y, c->FormatSampleRate());
        dc->TextOut(200, y, c->FormatInputRange());
        dc->TextOut(275, y, c->FormatDcOffset());
        dc->TextOut(350, y, t->FormatVerticalScale() + "/div");
        // One function fills both columns: false gives the coupling, true the impedance.
        dc->TextOut(425, y, c->FormatImpedanceOrCoupling(false));
        dc->TextOut(500, y, c->FormatImpedanceOrCoupling(true));
        dc->TextOut(595, y, c->FormatDescription(true));
        dc->TextOut(690, y, c->FormatTriggerDateTime(2));
        dc->TextOut(765, y, c->FormatTriggerDateTime(1));
        dc->SelectObject(old);
        // Counts printed rows only, so a hidden trace leaves no gap in the table.
        ++k;
    }

    const VTGraphicCursor& c1 = *cursors_[0];
    const VTGraphicCursor& c2 = *cursors_[1];
    const bool shown1 = c1.IsShown() && c1.GetShown() != 0;
    const bool shown2 = c2.IsShown() && c2.GetShown() != 0;
    if (shown1 || shown2) {
        // Starts 10 units below the place of the next trace row: after two rows with a height of
        // 400 this is -400 - 56 - 50 = -506.
        int y = -h - 56 - (20 * k + 10);
        dc->SetTextColor(RGB(0, 0, 0));
        dc->TextOut(115, y, "Cursors");
        dc->TextOut(200, y, "Channel");
        dc->TextOut(275, y, "Time");
        dc->TextOut(350, y, "Voltage");
        const VTGraphicCursor* both[] = {&c1, &c2};
        const bool shown[] = {shown1, shown2};
        for (int i = 0; i < 2; ++i) {
            if (!shown[i])
                continue;
            const VTGraphicCursor& c = *both[i];
            y -= 20;
            // A cursor without a trace still gets its number and time, but no channel or voltage.
            VTChannel* ch = c.GetTrace() != nullptr ? c.GetTrace()->Channel() : nullptr;
            dc->SetTextColor(ch != nullptr ? ch->GetColor() : RGB(0, 0, 0));
            dc->TextOut(115, y, std::to_string(i + 1));
            if (ch != nullptr) {
                dc->TextOut(200, y, ch->GetName());
                if (ch->HasData())
                    dc->TextOut(350, y, c.FormatValue());
            }
            dc->TextOut(275, y, c.FormatTime());
        }
        if (shown1 && shown2) {
            y -= 20;
            VTChannel* ch1 = c1.GetTrace() != nullptr ? c1.GetTrace()->Channel() : nullptr;
            VTChannel* ch2 = c2.GetTrace() != nullptr ? c2.GetTrace()->Channel() : nullptr;
            dc->SetTextColor(ch1 != nullptr && ch2 != nullptr ? ch1->GetColor() : gridColor_);
            dc->TextOut(115, y, "Delta");
            // withData also proves ch1 and ch2 non-null before they are used. A difference is
            // printed only for equal units, since volts minus amperes would mean nothing.
            if (withData(c1) && withData(c2) && ch1->GetEngUnits() == ch2->GetEngUnits())
                dc->TextOut(350, y,
                            FormatEngineering(c1.GetValue() - c2.GetValue(),
                                              VTGetViewSettings().CursorVPrecision,
                                              ch1->GetEngUnits()));
            // First cursor minus second, so the sign shows the order: times 2 and 5 give -3.
            dc->TextOut(275, y,
                        FormatEngineering(c1.GetTime() - c2.GetTime(),
                                          VTGetViewSettings().CursorHPrecision, "s"));
        }
    }
    dc->SetTextColor(tableText);
}
