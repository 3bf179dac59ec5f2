#pragma once
// The control's own pictures, drawn in code: the trigger-mark image (24 x 15) and the
// panning cursor (32 x 32, hot spot 16,14).

#include <QCursor>
#include <QImage>

namespace plenvarui {

const QImage& triggerMarkImage();
// Made once per process, on first use.
const QCursor& panningCursor();

} // namespace plenvarui
