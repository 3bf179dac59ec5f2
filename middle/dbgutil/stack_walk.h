#pragma once
// Call stacks of the report: each thread's stored registers are unwound with the call-frame
// information of the loaded modules, and every frame is described with its symbol, source line
// and argument values from the debug information.

#include <sys/types.h>
#include <ucontext.h>

#pragma GCC visibility push(hidden)
namespace __dbg_util::detail {

// Opens the module's symbol session over the modules loaded now; false when it cannot start.
bool openSymbolSession();
void closeSymbolSession();
// Brings the session's module list up to date and readies it for walking. Runs before the other
// threads are stopped: it allocates.
void prepareSymbolsForReport();

// Writes the frame lines of the thread `tid` whose registers are `registers`, dropping the first
// `skip` frames (a negative skip drops none).
void writeCallStack(pid_t tid, const greg_t* registers, int skip);

} // namespace __dbg_util::detail
#pragma GCC visibility pop
