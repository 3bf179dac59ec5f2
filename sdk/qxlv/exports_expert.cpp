// FFT, FIR, DDC, calibration, EEPROM, DAC and controller calls of expert firmware.

#include "platform/system/memory_probe.h"
#include "sdk/common/sdk_common.h"
#include "sdk/qxlv/QxLv.h"
#include "sdk/qxlv/expert_records.h"
#include "sdk/qxlv/lv_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace qxlv;

namespace {

// Packs the arguments of expert features into fixed parameter records and passes them to the
// driver by id, through QxSet for settings and commands and QxGet for answers. Records that have a
// Size field get it filled in before the call. Results come back in the same record, and each
// function decides what its outputs hold after a failure: some clear them, others leave them
// untouched. Most functions stand alone, but the FFT window depends on the configuration already
// held by the driver, and saving calibration may first look up the board type.
int32_t readFftConfig(uint32_t h, FftConfigRecord& record) {
    record = FftConfigRecord{};
    record.Size = sizeof record;
    return QxGet(h, QX_GET_SYSTEM_PARAM, kParamFftConfig, &record);
}

// Hands the driver the address of the local copy, so the type of the argument decides how many
// bytes lie behind the pointer. Changing a caller's parameter type changes what the driver is
// given.
template <typename Value> int32_t sendValue(uint32_t h, int32_t id, Value value) {
    return QxSet(h, id, &value);
}

// The calibration flag of a board type, for a caller who leaves it to the library: nullopt
// where the board keeps no calibration in its EEPROM.
std::optional<uint32_t> calibrationFlagOf(uint32_t t) {
    const auto in = [t](uint32_t low, uint32_t high) { return t >= low && t <= high; };
    // Type 0x482 falls in 0x481 to 0x486 and gets 0x80000000. The bounds are partly decimal: 32 to
    // 37 is 0x20 to 0x25.
    if (in(13, 17) || in(32, 37) || in(0x100, 0x102) || t == 0x300 || t == 0x400 ||
        in(0x481, 0x486) || in(0x2100, 0x2103) || t == 0x2486 || t == 0x2488)
        return 0x80000000u;
    // Types 0x50 and 0x2050 both get 0, while type 18 matches neither test and ends with the empty
    // result.
    if (in(0x40, 0xDE) || in(0x2020, 0x2025) || in(0x2040, 0x20DE))
        return 0u;
    return std::nullopt;
}

} // namespace

extern "C" {

// The record is built anew and not read first, so each call decides all six switches. Any nonzero
// argument is stored as 1.
int32_t QxLv_ConfigureFft(uint32_t h, uint8_t enable, uint8_t average, uint8_t realOnly,
                          uint8_t windowing, uint8_t inverse, uint8_t multipleRecord) {
    FftConfigRecord record{};
    record.Size = sizeof record;
    record.Enable = enable != 0;
    record.Average = average != 0;
    record.RealOnly = realOnly != 0;
    record.Windowing = windowing != 0;
    record.Inverse = inverse != 0;
    record.MultipleRecord = multipleRecord != 0;
    return QxSet(h, kParamFftConfig, &record);
}

// Windowing must already be on in the driver's FFT configuration, and the FFT size is taken from
// there too, so QxLv_ConfigureFft has to come before this call.
int32_t QxLv_ConfigureFftWindowCoeffecients(uint32_t h, uint16_t count,
                                            const int16_t* coefficients) {
    FftConfigRecord config{};
    if (const int32_t read = readFftConfig(h, config); read < 0)
        return read;
    // With windowing off the coefficients are neither checked nor sent, and the call still reports
    // success.
    if (config.Windowing == 0)
        return kOk;
    const uint16_t fftSize = config.FftSize;
    // Coefficients beyond the FFT size are ignored, which also keeps the copy below within the
    // window.
    const uint16_t n = std::min(count, fftSize);
    // Only the part that will be copied has to be readable; with no coefficients the pointer is
    // not looked at.
    if (n > 0)
        if (const int32_t readable = checkInput(coefficients, n * sizeof(int16_t)); readable < 0)
            return readable;
    // The count, then the window over the FFT size: fewer coefficients sit in its middle,
    // zeros on both sides.
    std::vector<int16_t> window(size_t{fftSize} + 1, 0);
    // The driver gets a bare pointer to the data, so the number of coefficients travels as the
    // first element.
    window[0] = static_cast<int16_t>(n);
    // For an FFT size of 8 and 4 coefficients the offset is (8 - 4) / 2 = 2, so they occupy
    // elements 3 to 6 of the 9, with two zeros on either side. With 5 coefficients there is one
    // zero before and two after.
    std::copy_n(coefficients, n, window.begin() + 1 + (fftSize - n) / 2);
    return QxSet(h, kParamFftWindow, window.data());
}

// The output is written on failure too, as 0, so a stale size is not left behind.
int32_t QxLv_GetFftSize(uint32_t h, uint16_t* size) {
    if (const int32_t checked = checkOutputs({out(size)}); checked < 0)
        return checked;
    FftConfigRecord config{};
    const int32_t status = readFftConfig(h, config);
    *size = status < 0 ? 0 : config.FftSize;
    return status;
}

// The number of coefficients is fixed by the record and not passed by the caller. A full array
// must be supplied on each call, even to switch the filter off.
int32_t QxLv_ConfigureFir(uint32_t h, uint8_t enable, uint8_t symmetrical, uint32_t factor,
                          const int16_t* coefficients) {
    FirRecord record{};
    // The sizeof looks only at the type of the member, so it can be used before the record is
    // filled.
    if (coefficients == nullptr || !zarn::sys::isReadable(coefficients, sizeof record.Coefficients))
        return kNotWritable;
    record.Size = sizeof record;
    record.Enable = enable;
    record.Symmetrical = symmetrical;
    record.Factor = factor;
    std::memcpy(record.Coefficients, coefficients, sizeof record.Coefficients);
    return QxSet(h, kParamFir, &record);
}

int32_t QxLv_ConfigureMulRecAveraging(uint32_t h, uint32_t count) {
    return sendValue(h, kParamMulRecAveraging, count);
}

// Replaces the whole configuration; the record is not read first.
int32_t QxLv_ConfigureDDC(uint32_t h, uint32_t ncoFrequency, uint16_t stageCount, uint8_t scale1,
                          uint8_t scale2, uint8_t scale3, uint8_t scale4) {
    DdcConfigRecord record{};
    record.NcoFrequency = ncoFrequency;
    record.StageCount = stageCount;
    record.Scale[0] = scale1;
    record.Scale[1] = scale2;
    record.Scale[2] = scale3;
    record.Scale[3] = scale4;
    return QxSet(h, kParamDdcConfig, &record);
}

// Here the outputs keep their former contents when the driver call fails, so the status has to be
// looked at first.
int32_t QxLv_QueryDDC(uint32_t h, uint32_t* ncoFrequency, uint16_t* stageCount, uint8_t* scale1,
                      uint8_t* scale2, uint8_t* scale3, uint8_t* scale4) {
    if (const int32_t checked = checkOutputs({out(ncoFrequency), out(stageCount), out(scale1),
                                              out(scale2), out(scale3), out(scale4)});
        checked < 0)
        return checked;
    DdcConfigRecord record{};
    const int32_t status = QxGet(h, QX_GET_DRIVER_PARAM, kParamDdcConfig, &record);
    if (status < 0)
        return status;
    *ncoFrequency = record.NcoFrequency;
    *stageCount = record.StageCount;
    *scale1 = record.Scale[0];
    *scale2 = record.Scale[1];
    *scale3 = record.Scale[2];
    *scale4 = record.Scale[3];
    return status;
}

int32_t QxLv_SendDDCCommand(uint32_t h, uint32_t command) {
    return sendValue(h, kParamDdcCommand, command);
}

int32_t QxLv_SetDDCMode(uint32_t h, uint32_t mode) {
    return sendValue(h, kParamDdcMode, mode);
}

// Any nonzero overflow flag is reported as 1, and the outputs are written only on success.
int32_t QxLv_GetDDCOverflowStatus(uint32_t h, uint8_t* flag1, uint8_t* flag2, uint8_t* flag3,
                                  uint8_t* flag4) {
    if (const int32_t checked = checkOutputs({out(flag1), out(flag2), out(flag3), out(flag4)});
        checked < 0)
        return checked;
    DdcOverflowRecord record{};
    const int32_t status = QxGet(h, QX_GET_DRIVER_PARAM, kParamDdcOverflow, &record);
    if (status < 0)
        return status;
    uint8_t* flags[4] = {flag1, flag2, flag3, flag4};
    for (int i = 0; i < 4; ++i)
        *flags[i] = record.Flags[i] != 0 ? 1 : 0;
    return status;
}

// The enable argument is reduced to 0 or 1, the form that QxLv_QueryTrigOutDelay tests for.
int32_t QxLv_ConfigureTrigOutDelay(uint32_t h, int16_t delay, int16_t enable) {
    TrigOutDelayRecord record{};
    record.Size = sizeof record;
    record.Delay = delay;
    record.Enabled = enable != 0 ? 1 : 0;
    return QxSet(h, kParamTrigOutDelay, &record);
}

int32_t QxLv_QueryTrigOutDelay(uint32_t h, int16_t* delay, int16_t* enabled) {
    if (const int32_t checked = checkOutputs({out(delay), out(enabled)}); checked < 0)
        return checked;
    TrigOutDelayRecord record{};
    // The record goes in with its size set, although the rest of it is output.
    record.Size = sizeof record;
    const int32_t status = QxGet(h, QX_GET_DRIVER_PARAM, kParamTrigOutDelay, &record);
    if (status < 0)
        return status;
    *delay = record.Delay;
    *enabled = record.Enabled == 1 ? 1 : 0;
    return status;
}

int32_t QxLv_ForceCalibrationAll(uint32_t h) {
    return QxDo(h, static_cast<int32_t>(qxdrv::kActionCalibrate));
}

// Calibrates one channel by way of its configuration: the committed record is read, marked and
// stored, and a commit makes the request take effect. The mark is set on a local copy, and a
// failed read or store ends the call before the commit.
int32_t QxLv_ForceCalibrationChan(uint32_t h, uint32_t channel) {
    QXCHANNELCONFIG ch{};
    if (const int32_t read = zarn::sdk::readChannel(h, QX_CONFIG_COMMITTED, channel, ch); read < 0)
        return read;
    // The channel record's last word asks the board to calibrate this channel at the commit.
    ch.Reserved28 = 1;
    if (const int32_t stored = QxSet(h, static_cast<int32_t>(qxdrv::kParamChannelConfig), &ch);
        stored < 0)
        return stored;
    return QxDo(h, static_cast<int32_t>(qxdrv::kActionCommit));
}

// Both answers are written in every case once the pointers have passed the check, with 0 standing
// in after a failure.
int32_t QxLv_ReadCalibA2D(uint32_t h, uint8_t a, uint32_t b, uint8_t c, int32_t* answer1,
                          int32_t* answer2) {
    if (const int32_t checked = checkOutputs({out(answer1), out(answer2)}); checked < 0)
        return checked;
    CalibA2dRecord record{};
    record.Size = sizeof record;
    record.A = a;
    record.B = b;
    record.C = c;
    const int32_t status = QxGet(h, QX_GET_DRIVER_PARAM, kParamCalibA2d, &record);
    *answer1 = status < 0 ? 0 : record.Answer1;
    *answer2 = status < 0 ? 0 : record.Answer2;
    return status;
}

// Goes through the set call and yet returns a value, which the driver leaves in the record.
int32_t QxLv_SendCalibDC(uint32_t h, uint8_t a, uint32_t b, uint32_t c, uint32_t d,
                         int32_t* answer) {
    if (const int32_t checked = checkOutputs({out(answer)}); checked < 0)
        return checked;
    CalibDcRecord record{};
    record.Size = sizeof record;
    record.A = a;
    record.B = b;
    record.C = c;
    record.D = d;
    const int32_t status = QxSet(h, kParamCalibDc, &record);
    *answer = record.Answer;
    // The answer has been copied from the record whatever the status is, so it means something
    // only when the status is not negative.
    return status;
}

int32_t QxLv_SendCalibMode(uint32_t h, uint8_t a, uint16_t b, uint8_t c) {
    CalibModeRecord record{};
    record.Size = sizeof record;
    record.A = a;
    record.B = b;
    record.C = c;
    return QxSet(h, kParamCalibMode, &record);
}

// A nonzero flag goes to the driver as given, without a look at the board type. Zero asks the
// library to choose.
int32_t QxLv_SaveCalToEeprom(uint32_t h, uint32_t flag) {
    if (flag == 0) {
        QXSYSTEMINFO info{};
        if (const int32_t described = zarn::sdk::readSystemInfo(h, info); described < 0)
            return described;
        const std::optional<uint32_t> chosen = calibrationFlagOf(info.BoardType);
        // Board types without a known flag stop here, before anything is sent.
        if (!chosen)
            return kNotApplicable;
        // The chosen flag may itself be 0, as for type 0x50; it is sent all the same.
        flag = *chosen;
    }
    return sendValue(h, kParamCalToEeprom, flag);
}

// Uses the same parameter id as the save, but through the get call. No data is handed back, only
// the status.
int32_t QxLv_ReadEeprom(uint32_t h) {
    uint32_t record = 1;
    return QxGet(h, QX_GET_DRIVER_PARAM, kParamCalToEeprom, &record);
}

// Counts 32-bit words, whereas QxLv_WriteEEPROM2 takes its length in bytes: a count of 16 here
// corresponds to a length of 64 there.
int32_t QxLv_ReadEEPROM2(uint32_t h, uint32_t offset, uint32_t count, void* buffer) {
    // Widened before the multiplication, so that on a 64-bit build the product is exact when it is
    // compared with the limit.
    const size_t bytes = size_t{count} * 4;
    // The record's length field has 32 bits. A count of 0x40000000 would give 0x100000000 bytes,
    // which would be cut to 0 there; 0x3FFFFFFF is the largest count accepted.
    if (bytes > UINT32_MAX)
        return kNotWritable;
    if (const int32_t checked = checkOutputs({{buffer, bytes}}); checked < 0)
        return checked;
    EepromRecord record{};
    record.Size = sizeof record;
    record.Length = static_cast<uint32_t>(bytes);
    record.Offset = offset;
    record.Buffer = buffer;
    const int32_t status = QxGet(h, QX_GET_DRIVER_PARAM, kParamEepromRead, &record);
    // Clears the whole buffer, so that a partly completed read is not mistaken for data.
    if (status < 0)
        std::memset(buffer, 0, bytes);
    return status;
}

// The buffer is only checked for reading, as it is the source of the bytes here.
int32_t QxLv_WriteEEPROM2(uint32_t h, uint32_t offset, uint32_t length, void* buffer) {
    if (const int32_t readable = checkInput(buffer, length); readable < 0)
        return readable;
    EepromRecord record{};
    record.Size = sizeof record;
    record.Length = length;
    record.Offset = offset;
    record.Buffer = buffer;
    // The board libraries serve the write through the get call.
    return QxGet(h, QX_GET_DRIVER_PARAM, kParamEepromWrite, &record);
}

int32_t QxLv_ReadDac(uint32_t h, uint8_t card, uint8_t dacId, uint8_t address, uint16_t* value) {
    if (const int32_t checked = checkOutputs({out(value)}); checked < 0)
        return checked;
    *value = 0xFFFF;
    DacRecord record{};
    record.Size = sizeof record;
    record.Card = card;
    record.DacId = dacId;
    record.Address = address;
    // A failed read reports 0, which may also be a real value, so the status is needed to tell
    // them apart.
    const int32_t status = QxGet(h, QX_GET_DRIVER_PARAM, kParamReadDac, &record);
    *value = status < 0 ? 0 : record.Value;
    return status;
}

int32_t QxLv_SendDac(uint32_t h, uint8_t card, uint8_t dacId, uint8_t address, uint16_t value) {
    DacRecord record{};
    record.Size = sizeof record;
    record.Card = card;
    record.DacId = dacId;
    record.Address = address;
    record.Value = value;
    return QxSet(h, kParamSendDac, &record);
}

int32_t QxLv_SendDelayLine(uint32_t h, uint32_t, int16_t edge, int16_t fine, int16_t delay) {
    DelayLineRecord record{};
    record.Edge = edge;
    record.Delay = delay;
    record.Fine = fine;
    return QxSet(h, kParamDelayLine, &record);
}

// The answer is optional. It is written only if a read-back was asked for, the command succeeded
// and the pointer is usable; otherwise it is left alone and the command's status is returned
// regardless.
int32_t QxLv_SendNiosCmd(uint32_t h, uint16_t halfWord, uint32_t word1, uint32_t word2,
                         uint32_t word3, uint8_t readBack, uint32_t* answer) {
    NiosCommandRecord record{};
    record.Word1 = word1;
    record.Word2 = word2;
    record.Word3 = word3;
    record.HalfWord = halfWord;
    record.ReadBack = readBack;
    const int32_t status = QxSet(h, kParamNiosCommand, &record);
    if (readBack != 0 && status >= 0 && answer != nullptr &&
        zarn::sys::isWritable(answer, sizeof *answer))
        *answer = record.ReadBackWord;
    return status;
}

// The driver receives a pointer to a 16-bit value here, not a 32-bit one as in most of the
// single-value calls.
int32_t QxLv_SetSelfTest(uint32_t h, int16_t mode) {
    return sendValue(h, kParamSelfTest, mode);
}

int32_t QxLv_ResetADC(uint32_t h, int32_t card) {
    // Zero and above address one card directly, with the number passed on unaltered.
    if (card >= 0)
        return sendValue(h, kParamResetAdc, card);
    const auto info = SystemTable::instance().find(h);
    // A negative card means all boards, whose number comes from the table. For a system that is
    // not listed there nothing is sent and the call answers kOk.
    if (!info)
        return kOk;
    // Boards are numbered from 1, so a system of three is sent 1, 2 and 3. The first failure ends
    // the loop, with the boards before it already reset.
    for (uint32_t board = 1; board <= info->BoardCount; ++board)
        if (const int32_t status = sendValue(h, kParamResetAdc, static_cast<int32_t>(board));
            status < 0)
            return status;
    return kOk;
}

int32_t QxLv_ResetHistogramCounter(uint32_t h) {
    return QxDo(h, static_cast<int32_t>(qxdrv::kActionResetHistogram));
}

int32_t QxLv_AddonReset(uint32_t h) {
    AddonResetRecord record{};
    return QxSet(h, kParamAddonReset, &record);
}

// All eight outputs are written on every path after the pointer check.
int32_t QxLv_QueryAdcAlignment(uint32_t h, uint16_t card, int32_t* value1, int32_t* value2,
                               int32_t* value3, int32_t* value4, uint8_t* flag1, uint8_t* flag2,
                               uint8_t* flag3, uint8_t* flag4) {
    if (const int32_t checked = checkOutputs({out(value1), out(value2), out(value3), out(value4),
                                              out(flag1), out(flag2), out(flag3), out(flag4)});
        checked < 0)
        return checked;
    AdcAlignmentRecord record{};
    record.Size = sizeof record;
    record.Card = card;
    const int32_t status = QxGet(h, QX_GET_DRIVER_PARAM, kParamAdcAlignment, &record);
    // Going back to a fresh record discards whatever the failed call may have left in it, so the
    // loop below can serve both cases.
    if (status < 0)
        record = AdcAlignmentRecord{};
    int32_t* values[4] = {value1, value2, value3, value4};
    uint8_t* flags[4] = {flag1, flag2, flag3, flag4};
    for (int i = 0; i < 4; ++i) {
        *values[i] = record.Values[i];
        *flags[i] = record.Flags[i];
    }
    return status;
}

} // extern "C"
