/*
 * Holds the board models as a table built at compile time and looks rows up by board type. Each
 * row goes through a helper that fills the fixed-size text fields, so an oversized text is caught
 * by the compiler and nothing has to be initialised when the library loads. Callers receive
 * references or pointers into this one constant table, which they neither free nor change. The
 * board-type exports both search it and copy it out as raw bytes, so row order and field padding
 * are visible outside.
 */
#include "middle/qxdisp/board_family.h"

#include <string_view>

namespace qxdisp {
namespace {

// Image ids of the families whose images are addressed with bit 31 set.
constexpr uint32_t kExpertImage = 0x80000000;

// Zero-terminated and zero-padded; a text that does not fit stops the build.
constexpr void copyText(char (&field)[24], std::string_view text) {
    // The field keeps one byte for the terminator, so 23 characters fit and 24 do not. Reaching
    // the throw while a constant is being evaluated is a compile error, not a runtime exception.
    if (text.size() >= sizeof(field))
        throw "board-family text too long";
    // Runs over the whole field, not just the text: "QxFendraMaxWdf.dll" takes 18 bytes and the
    // other 6 become zero. This gives the table fixed content when it is copied out byte for byte.
    for (size_t i = 0; i < sizeof(field); ++i)
        field[i] = i < text.size() ? text[i] : '\0';
}

// Image ids are stored as passed, so a row that needs bit 31 has to combine its ids with
// kExpertImage itself: 0x96 becomes 0x80000096. The four texts are all string views, so swapping
// two of them still compiles; keep to the order library, family, product, firmware library.
constexpr QXBOARDFAMILYENTRY row(uint32_t boardType, uint32_t firstImage, uint32_t secondImage,
                                 uint32_t flags, std::string_view library, std::string_view family,
                                 std::string_view product, std::string_view firmwareLibrary) {
    // Value-initialised, since a constant expression may not read an indeterminate field.
    QXBOARDFAMILYENTRY entry{};
    entry.BoardType = boardType;
    entry.FirstImageId = firstImage;
    entry.SecondImageId = secondImage;
    entry.FamilyFlags = flags;
    copyText(entry.BoardLibrary, library);
    copyText(entry.FamilyCodeName, family);
    copyText(entry.ProductName, product);
    copyText(entry.FirmwareLibrary, firmwareLibrary);
    return entry;
}

// Text fields: the family's code name, the product name shown to users and the base name of
// the family's firmware library file.
constexpr std::array<QXBOARDFAMILYENTRY, kBoardFamilyRows> kTable = {{
    row(0x401, 0x0A, 0x0B, 0x40, "QxQuintalWdf.dll", "Quintal", "QL Quintal 401", "QxFwlQuintal"),
    row(0x402, 0x28, 0x29, 0x40, "QxQuintalWdf.dll", "Quintal", "QL Quintal 402", "QxFwlQuintal"),
    row(0x404, 0x28, 0x2A, 0x40, "QxQuintalWdf.dll", "Quintal", "QL Quintal 404", "QxFwlQuintal"),
    row(0x422, 0x28, 0x29, 0x40, "QxQuintalWdf.dll", "Quintal", "QL Quintal 422", "QxFwlQuintal"),
    row(0x501, 0x14, 0x15, 0x100, "QxMirrowWdf.dll", "Mirrow", "QL Mirrow 501", "QxFwlMirrow"),
    row(0x423, 0x32, 0x33, 0x40, "QxQuintalWdf.dll", "Quintal", "QL Quintal 423", "QxFwlQuintal"),
    row(0x480, 0x3C, 0x3D, 0x20, "QxFendraWdf.dll", "Fendra", "QL Fendra 480", "QxFwlFendra"),
    row(0x701, 0x96 | kExpertImage, 0x96 | kExpertImage, 0x500, "QxCorvaneWdf.dll", "Corvane",
        "QL Corvane 701", "QxFwlCorvane"),
    row(0x450, 0xB4, 0xB5, 0x2040, "QxQuintalWdf.dll", "Quintal", "QL Quintal 450", "QxFwlQuintal"),
    row(0x490, 0xBE, 0xBF, 0x2020, "QxFendraWdf.dll", "Fendra", "QL Fendra 490", "QxFwlFendra"),
    row(0x491, 0xC8, 0xBF, 0x2020, "QxFendraWdf.dll", "Fendra", "QL Fendra 491", "QxFwlFendra"),
    row(0x451, 0xD2, 0xD3, 0x2040, "QxQuintalWdf.dll", "Quintal", "QL Quintal 451", "QxFwlQuintal"),
    row(0x550, 0xDC, 0xDD, 0x2100, "QxMirrowWdf.dll", "Mirrow", "QL Mirrow 550", "QxFwlMirrow"),
    row(0x650, 0xE6, 0xE7, 0x2486, "QxMirrowMaxWdf.dll", "MirrowMax", "QL MirrowMax 650",
        "QxFwlMirrowMax"),
    row(0xA00, 0xF0 | kExpertImage, 0xF1 | kExpertImage, 0x600, "QxUlmoWdf.dll", "Ulmo",
        "QL Ulmo A00", "QxFwlUlmo"),
    row(0xA02, 0x136 | kExpertImage, 0x137 | kExpertImage, 0x600, "QxUlmoWdf.dll", "Ulmo",
        "QL Ulmo A02", "QxFwlUlmo"),
    row(0xB00, 0xFA | kExpertImage, 0xFB | kExpertImage, 0x701, "QxFendraMaxWdf.dll", "FendraMax",
        "QL FendraMax B00", "QxFwlFendraMax"),
    row(0xB01, 0x104 | kExpertImage, 0x105 | kExpertImage, 0x701, "QxFendraMaxWdf.dll", "FendraMax",
        "QL FendraMax B01", "QxFwlFendraMax"),
    row(0xB02, 0x10E | kExpertImage, 0xFB | kExpertImage, 0x701, "QxFendraMaxWdf.dll", "FendraMax",
        "QL FendraMax B02", "QxFwlFendraMax"),
    row(0xB03, 0x118 | kExpertImage, 0x105 | kExpertImage, 0x701, "QxFendraMaxWdf.dll", "FendraMax",
        "QL FendraMax B03", "QxFwlFendraMax"),
    row(0xB12, 0x122 | kExpertImage, 0x123 | kExpertImage, 0x901, "QxFendraPlusWdf.dll",
        "FendraPlus", "QL FendraPlus B12", "QxFwlFendraPlus"),
    row(0xB10, 0x12C | kExpertImage, 0x12D | kExpertImage, 0x901, "QxFendraPlusWdf.dll",
        "FendraPlus", "QL FendraPlus B10", "QxFwlFendraPlus"),
    row(0x551, 0x14A, 0x14B, 0x2100, "QxMirrowWdf.dll", "Mirrow", "QL Mirrow 551", "QxFwlMirrow"),
    row(0x651, 0x154, 0x155, 0x2486, "QxMirrowMaxWdf.dll", "MirrowMax", "QL MirrowMax 651",
        "QxFwlMirrowMax"),
    row(0x754, 0x15E, 0x15F, 0x2100, "QxMirrowWdf.dll", "Mirrow", "QL Mirrow 754", "QxFwlMirrow"),
    row(0x755, 0x17C, 0x17D, 0x2100, "QxMirrowWdf.dll", "Mirrow", "QL Mirrow 755", "QxFwlMirrow"),
    row(0x752, 0x168, 0x169, 0x2020, "QxFendraWdf.dll", "Fendra", "QL Fendra 752", "QxFwlFendra"),
    row(0x753, 0x172, 0x169, 0x2020, "QxFendraWdf.dll", "Fendra", "QL Fendra 753", "QxFwlFendra"),
}};

} // namespace

// The table has static storage, so the reference stays valid as long as this library is loaded.
const std::array<QXBOARDFAMILYENTRY, kBoardFamilyRows>& boardFamilyTable() {
    return kTable;
}

const QXBOARDFAMILYENTRY* findBoardFamily(uint32_t boardType) {
    // A linear scan, because the rows are not sorted by board type: 0x501 stands between 0x422 and
    // 0x423, so a binary search would miss rows. Looking up 0x491 passes the rows before it and
    // returns the one served by QxFendraWdf.dll.
    for (const QXBOARDFAMILYENTRY& entry : kTable)
        if (entry.BoardType == boardType)
            return &entry;
    return nullptr;
}

} // namespace qxdisp
