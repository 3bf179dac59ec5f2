#pragma once
// The application's shared image lists: the model's object pictures, the tree pictures with
// two icons per waveform parameter, the small command pictures and the check marks. The
// pictures are the application's own, drawn once at start-up.

#include <QColor>
#include <QImage>
#include <cstdint>
#include <vector>

struct VTImageList {
    int Size = 16;      // pixels, square
    int Grow = 1;       // images added at a time when the list is full
    QColor Transparent; // the mask colour of the pictures
    std::vector<QImage> Images;
};

class VTImageLists {
public:
    // Lists 1 to 4 of the application, built from the bitmaps of their ids.
    void Build();
    // Appends two pictures per waveform parameter the waveform buffer offers (states 0 and 1)
    // to list 2; the number of parameters, 0 when the buffer cannot be asked.
    int32_t AddParameterIcons();

    VTImageList Lists[4];

    // The picture of a bitmap id of the application (16 x 16, or 13 x 13 for the checks).
    static QImage Bitmap(int id, int size, QColor transparent);
};
