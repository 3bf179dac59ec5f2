// The SIG header: writing from a channel description, reading and upgrading older versions.

#include "middle/qxfs/sig_header.h"

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxfs/byte_order.h"
#include "middle/qxfs/sig_codes.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace qxfs {
namespace {

// Byte offsets of the header fields.
namespace at {
// Many offsets are odd, so the code reaches the values through helpers such as getI16 on a byte
// pointer instead of casting to a wider type. Each text field is followed by a two-byte line end:
// Name fills 16 to 24 and its line end sits at 25.
constexpr size_t VersionText = 0, Eol1 = 14, Name = 16, Eol2 = 25, Comment = 27, Eol3 = 283,
                 EndOfText = 285, SampleRateIndex = 287, Word289 = 289, PostTriggerDepth = 291,
                 TriggerCondition = 295, TriggerSource = 297, TriggerLevel = 299,
                 TotalSamples = 301, RangeCode = 305, Coupling = 307, Word309 = 309,
                 StartAddress = 313, TriggerAddress = 317, EndAddress = 321, DosTime = 325,
                 DosDate = 327, Word329 = 329, Word331 = 331, RangeMultiplierCode = 333,
                 Word335 = 335, BoardTypeCode = 337, SampleSizeMinusOne = 339, MultipleRecord = 341,
                 Word343 = 343, SampleOffset16 = 345, SampleRes16 = 347, SampleBits = 349,
                 TimeStamp = 351, ImpedanceCodeA = 355, ImpedanceCodeB = 357, ClockPeriodNs = 359,
                 SampleRateHz = 363, Zeros367 = 367, RecordLength32 = 381, SampleOffset32 = 385,
                 SampleRes32 = 389, RecordCount32 = 393, DcOffsetCode = 397, UnitFactor = 399,
                 UnitText = 403;
} // namespace at

// Ties the offsets to QXSIGHEADER at compile time, so moving a field in one place but not the
// other stops the build. Fields that are not listed, such as Coupling and ImpedanceCodeB, rest on
// the offset table alone.
#define QXFS_CHECK_OFFSET(field) static_assert(offsetof(QXSIGHEADER, field) == at::field)
QXFS_CHECK_OFFSET(VersionText);
QXFS_CHECK_OFFSET(Name);
QXFS_CHECK_OFFSET(Comment);
QXFS_CHECK_OFFSET(EndOfText);
QXFS_CHECK_OFFSET(SampleRateIndex);
QXFS_CHECK_OFFSET(PostTriggerDepth);
QXFS_CHECK_OFFSET(TriggerLevel);
QXFS_CHECK_OFFSET(TotalSamples);
QXFS_CHECK_OFFSET(RangeCode);
QXFS_CHECK_OFFSET(StartAddress);
QXFS_CHECK_OFFSET(TriggerAddress);
QXFS_CHECK_OFFSET(EndAddress);
QXFS_CHECK_OFFSET(DosTime);
QXFS_CHECK_OFFSET(DosDate);
QXFS_CHECK_OFFSET(RangeMultiplierCode);
QXFS_CHECK_OFFSET(BoardTypeCode);
QXFS_CHECK_OFFSET(SampleSizeMinusOne);
QXFS_CHECK_OFFSET(MultipleRecord);
QXFS_CHECK_OFFSET(SampleOffset16);
QXFS_CHECK_OFFSET(SampleRes16);
QXFS_CHECK_OFFSET(SampleBits);
QXFS_CHECK_OFFSET(TimeStamp);
QXFS_CHECK_OFFSET(ImpedanceCodeA);
QXFS_CHECK_OFFSET(ClockPeriodNs);
QXFS_CHECK_OFFSET(SampleRateHz);
QXFS_CHECK_OFFSET(Zeros367);
QXFS_CHECK_OFFSET(RecordLength32);
QXFS_CHECK_OFFSET(SampleOffset32);
QXFS_CHECK_OFFSET(SampleRes32);
QXFS_CHECK_OFFSET(RecordCount32);
QXFS_CHECK_OFFSET(DcOffsetCode);
QXFS_CHECK_OFFSET(UnitFactor);
QXFS_CHECK_OFFSET(UnitText);
#undef QXFS_CHECK_OFFSET

// Written at offset 285 and tested by readSigHeader before the version text, so bytes without this
// value are refused early.
constexpr uint16_t kEndOfText = 26;
// The version text must end before the line end at offset 14; the reader's length scan is bounded
// by this, so a missing terminator does not pull in the bytes behind it.
constexpr size_t kVersionTextSize = 14;

// The versions a header may carry, oldest first; the last is the one this library writes.
constexpr std::array<std::string_view, 16> kVersions = {
    "VT V.1.20", "VT V.2.00", "VT V.2.05", "VT V.2.10", "VT V.2.15", "VT V.2.20",
    "VT V.2.25", "VT V.2.50", "VT V.2.60", "VT V.2.65", "VT V.2.70", "VT V.2.75",
    "VT V.2.80", "VT V.2.85", "VT V.2.95", "VT V.3.00"};
// Appending a version to the list changes what is stamped into new and upgraded headers, so the
// upgrade steps must then cover the previous last version as well.
constexpr std::string_view kCurrentVersion = kVersions.back();

// The position in the list serves as the version's age, which is why the upgrade code can compare
// with `<`. The match is exact; an unknown text gives -1.
constexpr int versionIndex(std::string_view v) {
    for (size_t i = 0; i < kVersions.size(); ++i) {
        if (kVersions[i] == v)
            return static_cast<int>(i);
    }
    return -1;
}
// These are evaluated by the compiler. The literals must match the list to the letter, because -1
// would silently switch off a `version <` test.
constexpr int kV120 = versionIndex("VT V.1.20");
constexpr int kV215 = versionIndex("VT V.2.15");
constexpr int kV270 = versionIndex("VT V.2.70");
constexpr int kV280 = versionIndex("VT V.2.80");
constexpr int kV285 = versionIndex("VT V.2.85");
constexpr int kV300 = versionIndex("VT V.3.00");

// A text of at most `maxChars` characters and its terminator; bytes behind it are left alone.
void putText(uint8_t* field, const char* text, size_t maxChars) {
    // A null text is stored as an empty one. The field needs maxChars + 1 bytes, since the
    // terminator may land right behind the last permitted character.
    const size_t n = text == nullptr ? 0 : strnlen(text, maxChars);
    if (n > 0)
        std::memcpy(field, text, n);
    field[n] = 0;
}

// A text field copied out, cut before its last byte when it has no terminator of its own.
void getText(const uint8_t* field, size_t width, char* out) {
    // At most width - 1 characters are taken, so `out` needs `width` bytes: 9 for the name and 256
    // for the comment.
    const size_t n = strnlen(reinterpret_cast<const char*>(field), width - 1);
    std::memcpy(out, field, n);
    out[n] = '\0';
}

void putEol(uint8_t* p) {
    p[0] = '\r';
    p[1] = '\n';
}

// Renumbers the rate index through the successive numberings. Each step tests the result of the
// step before, so the order matters. Index 26 in a 1.20 header becomes 29, is left alone by the
// 2.80 step, becomes 30 in the 2.85 step and ends as 32.
void upgradeRateIndex(uint8_t* h, int version) {
    int16_t index = getI16(h + at::SampleRateIndex);
    if (version < kV270) {
        // Index 26 has to be tested before the `>= 24` branch, which would make it 28 instead of
        // 29.
        if (index == 26)
            index = 29;
        else if (index >= 24)
            index += 2;
        else if (index >= 20)
            index += 1;
    }
    if (version < kV280 && index >= 39)
        index += 1;
    if (version < kV285 && index >= 23)
        index += 1;
    // The largest threshold comes first, so one shift applies: 41 becomes 44, while 42 becomes 47.
    if (version < kV300) {
        if (index >= 42)
            index += 5;
        else if (index >= 33)
            index += 3;
        else if (index >= 30)
            index += 2;
    }
    putI16(h + at::SampleRateIndex, index);
}

// Derives a board type code for headers that store none. It expects the rate index and the range
// code in current numbering, so upgrade must have rewritten both before calling it.
int16_t inferredBoardType(const uint8_t* h) {
    if (getI16(h + at::Word335) != 0)
        return 512;
    const int16_t row = getI16(h + at::SampleRateIndex);
    if (row == 23 || row == 25 || row == 26)
        return 1024;
    if (row == 22 || row == 24)
        return 2048;
    if (getI16(h + at::RangeCode) < 2)
        return 1024;
    const int32_t total = getI32(h + at::TotalSamples);
    // Each listed size gets the same code as the range tests below would give it; 65536 yields
    // 2048 either way. A change to one of the two has to be made in the other.
    switch (total) {
    case 16384:
    case 65536:
        return 2048;
    case 32768:
    case 131072:
        return 1024;
    case 262144:
    case 1048576:
    case 2097152:
    case 4194304:
    case 8388608:
        return 512;
    default:
        break;
    }
    // The bounds are tested in rising order, and the code alternates between neighbouring ranges:
    // 20000 samples give 1024, 40000 give 2048, 100000 give 1024 and 200000 give 512.
    if (total <= 16384)
        return 2048;
    if (total <= 32768)
        return 1024;
    if (total <= 65536)
        return 2048;
    if (total <= 131072)
        return 1024;
    if (total <= 8388608)
        return 512;
    return 2048;
}

// Brings a header of an older version to the current one. The version text is rewritten too,
// so that a second reading of the same bytes does not upgrade them again.
void upgrade(uint8_t* h, int version) {
    // This also runs for a header of the current version. The version tests then change nothing,
    // but a zero board type or zero bit count is still filled in below.
    upgradeRateIndex(h, version);
    // Before 2.70 the bits, offset and resolution are set from the sample size alone, overwriting
    // what the header held: two-byte samples become 12 bits, others 8 bits.
    if (version < kV270) {
        if (getI16(h + at::SampleSizeMinusOne) == 1) {
            putI16(h + at::SampleBits, 12);
            putI16(h + at::SampleOffset16, -1);
            putI16(h + at::SampleRes16, 2048);
        } else {
            putI16(h + at::SampleBits, 8);
            putI16(h + at::SampleOffset16, 127);
            putI16(h + at::SampleRes16, 128);
        }
    }
    int16_t range = getI16(h + at::RangeCode);
    // A 1.20 header passes through both adjustments: code 0 becomes 3 here and 4 in the next step.
    // A 2.00 header takes just the second one, where 2 stays 2 and 3 becomes 4.
    if (version == kV120)
        range = static_cast<int16_t>(2 * range + 3);
    if (version < kV215 && range > 2)
        range = static_cast<int16_t>(range + 1);
    // The new code must be stored before the board type is inferred, because inferredBoardType
    // reads it back from the header.
    putI16(h + at::RangeCode, range);
    if (getI16(h + at::BoardTypeCode) == 0)
        putI16(h + at::BoardTypeCode, inferredBoardType(h));
    if (getI16(h + at::SampleBits) == 0)
        putI16(h + at::SampleBits, getI16(h + at::SampleSizeMinusOne) != 0 ? 12 : 8);
    putText(h + at::VersionText, kCurrentVersion.data(), kCurrentVersion.size());
}

} // namespace

// Fills the fields from the description after checking its size, so a refused call leaves the
// header untouched. Bytes behind a text's terminator and behind the unit text keep what the
// caller's buffer held.
int32_t writeSigHeader(uint8_t* h, const QXSIGFILEINFO& info, const char* comment, const char* name,
                       const zarn::sys::LocalTime& now) {
    if (info.size != QX_SIG_FILE_INFO_SIZE)
        return qxdrv::kErrWrongSize;

    putText(h + at::VersionText, kCurrentVersion.data(), kCurrentVersion.size());
    putEol(h + at::Eol1);
    if (name != nullptr) {
        putText(h + at::Name, name, QX_SIG_NAME_SIZE - 1);
    } else {
        char channelName[16];
        // Channel 1 gives "Ch 01". Even a ten-digit number fits the 16 bytes, and putText then
        // cuts the text to the width of the name field.
        std::snprintf(channelName, sizeof channelName, "Ch %02u", info.Channel);
        putText(h + at::Name, channelName, QX_SIG_NAME_SIZE - 1);
    }
    putEol(h + at::Eol2);
    putText(h + at::Comment, comment != nullptr ? comment : "Velotrace SIG file",
            QX_SIG_COMMENT_SIZE - 1);
    putEol(h + at::Eol3);
    putU16(h + at::EndOfText, kEndOfText);

    const float rateHz = static_cast<float>(info.SampleRate);
    putI16(h + at::SampleRateIndex, static_cast<int16_t>(rateRowFor(info.SampleRate)));
    putI16(h + at::Word289, 2);
    // The sum is formed in unsigned 64-bit arithmetic, where overflow wraps in a defined way, and
    // its low 32 bits are stored. A length of 64 with a start of -16 gives 48.
    putI32(h + at::PostTriggerDepth, static_cast<int32_t>(static_cast<uint64_t>(info.RecordLength) +
                                                          static_cast<uint64_t>(info.RecordStart)));
    putI16(h + at::TriggerCondition, 1);
    putI16(h + at::TriggerSource, 1);
    putI16(h + at::TriggerLevel, info.SampleBits == 8 ? 128 : 0);
    putI32(h + at::TotalSamples,
           static_cast<int32_t>(static_cast<uint64_t>(info.RecordLength) * info.RecordCount));
    const RangeCodes range = rangeCodesFor(info.InputRange);
    putI16(h + at::RangeCode, range.range);
    putI16(h + at::Coupling, 1);
    // The trigger lies at minus the record start, counted from the first sample: a start of -16
    // gives 16. Subtracting from an unsigned zero also copes with the most negative start.
    const int32_t triggerAddress =
        static_cast<int32_t>(0 - static_cast<uint64_t>(info.RecordStart));
    putI32(h + at::Word309, triggerAddress);
    putI32(h + at::StartAddress, 0);
    putI32(h + at::TriggerAddress, triggerAddress);
    // The end address is that of the last sample, not one past it: 64 samples give 63.
    // readSigHeader adds the 1 back.
    putI32(h + at::EndAddress, static_cast<int32_t>(static_cast<uint64_t>(info.RecordLength) - 1));
    // The time of day goes into TimeStamp below; the reader turns to this field when that one is
    // zero.
    putU16(h + at::DosTime, 0);
    putU16(h + at::DosDate, dosDate(now.year, now.month, now.day));
    putI16(h + at::Word329, 1);
    putI16(h + at::Word331, 3);
    putI16(h + at::RangeMultiplierCode, range.multiplier);
    putI16(h + at::Word335, 0);
    putI16(h + at::BoardTypeCode, boardTypeCodeFor(info.SampleBits));
    putI16(h + at::SampleSizeMinusOne, static_cast<int16_t>(info.SampleSize - 1));
    putI16(h + at::MultipleRecord, info.RecordCount > 1 ? 2 : 0);
    putI16(h + at::Word343, 0);
    putI16(h + at::SampleOffset16, static_cast<int16_t>(info.SampleOffset));
    // This narrow field just tells whether there is a resolution. The full value goes into
    // SampleRes32, which the reader prefers when it is not zero.
    putI16(h + at::SampleRes16, info.SampleRes != 0 ? 1 : 0);
    putI16(h + at::SampleBits, static_cast<int16_t>(info.SampleBits));

    uint32_t stamp = packTimeStamp(info.TimeStamp.Hour, info.TimeStamp.Minute,
                                   info.TimeStamp.Second, info.TimeStamp.Point1Second);
    // Zero doubles as "no time given", so a record stamped exactly at midnight also takes the
    // clock's time. Dividing the milliseconds by 10 gives hundredths: 987 becomes 98.
    if (stamp == 0)
        stamp = packTimeStamp(static_cast<uint32_t>(now.hour), static_cast<uint32_t>(now.minute),
                              static_cast<uint32_t>(now.second),
                              static_cast<uint32_t>(now.milliseconds / 10));
    putU32(h + at::TimeStamp, stamp);
    putI16(h + at::ImpedanceCodeA, 16);
    putI16(h + at::ImpedanceCodeB, 16);
    putF32(h + at::ClockPeriodNs, 1e9f / rateHz);
    putF32(h + at::SampleRateHz, rateHz);
    std::memset(h + at::Zeros367, 0, at::RecordLength32 - at::Zeros367);
    putI32(h + at::RecordLength32, static_cast<int32_t>(info.RecordLength));
    putI32(h + at::SampleOffset32, info.SampleOffset);
    putI32(h + at::SampleRes32, info.SampleRes);
    putI32(h + at::RecordCount32, static_cast<int32_t>(info.RecordCount));
    putI16(h + at::DcOffsetCode, dcOffsetCodeFor(info.DcOffset, info.InputRange));
    putF32(h + at::UnitFactor, 1.0f);
    putText(h + at::UnitText, "V", 1);
    return qxdrv::kSuccess;
}

// Works in stages: check the marks, upgrade a local copy, decode into a local description, and
// hand everything over at the end.
int32_t readSigHeader(uint8_t* header, QXSIGFILEINFO& info, char* comment, char* name) {
    if (info.size != QX_SIG_FILE_INFO_SIZE)
        return qxdrv::kErrWrongSize;
    if (getU16(header + at::EndOfText) != kEndOfText)
        return qxdrv::kErrNotSigHeader;
    const std::string_view versionText(
        reinterpret_cast<const char*>(header + at::VersionText),
        strnlen(reinterpret_cast<const char*>(header), kVersionTextSize));
    const int version = versionIndex(versionText);
    if (version < 0)
        return qxdrv::kErrNotSigHeader;

    // Upgrade a copy first: a header that turns out unreadable is left as it was.
    uint8_t h[QX_SIG_HEADER_SIZE];
    std::memcpy(h, header, sizeof h);
    upgrade(h, version);

    QXSIGFILEINFO out{};
    out.size = QX_SIG_FILE_INFO_SIZE;
    // The index is checked after the upgrade, when it is in current numbering, and before it is
    // used to look up a rate.
    const int16_t row = getI16(h + at::SampleRateIndex);
    if (row < 0 || row >= kRateRowCount)
        return qxdrv::kErrNotSigHeader; // names no sample rate
    out.SampleRate = row == kExternalRateRow
                         ? externalRate(getF32(h + at::ClockPeriodNs), getF32(h + at::SampleRateHz))
                         : rateOfRow(row);

    const int64_t startAddress = getI32(h + at::StartAddress);
    // Widening before the negation keeps the most negative 32-bit address from overflowing.
    out.RecordStart = -int64_t{getI32(h + at::TriggerAddress)};
    out.RecordLength = int64_t{getI32(h + at::EndAddress)} - startAddress + 1;
    // An explicit record count wins. Without one, a header not marked as multiple record holds one
    // record; otherwise the count is the total divided by the length, so 3072 samples in records
    // of 1024 give 3.
    if (const int32_t count = getI32(h + at::RecordCount32); count != 0) {
        out.RecordCount = static_cast<uint32_t>(count);
    } else if (getI16(h + at::MultipleRecord) == 0) {
        out.RecordCount = 1;
    } else {
        if (out.RecordLength == 0)
            return qxdrv::kErrNotSigHeader; // records of no samples cannot be counted
        out.RecordCount = static_cast<uint32_t>(getI32(h + at::TotalSamples) / out.RecordLength);
    }

    out.SampleBits = static_cast<uint32_t>(int32_t{getI16(h + at::SampleBits)});
    out.SampleSize = static_cast<uint32_t>(int32_t{getI16(h + at::SampleSizeMinusOne)} + 1);
    out.SampleOffset = getI32(h + at::SampleOffset32);
    // A zero in the wide field sends the reader to the 16-bit one, where upgrade puts its values
    // for headers before 2.70: 127 and 128 for 8-bit samples.
    if (out.SampleOffset == 0)
        out.SampleOffset = getI16(h + at::SampleOffset16);
    out.SampleRes = getI32(h + at::SampleRes32);
    if (out.SampleRes == 0)
        out.SampleRes = getI16(h + at::SampleRes16);
    out.Channel = 1;

    // The range multiplier is applied, so that a range written with one reads back the same.
    const uint64_t inputRange = uint64_t{fullScaleOfRangeCode(getI16(h + at::RangeCode))} *
                                multiplierOfCode(getI16(h + at::RangeMultiplierCode));
    if (inputRange > UINT32_MAX)
        return qxdrv::kErrNotSigHeader; // no writer produces a range this large
    out.InputRange = static_cast<uint32_t>(inputRange);
    // The offset code is relative to the range, so the range must be known first.
    out.DcOffset = dcOffsetOfCode(getI16(h + at::DcOffsetCode), out.InputRange);

    // The hour sits in bits 19 to 23, the minute in 13 to 18, the second in 7 to 12 and the
    // hundredths in 0 to 6. A stamp of 7188249 unpacks to 13:45:30 and 25 hundredths.
    if (const uint32_t stamp = getU32(h + at::TimeStamp); stamp != 0) {
        out.TimeStamp = {static_cast<uint16_t>((stamp >> 19) & 0x1F),
                         static_cast<uint16_t>((stamp >> 13) & 0x3F),
                         static_cast<uint16_t>((stamp >> 7) & 0x3F),
                         static_cast<uint16_t>(stamp & 0x7F)};
    } else {
        // DOS time counts seconds in steps of two: 0x6DAF is 13:45:30, with 15 in the low five
        // bits.
        const uint16_t dos = getU16(h + at::DosTime);
        out.TimeStamp = {static_cast<uint16_t>(dos >> 11), static_cast<uint16_t>((dos >> 5) & 0x3F),
                         static_cast<uint16_t>(2 * (dos & 0x1F)), 0};
    }

    // The outputs are written from here on, so a check that can fail belongs above this line.
    if (comment != nullptr)
        getText(h + at::Comment, QX_SIG_COMMENT_SIZE, comment);
    if (name != nullptr)
        getText(h + at::Name, QX_SIG_NAME_SIZE, name);
    std::memcpy(header, h, sizeof h);
    info = out;
    return qxdrv::kSuccess;
}

} // namespace qxfs
