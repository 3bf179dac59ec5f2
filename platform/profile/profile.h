#pragma once
// INI profile files as window programs read and write them, exported as C functions.
//
//     char text[256];
//     GetPrivateProfileStringA("Application", "SystemCount", "1", text, sizeof text, "setup.ini");
//     unsigned n = GetPrivateProfileIntA("Application", "SystemCount", 1, "/etc/zarn/setup.ini");
//     WritePrivateProfileStringA("Zarn Applied", "Signature", "Velotrace", "C:\\Zarn\\a.ini");
//
// A bare file name lives in the Windows folder (paths.h); other names are paths in either form,
// found ignoring case. Section and key names compare ignoring ASCII case and the first of
// duplicates wins; blanks around keys and values are trimmed, matching quotes around a value
// removed; ';' starts a comment only at the start of a line.
//
// Reads answer the number of characters copied without the final NUL. A cut string answers
// size - 1; a cut list of names (each NUL-ended, the list ended by a second NUL) size - 2.
// Writes keep every other line, comment and line end of the file and replace it whole through
// a temporary file and a rename; they answer nonzero on success.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The value of a key, or `defaultValue` less its trailing blanks. A null `section` lists the
// section names, a null `key` the key names of the section.
uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                  char* buffer, uint32_t size, const char* fileName);

// The leading number of the value (decimal with an optional '-', or hex after "0x") as an
// unsigned 32-bit number ("-1" is 0xFFFFFFFF), 0 when it has no digits; `defaultValue` when
// the key is missing or its value empty.
unsigned int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                   const char* fileName);

// The section names, each NUL-ended, then a second NUL.
uint32_t GetPrivateProfileSectionNamesA(char* buffer, uint32_t size, const char* fileName);

// The section's "key=value" lines, each NUL-ended, then a second NUL.
uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size,
                                   const char* fileName);

// Sets `key=value` in the section, creating file and section as needed: an existing key's
// first line is replaced in place, a new key ends its section, a new section ends the file.
// A null `value` deletes the key, a null `key` the whole section. Names and values with line
// breaks are refused, as are keys with '=' and section names with ']'.
int WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                               const char* fileName);

// Replaces the section's lines by `lines` ("key=value" strings, each NUL-ended, then a second
// NUL); a null `lines` deletes the section.
int WritePrivateProfileSectionA(const char* section, const char* lines, const char* fileName);

#ifdef __cplusplus
}
#endif
