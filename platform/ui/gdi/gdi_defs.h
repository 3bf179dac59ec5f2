/*
 * Supplies the drawing layer with Win32-style constants and plain data structs. The two list
 * macros only hold name and value pairs and produce nothing by themselves: here they are expanded
 * into constexpr constants, and draw_script.cpp expands them again into its table of script words.
 * The constants have to come before the structs, whose default values use some of them. Members
 * have defaults, so a caller can declare a struct and fill in just what differs. The structs own
 * nothing and can be copied freely; a pointer such as bmBits is copied as a pointer.
 */
#pragma once
// Constants and records of the drawing layer: pen, brush and hatch styles, mix modes, raster
// operations, text and mapping modes, stock objects, device capabilities, and the font,
// pen, brush and bitmap descriptions that callers fill in or read back.
//
// The constants come from two lists so the drawing-script reader can name every one of them.

#include "platform/ui/win_types.h"

// X(name, value): integer constants.
#define ZARN_GDI_INT_CONSTANTS(X)                                                                                      \
    X(PS_SOLID, 0)                                                                                                     \
    X(PS_DASH, 1) X(PS_DOT, 2) X(PS_DASHDOT, 3) X(PS_DASHDOTDOT, 4) X(PS_NULL, 5) X(                                   \
        PS_INSIDEFRAME,                                                                                                \
        6) X(BS_SOLID, 0) X(BS_NULL, 1) X(BS_HOLLOW, 1) X(BS_HATCHED, 2) X(HS_HORIZONTAL,                              \
                                                                           0) X(HS_VERTICAL, 1)                        \
        X(HS_FDIAGONAL, 2) X(HS_BDIAGONAL, 3) X(HS_CROSS, 4) X(HS_DIAGCROSS, 5) X(R2_BLACK, 1) X(R2_NOTMERGEPEN, 2) X( \
            R2_MASKNOTPEN,                                                                                             \
            3) X(R2_NOTCOPYPEN,                                                                                        \
                 4) X(R2_MASKPENNOT, 5)                                                                                \
            X(R2_NOT, 6) X(R2_XORPEN, 7) X(R2_NOTMASKPEN, 8) X(                                                        \
                R2_MASKPEN,                                                                                            \
                9) X(R2_NOTXORPEN,                                                                                     \
                     10) X(R2_NOP,                                                                                     \
                           11) X(R2_MERGENOTPEN,                                                                       \
                                 12) X(R2_COPYPEN,                                                                     \
                                       13) X(R2_MERGEPENNOT, 14)                                                       \
                X(R2_MERGEPEN, 15) X(R2_WHITE, 16) X(TRANSPARENT, 1) X(OPAQUE, 2) X(ALTERNATE, 1) X(                   \
                    WINDING,                                                                                           \
                    2) X(MM_TEXT,                                                                                      \
                         1) X(MM_LOMETRIC, 2)                                                                          \
                    X(MM_HIMETRIC, 3) X(MM_LOENGLISH, 4) X(MM_HIENGLISH, 5) X(MM_TWIPS, 6) X(MM_ISOTROPIC, 7) X(       \
                        MM_ANISOTROPIC,                                                                                \
                        8) X(TA_NOUPDATECP,                                                                            \
                             0) X(TA_UPDATECP, 1)                                                                      \
                        X(TA_LEFT, 0) X(TA_RIGHT, 2) X(TA_CENTER, 6) X(TA_TOP, 0) X(                                   \
                            TA_BOTTOM,                                                                                 \
                            8) X(TA_BASELINE,                                                                          \
                                 24) X(DT_TOP,                                                                         \
                                       0x0) X(DT_LEFT, 0x0)                                                            \
                            X(DT_CENTER, 0x1) X(DT_RIGHT, 0x2) X(DT_VCENTER, 0x4) X(                                   \
                                DT_BOTTOM,                                                                             \
                                0x8) X(DT_WORDBREAK,                                                                   \
                                       0x10) X(DT_SINGLELINE, 0x20)                                                    \
                                X(DT_EXPANDTABS, 0x40) X(DT_NOCLIP, 0x100) X(DT_CALCRECT, 0x400) X(                    \
                                    DT_NOPREFIX,                                                                       \
                                    0x800) X(DT_END_ELLIPSIS,                                                          \
                                             0x8000) X(ETO_OPAQUE,                                                     \
                                                       0x2) X(ETO_CLIPPED, 0x4)                                        \
                                    X(WHITE_BRUSH, 0) X(LTGRAY_BRUSH, 1) X(GRAY_BRUSH, 2) X(                           \
                                        DKGRAY_BRUSH,                                                                  \
                                        3) X(BLACK_BRUSH,                                                              \
                                             4) X(NULL_BRUSH, 5)                                                       \
                                        X(HOLLOW_BRUSH, 5) X(WHITE_PEN, 6) X(BLACK_PEN, 7) X(                          \
                                            NULL_PEN,                                                                  \
                                            8) X(OEM_FIXED_FONT,                                                       \
                                                 10) X(ANSI_FIXED_FONT,                                                \
                                                       11) X(ANSI_VAR_FONT, 12)                                        \
                                            X(SYSTEM_FONT, 13) X(DEVICE_DEFAULT_FONT, 14) X(                           \
                                                SYSTEM_FIXED_FONT, 16) X(DEFAULT_GUI_FONT, 17)                         \
                                                X(FW_DONTCARE, 0) X(FW_THIN, 100) X(                                   \
                                                    FW_LIGHT,                                                          \
                                                    300) X(FW_NORMAL, 400)                                             \
                                                    X(FW_MEDIUM, 500) X(FW_SEMIBOLD, 600) X(FW_BOLD, 700) X(           \
                                                        FW_HEAVY,                                                      \
                                                        900) X(ANSI_CHARSET,                                           \
                                                               0) X(DEFAULT_CHARSET, 1)                                \
                                                        X(OUT_DEFAULT_PRECIS, 0) X(CLIP_DEFAULT_PRECIS, 0) X(          \
                                                            DEFAULT_QUALITY,                                           \
                                                            0) X(NONANTIALIASED_QUALITY,                               \
                                                                 3) X(DEFAULT_PITCH, 0)                                \
                                                            X(FIXED_PITCH, 1) X(VARIABLE_PITCH, 2) X(                  \
                                                                FF_DONTCARE,                                           \
                                                                0) X(FF_ROMAN,                                         \
                                                                     16) X(FF_SWISS,                                   \
                                                                           32) X(FF_MODERN,                            \
                                                                                 48) X(RGN_AND, 1)                     \
                                                                X(RGN_OR, 2) X(RGN_XOR, 3) X(                          \
                                                                    RGN_DIFF,                                          \
                                                                    4) X(RGN_COPY,                                     \
                                                                         5) X(ERROR, 0)                                \
                                                                    X(NULLREGION, 1) X(                                \
                                                                        SIMPLEREGION,                                  \
                                                                        2) X(COMPLEXREGION,                            \
                                                                             3) X(TECHNOLOGY, 2)                       \
                                                                        X(HORZSIZE, 4) X(VERTSIZE, 6) X(               \
                                                                            HORZRES,                                   \
                                                                            8) X(VERTRES,                              \
                                                                                 10) X(BITSPIXEL,                      \
                                                                                       12) X(PLANES,                   \
                                                                                             14)                       \
                                                                            X(NUMCOLORS, 24) X(                        \
                                                                                RASTERCAPS,                            \
                                                                                38) X(LOGPIXELSX, 88)                  \
                                                                                X(LOGPIXELSY, 90) X(                   \
                                                                                    PHYSICALWIDTH,                     \
                                                                                    110) X(PHYSICALHEIGHT,             \
                                                                                           111)                        \
                                                                                    X(PHYSICALOFFSETX,                 \
                                                                                      112) X(PHYSICALOFFSETY,          \
                                                                                             113)                      \
                                                                                        X(DT_RASDISPLAY,               \
                                                                                          1) X(DT_RASPRINTER,          \
                                                                                               2)                      \
                                                                                            X(RC_BITBLT,               \
                                                                                              1)                       \
                                                                                                X(RC_STRETCHBLT,       \
                                                                                                  0x800)

// X(name, value): raster operations of BitBlt, StretchBlt and PatBlt.
#define ZARN_GDI_ROP_CONSTANTS(X)                                                                  \
    X(SRCCOPY, 0x00CC0020)                                                                         \
    X(SRCPAINT, 0x00EE0086) X(SRCAND, 0x008800C6) X(SRCINVERT, 0x00660046) X(SRCERASE, 0x00440328) \
        X(NOTSRCCOPY, 0x00330008) X(NOTSRCERASE, 0x001100A6) X(MERGECOPY, 0x00C000CA)              \
            X(MERGEPAINT, 0x00BB0226) X(PATCOPY, 0x00F00021) X(PATPAINT, 0x00FB0A09)               \
                X(PATINVERT, 0x005A0049) X(DSTINVERT, 0x00550009) X(BLACKNESS, 0x00000042)         \
                    X(WHITENESS, 0x00FF0062)

#ifdef ERROR
#undef ERROR
#endif
// Expanded only after ERROR has been undefined above. If a platform header's ERROR macro were
// still active, the declaration of that name would be rewritten and fail to compile.
#define ZARN_GDI_DECLARE_INT(name, value) constexpr int name = value;
// DWORD matches the rop parameter of the blit calls. The largest value, 0x00FF0062, also fits a
// signed int, so a script can carry it in its int arguments.
#define ZARN_GDI_DECLARE_ROP(name, value) constexpr DWORD name = value;
// One entry in a list yields both the C++ constant and the script word. Values may repeat, as
// BS_NULL and BS_HOLLOW do with 1, but a name may appear only once across both lists, or this is a
// redefinition.
ZARN_GDI_INT_CONSTANTS(ZARN_GDI_DECLARE_INT)
ZARN_GDI_ROP_CONSTANTS(ZARN_GDI_DECLARE_ROP)
#undef ZARN_GDI_DECLARE_INT
#undef ZARN_GDI_DECLARE_ROP

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
// Counts the closing zero, so a face name has at most 31 characters.
constexpr int LF_FACESIZE = 32;

// Describes a wanted font, not a real one: the font mapper picks the nearest match, and TEXTMETRIC
// tells what was chosen.
struct LOGFONT {
    // For a point size use -(points * LOGPIXELSY / 72): 12 points at 96 dots per inch give -16.
    LONG lfHeight = 0; // < 0: character height, > 0: cell height, 0: a default height
    // 0 leaves the width to the font's own proportions for the chosen height.
    LONG lfWidth = 0;
    // In tenths of a degree, counter-clockwise from the x axis: 900 makes the line of text run
    // upwards.
    LONG lfEscapement = 0;
    // The angle of each character, in the same tenths of a degree; normally kept equal to
    // lfEscapement.
    LONG lfOrientation = 0;
    // On a scale from 0 to 1000, where FW_NORMAL is 400 and FW_BOLD is 700. FW_DONTCARE (0) leaves
    // the choice to the mapper.
    LONG lfWeight = FW_NORMAL;
    // A flag, as are the next two: any non-zero value turns the style on.
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    // ANSI_CHARSET is 0, so a zeroed struct asks for this set and not for DEFAULT_CHARSET, which
    // is 1.
    BYTE lfCharSet = ANSI_CHARSET;
    // 0 equals OUT_DEFAULT_PRECIS; the zeros of the next two fields likewise equal
    // CLIP_DEFAULT_PRECIS and DEFAULT_QUALITY.
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    // Pitch in the low two bits, family in the high four, joined with "|": FIXED_PITCH|FF_MODERN
    // is 1 | 48 = 49.
    BYTE lfPitchAndFamily = 0;
    // Must stay zero-terminated. An empty name lets the mapper choose by the other fields.
    char lfFaceName[LF_FACESIZE] = {};
};
using LOGFONTA = LOGFONT;

// The defaults describe a solid black pen.
struct LOGPEN {
    UINT lopnStyle = PS_SOLID;
    // Only x holds the width; y is not used. A width of 0 means one pixel at any mapping scale.
    POINT lopnWidth;
    // Red is in the low byte, as in any COLORREF: 0x0000FF is red and 0xFF0000 is blue.
    COLORREF lopnColor = 0;
};

// The style decides which of the other two fields count. The defaults describe a solid black
// brush.
struct LOGBRUSH {
    UINT lbStyle = BS_SOLID;
    // The fill colour of a solid brush or the line colour of a hatched one; ignored for BS_NULL.
    COLORREF lbColor = 0;
    // Holds an HS_ value when the style is BS_HATCHED. HS_HORIZONTAL is 0, so a zero here does not
    // mean "no hatch"; only lbStyle says that. Pointer-sized, as in Win32, where some styles keep
    // a handle here.
    uintptr_t lbHatch = 0;
};

// Describes the layout of a bitmap's pixels; it does not own them.
struct BITMAP {
    LONG bmType = 0;
    // Width and height are in pixels, while bmWidthBytes is in bytes.
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    // The step from one row to the next. At 32 bits a pixel, a row 10 pixels wide needs 40 bytes.
    // Use this to move between rows, not a size worked out from the width.
    LONG bmWidthBytes = 0;
    // With one plane, bmBitsPixel alone gives the colour depth.
    WORD bmPlanes = 1;
    // Four bytes a pixel by default, so rows need no padding to reach a 4-byte boundary.
    WORD bmBitsPixel = 32;
    // Borrowed memory: whoever holds the bitmap frees it. Test for null before reading pixels.
    void* bmBits = nullptr;
};

// Measurements of the font selected in a DC, read back through GetTextMetrics. Sizes are in
// logical units, so they depend on the mapping mode.
struct TEXTMETRIC {
    // The cell height, equal to tmAscent + tmDescent: an ascent of 13 and a descent of 3 give 16.
    LONG tmHeight = 0;
    // From the baseline up to the top of the cell. Add it to the top of a line to find the
    // baseline, for example to align two fonts.
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    // Lies inside tmHeight. Taking it off gives the character height, the one a negative lfHeight
    // asks for: 19 - 3 = 16.
    LONG tmInternalLeading = 0;
    // Extra space between rows, not part of tmHeight, so the step from line to line is tmHeight +
    // tmExternalLeading.
    LONG tmExternalLeading = 0;
    // An average, good for estimating the size of a field; use GetTextExtentPoint32 for the width
    // of a given text.
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    // Same scale as lfWeight, so it can be compared with FW_BOLD.
    LONG tmWeight = 0;
    // Non-zero when set, like the two flags after it; test against 0, not against 1.
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    // Not laid out like lfPitchAndFamily: by the Win32 convention a set lowest bit here means
    // variable pitch, so do not compare it with FIXED_PITCH.
    BYTE tmPitchAndFamily = 0;
};
