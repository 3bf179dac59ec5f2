#pragma once
// Where the crash and deadlock reporter joins the dispatcher: started first when the library
// attaches to a process, stopped last when it detaches.

namespace qxdisp {

void startCrashReporter();
void stopCrashReporter();

} // namespace qxdisp
