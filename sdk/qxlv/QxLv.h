#ifndef QXLV_H
#define QXLV_H
/*
 * QxLv: the acquisition systems for a graphical instrument-programming environment. Plain C
 * exports of libQxLv.so that flatten the acquisition API's records into scalars, arrays and
 * output pointers. Every export answers an i32 status (negative: error) unless noted, and
 * never throws.
 *
 * Conventions:
 *  - h is a handle from QxLv_GetSystem (or any handle of the API). QxLv_GetSystem keeps a copy
 *    of the system's information in a table; exports that use it answer -6 for a handle that
 *    is not there.
 *  - 64-bit quantities (rates, sizes, depths, time-outs, delays, starts and lengths) cross as
 *    doubles; they are truncated toward zero, NaN gives 0, values beyond the 64-bit range
 *    saturate.
 *  - Bytes are booleans (0 false) unless named otherwise.
 *  - Codes of the library itself: -6 handle not in the table; -26 an output or array too small
 *    or not writable (or an input that cannot be read); -27 a null output or an empty
 *    capability table; -45 does not apply (failed version query, board type outside a set);
 *    -48 an advanced multiple-record buffer that cannot be read or written; -68 a board
 *    number beyond the board count. Outputs are checked before anything is written.
 *  - Text outputs have fixed capacities, terminator included; nothing is written beyond them:
 *    QXLV_NAME_CAPACITY (system name, serial number, each version text),
 * QXLV_FIRMWARE_TEXT_CAPACITY, QXLV_SIG_COMMENT_CAPACITY and QXLV_SIG_NAME_CAPACITY.
 *
 * Board names of QxLv_BoardNameToType (compared ignoring ASCII case; 20 or more characters
 * match nothing), one per board type:
 *   1 to 16          "QL Arvel 1" .. "QL Arvel 16"
 *   0x40 to 0x49     "QL Quintal 40" .. "QL Quintal 49"
 *   0x50 to 0x59     "QL Fendra 50" .. "QL Fendra 59"
 *   0x60 to 0x69     "QL Mirrow 60" .. "QL Mirrow 69"
 *   0x80 to 0x89     "QL MirrowMax 80" .. "QL MirrowMax 89"
 *   0x90 to 0x99     "QL Ulmo 90" .. "QL Ulmo 99"
 *   0xA0 to 0xA9     "QL FendraMax A0" .. "QL FendraMax A9"
 *   0x801 to 0x804   "QxDemo8", "QxDemo12", "QxDemo14", "QxDemo16"
 *   0x8002, 0x8007, 0x8009, 0x800C, 0x800B
 *                    "QL FendraPlus 8002", "QL FendraPlus 8007", "QL FendraPlus 8009",
 *                    "QL FendraPlus 800C", "QL FendraPlus 800B"
 */

#include <stdint.h>

#define QXLV_NAME_CAPACITY 32
#define QXLV_FIRMWARE_TEXT_CAPACITY 64
#define QXLV_SIG_COMMENT_CAPACITY 256
#define QXLV_SIG_NAME_CAPACITY 9
#define QXLV_SIG_HEADER_BYTES 512
#define QXLV_DISK_STREAM_CHANNELS 16

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Systems, status and versions ---- */

/* The number of systems, or an error. */
int32_t QxLv_Initialize(void);
/* Locks a system (zeros: any) and keeps its information; a failed information call frees it
 * again (*h = 0). */
int32_t QxLv_GetSystem(uint32_t* h, uint32_t boardType, uint32_t channelCount, uint32_t sampleBits,
                       int16_t index);
int32_t QxLv_FreeSystem(uint32_t h);
/* Aborts and frees every system of the table: 1. */
int32_t QxLv_FreeAllSystems(void);
int32_t QxLv_GetSystemInfo(uint32_t h, double* memorySize, int32_t* boardType,
                           int32_t* triggerCount, int32_t* channelCount, int32_t* boardCount,
                           int32_t* sampleBits);
int32_t QxLv_GetSampleInfo(uint32_t h, int32_t* sampleSize, int32_t* sampleResolution,
                           int32_t* sampleOffset);
/* name: QXLV_NAME_CAPACITY bytes. */
int32_t QxLv_GetSystemName(uint32_t h, char* name);
/* board from 1; text: QXLV_NAME_CAPACITY bytes. */
int32_t QxLv_GetSerialNumber(uint32_t h, int32_t board, char* text);
/* The board type of a board name, or 0. */
uint32_t QxLv_BoardNameToType(const char* name);
/* item 0 to 5; text: QXLV_FIRMWARE_TEXT_CAPACITY bytes. The text's length, or -45. */
int32_t QxLv_GetFirmwareVersion(uint32_t h, int16_t item, char* text);
/* Each text QXLV_NAME_CAPACITY bytes: "a.bb.cc" and the build of the acquisition API's
 * library and of this one ("Unknown" without a version record). */
int32_t QxLv_GetDriverVersion(char* apiVersion, char* apiBuild, char* libraryVersion,
                              char* libraryBuild);
/* The API's error text, cut to `size` bytes. */
int32_t QxLv_GetErrorString(int32_t status, char* text, int32_t size);
/* 0 ready, 1 waiting for trigger, 2 triggered, or an error. */
int32_t QxLv_QueryStatus(uint32_t h);
int32_t QxLv_StartCapture(uint32_t h);
int32_t QxLv_ForceCapture(uint32_t h);
int32_t QxLv_AbortCapture(uint32_t h);
int32_t QxLv_ResetTmb(uint32_t h);
int32_t QxLv_ResetSystem(uint32_t h);
int32_t QxLv_Commit(uint32_t h, uint8_t coerce);
/* Commits only when the pending configuration differs from the committed one; *changed
 * says whether it did. */
int32_t QxLv_CommitOnChange(uint32_t h, uint8_t coerce, uint8_t* changed);
/* *count 0: reports the number of values; else *count is the capacity of values. */
int32_t QxLv_GetSystemCaps(uint32_t h, uint32_t category, uint32_t subIndex, double* values,
                           uint32_t* count);
/* Outputs may be null. */
int32_t QxLv_GetExtendedOptionsEx(uint32_t h, uint32_t mask, uint32_t* modeFlag, uint32_t* options);
int32_t QxLv_GetExtendedOptions(uint32_t h, uint32_t mask, uint32_t* modeFlag);
int32_t QxLv_GetTimeStampTickFrequency(uint32_t h, double* frequency);
int32_t QxLv_GetExtClockSampleSkip(uint32_t h, uint32_t* skip);
int32_t QxLv_GetClockRate(uint32_t h, double rate, double* clock);
int32_t QxLv_GetSegmentTailSizeInBytes(uint32_t h, uint32_t* size);

/* ---- Configuration (pending records) and queries (committed records) ---- */

/* segmentCount -1 keeps it; triggerTimeout in microseconds (negative: none); image -1 adds
 * software averaging, other non-zero values pick the expert image. */
int32_t QxLv_ConfigureAcquisition(uint32_t h, double sampleRate, int32_t externalClock,
                                  int32_t mode, int32_t segmentCount, double depth,
                                  double segmentSize, double triggerTimeout, double triggerHoldoff,
                                  double triggerDelay, int32_t image);
int32_t QxLv_QueryAcquisition(uint32_t h, double* sampleRate, int32_t* externalClock, int32_t* mode,
                              int32_t* segmentCount, double* depth, double* segmentSize,
                              double* triggerTimeout, double* triggerHoldoff, double* triggerDelay,
                              int32_t* sampleResolution, int32_t* sampleOffset,
                              int32_t* sampleSize);
int32_t QxLv_ConfigureChannelEx(uint32_t h, int32_t channel, int32_t coupling, int32_t differential,
                                int32_t directAdc, int32_t inputRange, int32_t impedance,
                                int32_t dcOffset, int32_t filter);
int32_t QxLv_ConfigureChannel(uint32_t h, int32_t channel, int32_t coupling, int32_t differential,
                              int32_t directAdc, int32_t inputRange, int32_t impedance,
                              int32_t dcOffset);
/* differential reads 0 or 4, direct ADC 0 or 8. */
int32_t QxLv_QueryChannelEx(uint32_t h, int32_t channel, int32_t* coupling, int32_t* differential,
                            int32_t* directAdc, int32_t* inputRange, int32_t* impedance,
                            int32_t* dcOffset, int32_t* filter);
int32_t QxLv_QueryChannel(uint32_t h, int32_t channel, int32_t* coupling, int32_t* differential,
                          int32_t* directAdc, int32_t* inputRange, int32_t* impedance,
                          int32_t* dcOffset);
int32_t QxLv_ConfigureTriggerEx(uint32_t h, int32_t trigger, int32_t condition, int32_t level,
                                int32_t source, int32_t extCoupling, int32_t extRange,
                                int32_t extImpedance);
int32_t QxLv_ConfigureTrigger(uint32_t h, int32_t trigger, int32_t condition, int32_t level,
                              int32_t source, int32_t extCoupling, int32_t extRange);
int32_t QxLv_QueryTriggerEx(uint32_t h, int32_t trigger, int32_t* condition, int32_t* level,
                            int32_t* source, int32_t* extCoupling, int32_t* extRange,
                            int32_t* extImpedance);
int32_t QxLv_QueryTrigger(uint32_t h, int32_t trigger, int32_t* condition, int32_t* level,
                          int32_t* source, int32_t* extCoupling, int32_t* extRange);
/* Time stamps: flagA sets bit 0, flagB 0 sets bit 4. */
int32_t QxLv_ConfigureTmb(uint32_t h, uint8_t flagA, uint8_t flagB);
/* flagB reads bit 4 as it stands: (1, 1) configured reads back as (1, 0). */
int32_t QxLv_QueryTmbInfo(uint32_t h, uint8_t* flagA, uint8_t* flagB);

/* ---- Data ---- */

/* buffer: length samples of the system's sample size (8 bytes each in mode 2). */
int32_t QxLv_Transfer8(uint32_t h, uint16_t channel, uint32_t mode, uint32_t segment, double start,
                       double length, uint8_t* buffer, double* actualStart, double* actualLength);
int32_t QxLv_Transfer16(uint32_t h, uint16_t channel, uint32_t mode, uint32_t segment, double start,
                        double length, int16_t* buffer, double* actualStart, double* actualLength);
int32_t QxLv_Transfer32(uint32_t h, uint16_t channel, uint32_t mode, uint32_t segment, double start,
                        double length, int32_t* buffer, double* actualStart, double* actualLength);
/* channel 0: every board's channels; bufferLength in samples. */
int32_t QxLv_Transfer8Ex(uint32_t h, uint16_t channel, uint32_t startSegment, uint32_t segmentCount,
                         double start, double length, uint8_t* buffer, double bufferLength,
                         uint32_t* dataFormat, uint32_t* channelCount);
int32_t QxLv_Transfer16Ex(uint32_t h, uint16_t channel, uint32_t startSegment,
                          uint32_t segmentCount, double start, double length, int16_t* buffer,
                          double bufferLength, uint32_t* dataFormat, uint32_t* channelCount);
int32_t QxLv_Transfer32Ex(uint32_t h, uint16_t channel, uint32_t startSegment,
                          uint32_t segmentCount, double start, double length, int32_t* buffer,
                          double bufferLength, uint32_t* dataFormat, uint32_t* channelCount);
/* values: count time stamps in microseconds. */
int32_t QxLv_TransferTmb(uint32_t h, uint32_t segment, double count, double* values,
                         double* tickFrequency);
int32_t QxLv_TransferTmbEx(uint32_t h, uint32_t startSegment, uint32_t count, double* values);
int32_t QxLv_GetAdvMulRecBufferSize(uint32_t h, uint32_t firstRecord, uint32_t recordCount,
                                    double* size);
int32_t QxLv_GetAdvMulRecData(uint32_t h, uint32_t firstRecord, uint32_t recordCount, void* buffer,
                              double* size);
/* out: recordCount x length samples of the raw buffer's sample size; timeStamps: recordCount
 * values, written when tickFrequency is above 0. */
int32_t QxLv_ParseAdvMulRecData(const void* raw, double rawSize, uint16_t channel,
                                uint32_t firstRecord, uint32_t recordCount, double start,
                                double length, void* out, double* actualStart, double* actualLength,
                                double* timeStamps, double tickFrequency);

/* ---- Disk streaming ---- */

/* At most QXLV_DISK_STREAM_CHANNELS channels and 255 characters of the folder are sent. */
int32_t QxLv_InitializeDiskStream(uint32_t h, int32_t timeout, double transferStart,
                                  double transferLength, uint32_t recordStart, uint32_t recordCount,
                                  uint32_t acqCount, int32_t timeStamp, uint32_t channelCount,
                                  int32_t* result, const uint16_t* channels, const char* folder);
int32_t QxLv_StartDiskStream(uint32_t h);
int32_t QxLv_GetDiskStreamStatus(uint32_t h, uint32_t wait);
int32_t QxLv_StopDiskStream(uint32_t h);
int32_t QxLv_CloseDiskStream(uint32_t h);
int32_t QxLv_GetDiskStreamAcqCount(uint32_t h);
int32_t QxLv_GetDiskStreamWriteCount(uint32_t h);
int32_t QxLv_GetDiskStreamError(uint32_t h);

/* ---- Signal-file headers (QXLV_SIG_HEADER_BYTES) ---- */

/* timeStamp: hour, minute, second, tenth, or null. comment and name may be null. */
int32_t QxLv_ConvertToSigHeader(double sampleRate, double recordStart, double recordLength,
                                int32_t recordCount, int32_t sampleBits, int32_t sampleSize,
                                int32_t sampleOffset, int32_t sampleResolution, int32_t channel,
                                int32_t inputRange, int32_t dcOffset, const uint16_t* timeStamp,
                                const char* comment, const char* name, void* header);
/* timeStamp: 4 values; comment QXLV_SIG_COMMENT_CAPACITY, name QXLV_SIG_NAME_CAPACITY. */
int32_t QxLv_ConvertFromSigHeader(double* sampleRate, double* recordStart, double* recordLength,
                                  int32_t* recordCount, int32_t* sampleBits, int32_t* sampleSize,
                                  int32_t* sampleOffset, int32_t* sampleResolution,
                                  int32_t* channel, int32_t* inputRange, int32_t* dcOffset,
                                  uint16_t* timeStamp, char* comment, char* name, void* header);

/* ---- Expert firmware and calibration ---- */

int32_t QxLv_ConfigureFft(uint32_t h, uint8_t enable, uint8_t average, uint8_t realOnly,
                          uint8_t windowing, uint8_t inverse, uint8_t multipleRecord);
int32_t QxLv_ConfigureFftWindowCoeffecients(uint32_t h, uint16_t count,
                                            const int16_t* coefficients);
int32_t QxLv_GetFftSize(uint32_t h, uint16_t* size);
/* coefficients: 20 values. */
int32_t QxLv_ConfigureFir(uint32_t h, uint8_t enable, uint8_t symmetrical, uint32_t factor,
                          const int16_t* coefficients);
int32_t QxLv_ConfigureMulRecAveraging(uint32_t h, uint32_t count);
int32_t QxLv_ConfigureDDC(uint32_t h, uint32_t ncoFrequency, uint16_t stageCount, uint8_t scale1,
                          uint8_t scale2, uint8_t scale3, uint8_t scale4);
int32_t QxLv_QueryDDC(uint32_t h, uint32_t* ncoFrequency, uint16_t* stageCount, uint8_t* scale1,
                      uint8_t* scale2, uint8_t* scale3, uint8_t* scale4);
int32_t QxLv_SendDDCCommand(uint32_t h, uint32_t command);
int32_t QxLv_SetDDCMode(uint32_t h, uint32_t mode);
int32_t QxLv_GetDDCOverflowStatus(uint32_t h, uint8_t* flag1, uint8_t* flag2, uint8_t* flag3,
                                  uint8_t* flag4);
int32_t QxLv_ConfigureTrigOutDelay(uint32_t h, int16_t delay, int16_t enable);
int32_t QxLv_QueryTrigOutDelay(uint32_t h, int16_t* delay, int16_t* enabled);
int32_t QxLv_ForceCalibrationAll(uint32_t h);
int32_t QxLv_ForceCalibrationChan(uint32_t h, uint32_t channel);
/* The answers are written after a failure too (then 0). */
int32_t QxLv_ReadCalibA2D(uint32_t h, uint8_t a, uint32_t b, uint8_t c, int32_t* answer1,
                          int32_t* answer2);
int32_t QxLv_SendCalibDC(uint32_t h, uint8_t a, uint32_t b, uint32_t c, uint32_t d,
                         int32_t* answer);
int32_t QxLv_SendCalibMode(uint32_t h, uint8_t a, uint16_t b, uint8_t c);
/* flag 0 picks the flag of the board type. */
int32_t QxLv_SaveCalToEeprom(uint32_t h, uint32_t flag);
int32_t QxLv_ReadEeprom(uint32_t h);
/* buffer: 4 x count bytes, cleared when the read fails. */
int32_t QxLv_ReadEEPROM2(uint32_t h, uint32_t offset, uint32_t count, void* buffer);
/* buffer: length bytes. */
int32_t QxLv_WriteEEPROM2(uint32_t h, uint32_t offset, uint32_t length, void* buffer);
int32_t QxLv_ReadDac(uint32_t h, uint8_t card, uint8_t dacId, uint8_t address, uint16_t* value);
int32_t QxLv_SendDac(uint32_t h, uint8_t card, uint8_t dacId, uint8_t address, uint16_t value);
int32_t QxLv_SendDelayLine(uint32_t h, uint32_t unused, int16_t edge, int16_t fine, int16_t delay);
/* answer may be null; it is written only when readBack is set and the call succeeded. */
int32_t QxLv_SendNiosCmd(uint32_t h, uint16_t halfWord, uint32_t word1, uint32_t word2,
                         uint32_t word3, uint8_t readBack, uint32_t* answer);
int32_t QxLv_SetSelfTest(uint32_t h, int16_t mode);
/* card < 0: every board of the system in turn. */
int32_t QxLv_ResetADC(uint32_t h, int32_t card);
int32_t QxLv_ResetHistogramCounter(uint32_t h);
int32_t QxLv_AddonReset(uint32_t h);
/* Every output is 0 after a failure. */
int32_t QxLv_QueryAdcAlignment(uint32_t h, uint16_t card, int32_t* value1, int32_t* value2,
                               int32_t* value3, int32_t* value4, uint8_t* flag1, uint8_t* flag2,
                               uint8_t* flag3, uint8_t* flag4);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QXLV_H */
