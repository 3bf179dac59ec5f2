#include "middle/qxdisp/crash_reporter_hooks.h"

namespace qxdisp {

// The reporter library is not linked into the dispatcher yet; until it is, these do nothing.
void startCrashReporter() {}
void stopCrashReporter() {}

} // namespace qxdisp
