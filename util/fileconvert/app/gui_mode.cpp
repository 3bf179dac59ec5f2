#include "util/fileconvert/app/gui_mode.h"

namespace zarn::fileconvert {

int runGuiMode(int, char**, const CCmdInfo&) {
    return 0;
}

} // namespace zarn::fileconvert
