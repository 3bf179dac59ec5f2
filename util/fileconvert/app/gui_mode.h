#pragma once
// The window face of the converter: the usage box, or the property sheet until it closes.

#include "util/fileconvert/cmd_info.h"

namespace zarn::fileconvert {

// The exit code: 0 when the sheet closes or after the usage box, 1 after a refused option.
int runGuiMode(int argc, char** argv, const CCmdInfo& info);

} // namespace zarn::fileconvert
