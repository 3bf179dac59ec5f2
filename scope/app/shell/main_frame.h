#pragma once
// The main frame lives in frame/.
#include "scope/app/shell/frame/vt_main_frame.h"
