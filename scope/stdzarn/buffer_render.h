#pragma once
// State of a buffer's screen forms: the bitmap its pictures show.

#include "scope/stdzarn/point_generator.h"

class CDC;

namespace stdzarn {

// Made by the first picture at that picture's size, deleted with the buffer.
class PictureBitmap {
public:
    PictureBitmap() = default;
    PictureBitmap(const PictureBitmap&) = delete;
    PictureBitmap& operator=(const PictureBitmap&) = delete;
    ~PictureBitmap();
    HBITMAP handle = nullptr;
};

} // namespace stdzarn
