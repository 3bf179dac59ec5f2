/*
 * Defines the prompt flags from a single X-macro list, which is expanded here into typed constants
 * and stays defined so that other code can expand it with a macro of its own, for instance into a
 * table of names. Values repeat between the message-box, file and colour groups (MB_OKCANCEL,
 * OFN_READONLY and CC_RGBINIT are all 0x1), so a flag word has meaning only together with the kind
 * of prompt it belongs to.
 */
#pragma once
// Flags of the prompts: message-box buttons, icons and default button; file-dialog and
// colour-dialog options. Listed once so command-line tools can name them.

#include "platform/ui/win_types.h"

// Message-box fields are read through their masks: 0x124 splits into 0x4 (Yes/No), 0x20 (question
// icon) and 0x100 (second button as default). Entries with value 0 cannot be tested with a plain
// bitwise and.
#define ZARN_PROMPT_FLAGS(X)                                                                       \
    X(MB_OK, 0x0)                                                                                  \
    X(MB_OKCANCEL, 0x1) X(MB_ABORTRETRYIGNORE, 0x2) X(MB_YESNOCANCEL, 0x3) X(MB_YESNO, 0x4) X(     \
        MB_RETRYCANCEL, 0x5) X(MB_CANCELTRYCONTINUE, 0x6) X(MB_TYPEMASK, 0xF) X(MB_ICONHAND, 0x10) \
        X(MB_ICONERROR, 0x10) X(MB_ICONSTOP, 0x10) X(MB_ICONQUESTION, 0x20)                        \
            X(MB_ICONEXCLAMATION, 0x30) X(MB_ICONWARNING, 0x30) X(MB_ICONASTERISK, 0x40)           \
                X(MB_ICONINFORMATION, 0x40) X(MB_ICONMASK, 0xF0) X(MB_DEFBUTTON1, 0x0) X(          \
                    MB_DEFBUTTON2, 0x100) X(MB_DEFBUTTON3, 0x200) X(MB_DEFBUTTON4, 0x300)          \
                    X(MB_DEFMASK, 0xF00) X(MB_APPLMODAL, 0x0) X(MB_SYSTEMMODAL, 0x1000) X(         \
                        MB_TASKMODAL, 0x2000) X(MB_SETFOREGROUND, 0x10000) X(MB_TOPMOST, 0x40000)  \
                        X(OFN_READONLY, 0x1) X(OFN_OVERWRITEPROMPT, 0x2) X(OFN_HIDEREADONLY, 0x4)  \
                            X(OFN_NOCHANGEDIR, 0x8)                                                \
                                X(OFN_ALLOWMULTISELECT, 0x200) X(OFN_PATHMUSTEXIST, 0x800)         \
                                    X(OFN_FILEMUSTEXIST, 0x1000) X(OFN_CREATEPROMPT, 0x2000)       \
                                        X(OFN_NOREADONLYRETURN, 0x8000) X(OFN_EXPLORER, 0x80000)   \
                                            X(CC_RGBINIT, 0x1) X(CC_FULLOPEN, 0x2)                 \
                                                X(CC_PREVENTFULLOPEN, 0x4) X(CC_SOLIDCOLOR, 0x80)  \
                                                    X(CC_ANYCOLOR, 0x100)

// A helper for this one expansion, undefined right afterwards so it does not leak into including
// files.
#define ZARN_PROMPT_DECLARE_FLAG(name, value) constexpr UINT name = value;
ZARN_PROMPT_FLAGS(ZARN_PROMPT_DECLARE_FLAG)
#undef ZARN_PROMPT_DECLARE_FLAG

// MessageBeep's plain beep.
constexpr UINT MB_SIMPLEBEEP = 0xFFFFFFFF;
