#pragma once
// A graphics collection that records the changes a client asks of it, registered in place of
// the real one for the call-sequence tests. Each new collection wraps a real collection of
// the library named by recordingGraphicsUse, so the control still sees real answers.
#include <string>
#include <vector>

extern "C" {
// The library whose class object makes the wrapped collections; call before the first use.
void recordingGraphicsUse(const char* stdZarnLibrary);
// Also records the reads of the graphics ("Count", "Item(2)") while on; off at first.
void recordingGraphicsRecordReads(bool on);
// The calls recorded so far by every collection, oldest first ("SetHorScalePos(-0.25, 0.25)").
std::vector<std::string>* recordingGraphicsCalls();
}
