// The signal-file header written from a capture configuration and a stage header: the range
// and offset codes, each field of a golden 16-bit configuration, and the header read back by
// the signal-file header library.
#include "middle/qxfs/qxfs.h"
#include "scope/app/model/capture_configuration.h"
#include "scope/app/model/sig_header_writer.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Puts the low byte first and then reinterprets the 16 bits as signed, so the bytes FF FF give -1.
int32_t i16At(const uint8_t* h, size_t at) {
    return int16_t(uint16_t(h[at] | (h[at + 1] << 8)));
}
// The cast to 32 bits before widening keeps the sign: four FF bytes read as -1 and not as
// 4294967295.
int64_t i32At(const uint8_t* h, size_t at) {
    return int32_t(uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 |
                   uint32_t(h[at + 3]) << 24);
}
// Copies the bytes because the float fields sit at odd offsets such as 359, where a direct float
// access would be misaligned.
float f32At(const uint8_t* h, size_t at) {
    float f = 0;
    std::memcpy(&f, h + at, 4);
    return f;
}

// A four-channel 16-bit system as the emulated board reports it.
QXSYSTEMINFO sixteenBitSystem() {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.MaxMemory = 64 * 1024 * 1024;
    info.SampleBits = 16;
    info.SampleResolution = -32768;
    info.SampleSize = 2;
    info.BoardType = 0x1610;
    std::strcpy(info.BoardName, "QxDemo 16-bit");
    info.AddonOptions = 0x0123;
    info.TriggerMachineCount = 2;
    info.ChannelCount = 4;
    info.BoardCount = 1;
    return info;
}

// Gives the fields distinct values so that a mix-up shows in the golden header. The segment is
// 1024 samples longer than the depth, which proves that the field at 291 takes the depth, 8192.
void configure(VTCaptureConfig& c) {
    QXACQUISITIONCONFIG& a = c.Acquisition();
    a.SampleRate = 100000000;
    a.SampleBits = 16;
    a.SampleResolution = -32768;
    a.SampleSize = 2;
    a.SampleOffset = -1;
    a.SegmentCount = 1;
    a.Depth = 8192;
    a.SegmentSize = 8192 + 1024;
    // Only channel 2 is configured, so a test that wants these channel values must ask the writer
    // for channel 2.
    QXCHANNELCONFIG* ch = c.Channel(2);
    ch->Coupling = 1 | 4; // DC, differential
    ch->InputRange = 2000;
    ch->DcOffset = -150;
    QXTRIGGERCONFIG* t = c.Trigger(1);
    t->Condition = 1;
    t->Source = -1;
    t->Level = -30;
}

VTBufferHeader stageHeader() {
    VTBufferHeader h{};
    h.Size = kVTBufferHeaderSize;
    h.SamplePeriodPs = 10000;
    h.InputRangeMv = 2000;
    // Two 16-bit halves in one word: the low half, 0x6B4F, is expected at offset 325 and the high
    // half, 0x5A21, at 327.
    h.TriggerDateTime = (0x5A21u << 16) | 0x6B4Fu;
    // With this flag set the field at 355 becomes 16; the cases further down that pass 0 expect 0
    // there.
    h.InputFlags = 0x20000;
    return h;
}

} // namespace

TEST(SigHeaderWriter, RangeCodesOfClassicAndPackedRanges) {
    // The ranges from 20000 down to 400 and 200 that have a code of their own get 0 to 6; the
    // others get a packed code with the top bit set. The factor is the return value, by which the
    // range was reduced to fit: 1 except for the last row.
    struct Case {
        double mv;
        uint16_t code;
        int32_t factor;
    } cases[] = {
        {20000, 0, 1},  {10000, 1, 1},  {4000, 2, 1},       {2000, 3, 1},     {1000, 4, 1},
        {400, 5, 1},    {200, 6, 1},    {100, 0x8028, 1},   {800, 0x8200, 1}, {3000, 0x88A8, 1},
        {0, 0x8001, 1}, {1, 0x8000, 1}, {2e7, 0x9880, 100}, // 10,000,000 mV half range: two
                                                            // reductions by ten first
    };
    for (const Case& c : cases) {
        int16_t code = 0;
        EXPECT_EQ(EncodeSigRangeCode(c.mv, code), c.factor) << c.mv;
        // The code is a signed 16-bit number, so a packed one such as 0x8028 is negative and must
        // be cast before it is compared.
        EXPECT_EQ(uint16_t(code), c.code) << c.mv;
    }
}

TEST(SigHeaderWriter, DcOffsetCodeIsThousandthsOfTheHalfRangeAndNeverDividesByZero) {
    // The code is offset * 1000 / (range / 2), cut towards zero. 7 at range 5 gives 7000 / 2.5 =
    // 2800, so the half range is not rounded first, and 1 at range 3000 gives 0.67, thus 0. A zero
    // range gives 0, and results beyond 16 bits stop at 32767 or -32768.
    struct Case {
        int32_t offset;
        uint32_t range;
        int16_t code;
    } cases[] = {
        {-150, 2000, -150}, {500, 1000, 1000}, {1, 3000, 0},       {-1, 3000, 0},
        {7, 5, 2800},       {7, 0, 0},         {100000, 1, 32767}, {-100000, 1, -32768},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeSigDcOffset(c.offset, c.range), c.code) << c.offset << " " << c.range;
}

TEST(SigHeaderWriter, GoldenHeaderOfASixteenBitChannel) {
    VTCaptureConfig config(sixteenBitSystem());
    configure(config);
    uint8_t h[512];
    // Filled with a nonzero pattern so that a byte the writer forgets shows up as 0xCC in the
    // final loop, which expects zeros.
    std::memset(h, 0xCC, sizeof h);
    ASSERT_TRUE(FillSigFileHeader(config, h, stageHeader(), "Ch 02", 2));

    EXPECT_STREQ(reinterpret_cast<const char*>(h), "VT V.3.00");
    EXPECT_STREQ(reinterpret_cast<const char*>(h + 16), "Ch 02");
    EXPECT_STREQ(reinterpret_cast<const char*>(h + 27), "Saved from Velotrace for Windows");
    struct Field {
        size_t at;
        int width; // 2, 4, or -4 for a float
        // A double holds each of the 16-bit, 32-bit and float values in the table exactly, so one
        // column serves all widths.
        double value;
    } fields[] = {
        {285, 2, 26},     {287, 2, 47},   {289, 2, 2},  {291, 4, 8192},   {295, 2, 1},
        {297, 2, -1},     {299, 2, -30},  {301, 4, 0},  {305, 2, 3},      {307, 2, 1},
        {309, 4, 0},      {313, 4, 0},    {317, 4, 0},  {321, 4, 0},      {325, 2, 0x6B4F},
        {327, 2, 0x5A21}, {329, 2, 1},    {331, 2, 3},  {333, 2, 0},      {335, 2, 0},
        {337, 2, 0x1610}, {339, 2, 1},    {341, 2, 0},  {343, 2, 0},      {345, 2, 0},
        {347, 2, 1},      {349, 2, 16},   {351, 4, 0},  {355, 2, 16},     {357, 2, 16},
        {359, -4, 10.0},  {363, -4, 1e8}, {367, 4, 0},  {371, 2, 0x110},  {373, 4, 0x123},
        {377, 4, 0},      {381, 4, 0},    {385, 4, -1}, {389, 4, -32768}, {393, 4, 1},
        {397, 2, -150},   {399, 4, 0},
    };
    // Marks the bytes that some check covers. The sum is 285, the three texts with their line
    // ends, and the first numeric field starts right there.
    bool named[512] = {};
    for (size_t i = 0; i < 14 + 2 + 9 + 2 + 256 + 2; ++i)
        named[i] = true;
    for (const Field& f : fields) {
        SCOPED_TRACE(f.at);
        const int width = f.width < 0 ? -f.width : f.width;
        for (int i = 0; i < width; ++i)
            named[f.at + size_t(i)] = true;
        if (f.width == 2) {
            const int32_t v = i16At(h, f.at);
            EXPECT_EQ(f.at == 325 || f.at == 327 ? uint16_t(v) : v, f.value);
        } else if (f.width == 4) {
            EXPECT_EQ(i32At(h, f.at), f.value);
        } else {
            EXPECT_FLOAT_EQ(f32At(h, f.at), float(f.value));
        }
    }
    // Each of the three text fields is followed by a carriage return and a line feed, at 14, 25
    // and 283.
    EXPECT_EQ(h[14], 0x0D);
    EXPECT_EQ(h[15], 0x0A);
    EXPECT_EQ(h[25], 0x0D);
    EXPECT_EQ(h[26], 0x0A);
    EXPECT_EQ(h[283], 0x0D);
    EXPECT_EQ(h[284], 0x0A);
    // What no field claims must be zero, so a value written at a wrong offset is caught even if
    // its own field looks right.
    for (size_t i = 0; i < 512; ++i) {
        if (!named[i]) {
            EXPECT_EQ(h[i], 0) << "byte " << i;
        }
    }
}

TEST(SigHeaderWriter, FieldsThatFollowTheCaptureAndTheChannel) {
    struct Case {
        const char* what;
        std::string name;
        uint32_t segments;
        int64_t depth;
        uint32_t flags;
        int64_t periodPs;
        // The name field takes eight characters and a terminator, so "Channel 12" is cut to
        // "Channel " with its trailing blank.
        std::string expectName;
        int32_t multi, records;
        // Depths beyond 32 bits are clamped to 2147483647. The row with 5 << 32 has only zeros in
        // its low half, so plain truncation would store 0. A negative depth passes unchanged.
        int64_t depthField;
        int32_t impedance;
        // Both follow the sample period of the stage header, not the configured rate of 100 MS/s:
        // 2000 ps gives 2 ns and 5e8 Hz.
        float periodNs, rateHz;
    } cases[] = {
        {"long name", "Channel 12", 1, 8192, 0, 10000, "Channel ", 0, 1, 8192, 0, 10.f, 1e8f},
        {"two records", "Ch 01", 2, 1000, 0x20000, 1000, "Ch 01", 2, 2, 1000, 16, 1.f, 1e9f},
        {"deep", "Ch 01", 1, int64_t(1) << 31, 0, 2000, "Ch 01", 0, 1, 2147483647, 0, 2.f, 5e8f},
        {"deeper", "Ch 01", 1, int64_t(5) << 32, 0, 2000, "Ch 01", 0, 1, 2147483647, 0, 2.f, 5e8f},
        {"negative", "Ch 01", 1, -5, 0, 2000, "Ch 01", 0, 1, -5, 0, 2.f, 5e8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VTCaptureConfig config(sixteenBitSystem());
        configure(config);
        config.Acquisition().SegmentCount = c.segments;
        config.Acquisition().Depth = c.depth;
        VTBufferHeader bh = stageHeader();
        bh.InputFlags = c.flags;
        bh.SamplePeriodPs = c.periodPs;
        uint8_t h[512];
        FillSigFileHeader(config, h, bh, c.name, 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 16)), c.expectName);
        EXPECT_EQ(h[24], 0);
        EXPECT_EQ(i16At(h, 341), c.multi);
        EXPECT_EQ(i32At(h, 393), c.records);
        EXPECT_EQ(i32At(h, 291), c.depthField);
        EXPECT_EQ(i16At(h, 355), c.impedance);
        EXPECT_FLOAT_EQ(f32At(h, 359), c.periodNs);
        EXPECT_FLOAT_EQ(f32At(h, 363), c.rateHz);
    }
}

TEST(SigHeaderWriter, TheHeaderLibraryReadsBackRateRangeOffsetAndTexts) {
    VTCaptureConfig config(sixteenBitSystem());
    configure(config);
    uint8_t h[512];
    FillSigFileHeader(config, h, stageHeader(), "Ch 02", 2);
    // The geometry a one-record save completes: 9216 samples, 1024 before the trigger.
    PutSigI32(h, 301, 9216);
    // The writer leaves zeros in the geometry fields, so they are set by hand. The 1024 samples
    // before the trigger come back as a record start of -1024, and the last index is 9216 - 1.
    PutSigI32(h, 317, 1024);
    PutSigI32(h, 321, 9215);
    QXSIGFILEINFO info{};
    info.size = sizeof info;
    // The name buffer has room for the eight characters of the field and a terminator.
    char comment[256] = {}, name[9] = {};
    // Must hold before the rest is looked at, since the checks below read only what this call
    // filled in.
    ASSERT_EQ(ConvertFromSigHeader(h, &info, comment, name), 1);
    EXPECT_EQ(info.SampleRate, 100000000);
    EXPECT_EQ(info.RecordStart, -1024);
    EXPECT_EQ(info.RecordLength, 9216);
    EXPECT_EQ(info.RecordCount, 1u);
    EXPECT_EQ(info.SampleBits, 16u);
    EXPECT_EQ(info.SampleSize, 2u);
    EXPECT_EQ(info.SampleOffset, -1);
    EXPECT_EQ(info.SampleRes, -32768);
    // The header stores just the range code, 3 for this range, so reading 2000 shows that both
    // sides agree on the code table.
    EXPECT_EQ(info.InputRange, 2000u);
    EXPECT_EQ(info.DcOffset, -150);
    EXPECT_STREQ(comment, "Saved from Velotrace for Windows");
    EXPECT_STREQ(name, "Ch 02");
}
