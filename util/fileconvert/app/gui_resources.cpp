/*
 * Describes the converter's dialogs as lists of controls, draws its icon, and enters both with the
 * message strings in the module's resource table. Pages and sheet later find them there by number,
 * so registration has to come before any of them is created. Control ids are the link to the page
 * code, which reads and writes the controls through them.
 */
#include "util/fileconvert/app/gui_resources.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/resources.h"
#include "util/fileconvert/strings.h"

#include <QPainter>
#include <QPixmap>

namespace zarn::fileconvert {

namespace {

using T = ControlTemplate;

// Needs a running Qt application object, since a QPixmap can't be made without one; InitInstance
// is late enough for that.
QIcon converterIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x30, 0x50, 0x80));
    p.setBrush(QColor(0xF0, 0xF0, 0xE0));
    p.drawRect(3, 3, 16, 22);
    // Drawn second, so its fill covers the part of the first rectangle it overlaps, from x 13 to
    // 19.
    p.drawRect(13, 7, 16, 22);
    p.setPen(QPen(QColor(0x30, 0x50, 0x80), 2));
    // The five points lie within the second rectangle, which spans x 13 to 29 and y 7 to 29.
    p.drawPolyline(QPolygon({{15, 22}, {18, 14}, {21, 24}, {24, 12}, {27, 20}}));
    return QIcon(pixmap);
}

// Id 0 marks captions that no code addresses. The two path fields are read-only, so they change
// only when the page writes a chosen or proposed path into them.
DialogTemplate sigPage() {
    using namespace ids;
    return {"Sig File",
            WS_CHILD | WS_VISIBLE,
            {T::pushButton(kSigInputButton, "Input File ..."), T::edit(kSigInput, ES_READONLY),
             T::pushButton(kSigOutputButton, "Output File ..."), T::edit(kSigOutput, ES_READONLY),
             T::label(0, "ASCII File Type"), T::radioButton(kVoltsRadio, "Volts", true),
             T::radioButton(kDecimalRadio, "Decimal"), T::radioButton(kHexRadio, "Hex"),
             T::checkBox(kTimeBase, "Time Base"), T::pushButton(kSigConvert, "Convert"),
             T::label(0, "Results"), T::label(kSigResults, "")},
            460,
            0};
}

// An id has meaning only together with its page: 1038 is the folder field here and the input
// button on the other page. CBS_DROPDOWN lets the user type a value that isn't in the list, so
// code reading these boxes can't assume a listed one.
DialogTemplate asciiPage() {
    using namespace ids;
    return {"ASCII File",
            WS_CHILD | WS_VISIBLE,
            {T::checkBox(kBatch, "Batch Operation"),
             T::pushButton(kAsciiInputButton, "Input File ..."),
             T::edit(kAsciiInput, ES_READONLY),
             T::label(kMaskLabel, "Mask"),
             T::edit(kMask),
             T::pushButton(kPathButton, "Path..."),
             T::edit(kFolder, ES_READONLY),
             T::pushButton(kCheckBatch, "Check Batch Ops"),
             T::label(kBatchStatus, ""),
             T::pushButton(kAsciiOutputButton, "Output File ..."),
             T::edit(kAsciiOutput, ES_READONLY),
             T::radioButton(kFromHeader, "From File Header", true),
             T::radioButton(kCustomize, "Customize"),
             T::label(kHeaderStatus, ""),
             T::label(0, "Sample Size"),
             T::radioButton(kSize1, "1", true),
             T::radioButton(kSize2, "2"),
             T::radioButton(kSize4, "4"),
             T::label(0, "Sample Resolution"),
             T::comboBox(kResolution, CBS_DROPDOWN),
             T::label(0, "Sample Offset"),
             T::comboBox(kOffset, CBS_DROPDOWN),
             T::label(0, "Input Range, mV"),
             T::comboBox(kRange, CBS_DROPDOWN),
             T::label(0, "Sample Rate, kHz"),
             T::comboBox(kRate, CBS_DROPDOWN),
             T::label(0, "Trigger Address"),
             T::edit(kTrigger),
             T::label(0, "DC Offset, mV"),
             T::edit(kDcOffset),
             T::pushButton(kAsciiConvert, "Convert"),
             T::label(0, "Results"),
             T::label(kAsciiResults, "")},
            460,
            0};
}

DialogTemplate aboutBox() {
    return {"About Zarn File Converter",
            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
            {T::label(0, "Zarn File Converter"), T::label(ids::kVersionText, ""),
             T::pushButton(IDOK, "OK", true)},
            0,
            0};
}

} // namespace

void registerConverterResources() {
    auto& r = zarn::ui::ResourceTable::of(ZARN_THIS_MODULE());
    // Numbers without a text are skipped, so gaps do no harm, but a string numbered outside 100 to
    // 200 would not be registered.
    for (int id = 100; id <= 200; ++id)
        if (std::string text = loadString(id); !text.empty())
            r.addString(UINT(id), text);
    r.addIcon(ids::kIcon, converterIcon());
    r.addDialog(ids::kSigPage, sigPage());
    r.addDialog(ids::kAsciiPage, asciiPage());
    r.addDialog(ids::kAboutDialog, aboutBox());
    AfxSetInstanceHandle(ZARN_THIS_MODULE());
}

} // namespace zarn::fileconvert
