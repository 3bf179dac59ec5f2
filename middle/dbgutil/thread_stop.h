#pragma once
// Stopping every other thread of the process for a report: each one is sent a signal reserved
// for the reporter, whose handler stores the registers the thread was interrupted at and parks
// the thread for good. The reporting thread then walks the stored contexts.

#include <ucontext.h>

#pragma GCC visibility push(hidden)
namespace __dbg_util::detail {

// The reserved real-time signal.
int parkSignal();

// Fills the thread table (entry 0: the calling thread) and parks every other thread; returns
// once each listed thread has stored its registers or a time limit has passed. Threads beyond
// the table are parked too, without a section of their own.
void stopOtherThreads();

// Stores the caller's registers in its table entry, if it has one, and parks it.
[[noreturn]] void parkCurrentThread(const ucontext_t* context);

} // namespace __dbg_util::detail
#pragma GCC visibility pop
