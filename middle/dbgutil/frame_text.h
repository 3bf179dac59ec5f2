#pragma once
// The text of one stack frame: the function's signature, cleaned up for reading, with the value
// of each argument. Pure: symbols come in as texts and memory is read through ArgumentMemory,
// so the rules can be exercised on hand-made frames.

#include "middle/dbgutil/fixed_text.h"

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(hidden)
namespace __dbg_util {

// Flag word that shapes every frame line.
namespace frame_flags {
constexpr uint32_t kLocation = 0x0002;       // the report adds the source location column
constexpr uint32_t kSignature = 0x0200;      // full signature (also implied by kArgumentValues)
constexpr uint32_t kArgumentValues = 0x0400; // argument values
constexpr uint32_t kDisplacement = 0x0800;   // " + N bytes" from the start of the function
constexpr uint32_t kNoTemplates = 0x1000;    // template arguments removed
constexpr uint32_t kTextWithoutAddress = 0x2000;
constexpr uint32_t kWordNotWide = 0x4000;      // a WORD pointer is not taken for a wide text
constexpr uint32_t kDecoratedName = 0x8000;    // the stored name, nothing else done to it
constexpr uint32_t kUnsignedDecimal = 0x40000; // (exactly one of these two set counts)
constexpr uint32_t kSignedHex = 0x80000;
constexpr uint32_t kDisplacementHex = 0x100000;
constexpr uint32_t kReport = 0x3C02; // what the crash report uses
} // namespace frame_flags

// One stack slot.
constexpr size_t kWordSize = sizeof(uintptr_t);
constexpr size_t kFrameTextCapacity = 2048;
constexpr size_t kValueTextCapacity = 96;
constexpr size_t kTextCopyLimit = 31;

// Where argument values come from.
class ArgumentMemory {
public:
    virtual ~ArgumentMemory() = default;
    // Copies `size` bytes; false when the memory cannot be read (nothing is dereferenced here).
    virtual bool read(uintptr_t address, void* out, size_t size) = 0;
    // Moves `cursor` to the value of argument `index` (0 = first shown argument). The default
    // keeps it: the arguments lie one after another above the frame. False: the argument was
    // not located and shows "=??".
    virtual bool locate(int index, uintptr_t& cursor) {
        (void)index;
        (void)cursor;
        return true;
    }
};

// A symbol found for a program counter.
struct FrameSymbol {
    const char* decorated = nullptr; // as stored in the symbol table
    const char* signature = nullptr; // the readable form (demangled), or the stored name
    uintptr_t address = 0;           // start of the function
};

// Composes the function text of the frame at `pc` whose frame pointer is `frame` (the first
// stack argument lies two words above it). `symbol` is null when none was found. Returns true
// when a symbol with a non-empty name was used.
bool FormatFrameFunction(uintptr_t pc, uintptr_t frame, uint32_t flags, const FrameSymbol* symbol,
                         ArgumentMemory& memory, FixedText& out);

// The value text of one argument of type `type`, read at `cursor`, which moves past it. May
// rewrite `type` (the rewritten type is what the frame shows) and sets `stop` when the values
// of the following arguments can no longer be found.
void FormatArgumentValue(FixedText& type, uint32_t flags, ArgumentMemory& memory, uintptr_t& cursor,
                         bool& stop, FixedText& value);

// Position of the "(" that opens the argument list of a signature, skipping template
// arguments, braces and operator names; npos when there is none.
size_t findArgumentList(const FixedText& signature);

} // namespace __dbg_util
#pragma GCC visibility pop
