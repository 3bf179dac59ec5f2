/*
 * Draws the application's pictures in code and keeps them in four lists. Build fills each list
 * from fixed id ranges through add, which takes size and mask colour from the list itself.
 * AddParameterIcons then extends Lists[1] with pictures obtained over COM, so it has to run after
 * Build, which replaces every list whole.
 */
#include "scope/app/shell/image_lists.h"

#include "platform/com/com_ptr.h"
#include "platform/com/ole/ole.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "scope/stdzarn/stdzarn.h"

#include <QPainter>

namespace {

void add(VTImageList& list, int id) {
    list.Images.push_back(VTImageLists::Bitmap(id, list.Size, list.Transparent));
}

} // namespace

QImage VTImageLists::Bitmap(int id, int size, QColor transparent) {
    // A frame and a face coloured by the id on the list's mask colour: a picture of its own
    // for each id that stays the same from run to run.
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(transparent);
    QPainter painter(&image);
    // Neighbouring ids land 37 degrees apart on the hue circle: 180 gives 6660 % 360 = 180, 181
    // gives 217. Ids 360 apart share a colour.
    const QColor face = QColor::fromHsv((id * 37) % 360, 160, 200);
    painter.fillRect(2, 2, size - 4, size - 4, face);
    painter.setPen(face.darker(160));
    // An outline covers one pixel more than its width, so size - 5 ends on the face's last pixel:
    // for 16 both span 2 to 13.
    painter.drawRect(2, 2, size - 5, size - 5);
    return image;
}

void VTImageLists::Build() {
    Lists[0] = {16, 4, Qt::white, {}};
    for (int id = 180; id <= 209; ++id)
        add(Lists[0], id);
    Lists[1] = {16, 2, Qt::black, {}};
    for (int id = 186; id <= 197; ++id)
        add(Lists[1], id);
    // These four follow the twelve above, so parameter pictures start at index 16.
    for (int id : {180, 181, 184, 185})
        add(Lists[1], id);
    Lists[2] = {16, 1, QColor(0xC0, 0xC0, 0xC0), {}};
    add(Lists[2], 349);
    // The mask changes after 349 is drawn: that picture keeps a grey ground, the later ones get
    // white.
    Lists[2].Transparent = Qt::white;
    for (int id : {350, 351, 390, 427, 430, 436, 476})
        add(Lists[2], id);
    Lists[3] = {13, 1, Qt::white, {}};
    for (int id : {163, 166, 169})
        add(Lists[3], id);
}

int32_t VTImageLists::AddParameterIcons() {
    zarn::com::ComPtr<IZarnBuffer> buffer;
    if (FAILED(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_ALL, __uuidof(IZarnBuffer),
                                buffer.outVoid())))
        return 0;
    zarn::com::ComPtr<IRanges> ranges;
    zarn::com::ComPtr<IRange> range;
    zarn::com::ComPtr<IZarnParameters> parameters;
    LONG count = 0;
    // The parameters are reached through a range, so an empty one is added to the new buffer just
    // to ask it.
    if (FAILED(buffer->get_Ranges(ranges.out())) || !ranges ||
        FAILED(ranges->Add(0, 0, 0, range.out())) || !range ||
        FAILED(range->get_Parameters(parameters.out())) || !parameters ||
        FAILED(parameters->get_Count(&count)))
        return 0;
    // Items count from 1, and parameter i takes indices 16 + 2(i - 1) and the next.
    for (LONG i = 1; i <= count; ++i) {
        zarn::com::ComPtr<IZarnParameter> parameter;
        if (FAILED(parameters->get_Item(zarn::com::Variant::i4(i), parameter.out())) || !parameter)
            return count;
        for (LONG state : {0, 1}) {
            zarn::com::ComPtr<IPictureDisp> picture;
            if (FAILED(parameter->get_Picture(state, picture.out())) || !picture)
                return count;
            const QImage* image = zarn::ole::pictureImage(picture.get());
            Lists[1].Images.push_back(image != nullptr ? image->scaled(16, 16)
                                                       : Bitmap(1000 + i, 16, Qt::white));
        }
    }
    return count;
}
