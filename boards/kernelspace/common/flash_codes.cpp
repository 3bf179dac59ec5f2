// The flash device-control codes: their records, the caller's memory and which driver serves
// which of them.
#include "boards/kernelspace/common/flash_handlers.h"

#include <cstring>

namespace qxk {

namespace {

constexpr ULONG QX_IOCTL_WRITE_FLASH_BYTE = QxIoctl(0x815);
constexpr ULONG QX_IOCTL_READ_FLASH_BYTE = QxIoctl(0x816);
constexpr ULONG QX_IOCTL_WRITE_FLASH = QxIoctl(0x821);
constexpr ULONG QX_IOCTL_READ_FLASH = QxIoctl(0x822);
constexpr ULONG QX_IOCTL_WRITE_ADDON_FLASH = QxIoctl(0x824);
constexpr ULONG QX_IOCTL_READ_ADDON_FLASH = QxIoctl(0x825);
constexpr ULONG QX_IOCTL_WRITE_FLASH_REGISTER = QxIoctl(0x82F);
constexpr ULONG QX_IOCTL_READ_FLASH_REGISTER = QxIoctl(0x830);
constexpr ULONG QX_IOCTL_READ_FLASH_REGISTER16 = QxIoctl(0x839);
constexpr ULONG QX_IOCTL_WRITE_FLASH_REGISTER16 = QxIoctl(0x83A);
constexpr ULONG QX_IOCTL_READ_FLASH_WORD = QxIoctl(0x851);
constexpr ULONG QX_IOCTL_WRITE_FLASH_WORD = QxIoctl(0x852);
// In place of a sector number, this value turns a write on boards other than generation A into a
// check of the flash.
constexpr ULONG kWholeFlash = 0xFFFFFFFF;

// Record fields are 4 bytes each, so index 2 is at byte 8. The copy through memcpy works at
// whatever alignment the record has.
ULONG Field(const UCHAR* bytes, size_t index) {
    ULONG value;
    std::memcpy(&value, bytes + index * 4, sizeof value);
    return value;
}
void SetField(UCHAR* bytes, size_t index, ULONG value) {
    std::memcpy(bytes + index * 4, &value, sizeof value);
}

// Decides by generation, dispatch kind and family whether this driver knows a code at all. The
// switches further down rely on it: they do not test again whether a word, 16-bit register or
// add-on code belongs to the board.
bool Serves(ULONG code) {
    const bool generationA = traits().generation == Generation::A;
    const bool merged = traits().mergedDispatch;
    switch (code) {
    case QX_IOCTL_WRITE_FLASH_BYTE:
    case QX_IOCTL_READ_FLASH_BYTE:
    case QX_IOCTL_WRITE_FLASH:
    case QX_IOCTL_READ_FLASH:
    case QX_IOCTL_WRITE_FLASH_REGISTER:
    case QX_IOCTL_READ_FLASH_REGISTER:
        return true;
    case QX_IOCTL_WRITE_ADDON_FLASH:
    case QX_IOCTL_READ_ADDON_FLASH:
        return !merged && traits().family != Family::Fendra;
    case QX_IOCTL_READ_FLASH_REGISTER16:
    case QX_IOCTL_WRITE_FLASH_REGISTER16:
        return !generationA;
    case QX_IOCTL_READ_FLASH_WORD:
    case QX_IOCTL_WRITE_FLASH_WORD:
        return merged;
    default:
        return false;
    }
}

// The record sizes: input bytes and output bytes each code needs.
void RecordSizes(ULONG code, size_t& input, size_t& output) {
    switch (code) {
    case QX_IOCTL_WRITE_FLASH:
    case QX_IOCTL_WRITE_ADDON_FLASH:
        input = 16, output = 4;
        return;
    case QX_IOCTL_READ_FLASH:
    case QX_IOCTL_READ_ADDON_FLASH:
        input = 12, output = 4;
        return;
    case QX_IOCTL_READ_FLASH_BYTE:
    case QX_IOCTL_READ_FLASH_REGISTER:
    case QX_IOCTL_READ_FLASH_REGISTER16:
    case QX_IOCTL_READ_FLASH_WORD:
        // The 8 output bytes are the status followed by the value read; FlashHandlers stores the
        // second field only for codes with this size.
        input = 4, output = 8;
        return;
    default: // the writes of one value
        input = 8, output = 4;
        return;
    }
}

// The range codes: the caller's memory in its user map, held until the request completes;
// -48 when it is not there.
LONG RangeCode(FDO_DATA* board, ULONG code, const UCHAR* input) {
    // A write record is sector, offset, length, caller's address; a read record is flash address,
    // length, caller's address. The extra offset moves the last two fields up by one, hence the
    // indexes 2 and 3 against 1 and 2.
    const bool write = code == QX_IOCTL_WRITE_FLASH || code == QX_IOCTL_WRITE_ADDON_FLASH;
    const ULONG length = Field(input, write ? 2 : 1);
    const ULONG caller = Field(input, write ? 3 : 2);
    UCHAR* memory = nullptr;
    // A length of 0 skips the probe, so the routine called below gets a null pointer together with
    // that length.
    if (length != 0) {
        // The last argument is TRUE for the read codes, because they store flash bytes in the
        // caller's memory; the write codes only read from it.
        memory = static_cast<UCHAR*>(KsimProbeUserAddress(caller, length, write ? FALSE : TRUE));
        if (memory == nullptr)
            return kFlashBadAddress;
    }
    const bool generationA = traits().generation == Generation::A;
    const ULONG first = Field(input, 0);
    switch (code) {
    case QX_IOCTL_WRITE_FLASH:
        // Generation A gets the sector number as it came, 0xFFFFFFFF included, since ProgramFlashA
        // has its own meaning for that value on PCI Express boards.
        if (generationA)
            return ProgramFlashA(board, first, Field(input, 1), length, memory);
        // No programming happens for this sector value. The answer is success whether or not the
        // check runs, and one driver, told by its link name, skips the check.
        if (first == kWholeFlash) {
            if (std::strcmp(traits().linkBaseName, "QxFendraPlusWDF") != 0)
                CheckFlashB(board);
            return kQxSuccess;
        }
        return ProgramFlashB(board, first, Field(input, 1), length, memory);
    case QX_IOCTL_READ_FLASH:
        return generationA ? ReadFlashA(board, first, length, memory)
                           : ReadFlashB(board, first, length, memory);
    case QX_IOCTL_WRITE_ADDON_FLASH:
        return ProgramAddonFlash(board, first, Field(input, 1), length, memory);
    default:
        return ReadAddonFlash(board, first, length, memory);
    }
}

} // namespace

// False means the code is not served here and the request is still open for the caller to deal
// with; true means the request has been completed. A flash failure does not fail the request: it
// completes with STATUS_SUCCESS and the flash status is in the first output field.
bool FlashHandlers(FDO_DATA* board, WDFREQUEST request, ULONG code, UCHAR* output,
                   size_t outputLength, const UCHAR* input, size_t inputLength) {
    if (!Serves(code))
        return false;
    size_t inputNeeded = 0, outputNeeded = 0;
    RecordSizes(code, inputNeeded, outputNeeded);
    // This test has to come before the switch, which reads the fields by index without looking at
    // the lengths again.
    if (input == nullptr || inputLength < inputNeeded || output == nullptr ||
        outputLength < outputNeeded) {
        WdfRequestCompleteWithInformation(request, STATUS_INVALID_PARAMETER, 0);
        return true;
    }
    const bool generationA = traits().generation == Generation::A;
    // The byte-wide interface exists only on PCI boards of generation A; elsewhere its
    // registers would be other registers of the board.
    const bool byteInterface = generationA && board->bridgeKind != 2;
    LONG status = kQxSuccess;
    ULONG value = 0;
    switch (code) {
    // Byte flash addresses are cut to 24 bits, which is what the three address registers of the
    // interface can hold.
    case QX_IOCTL_WRITE_FLASH_BYTE:
        if (!byteInterface)
            status = kFlashNotApplicable;
        else
            ByteFlashWrite(board, Field(input, 0) & 0xFFFFFF, Field(input, 1));
        break;
    case QX_IOCTL_READ_FLASH_BYTE:
        if (!byteInterface)
            status = kFlashNotApplicable;
        else
            value = ByteFlashRead(board, Field(input, 0) & 0xFFFFFF);
        break;
    case QX_IOCTL_WRITE_FLASH_REGISTER:
    case QX_IOCTL_WRITE_FLASH_REGISTER16: {
        // The plain register code takes its number from the first input byte alone, the 16-bit
        // code from the whole field: an input field of 0x106 selects register 6 in one and 0x106
        // in the other. Generation A is not served the 16-bit code, so its branch sees byte-sized
        // numbers only.
        const ULONG reg = code == QX_IOCTL_WRITE_FLASH_REGISTER ? input[0] : Field(input, 0);
        if (generationA)
            WordPortRegisterWrite(board, reg, Field(input, 1));
        else
            FlashPortWrite(board, reg, Field(input, 1));
        break;
    }
    case QX_IOCTL_READ_FLASH_REGISTER:
        value =
            generationA ? WordPortRegisterRead(board, input[0]) : FlashPortRead(board, input[0]);
        break;
    case QX_IOCTL_READ_FLASH_REGISTER16:
        value = FlashPortRead(board, Field(input, 0)) & 0xFFFF;
        break;
    case QX_IOCTL_READ_FLASH_WORD:
        status = FlashWordRead(board, Field(input, 0), &value);
        break;
    case QX_IOCTL_WRITE_FLASH_WORD:
        status = FlashWordWrite(board, Field(input, 0), Field(input, 1));
        break;
    // What remains are the four range codes, which move data through the caller's own memory
    // instead of the output record.
    default:
        status = RangeCode(board, code, input);
        break;
    }
    // The output is stored only after the last use of the input, an order that matters if both
    // pointers lead to one buffer.
    SetField(output, 0, static_cast<ULONG>(status));
    if (outputNeeded == 8)
        SetField(output, 1, value);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, outputLength);
    return true;
}

} // namespace qxk
