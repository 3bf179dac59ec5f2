/*
 * Builds the printed text of one stack frame from a symbol's name and the words on the stack.
 * FormatFrameFunction picks the form: raw words when no symbol is known, the stored name, the bare
 * name, or a cleaned signature. For the last, formatArguments walks the parameter list and hands
 * each type to FormatArgumentValue. One cursor runs through all of this by reference, and each
 * formatter has to move it past its own argument, or the later values are read from the wrong
 * slots. The type names compared here are the shortened ones, so replaceTypeWords must run before
 * the arguments are formatted.
 */
#include "middle/dbgutil/frame_text.h"

#include <cinttypes>
#include <cstdlib>

namespace __dbg_util {
namespace {

using namespace frame_flags;

// Decides whether memory looks like text, so tabs and line breaks pass here, while shownChar
// replaces them with "?".
bool isReadableChar(unsigned value) {
    return (value >= 0x20 && value < 0x7F) || value == '\t' || value == '\n' || value == '\r';
}

char shownChar(unsigned value) {
    return value >= 0x20 && value < 0x7F ? char(value) : '?';
}

bool readWord(ArgumentMemory& memory, uintptr_t address, uintptr_t& word) {
    return memory.read(address, &word, sizeof word);
}

// "(0x...,0x...," with the last comma replaced by `closing`; a word that cannot be read ends
// the list.
void appendRawWords(ArgumentMemory& memory, uintptr_t& cursor, unsigned count, char opening,
                    const char* closing, FixedText& out) {
    out.append(opening);
    const size_t start = out.size();
    for (unsigned i = 0; i < count; ++i) {
        uintptr_t word = 0;
        if (!readWord(memory, cursor, word))
            break;
        out.appendf("0x%08" PRIXPTR ",", word);
        cursor += kWordSize;
    }
    // Drops the last comma only if a word was written; otherwise the opening character would be
    // cut off. When the first read fails, the opening and closing texts stand alone.
    if (out.size() > start)
        out.truncate(out.size() - 1);
    out.append(closing);
}

// Reads up to kTextCopyLimit characters of a narrow (unit 1) or UTF-16 (unit 2) text; false when
// the first unit cannot be read. Stops at the terminator or at memory that cannot be read.
size_t readText(ArgumentMemory& memory, uintptr_t pointer, size_t unit, unsigned* units) {
    // A count of 0 stands for an empty text as well as for unreadable memory. passesPrintableCheck
    // therefore probes the first unit itself before calling this.
    size_t count = 0;
    for (; count < kTextCopyLimit; ++count) {
        // Cleared on each pass because a narrow read fills just one of the two bytes, and the
        // other must be zero for the terminator test.
        uint16_t value = 0;
        if (!memory.read(pointer + count * unit, &value, unit))
            break;
        if (value == 0)
            break;
        units[count] = value;
    }
    return count;
}

bool passesPrintableCheck(ArgumentMemory& memory, uintptr_t pointer, size_t unit) {
    // Null passes so that appendText can show it as "NULL". An unreadable first unit fails, and
    // the caller then shows a pointer as a plain address. An empty text passes, since there is no
    // character to reject.
    if (pointer == 0)
        return true;
    unsigned units[kTextCopyLimit];
    uint16_t first = 0;
    if (!memory.read(pointer, &first, unit))
        return false;
    const size_t count = readText(memory, pointer, unit, units);
    for (size_t i = 0; i < count; ++i) {
        if (!isReadableChar(units[i]))
            return false;
    }
    return true;
}

void appendText(ArgumentMemory& memory, uintptr_t pointer, bool wide, uint32_t flags,
                FixedText& value) {
    if (pointer == 0) {
        value.append("NULL");
        return;
    }
    unsigned units[kTextCopyLimit];
    const size_t count = readText(memory, pointer, wide ? 2 : 1, units);
    char copy[kTextCopyLimit + 1];
    for (size_t i = 0; i < count; ++i)
        copy[i] = wide && units[i] >= 0x80 ? '?' : char(units[i]);
    // A full count cannot tell a text of exactly 31 characters from a longer one, so both are
    // shown as 28 characters and three dots.
    if (count == kTextCopyLimit)
        copy[count - 3] = copy[count - 2] = copy[count - 1] = '.';
    copy[count] = '\0';
    if ((flags & kTextWithoutAddress) != 0)
        value.appendf("\"%s\"", copy);
    else
        value.appendf("{0x%08" PRIXPTR " \"%s\"}", pointer, copy);
}

// A string object whose text pointer is word `pointerWord` of an object of `objectWords`
// words; `indirect` objects hold a pointer to a record whose first word is the text pointer.
void appendTextObject(ArgumentMemory& memory, uintptr_t& cursor, int marks, bool wide,
                      unsigned pointerWord, unsigned objectWords, bool indirect, uint32_t flags,
                      FixedText& value) {
    // Finds the text pointer from the object's address. For an indirect object the first word read
    // is the record's address, and a second read fetches the text pointer from there; a null
    // record skips that read and is shown as "NULL".
    auto textPointerOf = [&](uintptr_t object, uintptr_t& pointer) {
        if (!readWord(memory, object + pointerWord * kWordSize, pointer))
            return false;
        if (indirect && pointer != 0)
            return readWord(memory, pointer, pointer);
        return true;
    };
    if (marks == 0) {
        uintptr_t pointer = 0;
        if (textPointerOf(cursor, pointer))
            appendText(memory, pointer, wide, flags, value);
        // An object passed by value fills its own slots, so the cursor moves by the object's size
        // even when nothing could be read. Four words are 32 bytes with 8-byte words; an indirect
        // object takes one.
        cursor += (indirect ? 1 : objectWords) * kWordSize;
        return;
    }
    uintptr_t object = 0;
    const bool haveObject = readWord(memory, cursor, object);
    // A pointer or reference takes one slot. Moving on before the checks keeps the next argument
    // aligned on every early return.
    cursor += kWordSize;
    if (!haveObject)
        return;
    if (object == 0) {
        value.append("NULL");
        return;
    }
    // With two or more marks the word is not the object's own address, so it is printed without
    // being followed.
    if (marks >= 2) {
        value.appendf("0x%08" PRIXPTR, object);
        return;
    }
    uintptr_t pointer = 0;
    if (!textPointerOf(object, pointer))
        return;
    if ((flags & kTextWithoutAddress) == 0)
        value.appendf("0x%08" PRIXPTR " ", object);
    appendText(memory, pointer, wide, flags, value);
}

enum class ValueKind {
    Char,
    Short,
    Int,
    Long,
    Dword,
    Unsigned,
    Int64,
    Dword64,
    Float,
    Double,
    Byte,
    Word,
    Bool
};

// `size` must match the type appendValue copies for that kind, and must fit the 8-byte buffer in
// FormatArgumentValue.
struct ValueRow {
    const char* base;
    ValueKind kind;
    size_t size; // bytes read
};

// Names are spelled as replaceTypeWords leaves them. The lookup uses the type up to its first
// separator, so "unsigned int" finds the "unsigned" row.
constexpr ValueRow kValueRows[] = {
    {"char", ValueKind::Char, 1},
    {"short", ValueKind::Short, 2},
    {"int", ValueKind::Int, 4},
    {"long", ValueKind::Long, sizeof(long)},
    {"DWORD", ValueKind::Dword, sizeof(unsigned long)},
    {"unsigned", ValueKind::Unsigned, 4},
    {"__int64", ValueKind::Int64, 8},
    {"DWORD64", ValueKind::Dword64, 8},
    {"float", ValueKind::Float, 4},
    {"double", ValueKind::Double, 8},
    {"BYTE", ValueKind::Byte, 1},
    {"WORD", ValueKind::Word, 2},
    {"bool", ValueKind::Bool, 1},
};

// Exactly one of the two number-base flags counts as set.
bool onlyFlag(uint32_t flags, uint32_t which) {
    // With both flags set the masked value is 0xC0000, which equals neither flag, so every type
    // keeps its default base.
    return (flags & (kUnsignedDecimal | kSignedHex)) == which;
}

void appendValue(const ValueRow& row, const unsigned char* bytes, uint32_t flags,
                 FixedText& value) {
    const bool signedHex = onlyFlag(flags, kSignedHex);
    const bool unsignedDecimal = onlyFlag(flags, kUnsignedDecimal);
    // The argument only selects the type. Copying through memcpy avoids reading the byte buffer
    // through a pointer of another type.
    auto as = [&](auto sample) {
        decltype(sample) v{};
        std::memcpy(&v, bytes, sizeof v);
        return v;
    };
    // Signed types default to decimal and switch to hex with kSignedHex; unsigned ones default to
    // hex and switch with kUnsignedDecimal. An int of -1 prints as "-1" or "0xFFFFFFFF".
    switch (row.kind) {
    case ValueKind::Char:
        value.appendf("'%c'", shownChar(as(uint8_t{})));
        return;
    case ValueKind::Short:
        signedHex ? value.appendf("0x%X", unsigned(as(uint16_t{})))
                  : value.appendf("%hd", as(int16_t{}));
        return;
    case ValueKind::Int:
        signedHex ? value.appendf("0x%X", as(uint32_t{})) : value.appendf("%d", as(int32_t{}));
        return;
    case ValueKind::Long:
        signedHex ? value.appendf("0x%lX", as(0UL)) : value.appendf("%ld", as(0L));
        return;
    case ValueKind::Dword:
        unsignedDecimal ? value.appendf("%lu", as(0UL)) : value.appendf("0x%lX", as(0UL));
        return;
    case ValueKind::Unsigned:
        unsignedDecimal ? value.appendf("%u", as(uint32_t{}))
                        : value.appendf("0x%X", as(uint32_t{}));
        return;
    case ValueKind::Int64:
        signedHex ? value.appendf("0x%" PRIX64, as(uint64_t{}))
                  : value.appendf("%" PRId64, as(int64_t{}));
        return;
    case ValueKind::Dword64:
        unsignedDecimal ? value.appendf("%" PRIu64, as(uint64_t{}))
                        : value.appendf("0x%" PRIX64, as(uint64_t{}));
        return;
    case ValueKind::Float:
        value.appendf("%g", double(as(0.0F)));
        return;
    case ValueKind::Double:
        value.appendf("%g", as(0.0));
        return;
    // A byte of 65 prints as "0x41('A')", or as "65('A')" in unsigned decimal.
    case ValueKind::Byte: {
        const unsigned v = as(uint8_t{});
        value.appendf(unsignedDecimal ? "%u('%c')" : "0x%X('%c')", v, shownChar(v));
        return;
    }
    case ValueKind::Word: {
        const unsigned v = as(uint16_t{});
        value.appendf(unsignedDecimal ? "%u('%c')" : "0x%X('%c')", v, shownChar(v));
        return;
    }
    case ValueKind::Bool:
        value.append(as(uint8_t{}) != 0 ? "true" : "false");
        return;
    }
}

// Removes what lies between the "<" at `open` and its matching ">"; false when unbalanced.
bool removeTemplateArguments(FixedText& text, size_t open) {
    const size_t close = matchingAngle(text, open);
    if (close == FixedText::npos)
        return false;
    // Both angle brackets stay, so "vector<int>" becomes "vector<>".
    text.erase(open + 1, close - open - 1);
    return true;
}

// Removes the template arguments of every name before the argument list; the "<" of an
// operator name is not a template.
void removeTemplatesBeforeArguments(FixedText& text) {
    size_t i = 0;
    for (;;) {
        // Looked up again on each round because the previous erase moved the argument list to the
        // left.
        const size_t open = findArgumentList(text);
        const size_t limit = open == FixedText::npos ? text.size() : open;
        size_t angle = FixedText::npos;
        for (; i < limit; ++i) {
            if (text[i] != '<')
                continue;
            if (i >= 8 && std::strncmp(text.c_str() + i - 8, "operator", 8) == 0) {
                // Steps over the second character of "<<" or "<=", which would otherwise be taken
                // for the start of a template.
                if (text[i + 1] == '<' || text[i + 1] == '=')
                    ++i;
                continue;
            }
            angle = i;
            break;
        }
        if (angle == FixedText::npos || !removeTemplateArguments(text, angle))
            return;
        // Continues behind the emptied "<>". In "A<int>::B<char>(int)" the first angle is at 1,
        // the text becomes "A<>::B<char>(int)", and the scan goes on at 3.
        i = angle + 2;
    }
}

// Prefixes are removed only at the very start, so the order matters: access label, then "virtual",
// then calling convention. "public: virtual __thiscall A::f(int)" becomes "A::f(int)" with
// `member` set and both convention flags false. `member` depends on an access label being present.
void cleanUpSignature(FixedText& text, bool& member, bool& stdcallOrCdecl, bool& fastcall) {
    member = false;
    if (text.contains(": ")) {
        member = text.removePrefix("public: ") || text.removePrefix("protected: ") ||
                 text.removePrefix("private: ");
        text.removePrefix("virtual ");
    }
    stdcallOrCdecl = false;
    fastcall = false;
    if (!text.removePrefix("__thiscall ")) {
        if (text.removePrefix("__stdcall ") || text.removePrefix("__cdecl "))
            stdcallOrCdecl = true;
        else if (text.removePrefix("__fastcall "))
            fastcall = true;
    }
}

// The replacements build on each other. "std::__cxx11::basic_string<" loses first "std::" and then
// "__cxx11::", which leaves the "basic_string" that FormatArgumentValue compares against. Removing
// the space before "&" and "*" turns "char *" into "char*".
void replaceTypeWords(FixedText& text) {
    text.replaceAll(" &", "&");
    text.replaceAll(" *", "*");
    text.replaceAll("class ", "");
    text.replaceAll("struct ", "");
    text.replaceAll("std::", "");
    text.replaceAll("__cxx11::", "");
    text.replaceAll("unsigned char", "BYTE");
    text.replaceAll("unsigned short", "WORD");
    text.replaceAll("unsigned long", "DWORD");
    text.replaceAll("unsigned __int64", "DWORD64");
}

// Copies the text through the "(" and then emits type, value and delimiter for each parameter.
// Spaces in front of a parameter are dropped. `cursor` is a local copy here, shared by all the
// parameters of this call.
void formatArguments(const FixedText& text, size_t open, uint32_t flags, int registerArguments,
                     ArgumentMemory& memory, uintptr_t cursor, FixedText& out) {
    out.append(text.c_str(), open + 1);
    size_t pos = open + 1;
    bool stop = false;
    for (int index = 0;; ++index) {
        while (text[pos] == ' ')
            ++pos;
        size_t delimiter = text.findAny("<,)", pos);
        if (delimiter == FixedText::npos)
            break;
        bool hasTemplate = false;
        // A comma inside template arguments must not end the parameter. In "map<int,char>&,int)"
        // the angle at 3 closes at 12, so the delimiter found is the comma at 14.
        if (text[delimiter] == '<') {
            const size_t close = matchingAngle(text, delimiter);
            if (close == FixedText::npos)
                break;
            delimiter = text.findAny(",)", close + 1);
            if (delimiter == FixedText::npos)
                break;
            hasTemplate = true;
        } else if (text[delimiter] == ')' && text.find("...", pos) != FixedText::npos) {
            // An ellipsis has no type to read a value by, so the loop ends and the final append
            // copies the rest unchanged.
            break;
        }
        FixedTextBuffer<kFrameTextCapacity> type;
        type.append(text.c_str() + pos, delimiter - pos);
        FixedTextBuffer<kValueTextCapacity> value;
        if ((flags & kArgumentValues) != 0) {
            // Register arguments have no stack slot and leave the cursor where it is. Once `stop`
            // is set it stays set, because this test keeps FormatArgumentValue, which would reset
            // it, from being called again.
            if (stop || index < registerArguments || !memory.locate(index, cursor)) {
                value.append("=??");
            } else {
                value.append('=');
                FormatArgumentValue(type, flags, memory, cursor, stop, value);
            }
        }
        // Has to come after the value is formatted: FormatArgumentValue reads the template
        // arguments to tell a wide string from a narrow one.
        if ((flags & kNoTemplates) != 0 && hasTemplate) {
            const size_t angle = type.find("<");
            if (angle != FixedText::npos)
                removeTemplateArguments(type, angle);
        }
        out.append(type.c_str());
        out.append(value.c_str());
        out.append(text[delimiter]);
        pos = delimiter + 1;
        if (text[delimiter] == ')')
            break;
    }
    // Adds what follows the closing ")", such as " const", or the unprocessed parameters when the
    // loop ended early.
    out.append(text.c_str() + pos);
}

// A symbol that starts after `pc` is skipped, as the unsigned subtraction would wrap. For pc
// 0x401234 and address 0x401200 the text is " + 52 bytes", or " + 0x34 bytes" in hex.
void appendDisplacement(uintptr_t pc, const FrameSymbol& symbol, uint32_t flags, FixedText& out) {
    if ((flags & kDisplacement) == 0 || symbol.address > pc)
        return;
    const unsigned long long displacement = pc - symbol.address;
    if ((flags & kDisplacementHex) != 0)
        out.appendf(" + 0x%llX bytes", displacement);
    else
        out.appendf(" + %llu bytes", displacement);
}

} // namespace

size_t findArgumentList(const FixedText& text) {
    int braces = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Parentheses inside braces, as in "{lambda(int)#1}", belong to a name and must not be
        // taken for the argument list.
        if (c == '{') {
            ++braces;
        } else if (c == '}') {
            --braces;
        } else if (braces > 0) {
            continue;
        } else if (c == '<') {
            const size_t close = matchingAngle(text, i);
            if (close == FixedText::npos)
                return FixedText::npos;
            i = close;
        } else if (c == 'o' && std::strncmp(text.c_str() + i, "operator", 8) == 0) {
            i += 8;
            // For "operator()(int)" this leaves `i` on the ")" of the name, and the loop's own
            // increment moves it to the "(" that opens the list.
            if (text[i] == '(' && text[i + 1] == ')')
                ++i;
            else
                while (text[i] != '\0' && std::strchr("<>=!+-*/%^&|~[],", text[i]) != nullptr)
                    ++i;
        } else if (c == '(') {
            if (std::strncmp(text.c_str() + i, "(anonymous namespace)", 21) == 0) {
                // The phrase has 21 characters; 20 lands on its ")" and the loop's increment steps
                // past it.
                i += 20;
                continue;
            }
            return i;
        }
    }
    return FixedText::npos;
}

void FormatArgumentValue(FixedText& type, uint32_t flags, ArgumentMemory& memory, uintptr_t& cursor,
                         bool& stop, FixedText& value) {
    stop = false;
    FixedTextBuffer<kValueTextCapacity> base;
    // The base name ends at the first separator: "char const*" gives "char".
    size_t baseEnd = type.findAny(" ,&*<)");
    if (baseEnd == FixedText::npos)
        baseEnd = type.size();
    base.append(type.c_str(), baseEnd);
    const size_t angle = type.find("<");
    const bool isTemplate = angle != FixedText::npos;
    size_t marksFrom = 0;
    // Marks are counted behind the template arguments, so "vector<int*>&" has one mark, the "&",
    // and not two.
    if (isTemplate) {
        const size_t close = matchingAngle(type, angle);
        marksFrom = close == FixedText::npos ? type.size() : close;
    }
    int marks = 0;
    bool byReference = false;
    for (size_t i = marksFrom; i < type.size(); ++i) {
        if (type[i] != '&' && type[i] != '*')
            continue;
        // Only the first mark decides `byReference`. "char*&" ends with two marks and
        // `byReference` false, so it is shown as a plain address.
        if (marks++ == 0)
            byReference = type[i] == '&';
    }
    const auto is = [&](const char* name) { return std::strcmp(base.c_str(), name) == 0; };

    if (isTemplate) {
        if (is("basic_string") || is("BasicString")) {
            // By now an unsigned short element type reads "WORD", which marks a 16-bit text. The
            // type is rewritten afterwards, so the frame shows "wchar_t".
            const bool wide = std::strncmp(type.c_str() + angle + 1, "WORD", 4) == 0;
            if (wide)
                type.replaceAll("WORD", "wchar_t");
            else
                type.replaceAll("BYTE", "u_char");
            // The text pointer is the first word of the four-word string object of this
            // runtime library.
            appendTextObject(memory, cursor, marks, wide, 0, 4, false, flags, value);
            return;
        }
        uintptr_t word = 0;
        if (readWord(memory, cursor, word))
            value.appendf("0x%08" PRIXPTR, word);
        cursor += kWordSize;
        return;
    }
    // The object is a single word that is itself the pointer to a narrow text.
    if (is("CString")) {
        appendTextObject(memory, cursor, marks, false, 0, 1, false, flags, value);
        return;
    }
    // The object is a single word pointing to a record, and the first word of that record points
    // to a wide text.
    if (is("_bstr_t")) {
        appendTextObject(memory, cursor, marks, true, 0, 1, true, flags, value);
        return;
    }
    uintptr_t word = 0;
    // A failed read does not return at once: the branches below still have to move the cursor, and
    // they leave the value empty.
    const bool haveWord = readWord(memory, cursor, word);
    if (marks == 1 && is("char") && haveWord && passesPrintableCheck(memory, word, 1)) {
        appendText(memory, word, false, flags, value);
        cursor += kWordSize;
        return;
    }
    // Same test as for char, with 16-bit units. kWordNotWide turns it off, and the pointer is then
    // printed as an address.
    if (marks == 1 && is("WORD") && (flags & kWordNotWide) == 0 && haveWord &&
        passesPrintableCheck(memory, word, 2)) {
        type.replaceAll("WORD", "wchar_t");
        appendText(memory, word, true, flags, value);
        cursor += kWordSize;
        return;
    }
    if (marks == 0 || (marks == 1 && byReference)) {
        // A reference keeps the value's address in its slot, whereas a plain argument has the
        // value in the slot itself.
        const uintptr_t address = byReference ? word : cursor;
        for (const ValueRow& row : kValueRows) {
            if (!is(row.base))
                continue;
            unsigned char bytes[8] = {};
            if ((!byReference || haveWord) && memory.read(address, bytes, row.size))
                appendValue(row, bytes, flags, value);
            // A small value still fills a whole slot: a char reads 1 byte but moves the cursor one
            // word. Only a by-value type wider than a word moves further, such as a double with
            // 4-byte words, which moves 8.
            cursor += row.size > kWordSize && !byReference ? row.size : kWordSize;
            return;
        }
        // For a reference to a type without a row, the address and the first word behind it are
        // shown.
        if (byReference) {
            uintptr_t first = 0;
            if (haveWord && readWord(memory, word, first))
                value.appendf("0x%08" PRIXPTR " {0x%08" PRIXPTR ", ...}", word, first);
            cursor += kWordSize;
            return;
        }
        appendRawWords(memory, cursor, 3, '{', ",...}", value);
        stop = true;
        return;
    }
    if (haveWord)
        value.appendf("0x%08" PRIXPTR, word);
    cursor += kWordSize;
}

bool FormatFrameFunction(uintptr_t pc, uintptr_t frame, uint32_t flags, const FrameSymbol* symbol,
                         ArgumentMemory& memory, FixedText& out) {
    out.clear();
    // Skips the saved frame pointer and the return address. With 8-byte words, a frame at 0x1000
    // has its first stack argument at 0x1010.
    uintptr_t cursor = frame + 2 * kWordSize;
    if (symbol == nullptr || symbol->decorated == nullptr || symbol->decorated[0] == '\0') {
        out.appendf("0x%08" PRIXPTR, pc);
        // Without a signature the number of arguments is unknown, so five words are shown and the
        // closing dots mark the list as open-ended.
        if ((flags & kArgumentValues) != 0)
            appendRawWords(memory, cursor, 5, '(', ",...)", out);
        else
            out.append("()");
        return false;
    }
    if ((flags & kDecoratedName) != 0) {
        out.append(symbol->decorated);
        appendDisplacement(pc, *symbol, flags, out);
        return true;
    }
    FixedTextBuffer<kFrameTextCapacity> text;
    text.append(symbol->signature != nullptr ? symbol->signature : symbol->decorated);

    // Neither signature nor values are wanted, so the text is cut at the argument list and the
    // first template in the name is emptied.
    if ((flags & (kSignature | kArgumentValues)) == 0) {
        const size_t open = findArgumentList(text);
        if (open != FixedText::npos)
            text.truncate(open);
        const size_t angle = text.find("<");
        if (angle != FixedText::npos)
            removeTemplateArguments(text, angle);
        out.append(text.c_str());
        appendDisplacement(pc, *symbol, flags, out);
        return true;
    }

    if (findArgumentList(text) == FixedText::npos) {
        out.append(text.c_str());
        if (text[0] != '_') {
            appendRawWords(memory, cursor, 5, '(', ")", out);
        } else {
            // A stored name such as "_Foo@12" carries its argument size in bytes after the "@"; 12
            // / 4 gives three words. Without digits there, no list is added.
            const size_t at = text.find("@");
            unsigned bytes = 0;
            if (at != FixedText::npos && text[at + 1] >= '0' && text[at + 1] <= '9') {
                bytes = static_cast<unsigned>(std::strtoul(text.c_str() + at + 1, nullptr, 10));
                appendRawWords(memory, cursor, bytes / 4, '(', ")", out);
            }
        }
    } else {
        bool member = false;
        bool stdcallOrCdecl = false;
        bool fastcall = false;
        cleanUpSignature(text, member, stdcallOrCdecl, fastcall);
        // With these conventions `this` travels on the stack as a hidden first argument. Adding it
        // to the list makes formatArguments consume its slot, so "A::f(int)" becomes
        // "A::f(this*,int)" and the int is read one word further up.
        if (member && stdcallOrCdecl) {
            const size_t open = findArgumentList(text);
            if (open != FixedText::npos)
                text.insert(open + 1, "this*,");
        }
        // __fastcall passes the first two arguments in registers. In a member function `this`
        // takes one of them, which leaves one for the listed parameters.
        const int registerArguments = fastcall ? (member ? 1 : 2) : 0;
        if ((flags & kNoTemplates) != 0)
            removeTemplatesBeforeArguments(text);
        replaceTypeWords(text);
        // Searched anew, since the edits above have shifted the text.
        const size_t open = findArgumentList(text);
        const bool noArguments = open == FixedText::npos ||
                                 std::strncmp(text.c_str() + open, "()", 2) == 0 ||
                                 std::strncmp(text.c_str() + open, "(void)", 6) == 0;
        if (noArguments)
            out.append(text.c_str());
        else
            formatArguments(text, open, flags, registerArguments, memory, cursor, out);
    }
    // Trims a trailing space so that the displacement, which begins with its own space, does not
    // follow a double gap.
    if (!out.empty() && out[out.size() - 1] == ' ')
        out.truncate(out.size() - 1);
    appendDisplacement(pc, *symbol, flags, out);
    return true;
}

} // namespace __dbg_util
