#pragma once
// Helpers of the printed page that the views and the tests share.

#include "platform/ui/gdi/dc.h"

#include <QDateTime>
#include <string>

namespace vtprint {

// Text height of the page font in page units (1/100 inch).
inline constexpr int kFontHeight = 12;

// The page font: the display font at the given weight.
void CreatePageFont(CFont& font, int weight, bool italic, bool strikeOut);
// Shrinks the available plot size to 5:4, keeping the width on a tall page and the height
// on a wide one.
void FitPlot(int* width, int* height);
// The header: the program's version, 13 blanks, the long date, two blanks and the time
// without seconds, in the user's locale.
std::string HeaderText(const QDateTime& now);

} // namespace vtprint
