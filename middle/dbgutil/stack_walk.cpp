/*
 * Turns one thread's saved registers into a printed call stack, using libdwfl for modules,
 * unwinding and debug information. openSymbolSession opens the session, prepareSymbolsForReport
 * brings its module list up to date and attaches the unwinder, and writeCallStack then walks a
 * thread, describes its frames and writes them aligned. Without an attached session a stack
 * shrinks to a single frame. The walk target, the frames and their texts are shared by the whole
 * module, so walks must run one after another, and each overwrites the last.
 */
#include "middle/dbgutil/stack_walk.h"

#include "middle/dbgutil/frame_text.h"
#include "middle/dbgutil/module_state.h"
#include "middle/dbgutil/safe_memory.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

namespace __dbg_util::detail {
namespace {

// DWARF register numbers of x86-64 in the order of the signal context's registers.
constexpr int kContextRegisterOfDwarf[kDwarfRegisterCount] = {
    REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI, REG_RBP, REG_RSP, REG_R8,
    REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
constexpr int kDwarfStackPointer = 7;
constexpr int kDwarfReturnAddress = 16;

// libdwfl keeps the address of this pointer, so it has to live as long as the session;
// openSymbolSession points it at the path in the module state.
char* g_debuginfoPath = nullptr;

const Dwfl_Callbacks kSessionCallbacks = {
    .find_elf = dwfl_linux_proc_find_elf,
    .find_debuginfo = dwfl_standard_find_debuginfo,
    .section_address = nullptr,
    .debuginfo_path = &g_debuginfoPath,
};

// The one thread a walk is about: the unwinder is handed its stored registers.
struct WalkTarget {
    pid_t tid = 0;
    const greg_t* registers = nullptr;
};
// Filled by walk() before each unwind; the callbacks below hand its address to libdwfl as the
// thread argument.
WalkTarget g_target;

// Lists exactly one thread: the first call comes with a null argument and gets the target, the
// second finds the argument set and gets 0, the end of the list.
pid_t nextThread(Dwfl*, void*, void** threadArg) {
    if (*threadArg != nullptr)
        return 0;
    *threadArg = &g_target;
    return g_target.tid;
}

// Lookup by id; an id other than the current target's is unknown, even if such a thread exists in
// the process.
bool getThread(Dwfl*, pid_t tid, void*, void** threadArg) {
    if (tid != g_target.tid)
        return false;
    *threadArg = &g_target;
    return true;
}

// The unwinder reads the live stack through safeRead, so a damaged stack pointer gives a failed
// read instead of another fault.
bool memoryRead(Dwfl*, Dwarf_Addr address, Dwarf_Word* result, void*) {
    return safeRead(address, result, sizeof *result);
}

bool setInitialRegisters(Dwfl_Thread* thread, void* threadArg) {
    const auto* target = static_cast<const WalkTarget*>(threadArg);
    Dwarf_Word values[kDwarfRegisterCount];
    // Reorders the signal context into DWARF numbering: DWARF register 1 is RDX and 7 is RSP,
    // while the context has an order of its own.
    for (int r = 0; r < kDwarfRegisterCount; ++r)
        values[r] = static_cast<Dwarf_Word>(target->registers[kContextRegisterOfDwarf[r]]);
    if (!dwfl_thread_state_registers(thread, 0, kDwarfRegisterCount, values))
        return false;
    // Entry 16, the return address column, was filled from RIP, so the walk starts at the
    // interrupted instruction.
    dwfl_thread_state_register_pc(thread, values[kDwarfReturnAddress]);
    return true;
}

const Dwfl_Thread_Callbacks kThreadCallbacks = {
    .next_thread = nextThread,
    .get_thread = getThread,
    .memory_read = memoryRead,
    .set_initial_registers = setInitialRegisters,
    .detach = nullptr,
    .thread_detach = nullptr,
};

// Called by libdwfl for each frame, innermost first. Aborting ends the walk but keeps the frames
// stored so far; that happens when the array is full, or when the pc is missing or 0.
int collectFrame(Dwfl_Frame* frame, void*) {
    ModuleState& s = state();
    if (s.frameCount >= kMaxFrames)
        return DWARF_CB_ABORT;
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dwfl_frame_pc(frame, &pc, &activation) || pc == 0)
        return DWARF_CB_ABORT;
    WalkedFrame& walked = s.frames[s.frameCount++];
    walked.pc = pc;
    walked.activation = activation;
    walked.validRegisters = 0;
    for (int r = 0; r < kDwarfRegisterCount; ++r) {
        Dwarf_Word value = 0;
        // A register that cannot be recovered keeps whatever an earlier walk left in this slot, so
        // a value counts only if its bit in validRegisters is set.
        if (dwfl_frame_reg(frame, static_cast<unsigned>(r), &value) == 0) {
            walked.registers[r] = value;
            walked.validRegisters |= 1U << r;
        }
    }
    return DWARF_CB_OK;
}

// What a location expression needs of its frame.
struct FrameRegisters {
    // The frame must be set before reg() is called. describeFrame supplies the CFA, and
    // DwarfArguments::collect adds the frame base to its own copy.
    const WalkedFrame* frame = nullptr;
    bool cfaKnown = false;
    uint64_t cfa = 0;
    bool frameBaseKnown = false;
    uint64_t frameBase = 0;

    bool reg(uint64_t number, uint64_t& value) const {
        // The range test comes first: it also rejects numbers of 17 and above, such as vector
        // registers, before they are used as a shift count.
        if (number >= kDwarfRegisterCount || (frame->validRegisters & (1U << number)) == 0)
            return false;
        value = frame->registers[number];
        return true;
    }
};

// Evaluates the common forms of a location expression: a register, a register or frame-base
// offset, an address, small arithmetic and a dereference. Anything else (entry values, pieces)
// counts as not located. `isValue` tells whether the result is the value or its address.
bool evaluateLocation(const Dwarf_Op* ops, size_t count, const FrameRegisters& regs,
                      uint64_t& result, bool& isValue) {
    constexpr int kDepth = 8;
    uint64_t stack[kDepth];
    int depth = 0;
    isValue = false;
    // Refuses a ninth entry, which makes the whole expression count as not located.
    auto push = [&](uint64_t v) {
        if (depth == kDepth)
            return false;
        stack[depth++] = v;
        return true;
    };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t op = ops[i].atom;
        const uint64_t number = ops[i].number;
        uint64_t value = 0;
        if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
            // A register operation must be the entire expression; followed by anything else, such
            // as pieces, the value is not in that one register.
            if (count != 1 || !regs.reg(op - DW_OP_reg0, result))
                return false;
            isValue = true;
            return true;
        }
        if (op == DW_OP_regx) {
            if (count != 1 || !regs.reg(number, result))
                return false;
            isValue = true;
            return true;
        }
        if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
            // Offsets are signed but arrive as 64-bit unsigned numbers, and the wrapping addition
            // gives the right sum: 0x7000 plus 0xFFFFFFFFFFFFFFE8 (-24) is 0x6FE8.
            if (!regs.reg(op - DW_OP_breg0, value) || !push(value + number))
                return false;
        } else if (op == DW_OP_bregx) {
            if (!regs.reg(number, value) || !push(value + ops[i].number2))
                return false;
        } else if (op == DW_OP_fbreg) {
            // Fails while the frame base itself is being evaluated, as it is not known yet at that
            // point.
            if (!regs.frameBaseKnown || !push(regs.frameBase + number))
                return false;
        } else if (op == DW_OP_call_frame_cfa) {
            if (!regs.cfaKnown || !push(regs.cfa))
                return false;
        } else if (op == DW_OP_addr || op == DW_OP_const1u || op == DW_OP_const2u ||
                   op == DW_OP_const4u || op == DW_OP_const8u || op == DW_OP_constu ||
                   op == DW_OP_const1s || op == DW_OP_const2s || op == DW_OP_const4s ||
                   op == DW_OP_const8s || op == DW_OP_consts) {
            if (!push(number))
                return false;
        } else if (op >= DW_OP_lit0 && op <= DW_OP_lit31) {
            if (!push(op - DW_OP_lit0))
                return false;
        } else if (op == DW_OP_plus_uconst) {
            if (depth == 0)
                return false;
            stack[depth - 1] += number;
        } else if (op == DW_OP_plus || op == DW_OP_minus) {
            if (depth < 2)
                return false;
            // The top entry is the right operand: with 100 below 30, minus leaves 70.
            const uint64_t top = stack[--depth];
            stack[depth - 1] = op == DW_OP_plus ? stack[depth - 1] + top : stack[depth - 1] - top;
        } else if (op == DW_OP_deref) {
            // Replaces the address on top by the eight bytes stored there; an unreadable address
            // makes the expression fail.
            if (depth == 0 || !safeRead(stack[depth - 1], &stack[depth - 1], 8))
                return false;
        } else if (op == DW_OP_stack_value) {
            // The entry on top is then the value itself, with no place in memory: constant 5
            // followed by this operation yields the value 5.
            isValue = true;
        } else {
            return false;
        }
    }
    if (depth == 0)
        return false;
    result = stack[depth - 1];
    return true;
}

bool evaluateAttribute(Dwarf_Attribute* attribute, Dwarf_Addr address, const FrameRegisters& regs,
                       uint64_t& result, bool& isValue) {
    Dwarf_Op* ops = nullptr;
    size_t count = 0;
    // At most one expression is asked for, the one valid at `address`. An empty one describes a
    // variable that was optimised away.
    if (dwarf_getlocation_addr(attribute, address, &ops, &count, 1) != 1 || count == 0)
        return false;
    return evaluateLocation(ops, count, regs, result, isValue);
}

// Argument values of one frame, located through the debug information. The formatter's i-th
// argument is the i-th parameter that is not compiler-made (the object pointer is not shown).
class DwarfArguments final : public ArgumentMemory {
public:
    // Finds the function around the lookup address. The debug information uses link-time
    // addresses, so the module's load bias is subtracted. Scopes come innermost first, and the
    // first real subprogram is taken, which passes over lexical blocks and inlined calls. Without
    // debug information no argument is located.
    DwarfArguments(Dwfl_Module* module, Dwarf_Addr lookup, FrameRegisters regs) {
        Dwarf_Addr bias = 0;
        Dwarf_Die* cu = module != nullptr ? dwfl_module_addrdie(module, lookup, &bias) : nullptr;
        if (cu == nullptr)
            return;
        Dwarf_Die* scopes = nullptr;
        const int scopeCount = dwarf_getscopes(cu, lookup - bias, &scopes);
        for (int i = 0; i < scopeCount; ++i) {
            if (dwarf_tag(&scopes[i]) == DW_TAG_subprogram) {
                collect(&scopes[i], lookup - bias, regs);
                break;
            }
        }
        // The array is allocated by dwarf_getscopes and owned by the caller; it is still null if
        // the call failed early.
        std::free(scopes);
    }

    bool read(uintptr_t address, void* out, size_t size) override {
        return safeRead(address, out, size);
    }

    // False means the parameter is unknown or has no location at this pc. The address given out
    // may point into this object, so it must not be used after the object is gone.
    bool locate(int index, uintptr_t& cursor) override {
        if (index < 0 || index >= count_ || !located_[index])
            return false;
        cursor = addresses_[index];
        return true;
    }

private:
    static constexpr int kMaxArguments = 32;

    void collect(Dwarf_Die* function, Dwarf_Addr address, FrameRegisters regs) {
        Dwarf_Attribute attribute;
        bool isValue = false;
        uint64_t base = 0;
        if (dwarf_attr_integrate(function, DW_AT_frame_base, &attribute) != nullptr &&
            evaluateAttribute(&attribute, address, regs, base, isValue) && !isValue) {
            // From here on DW_OP_fbreg can be resolved; without a frame base, parameters described
            // that way stay unlocated.
            regs.frameBase = base;
            regs.frameBaseKnown = true;
        }
        Dwarf_Die child;
        if (dwarf_child(function, &child) != 0)
            return;
        do {
            // `continue` in this loop goes to the dwarf_siblingof condition, so it still advances
            // to the next child.
            if (dwarf_tag(&child) != DW_TAG_formal_parameter)
                continue;
            bool artificial = false;
            if (dwarf_attr_integrate(&child, DW_AT_artificial, &attribute) != nullptr)
                dwarf_formflag(&attribute, &artificial);
            if (artificial)
                continue;
            // Parameters beyond the 32nd are not recorded, and locate() refuses their index.
            if (count_ == kMaxArguments)
                return;
            // The index is taken before the location is tried, so a parameter that cannot be
            // located keeps its place. For f(a, b) with `a` optimised away, index 0 is unlocated
            // and `b` is still index 1.
            const int index = count_++;
            located_[index] = false;
            uint64_t result = 0;
            if (dwarf_attr_integrate(&child, DW_AT_location, &attribute) == nullptr ||
                !evaluateAttribute(&attribute, address, regs, result, isValue))
                continue;
            if (isValue) {
                // A value from a register has no address of its own, so it is parked in values_
                // and read from there like any other. The object must therefore not be copied or
                // moved afterwards.
                values_[index] = result;
                addresses_[index] = reinterpret_cast<uintptr_t>(&values_[index]);
            } else {
                addresses_[index] = result;
            }
            located_[index] = true;
        } while (dwarf_siblingof(&child, &child) == 0);
    }

    int count_ = 0;
    bool located_[kMaxArguments] = {};
    uintptr_t addresses_[kMaxArguments] = {};
    uint64_t values_[kMaxArguments] = {};
};

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// "pthread_cond_wait@@GLIBC_2.3.2" is the function pthread_cond_wait: the version names the
// interface, not the function.
const char* withoutSymbolVersion(const char* name) {
    const char* at = std::strchr(name, '@');
    if (at == nullptr)
        return name;
    // The shortened name lives in the module state and is overwritten by the next versioned name,
    // so it must be used before another frame is described.
    FixedText plain(state().symbolName, kFrameTextCapacity);
    plain.append(name, static_cast<size_t>(at - name));
    return plain.c_str();
}

// Names without the "_Z" prefix, and those the demangler rejects, come back unchanged. Otherwise
// the result lies in the shared buffer and holds until the next call.
const char* demangle(const char* name) {
    ModuleState& s = state();
    if (name[0] != '_' || name[1] != 'Z')
        return name;
    int status = 0;
    size_t length = s.demangleLength;
    char* out = abi::__cxa_demangle(name, s.demangleBuffer, &length, &status);
    if (status != 0 || out == nullptr)
        return name;
    // The demangler may have reallocated the buffer, and the old pointer is invalid then. The
    // length recorded is that of the text, at most the real capacity, so it cannot lead to an
    // overrun.
    if (out != s.demangleBuffer) {
        s.demangleBuffer = out;
        s.demangleLength = std::strlen(out) + 1;
    }
    return out;
}

// Function text and location of walked frame `i` of state().frames.
void describeFrame(size_t i, FixedText& text, FixedText& location) {
    ModuleState& s = state();
    const WalkedFrame& frame = s.frames[i];
    // A return address names the instruction after the call and may already belong to the next
    // function or line. For a call at 0x1000 to 0x1004 the return address is 0x1005, and 0x1004
    // still lies inside the call. An interrupted pc is exact and used as it is.
    const Dwarf_Addr lookup = frame.activation ? frame.pc : frame.pc - 1;
    Dwfl_Module* module = s.dwfl != nullptr ? dwfl_addrmodule(s.dwfl, lookup) : nullptr;

    FrameRegisters regs;
    regs.frame = &frame;
    if (i + 1 < s.frameCount &&
        (s.frames[i + 1].validRegisters & (1U << kDwarfStackPointer)) != 0) {
        // The caller's stack pointer after the return is by definition this frame's CFA on x86-64.
        // The outermost frame collected has no successor, so its CFA stays unknown.
        regs.cfa = s.frames[i + 1].registers[kDwarfStackPointer];
        regs.cfaKnown = true;
    }
    DwarfArguments arguments(module, lookup, regs);

    FrameSymbol symbol;
    const char* name = nullptr;
    if (module != nullptr) {
        GElf_Off offset = 0;
        GElf_Sym sym;
        name = dwfl_module_addrinfo(module, lookup, &offset, &sym, nullptr, nullptr, nullptr);
        if (name != nullptr) {
            name = withoutSymbolVersion(name);
            symbol.decorated = name;
            symbol.signature = demangle(name);
            // `offset` is the distance from the start of the symbol, so this is where the function
            // begins.
            symbol.address = lookup - offset;
        }
    }
    // The first stack argument lies two words above the frame pointer, at the frame's CFA.
    const uintptr_t framePointer = regs.cfaKnown ? regs.cfa - 2 * kWordSize : 0;
    FormatFrameFunction(frame.pc, framePointer, s.frameFlags, name != nullptr ? &symbol : nullptr,
                        arguments, text);

    location.clear();
    if ((s.frameFlags & frame_flags::kLocation) == 0)
        return;
    location.append("        ");
    Dwfl_Line* line = module != nullptr ? dwfl_module_getsrc(module, lookup) : nullptr;
    int lineNumber = 0;
    const char* file = line != nullptr
                           ? dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr)
                           : nullptr;
    // With line information the location reads like "main.cpp(42) : ", without it like
    // "libfoo.so(?) : ", and "?" stands in for an unknown module.
    if (file != nullptr) {
        location.appendf("%s(%d)", file, lineNumber);
    } else {
        const char* moduleName = module != nullptr
                                     ? dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr)
                                     : nullptr;
        location.append(moduleName != nullptr ? baseName(moduleName) : "?");
        location.append("(?)");
    }
    location.append(" : ");
}

void walk(pid_t tid, const greg_t* registers) {
    ModuleState& s = state();
    // Drops the frames of the previous walk, so one that yields nothing cannot show another
    // thread's stack.
    s.frameCount = 0;
    if (s.dwfl != nullptr && s.dwflAttached) {
        g_target.tid = tid;
        g_target.registers = registers;
        dwfl_getthread_frames(s.dwfl, tid, collectFrame, nullptr);
    }
    if (s.frameCount == 0) {
        // Without an unwinder the stack is the faulting instruction alone.
        WalkedFrame& only = s.frames[s.frameCount++];
        only.pc = static_cast<uintptr_t>(registers[REG_RIP]);
        // Marks the pc as exact, so describeFrame looks it up without stepping back a byte.
        only.activation = true;
        only.validRegisters = 0;
        for (int r = 0; r < kDwarfRegisterCount; ++r) {
            only.registers[r] = static_cast<uint64_t>(registers[kContextRegisterOfDwarf[r]]);
            only.validRegisters |= 1U << r;
        }
    }
}

} // namespace

// The debuginfo path in the module state has to be filled before this call. On failure no session
// is left behind, and later stacks have one frame without a name.
bool openSymbolSession() {
    ModuleState& s = state();
    g_debuginfoPath = s.debuginfoPath;
    s.dwfl = dwfl_begin(&kSessionCallbacks);
    if (s.dwfl == nullptr)
        return false;
    dwfl_report_begin(s.dwfl);
    // Reads the module list from the process's own memory map; it must stand between report_begin
    // and report_end.
    const int failed = dwfl_linux_proc_report(s.dwfl, ::getpid());
    dwfl_report_end(s.dwfl, nullptr, nullptr);
    if (failed != 0) {
        closeSymbolSession();
        return false;
    }
    return true;
}

// Harmless to call again, as the pointer is cleared. Ending the session also drops the attached
// unwinder, hence the reset flag.
void closeSymbolSession() {
    ModuleState& s = state();
    if (s.dwfl != nullptr)
        dwfl_end(s.dwfl);
    s.dwfl = nullptr;
    s.dwflAttached = false;
}

void prepareSymbolsForReport() {
    ModuleState& s = state();
    if (s.dwfl == nullptr)
        return;
    // Libraries loaded since the session opened.
    dwfl_report_begin_add(s.dwfl);
    // The result is not checked: modules reported earlier stay in the session because the report
    // was begun with the adding variant.
    dwfl_linux_proc_report(s.dwfl, ::getpid());
    dwfl_report_end(s.dwfl, nullptr, nullptr);
    // A session accepts its thread callbacks once, so a later call must not attach again.
    if (!s.dwflAttached)
        s.dwflAttached = dwfl_attach_state(s.dwfl, nullptr, ::getpid(), &kThreadCallbacks, nullptr);
}

// Works in two passes, since the column width is known only after every frame has been described.
// Expects prepareSymbolsForReport to have run; otherwise the walk has just the interrupted
// instruction.
void writeCallStack(pid_t tid, const greg_t* registers, int skip) {
    ModuleState& s = state();
    walk(tid, registers);
    size_t kept = 0;
    size_t widest = 0;
    for (size_t i = 0; i < s.frameCount; ++i) {
        // Compared as signed numbers, so a skip of -1 drops nothing; unsigned, it would drop every
        // frame.
        if (static_cast<int>(i) < skip)
            continue;
        // A frame that is left out does not advance `kept`, so the next one reuses its buffers.
        FixedText text(s.frameTexts[kept], kFrameTextCapacity);
        FixedText location(s.frameLocations[kept], kLocationCapacity);
        describeFrame(i, text, location);
        // The reporter's own frames above the first frame of the program are left out.
        if (kept == 0 && text.contains("__dbg_util::"))
            continue;
        if (location.size() > widest)
            widest = location.size();
        ++kept;
    }
    static constexpr char kBlanks[] =
        "                                                                ";
    for (size_t k = 0; k < kept; ++k) {
        const size_t locationSize = std::strlen(s.frameLocations[k]);
        writeReport(s.frameLocations[k], locationSize);
        // Pads to the widest location so that the function texts line up: with a widest of 30, a
        // location of 22 characters gets 8 blanks. Long gaps are written in several runs of
        // kBlanks.
        for (size_t pad = widest - locationSize; pad > 0;) {
            const size_t n = pad < sizeof kBlanks - 1 ? pad : sizeof kBlanks - 1;
            writeReport(kBlanks, n);
            pad -= n;
        }
        writeReport(s.frameTexts[k], std::strlen(s.frameTexts[k]));
        writeReport("\r\n", 2);
    }
}

} // namespace __dbg_util::detail
