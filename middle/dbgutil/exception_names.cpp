/*
 * Translates POSIX signals into Windows-style exception codes and turns such codes into printable
 * names. ExceptionCodeOf chooses a code from the signal number, its si_code and, for memory
 * faults, how far the faulting address lies from RSP. ExceptionName looks a code up in a constant
 * table. The two share only that numbering and no mutable state.
 */
#include "middle/dbgutil/dbg_util.h"

namespace __dbg_util {
namespace {

struct NamedCode {
    uint32_t code;
    const char* name;
};

constexpr NamedCode kExceptionNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kStackOverflow = 0xC00000FD;
// What abort() ends a program with; the name table has no entry for it.
constexpr uint32_t kFatalAppExit = 0x40000015;
// A fault this close to the stack pointer is a stack that ran into its guard.
constexpr uintptr_t kStackGuardReach = 64 * 1024;

// The default also takes the 0 that ExceptionCodeOf passes when there is no siginfo, so such a
// SIGFPE reads as FLT_INVALID_OPERATION.
uint32_t floatingPointCode(int siCode) {
    switch (siCode) {
    case FPE_INTDIV:
        return 0xC0000094;
    case FPE_INTOVF:
        return 0xC0000095;
    case FPE_FLTDIV:
        return 0xC000008E;
    case FPE_FLTOVF:
        return 0xC0000091;
    case FPE_FLTUND:
        return 0xC0000093;
    case FPE_FLTRES:
        return 0xC000008F;
    case FPE_FLTSUB:
        return 0xC000008C;
    default:
        return 0xC0000090;
    }
}

// The window is inclusive on both sides: with RSP at 0x7FFE00010000, faults from 0x7FFE00000000 to
// 0x7FFE00020000 count as near. A missing info or context yields false, which makes the caller
// report an access violation.
bool nearStackPointer(const siginfo_t* info, const ucontext_t* context) {
    if (info == nullptr || context == nullptr)
        return false;
    const auto fault = reinterpret_cast<uintptr_t>(info->si_addr);
    const auto sp = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
    return fault + kStackGuardReach >= sp && fault <= sp + kStackGuardReach;
}

} // namespace

// The result is a string literal, so the caller must not free it. A code without an entry, such as
// kFatalAppExit, gets the fallback text, not null.
const char* ExceptionName(uint32_t code) {
    for (const NamedCode& entry : kExceptionNames) {
        if (entry.code == code)
            return entry.name;
    }
    return "UNKNOWN TYPE";
}

uint32_t ExceptionCodeOf(int signal, const siginfo_t* info, const ucontext_t* context) {
    const int siCode = info != nullptr ? info->si_code : 0;
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
        return nearStackPointer(info, context) ? kStackOverflow : kAccessViolation;
    case SIGFPE:
        return floatingPointCode(siCode);
    case SIGILL:
        return siCode == ILL_PRVOPC || siCode == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGTRAP:
        return siCode == TRAP_TRACE ? 0x80000004 : 0x80000003;
    case SIGABRT:
        return kFatalAppExit;
    default:
        // 0 marks a signal without a mapping.
        return 0;
    }
}

} // namespace __dbg_util
