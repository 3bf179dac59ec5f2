// Disk streaming, signal-file headers and the expert-firmware calls.

#include "sdk/common/sdk_common.h"
#include "sdk/qxlv/expert_records.h"
#include "sdk/qxlv/tests/fake_fixture.h"

#include <array>
#include <functional>

namespace qxlvtest {
namespace {

using Expert = QxLvFake;
using zarn::sdk::QXDISKSTREAMRECORD;

// Twenty channels are offered, but the record has to report 16 and carry the first 16 only. The
// return value 1 is the status of the call, while the word 0xABCD that the fake answers comes back
// separately through result.
TEST_F(Expert, DiskStreamInitialisationSendsAtMostSixteenChannels) {
    const uint32_t h = lockSystem();
    const uint32_t resultWord = 0xABCD;
    // The answer must be in place before the library calls; it pairs the status 1 with four bytes
    // of result, and the two are checked apart below.
    ASSERT_EQ(QxSsmFakeSetExpertAnswer(h, 0x6000000A, 44, &resultWord, 4, 1), 1);
    // Entry i holds i + 1, so Channels[15] == 16 proves that the copy starts at the first entry
    // and reaches the sixteenth without a shift.
    uint16_t channels[20];
    for (uint16_t i = 0; i < 20; ++i)
        channels[i] = static_cast<uint16_t>(i + 1);
    // Longer than the record's folder text can be: 300 characters go in and 255 are expected back,
    // cut instead of refused.
    const std::string folder(300, 'f');
    int32_t result = 0;
    // The arguments are chosen to show conversions. -128.9 must arrive as -128, so the fraction is
    // dropped towards zero (rounding down would give -129); 1e6 becomes the integer 1000000; the
    // time-stamp argument 7 becomes 1, because a nonzero value counts as plain true.
    ASSERT_EQ(QxLv_InitializeDiskStream(h, 5000, -128.9, 1e6, 2, 10, 100, 7, 20, &result, channels,
                                        folder.c_str()),
              1);
    EXPECT_EQ(result, 0xABCD);
    const auto sent = lastRecordOf<QXDISKSTREAMRECORD>("QxExpertCall");
    EXPECT_EQ(sent.Size, 352u);
    EXPECT_EQ(sent.FunctionId, 0x6000000Au);
    EXPECT_EQ(sent.Timeout, 5000);
    EXPECT_EQ(sent.TransferStart, -128);
    EXPECT_EQ(sent.TransferLength, 1000000);
    EXPECT_EQ(sent.RecordStart, 2u);
    EXPECT_EQ(sent.RecordCount, 10u);
    EXPECT_EQ(sent.AcqCount, 100u);
    EXPECT_EQ(sent.TimeStamp, 1u);
    // Initialisation has no wait argument, so this field has to stay zero; only the status call
    // further down fills it.
    EXPECT_EQ(sent.WaitValue, 0u);
    EXPECT_EQ(sent.ChannelCount, 16u);
    EXPECT_EQ(sent.Channels[15], 16);
    EXPECT_EQ(std::string(sent.Folder), std::string(255, 'f'));

    // Four bytes hold two uint16_t values and end at the guard page. Reading the third channel
    // would fault, so the library has to test the memory for the claimed count and answer -26.
    GuardedBuffer twoChannels(4);
    EXPECT_EQ(QxLv_InitializeDiskStream(h, 0, 0, 0, 0, 0, 0, 0, 3, &result,
                                        twoChannels.as<uint16_t>(), "d"),
              -26)
        << "three channels from an array of two";
    // A null result or a null channel array gives -27, which keeps a missing pointer apart from
    // the -26 of memory that exists but is too short.
    EXPECT_EQ(QxLv_InitializeDiskStream(h, 0, 0, 0, 0, 0, 0, 0, 1, nullptr, channels, "d"), -27);
    EXPECT_EQ(QxLv_InitializeDiskStream(h, 0, 0, 0, 0, 0, 0, 0, 1, &result, nullptr, "d"), -27);
}

// Six calls take nothing but the handle and differ only in the function id they put in the record,
// so one loop drives them. The status call also takes a wait time and is checked after the loop.
TEST_F(Expert, DiskStreamCallsCarryTheirFunctionIds) {
    const uint32_t h = lockSystem();
    struct Case {
        int32_t (*call)(uint32_t);
        uint32_t function;
    };
    for (const Case& c :
         {Case{QxLv_StartDiskStream, 0x6000000B}, Case{QxLv_StopDiskStream, 0x6000000D},
          Case{QxLv_CloseDiskStream, 0x6000000E}, Case{QxLv_GetDiskStreamAcqCount, 0x6000000F},
          Case{QxLv_GetDiskStreamWriteCount, 0x60000010},
          Case{QxLv_GetDiskStreamError, 0x60000011}}) {
        // 17 is neither the usual success 1 nor one of the negative errors, so getting it back
        // shows that the scripted status is passed through unchanged. The answer is tied to the
        // function id, so a call with a wrong id would miss it.
        ASSERT_EQ(QxSsmFakeSetExpertAnswer(h, c.function, 0, nullptr, 0, 17), 1);
        EXPECT_EQ(c.call(h), 17);
        const auto sent = lastRecordOf<QXDISKSTREAMRECORD>("QxExpertCall");
        // The full record size is expected even though these calls fill in little more than the
        // id.
        EXPECT_EQ(sent.Size, 352u);
        EXPECT_EQ(sent.FunctionId, c.function);
    }
    // No answer was set for this id, so the fake's own -45 comes back. The record is logged all
    // the same, which lets the wait value 250 be checked after a failed call.
    EXPECT_EQ(QxLv_GetDiskStreamStatus(h, 250), -45) << "unscripted";
    const auto sent = lastRecordOf<QXDISKSTREAMRECORD>("QxExpertCall");
    EXPECT_EQ(sent.FunctionId, 0x6000000Cu);
    EXPECT_EQ(sent.WaitValue, 250u);
}

// Writes a header, reads it back and compares a selection of the fields, then tries the failing
// inputs. The one header buffer is shared by all steps, so their order matters.
TEST_F(Expert, SignalFileHeaderRoundTrip) {
    uint8_t header[QXLV_SIG_HEADER_BYTES] = {};
    const uint16_t stamp[4] = {13, 45, 30, 7};
    const std::string longComment(400, 'c');
    // Both texts are longer than the header keeps: the 400 character comment comes back as 255
    // characters and the 11 characters of channel-two as the 8 of channel-.
    ASSERT_EQ(QxLv_ConvertToSigHeader(1e8, -512, 8192, 1, 14, 2, 0, -8192, 2, 2000, -100, stamp,
                                      longComment.c_str(), "channel-two", header),
              1);
    double rate, start, length;
    int32_t count, bits, size, offset, resolution, channel, range, dcOffset;
    uint16_t readStamp[4] = {};
    // One byte more than the stated capacity. Both arrays are filled with x, so an intact last
    // byte shows that the reader wrote nothing past the capacity, even with texts that had to be
    // cut.
    char comment[QXLV_SIG_COMMENT_CAPACITY + 1];
    char name[QXLV_SIG_NAME_CAPACITY + 1];
    std::memset(comment, 'x', sizeof comment);
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(QxLv_ConvertFromSigHeader(&rate, &start, &length, &count, &bits, &size, &offset,
                                        &resolution, &channel, &range, &dcOffset, readStamp,
                                        comment, name, header),
              1);
    EXPECT_EQ(rate, 1e8);
    EXPECT_EQ(length, 8192);
    EXPECT_EQ(bits, 14);
    EXPECT_EQ(range, 2000);
    EXPECT_EQ(readStamp[0], 13);
    EXPECT_EQ(readStamp[1], 45);
    EXPECT_EQ(std::string(comment), std::string(255, 'c'));
    EXPECT_EQ(comment[QXLV_SIG_COMMENT_CAPACITY], 'x');
    EXPECT_EQ(std::string(name), "channel-");
    EXPECT_EQ(name[QXLV_SIG_NAME_CAPACITY], 'x');

    // Stamp, comment and name are optional when writing: null is accepted for all three. This also
    // leaves a valid header in the buffer for the last check.
    EXPECT_EQ(QxLv_ConvertToSigHeader(1e8, 0, 8192, 1, 14, 2, 0, -8192, 1, 2000, 0, nullptr,
                                      nullptr, nullptr, header),
              1);
    // An all-zero block is not accepted as a header; the reader answers -411 instead of returning
    // zeros as fields.
    uint8_t garbage[QXLV_SIG_HEADER_BYTES] = {};
    EXPECT_EQ(QxLv_ConvertFromSigHeader(&rate, &start, &length, &count, &bits, &size, &offset,
                                        &resolution, &channel, &range, &dcOffset, readStamp,
                                        comment, name, garbage),
              -411);
    // Reading is stricter than writing: a null name is refused with -27. The header is valid here,
    // so the status can only come from the pointer.
    EXPECT_EQ(QxLv_ConvertFromSigHeader(&rate, &start, &length, &count, &bits, &size, &offset,
                                        &resolution, &channel, &range, &dcOffset, readStamp,
                                        comment, nullptr, header),
              -27);
}

// With flag 0 the library picks the word to send from the board type: 0x41 and 0x20DE get 0, 13
// and 0x2488 get 0x80000000, while 0x301 and 0x802 are refused with -45 and nothing is sent. A
// nonzero flag is sent as given, as 0x301 with flag 5 shows.
TEST_F(Expert, CalibrationToEepromFlagByBoardType) {
    struct Case {
        uint32_t boardType;
        uint32_t flag;
        int32_t status;
        // Wider than the 32-bit word on the wire, so 0x80000000 stays positive and cannot be
        // mistaken for the negative marker.
        int64_t sent; // -1: nothing sent
    };
    for (const Case& c : {Case{0x41, 0, 1, 0}, Case{0x301, 0, -45, -1}, Case{13, 0, 1, 0x80000000},
                          Case{0x2488, 0, 1, 0x80000000}, Case{0x20DE, 0, 1, 0},
                          Case{0x301, 5, 1, 5}, Case{0x802, 0, -45, -1}}) {
        // Locking clears the call log, so the counts below belong to this case alone. The system
        // is freed at the end of the pass because the next one locks its own.
        const uint32_t h = lockSystem({.boardType = c.boardType});
        // Tells the fake how many bytes to keep for id 36: the record is a single 32-bit word.
        QxSsmFakeSetRecordSize(36, 4);
        EXPECT_EQ(QxLv_SaveCalToEeprom(h, c.flag), c.status) << c.boardType;
        if (c.sent < 0) {
            EXPECT_EQ(countOf("QxSet"), 0u) << c.boardType;
        } else {
            // An assertion, because the next line reads the last QxSet record and needs one to be
            // there.
            ASSERT_EQ(countOf("QxSet"), 1u);
            EXPECT_EQ(lastRecordOf<uint32_t>("QxSet"), c.sent) << c.boardType;
        }
        QxLv_FreeSystem(h);
    }
}

TEST_F(Expert, DacReadsAndSends) {
    const uint32_t h = lockSystem();
    EXPECT_EQ(QxLv_ReadDac(h, 1, 2, 3, nullptr), -27);
    // The null output was refused before the driver was asked.
    EXPECT_EQ(QxSsmFakeCallCount(), 0u);
    uint16_t value = 5;
    // No record for this read exists yet, so the fake answers -7. The variable starts at 5 so that
    // the 0 expected next can only come from the library clearing it.
    EXPECT_EQ(QxLv_ReadDac(h, 1, 2, 3, &value), -7);
    EXPECT_EQ(value, 0) << "0 after a failed read";
    qxlv::DacRecord answer{};
    answer.Value = 0x1234;
    // The same read succeeds once a record is stored under id 60, which is the id the read has to
    // ask for.
    setRecord(h, QX_GET_DRIVER_PARAM, 60, answer);
    EXPECT_EQ(QxLv_ReadDac(h, 1, 2, 3, &value), 1);
    EXPECT_EQ(value, 0x1234);
    // Four different numbers show which argument lands in which field: 2 is the card, 7 the DAC, 9
    // the address and 0xBEEF the value.
    ASSERT_EQ(QxLv_SendDac(h, 2, 7, 9, 0xBEEF), 1);
    const auto sent = lastRecordOf<qxlv::DacRecord>("QxSet");
    EXPECT_EQ(sent.Size, 12u);
    EXPECT_EQ(sent.Card, 2);
    EXPECT_EQ(sent.DacId, 7);
    EXPECT_EQ(sent.Address, 9);
    EXPECT_EQ(sent.Value, 0xBEEF);
    // Writing uses id 27, not the 60 that reading uses.
    EXPECT_EQ(callsOf("QxSet").back().second.Args[0], 27);
}

// The library first reads the FFT configuration (id 15) and acts on it: with windowing off it
// succeeds without sending; with windowing on it sends a count followed by FftSize coefficients,
// the caller's values in the middle and zeros around them.
TEST_F(Expert, FftWindowIsCentredBetweenZeros) {
    const uint32_t h = lockSystem();
    qxlv::FftConfigRecord config{};
    config.Size = 32;
    config.FftSize = 8;
    setRecord(h, QX_GET_SYSTEM_PARAM, 15, config);
    const int16_t coefficients[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Windowing is still zero from the initialiser, and that alone suppresses the send; the status
    // remains 1.
    EXPECT_EQ(QxLv_ConfigureFftWindowCoeffecients(h, 3, coefficients), 1);
    EXPECT_EQ(countOf("QxSet"), 0u) << "windowing off: nothing sent";

    config.Windowing = 1;
    setRecord(h, QX_GET_SYSTEM_PARAM, 15, config);
    // One leading count word plus eight coefficients of two bytes each, 18 bytes in all.
    QxSsmFakeSetRecordSize(16, 9 * 2);
    struct Case {
        uint16_t count;
        std::vector<int16_t> window;
    };
    // With an FFT size of 8, three coefficients leave five zeros: (8 - 3) / 2 = 2 go in front and
    // the odd one falls behind, giving 0 0 1 2 3 0 0 0 after the count 3. A count of 12 is limited
    // to 8, in the leading word as well, and a count of 0 sends zeros throughout.
    for (const Case& c :
         {Case{3, {3, 0, 0, 1, 2, 3, 0, 0, 0}}, Case{8, {8, 1, 2, 3, 4, 5, 6, 7, 8}},
          Case{12, {8, 1, 2, 3, 4, 5, 6, 7, 8}}, Case{0, {0, 0, 0, 0, 0, 0, 0, 0, 0}}}) {
        ASSERT_EQ(QxLv_ConfigureFftWindowCoeffecients(h, c.count, coefficients), 1);
        EXPECT_EQ(callsOf("QxSet").back().second.Args[0], 16);
        const auto sent = lastRecordOf<std::array<int16_t, 9>>("QxSet");
        EXPECT_EQ(std::vector<int16_t>(sent.begin(), sent.end()), c.window) << c.count;
    }
    uint16_t size = 0;
    EXPECT_EQ(QxLv_GetFftSize(h, &size), 1);
    EXPECT_EQ(size, 8);
    // The third flag is passed as 2 and expected as 1, so flags are reduced to 0 or 1 before they
    // are sent.
    ASSERT_EQ(QxLv_ConfigureFft(h, 1, 0, 2, 1, 0, 1), 1);
    const auto fft = lastRecordOf<qxlv::FftConfigRecord>("QxSet");
    EXPECT_EQ(fft.Size, 32u);
    // The size is not echoed back: the record sent carries 0 although the stored configuration
    // says 8.
    EXPECT_EQ(fft.FftSize, 0);
    EXPECT_EQ(std::vector<uint32_t>({fft.Enable, fft.Average, fft.RealOnly, fft.Windowing,
                                     fft.Inverse, fft.MultipleRecord}),
              std::vector<uint32_t>({1, 0, 1, 1, 0, 1}));
}

TEST_F(Expert, EepromBlocks) {
    const uint32_t h = lockSystem();
    // Filled with ones bits so that words the library failed to clear would stand out after the
    // failed read.
    std::vector<uint32_t> words(4, 0xFFFFFFFF);
    EXPECT_EQ(QxLv_ReadEEPROM2(h, 64, 4, words.data()), -7);
    EXPECT_EQ(words, std::vector<uint32_t>(4, 0)) << "the whole 4 x count bytes are cleared";
    auto call = callsOf("QxGet").back().second;
    EXPECT_EQ(call.Args[1], 20);
    // Twelve bytes hold three words, but a count of 4 stands for 4 x 4 = 16 bytes. The last word
    // would lie on the guard page, so the call is refused with -26.
    GuardedBuffer three(12);
    EXPECT_EQ(QxLv_ReadEEPROM2(h, 64, 4, three.as<void>()), -26);

    std::vector<uint8_t> block(10, 1);
    // Scripts the get operation, not the set operation, because that is where the write ends up.
    // The answer stays in force, so QxLv_ReadEeprom below succeeds through it too.
    QxSsmFakeSetAnswer("QxGet", h, 1);
    EXPECT_EQ(QxLv_WriteEEPROM2(h, 8, 10, block.data()), 1);
    call = callsOf("QxGet").back().second;
    EXPECT_EQ(call.Args[0], 7);
    EXPECT_EQ(call.Args[1], 21) << "the write goes through the get call";
    EXPECT_EQ(QxLv_ReadEeprom(h), 1);
    EXPECT_EQ(callsOf("QxGet").back().second.Args[1], 36);
}

// The sixth argument asks for the answer to be read back. The same variable is used for both
// settings: it keeps its 7 while the argument is 0 and is overwritten once it is 1.
TEST_F(Expert, ControllerCommandReadsBackOnlyWhenAsked) {
    const uint32_t h = lockSystem();
    QxSsmFakeSetRecordSize(74, 20);
    uint32_t answer = 7;
    ASSERT_EQ(QxLv_SendNiosCmd(h, 0x1122, 1, 2, 3, 0, &answer), 1);
    EXPECT_EQ(answer, 7u);
    const auto sent = lastRecordOf<qxlv::NiosCommandRecord>("QxSet");
    EXPECT_EQ(sent.Word1, 1u);
    EXPECT_EQ(sent.Word2, 2u);
    EXPECT_EQ(sent.Word3, 3u);
    EXPECT_EQ(sent.HalfWord, 0x1122);
    // The fake leaves the record as it is: the read-back word is what was sent.
    ASSERT_EQ(QxLv_SendNiosCmd(h, 0, 1, 2, 3, 1, &answer), 1);
    EXPECT_EQ(answer, 0u);
    // A caller may ask for the read-back and give nowhere to put it; the command is still sent and
    // its status returned.
    EXPECT_EQ(QxLv_SendNiosCmd(h, 0, 1, 2, 3, 1, nullptr), 1);
    // A buffer of zero bytes starts right on the guard page, so the pointer is not null but cannot
    // be written. This call tolerates it and returns 1, unlike the calls that answer -26.
    GuardedBuffer readOnly(0);
    EXPECT_EQ(QxLv_SendNiosCmd(h, 0, 1, 2, 3, 1, readOnly.as<uint32_t>()), 1);
}

// Goes through the remaining calls one by one on a system with two boards; the second board
// matters for the ADC reset. Sizes are announced to the fake just before a call whose record it
// has to keep in full.
TEST_F(Expert, RecordsOfTheOtherExpertCalls) {
    const uint32_t h = lockSystem({.channelCount = 4, .boardCount = 2});
    // The values run from -10 to 9, so a 9 in the last place shows that all 20 coefficients were
    // copied with their order and sign.
    int16_t fir[20];
    for (int i = 0; i < 20; ++i)
        fir[i] = static_cast<int16_t>(i - 10);
    ASSERT_EQ(QxLv_ConfigureFir(h, 1, 0, 4, fir), 1);
    const auto firSent = lastRecordOf<qxlv::FirRecord>("QxSet");
    EXPECT_EQ(firSent.Size, 56u);
    EXPECT_EQ(firSent.Factor, 4u);
    EXPECT_EQ(firSent.Coefficients[19], 9);
    // Missing coefficients give -26, not the -27 that a null output gives elsewhere.
    EXPECT_EQ(QxLv_ConfigureFir(h, 1, 0, 4, nullptr), -26);

    QxSsmFakeSetRecordSize(400, 12);
    ASSERT_EQ(QxLv_ConfigureDDC(h, 123456, 3, 1, 2, 3, 4), 1);
    const auto ddc = lastRecordOf<qxlv::DdcConfigRecord>("QxSet");
    EXPECT_EQ(ddc.NcoFrequency, 123456u);
    EXPECT_EQ(ddc.StageCount, 3);
    EXPECT_EQ(ddc.Scale[3], 4);
    // Overflow counts are reduced to flags: 0, 5, 0, 1 has to come out as 0, 1, 0, 1. The outputs
    // start at 9, so an output left unwritten would show.
    qxlv::DdcOverflowRecord overflow{{0, 5, 0, 1}};
    setRecord(h, QX_GET_DRIVER_PARAM, 402, overflow);
    uint8_t f[4] = {9, 9, 9, 9};
    ASSERT_EQ(QxLv_GetDDCOverflowStatus(h, &f[0], &f[1], &f[2], &f[3]), 1);
    EXPECT_EQ(std::vector<uint8_t>(f, f + 4), std::vector<uint8_t>({0, 1, 0, 1}));

    // The negative delay keeps its sign, and the enable argument 3 is sent as 1.
    ASSERT_EQ(QxLv_ConfigureTrigOutDelay(h, -7, 3), 1);
    const auto delay = lastRecordOf<qxlv::TrigOutDelayRecord>("QxSet");
    EXPECT_EQ(delay.Delay, -7);
    EXPECT_EQ(delay.Enabled, 1u);
    QxSsmFakeSetRecordSize(32, 8);
    // The record does not follow the argument order: of 1, 2, 3 the 2 goes to Fine and the 3 to
    // Delay, and the Zero field is sent as 0.
    ASSERT_EQ(QxLv_SendDelayLine(h, 99, 1, 2, 3), 1);
    const auto line = lastRecordOf<qxlv::DelayLineRecord>("QxSet");
    EXPECT_EQ(std::vector<int16_t>({line.Edge, line.Delay, line.Zero, line.Fine}),
              std::vector<int16_t>({1, 3, 0, 2}));

    // Every board in turn for a negative card.
    QxSsmFakeSetRecordSize(61, 4);
    QxSsmFakeClearLog();
    ASSERT_EQ(QxLv_ResetADC(h, -1), 1);
    const auto resets = callsOf("QxSet");
    ASSERT_EQ(resets.size(), 2u);
    // The second call carries card 2, so boards are numbered from 1; the record is the card number
    // as a little-endian 32-bit word.
    EXPECT_EQ(qxSsmFakeCallRecord(resets[1].first), (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(QxLv_ResetADC(0x999, -1), 1) << "a system outside the table: nothing to do";

    // Both outputs are preset so that the zeros after the failed read prove they were cleared.
    int32_t a1 = 5, a2 = 5;
    EXPECT_EQ(QxLv_ReadCalibA2D(h, 1, 2, 3, &a1, &a2), -7);
    EXPECT_EQ(a1, 0);
    EXPECT_EQ(a2, 0);
    int32_t values[4] = {1, 1, 1, 1};
    uint8_t flags[4] = {1, 1, 1, 1};
    // Only the last value and the last flag are compared, after a failure that has to clear all
    // eight outputs.
    EXPECT_EQ(QxLv_QueryAdcAlignment(h, 1, &values[0], &values[1], &values[2], &values[3],
                                     &flags[0], &flags[1], &flags[2], &flags[3]),
              -7);
    EXPECT_EQ(values[3], 0);
    EXPECT_EQ(flags[3], 0);

    QxSsmFakeSetRecordSize(45, 24);
    ASSERT_EQ(QxLv_AddonReset(h), 1);
    // The reset carries no data of its own, but a record of 24 zero bytes must still go out with
    // it.
    EXPECT_EQ(qxSsmFakeCallRecord(callsOf("QxSet").back().first), std::vector<uint8_t>(24, 0));

    // The committed channel record with its calibration word, then a commit.
    QxSsmFakeClearLog();
    ASSERT_EQ(QxLv_ForceCalibrationChan(h, 3), 1);
    const auto calibrated = lastRecordOf<QXCHANNELCONFIG>("QxSet");
    EXPECT_EQ(calibrated.ChannelIndex, 3u);
    EXPECT_EQ(calibrated.Reserved28, 1u);
    // Action 1 is the plain commit; without it the channel record just sent would not take effect.
    EXPECT_EQ(callsOf("QxDo").back().second.Args[0], 1);
}

} // namespace
} // namespace qxlvtest

namespace qxlvtest {
namespace {

// These calls pass a number or a small record on without further logic, so a table suffices: the
// call, the id it must use and the exact bytes expected.
TEST_F(Expert, PlainValuesGoToTheirIds) {
    const uint32_t h = lockSystem();
    struct Case {
        // The calls differ in number and type of arguments, so each is wrapped with its arguments
        // bound and the loop can run them alike.
        std::function<int32_t()> call;
        int32_t id;
        std::vector<uint8_t> record;
    };
    // The bytes are little-endian: 0x01020304 becomes 4, 3, 2, 1. The self test sends a 16-bit
    // value, so -2 is 0xFFFE, or FE FF. The calibration mode record starts with its own size 12,
    // then 5 and 0x0607 as 16-bit words and 8 as a 32-bit word: 4 + 2 + 2 + 4 bytes.
    const std::vector<Case> cases = {
        {[h] { return QxLv_ConfigureMulRecAveraging(h, 0x01020304); }, 17, {4, 3, 2, 1}},
        {[h] { return QxLv_SendDDCCommand(h, 9); }, 401, {9, 0, 0, 0}},
        {[h] { return QxLv_SetDDCMode(h, 0x100); }, 205, {0, 1, 0, 0}},
        {[h] { return QxLv_SetSelfTest(h, -2); }, 31, {0xFE, 0xFF}},
        {[h] { return QxLv_ResetADC(h, 3); }, 61, {3, 0, 0, 0}},
        {[h] { return QxLv_SendCalibMode(h, 5, 0x0607, 8); },
         64,
         {12, 0, 0, 0, 5, 0, 7, 6, 8, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The size kept by the fake comes from the expected bytes, so both sides of the comparison
        // have the same length.
        QxSsmFakeSetRecordSize(c.id, static_cast<uint32_t>(c.record.size()));
        QxSsmFakeClearLog();
        EXPECT_EQ(c.call(), 1) << c.id;
        const auto sets = callsOf("QxSet");
        ASSERT_EQ(sets.size(), 1u) << c.id;
        EXPECT_EQ(sets[0].second.Args[0], c.id);
        EXPECT_EQ(qxSsmFakeCallRecord(sets[0].first), c.record) << c.id;
    }
}

// First half: an output is written even when the send fails. Second half: the read calls unpack
// their records into separate outputs.
TEST_F(Expert, CalibrationAnswersAreWrittenEvenAfterAFailure) {
    const uint32_t h = lockSystem();
    int32_t answer = 5;
    // The failure stays scripted for the rest of the test; the later reads are unaffected because
    // they use QxGet.
    QxSsmFakeSetAnswer("QxSet", h, -45);
    EXPECT_EQ(QxLv_SendCalibDC(h, 1, 2, 3, 4, &answer), -45);
    EXPECT_EQ(answer, 0);
    const auto sent = lastRecordOf<qxlv::CalibDcRecord>("QxSet");
    EXPECT_EQ(sent.Size, 24u);
    EXPECT_EQ(std::vector<uint32_t>({sent.A, sent.B, sent.C, sent.D}),
              std::vector<uint32_t>({1, 2, 3, 4}));
    // QxSet is still set to fail with -45, so a -27 here shows that the null pointer is found
    // before anything is sent.
    EXPECT_EQ(QxLv_SendCalibDC(h, 1, 2, 3, 4, nullptr), -27);

    qxlv::TrigOutDelayRecord delay{};
    delay.Delay = -9;
    // Deliberately neither 0 nor 1. The query compares with 1, so it reports 0 here, while the
    // matching configure call turns a nonzero argument into 1.
    delay.Enabled = 2;
    setRecord(h, QX_GET_DRIVER_PARAM, 18, delay);
    int16_t readDelay = 0, enabled = 7;
    ASSERT_EQ(QxLv_QueryTrigOutDelay(h, &readDelay, &enabled), 1);
    EXPECT_EQ(readDelay, -9);
    EXPECT_EQ(enabled, 0) << "only the word 1 means enabled";
    // Stored in the layout the configure call sends: frequency, stage count, then four scales. The
    // last scale is checked because an offset error would show there.
    qxlv::DdcConfigRecord ddc{77, 2, {1, 2, 3, 4}, {}};
    setRecord(h, QX_GET_DRIVER_PARAM, 400, ddc);
    uint32_t nco = 0;
    uint16_t stages = 0;
    uint8_t s[4] = {};
    ASSERT_EQ(QxLv_QueryDDC(h, &nco, &stages, &s[0], &s[1], &s[2], &s[3]), 1);
    EXPECT_EQ(nco, 77u);
    EXPECT_EQ(stages, 2);
    EXPECT_EQ(s[3], 4);
}

} // namespace
} // namespace qxlvtest
