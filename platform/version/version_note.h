#pragma once
/* Layout of the version record that every library and program of the suite carries in an
 * allocated note section (owner "Zarn"). The build writes it from a generated C source and
 * the reader finds it in the file's section headers, so this header is plain C.
 *
 * Note descriptor, little-endian, 4-byte aligned:
 *   VS_FIXEDFILEINFO  fixed;                  the fixed part of a version resource
 *   uint32_t          translationCount;
 *   uint32_t          translations[count];    language in the low word, code page in the high
 *   then per translation, in the same order:
 *     uint32_t        stringBytes;
 *     char            strings[stringBytes];   "Key\0Value\0" pairs, UTF-8
 *     padding to the next multiple of 4
 */

#include <stdint.h>

#define ZARN_VERSION_NOTE_SECTION ".note.zarn.version"
#define ZARN_VERSION_NOTE_OWNER "Zarn"
#define ZARN_VERSION_NOTE_TYPE 1u

#define ZARN_VS_SIGNATURE 0xFEEF04BDu
#define ZARN_VS_STRUCT_VERSION 0x00010000u
#define ZARN_VS_FLAGS_MASK 0x3Fu
#define ZARN_VS_OS_WINDOWS32 0x00040004u
#define ZARN_VS_TYPE_APP 1u
#define ZARN_VS_TYPE_DLL 2u

/* English (United States), Unicode: the one translation the build writes. */
#define ZARN_VERSION_LANGUAGE 0x0409u
#define ZARN_VERSION_CODE_PAGE 0x04B0u

typedef struct VS_FIXEDFILEINFO {
    uint32_t dwSignature;
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS; /* major << 16 | minor */
    uint32_t dwFileVersionLS; /* third << 16 | fourth */
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
} VS_FIXEDFILEINFO;

/* The ELF note header with the owner name padded to 4 bytes. */
typedef struct ZarnVersionNoteHeader {
    uint32_t nameSize; /* sizeof ZARN_VERSION_NOTE_OWNER, with its NUL */
    uint32_t descSize;
    uint32_t type;
    char name[8];
} ZarnVersionNoteHeader;

#ifdef __cplusplus
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "fixed version part is 13 double words");
static_assert(sizeof(ZarnVersionNoteHeader) == 20, "note header and padded owner name");
#else
_Static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "fixed version part is 13 double words");
_Static_assert(sizeof(ZarnVersionNoteHeader) == 20, "note header and padded owner name");
#endif
