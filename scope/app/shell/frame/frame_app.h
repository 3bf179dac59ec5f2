#pragma once
// What the frame's bars take from the application: its font and image lists, when the
// application object exists (a bar made without one draws without them).

#include <QFont>
#include <QImage>
#include <vector>

class VTApplication;

VTApplication* vtFrameApp();
const QFont* vtAppFont();
const std::vector<QImage>* vtAppImages(int list);
