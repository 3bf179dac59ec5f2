#pragma once
// The engineer's tools over the engine: the performance test's worker loop, the records of the
// expert firmware functions with the FIR coefficient file, the trigger calibration (the
// dialog's values before each capture, the profile procedure and the EEPROM flag word) and the
// hexadecimal reading of the debug dialogs. Window-free, so tests and benchmarks run them.

#include "middle/qxtest/engine/engine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::qxtest {

// ---- Performance test

// What the worker shows, each reaching the dialog on its own thread.
struct QxTestPerfDisplay {
    std::function<void(uint32_t count)> beginProgress; // position 0, range 0 to count, step 100
    std::function<void()> stepProgress;
    std::function<void(const std::string&)> showText;
    std::function<void()> enableStart;
    // A message box without owner.
    std::function<void(const std::string& text, const std::string& caption)> message;
};

struct QxTestPerfRun {
    std::atomic<int32_t> run{0};
    uint32_t count = 100;
    // The performance counter and its ticks per second.
    std::function<int64_t()> counter;
    int64_t frequency = 1'000'000'000;
    QxTestPerfDisplay display;
    uint32_t made = 0; // acquisitions made by the last run
};

inline constexpr uint32_t kPerfMaxCount = 1'000'000;
inline constexpr uint32_t kPerfStep = 100;

// The worker's loop: `count` times start, wait for the end and transfer without display,
// then the result line. Runs on the worker thread; returns when done, cancelled or failed.
void QxTestPerfLoop(QxTestEngine& engine, QxTestPerfRun& perf);
// Ticks of the steady clock in nanoseconds.
int64_t QxTestPerfCounter();
// "%d Acquisitions in %I64d ms. (%.3f Hz)".
std::string QxTestPerfResult(uint32_t count, int64_t ms);

// ---- Expert functions

#pragma pack(push, 1)
struct QxTestFirRecord { // parameter 8
    uint32_t size = 0;
    uint32_t enable = 0;
    uint32_t option = 1;
    uint32_t factor = 32768;
    int16_t coefficients[20] = {4194, 3868, 2969, 1712, 382, -746, -1485, -1770, -1658, -1289,
                                -830, -420, -136, 5,    41,  21,   -11,   -35,   -44,   -44};
};
struct QxTestEnvelopeRecord { // parameter 13
    uint32_t size = 0;
    uint32_t enable = 0;
    uint8_t output = 0; // 0 MAX, 1 MIN, 2 P2P, 3 ASYM
    uint8_t padding = 0;
    uint16_t count = 2;
    uint16_t asymFactor = 0;
    uint16_t asymOffset = 0;
    uint16_t asymPrescaler = 0;
    uint16_t padding2 = 0;
};
struct QxTestDdcRecord { // parameter 400
    uint32_t ncoKhz = 2000;
    uint16_t stages = 1;
    uint8_t scale[4] = {4, 4, 4, 4};
    uint8_t zero[2] = {0, 0};
};
struct QxTestOctRecord { // parameter 330
    uint8_t slope = 0;
    int8_t level = 12;
    uint8_t hysteresis = 128;
    uint8_t phyMode = 1;
};
#pragma pack(pop)
static_assert(sizeof(QxTestFirRecord) == 56);
static_assert(sizeof(QxTestEnvelopeRecord) == 20);
static_assert(sizeof(QxTestDdcRecord) == 12);
static_assert(sizeof(QxTestOctRecord) == 4);

inline constexpr uint32_t kFirFactors[11] = {2097152, 524288, 131072, 32768, 8192, 2048,
                                             512,     128,    32,     8,     4};
inline constexpr int32_t kFirFileFailed = -32767;

// The process-wide values of the expert dialogs, kept between openings.
struct QxTestExpertState {
    QxTestFirRecord fir;
    QxTestFirRecord firBackup;
    bool firOpen = false;
    QxTestEnvelopeRecord envelope;
    bool fftAveraging = false;
    QxTestDdcRecord ddc;
    bool ddcOpened = false;
    int ddcSource = 0; // 0 DDC_CH1 ... 3 DBG_NCO
    QxTestOctRecord oct;
    bool octOpened = false;
    uint32_t octRecordLength = 1000;
};
QxTestExpertState& expertState();

// Reads the option flag, factor and twenty coefficients of a FIR file's text (tokens split by
// tab and line feed) into `record`: 1, or kFirFileFailed for fewer than 22 tokens.
int32_t QxTestParseFirText(std::string_view text, QxTestFirRecord& record);
// The file's first 1024 bytes through QxTestParseFirText; kFirFileFailed with `error` set to
// the message when it cannot be opened for reading or holds too few numbers.
int32_t QxTestReadFirFile(const std::string& path, QxTestFirRecord& record, std::string& error);

// ---- Trigger calibration

// The "Debug Trigger Cal" dialog as the engine sees it.
class TriggerCalPanel {
public:
    virtual ~TriggerCalPanel() = default;
    virtual bool visible() const = 0;
    virtual uint8_t selectedCard() const = 0;   // from 1
    virtual uint8_t selectedEngine() const = 0; // from 1
    // The three fields: address (signed), level and gain.
    virtual int32_t field(int id) const = 0;
    virtual void showField(int id, int32_t value) = 0;
    virtual void selectFirst() = 0;
    // A message box owned by the dialog.
    virtual void message(const std::string& text, const std::string& caption) = 0;
};

inline constexpr int kCalAddress = 1070;
inline constexpr int kCalLevel = 1071;
inline constexpr int kCalGain = 1072;
inline constexpr uint32_t kEepromKeepAll = 0x55555555;

struct QxTestTriggerCal {
    TriggerCalPanel* panel = nullptr;
    uint32_t eepromWord = kEepromKeepAll;
};
QxTestTriggerCal& triggerCal();

// Reads parameters 38, 39 and 43 into the dialog's fields (nothing while it is hidden unless
// forced).
void QxTestReadTriggerCal(QxTestEngine& e, uint8_t card, uint8_t engine, bool fromDialog,
                          bool force);
// Writes the dialog's values to the card and commits; nothing unless it is visible.
void QxTestApplyTriggerCal(QxTestEngine& e);
// The profile procedure for a chosen file: 0 done, 1 nothing to do on this board type,
// -1 the profile was refused or a step failed.
int32_t QxTestTriggerCalibration(QxTestEngine& e, const std::string& profilePath);
// The flag word of the "Save EEPROM" boxes: bit n for checked box 2000 + n, plus the fixed
// keep bits of the items without boxes.
uint32_t QxTestEepromWord(uint32_t checkedBits);
// Sends the flag word (parameter 36), reports a failure and offers keep-all again.
int32_t QxTestSendEepromWord(QxTestEngine& e, uint32_t word);

// ---- Debug dialogs

// The text as the debug dialogs read hexadecimal: upper-cased and read from the right, a
// character that is no digit repeating the contribution of the digit to its right.
uint32_t QxTestReadHex(std::string_view text);

} // namespace zarn::qxtest
