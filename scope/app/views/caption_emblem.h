#pragma once
// The emblem a display or FFT frame paints into its own caption, right of its title and left
// of the caption's three buttons: a 67 x 16 picture drawn through its mask (the mask ANDed
// onto the caption, then the picture ORed over it), both made again for every paint.

#include <QImage>
#include <QPoint>
#include <optional>

class QMdiSubWindow;

inline constexpr int kEmblemWidth = 67;
inline constexpr int kEmblemHeight = 16;

// What the placement reads of a frame (pixels): its window and client widths, the caption's
// height, one caption button's width, the width of the title text in the caption's font and
// where that text ends as the style lays it out (a style may centre it; 0 = not known).
struct VTEmblemMetrics {
    int windowWidth = 0;
    int clientWidth = 0;
    int captionHeight = 0;
    int buttonWidth = 0;
    int titleWidth = 0;
    int titleEnd = 0;
};

// The emblem's top-left corner in window coordinates, or none when the caption is lower than
// the emblem or the title leaves no room for it (the emblem never covers the title).
std::optional<QPoint> VTEmblemPlace(const VTEmblemMetrics& m);

// The picture (black where the caption shows through) and its mask (white where the caption
// shows through, black under the picture).
QImage VTEmblemPicture();
QImage VTEmblemMask();

// Makes `frame` paint the emblem over its caption after the style has drawn it. `fftFrame`:
// a maximised FFT frame asks the main window to repaint instead. The painter lives as long
// as the sub-window.
void VTInstallCaptionEmblem(QMdiSubWindow* frame, bool fftFrame);

// The emblem's place in the frame as it is now (none: not painted, e.g. iconic or maximised).
std::optional<QPoint> VTCaptionEmblemPlace(const QMdiSubWindow* frame);
