// Saving and loading through the buffer: round trips of every integer type, the name rule,
// header reads, and files whose header libQxFs wrote.
#include "middle/qxfs/qxfs.h"
#include "scope/stdzarn/tests/fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace stdzarn::test {
namespace {

using FilesTest = StdZarnTest;

// Buffers are written to signal files under the test root and read back through a second buffer, a
// header struct or libQxFs. ramp fills the samples with known codes, and valueOf turns codes into
// volts, so that two buffers can be compared even when their sample types differ. Resolution, bits
// and times have to be set before SaveAs, because the header carries them to the loading side. The
// last case goes the other way: libQxFs makes the header and a buffer loads it.
std::string inRoot(const std::string& name) {
    return (zarn::test::testRoot() / name).string();
}

// A buffer of `type` with two records of `n` samples holding a ramp of codes.
ComPtr<IZarnBuffer> ramp(ComPtr<IZarnBuffer> b, dataType type, LONG n, int step, int wide = 10) {
    b->put_Start(-1e-6);
    // The record spans n periods of 10 ns and begins 100 samples before time zero: 300 samples run
    // from -1 us to 2 us.
    b->put_Finish(-1e-6 + n * 1e-8);
    b->put_Min(-2);
    b->put_Max(2);
    EXPECT_EQ(b->CreateEmpty(type, n), S_OK);
    // The second record has to exist before the base address is taken, because the loop writes 2 *
    // n samples from that address, with the records back to back.
    EXPECT_EQ(b->put_Records(2), S_OK);
    LONG_PTR base = 0;
    EXPECT_EQ(b->get_BaseData(&base), S_OK);
    for (LONG i = 0; i < 2 * n; ++i) {
        // Codes stay within -100..99. With step 7, sample 28 gives 196 - 100 = 96, and sample 29
        // wraps round to 3 - 100 = -97.
        const int code = (i * step) % 200 - 100;
        switch (type) {
        case dtInt8:
            // 8-bit samples are unsigned with their zero at 128, so the codes are stored as
            // 28..227; valueOf takes the 128 off again.
            reinterpret_cast<uint8_t*>(base)[i] = static_cast<uint8_t>(code + 128);
            break;
        case dtInt12:
        case dtInt16:
            reinterpret_cast<int16_t*>(base)[i] = static_cast<int16_t>(code * 10);
            break;
        default:
            // The factor has to suit the resolution the caller sets later: 1 keeps the codes
            // within a resolution of 100, while 1000 spreads them over -100000..99000 for 1 << 20.
            reinterpret_cast<int32_t*>(base)[i] = code * wide;
        }
    }
    return b;
}

// Computes the volts of one sample from the buffer's own type, range and resolution. It leaves
// `record` behind as the buffer's current record.
double valueOf(IZarnBuffer* b, LONG record, LONG i) {
    dataType type{};
    b->get_Type(&type);
    LONG res = 0;
    double min = 0, max = 0;
    b->get_Resolution(&res);
    b->get_Min(&min);
    b->get_Max(&max);
    // This comes before get_Data, which returns the address of the current record's samples.
    b->put_CurrentRecord(record);
    LONG_PTR data = 0;
    b->get_Data(&data);
    double code = 0;
    switch (type) {
    case dtInt8:
        code = reinterpret_cast<uint8_t*>(data)[i] - 128;
        break;
    case dtInt12:
    case dtInt16:
        code = reinterpret_cast<int16_t*>(data)[i];
        break;
    default:
        code = reinterpret_cast<int32_t*>(data)[i];
    }
    // A positive code lies below the middle: with -2..2 V and resolution 2048, code 1000 gives -4
    // * 1000 / 4096, about -0.977 V. A negative resolution turns the sign round.
    return (min - max) * code / (2.0 * res) - (min + max) / 2;
}

TEST_F(FilesTest, SavedBuffersLoadBackWithTheSameValues) {
    struct Row {
        dataType type;
        LONG resolution;
        LONG bits;
        int wide; // 32-bit codes: the ramp's factor, so codes fit the resolution
    };
    // The two dtInt16 rows differ only in the sign of the resolution, which decides the polarity
    // expected below. The dtInt32 rows save one sample type at 12, 8 and 24 bits.
    const Row rows[] = {{dtInt8, 128, 8, 1},         {dtInt12, 2048, 12, 1},
                        {dtInt16, 32768, 16, 1},     {dtInt16, -32768, 16, 1},
                        {dtInt32, 2048, 12, 10},     {dtInt32, 100, 8, 1},
                        {dtInt32, 1 << 20, 24, 1000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + " " + std::to_string(row.resolution));
        ComPtr<IZarnBuffer> saved = ramp(buffer(), row.type, 300, 7, row.wide);
        saved->put_Resolution(row.resolution);
        saved->put_SampleBits(row.bits);
        saved->put_Name(Bstr("ramp").get());
        saved->InUnits(Bstr("mV").get(), 1000.0);
        const std::string path = inRoot("ramp.sig");
        ASSERT_EQ(saved->SaveAs(Bstr(path).get()), S_OK);

        ComPtr<IZarnBuffer> loaded = buffer();
        // With zero and the largest 32-bit values as limits, the load takes both records in full,
        // as the counts below confirm.
        ASSERT_EQ(loaded->Load(Bstr(path).get(), 0, 2147483647, 2147483647, 2147483647), S_OK);
        // Polarity starts at 9, so a getter that left it untouched could not pass for either valid
        // answer.
        LONG records = 0, polarity = 9;
        LONGLONG size = 0;
        loaded->get_Records(&records);
        loaded->get_Size(&size);
        loaded->get_Polarity(&polarity);
        EXPECT_EQ(records, 2);
        EXPECT_EQ(size, 300);
        EXPECT_EQ(polarity, row.resolution < 0 ? 0 : 1);
        double s0 = 0, s1 = 0, l0 = 0, l1 = 0;
        saved->get_Start(&s0);
        saved->get_Finish(&s1);
        loaded->get_Start(&l0);
        loaded->get_Finish(&l1);
        EXPECT_NEAR(l0, s0, 1e-12);
        EXPECT_NEAR(l1, s1, 1e-12);
        // Both ends and the middle of each record are compared, so a shift by one sample or a
        // mix-up of records shows.
        for (LONG r = 0; r < 2; ++r)
            for (LONG i : {0, 1, 150, 299})
                EXPECT_NEAR(valueOf(loaded.get(), r, i), valueOf(saved.get(), r, i), 1e-9)
                    << r << " " << i;
        BSTR units = nullptr;
        double factor = 0;
        loaded->OutUnits(&units, &factor);
        EXPECT_EQ(zarn::com::toUtf8(units), "mV");
        EXPECT_EQ(factor, 1000.0);
        SysFreeString(units);
    }
}

TEST_F(FilesTest, BuffersWhoseTriggerLiesOutsideTheRecordLoadBack) {
    struct Row {
        LONG startSamples; // the record's first sample, in samples from the trigger
        LONG records;
    };
    // After the trigger (a negative trigger address), and wholly before it.
    const Row rows[] = {{50, 1}, {50, 2}, {-400, 1}};
    // With 300 samples, a start of 50 covers samples 50..349, and a start of -400 covers
    // -400..-101, ending 1 us before the trigger.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.startSamples) + " " + std::to_string(row.records));
        ComPtr<IZarnBuffer> saved = ramp(buffer(), dtInt32, 300, 7);
        // ramp makes two records; the rows with one record drop the second here.
        ASSERT_EQ(saved->put_Records(row.records), S_OK);
        saved->put_Resolution(2048);
        saved->put_SampleBits(12);
        // Start and finish move together, which keeps the period at 10 ns.
        saved->put_Start(row.startSamples * 1e-8);
        saved->put_Finish((row.startSamples + 300) * 1e-8);
        const std::string path = inRoot("late.sig");
        ASSERT_EQ(saved->SaveAs(Bstr(path).get()), S_OK);

        ComPtr<IZarnBuffer> loaded = buffer();
        ASSERT_EQ(loaded->Load(Bstr(path).get(), 0, 2147483647, 2147483647, 2147483647), S_OK);
        LONG records = 0;
        LONGLONG size = 0;
        double start = 0, finish = 0;
        loaded->get_Records(&records);
        loaded->get_Size(&size);
        loaded->get_Start(&start);
        loaded->get_Finish(&finish);
        EXPECT_EQ(records, row.records);
        EXPECT_EQ(size, 300);
        // The tolerance is a ten-thousandth of the sample period, so an error of a single sample
        // fails.
        EXPECT_NEAR(start, row.startSamples * 1e-8, 1e-12);
        EXPECT_NEAR(finish, (row.startSamples + 300) * 1e-8, 1e-12);
        for (LONG r = 0; r < row.records; ++r)
            for (LONG i : {0, 1, 150, 299})
                EXPECT_NEAR(valueOf(loaded.get(), r, i), valueOf(saved.get(), r, i), 1e-9)
                    << r << " " << i;

        // The file library reads the same record position from the header.
        uint8_t header[512] = {};
        std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(header), 512);
        QXSIGFILEINFO info{};
        info.size = QX_SIG_FILE_INFO_SIZE;
        ASSERT_EQ(ConvertFromSigHeader(header, &info, nullptr, nullptr), 1);
        // RecordStart counts samples from the trigger, so it equals the row's number directly,
        // with no conversion from seconds.
        EXPECT_EQ(info.RecordStart, row.startSamples);
        EXPECT_EQ(info.RecordLength, 300);
    }
}

TEST_F(FilesTest, A32BitBufferOfTwelveBitsIsWrittenTwoBytesWide) {
    ComPtr<IZarnBuffer> b = ramp(buffer(), dtInt32, 100, 3);
    b->put_Resolution(2048);
    b->put_SampleBits(12);
    const std::string path = inRoot("w2.sig");
    ASSERT_EQ(b->SaveAs(Bstr(path).get()), S_OK);
    QXSIGHEADER h{};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(&h), 512);
    // The field holds the byte width less one, so 1 means two bytes. Unary plus makes an int copy
    // of each field, which gtest then compares and prints as a number.
    EXPECT_EQ(+h.SampleSizeMinusOne, 1);
    EXPECT_EQ(+h.SampleBits, 12);
    EXPECT_EQ(+h.SampleRes16, 2048);
    EXPECT_EQ(+h.SampleOffset16, -1);
    // Two records of 100 samples at two bytes follow the 512-byte header, 912 bytes in all;
    // four-byte samples would give 1312.
    EXPECT_EQ(std::filesystem::file_size(path), 512u + 200 * 2);
}

// One buffer serves most of the steps and keeps its save flags from call to call, so their order
// matters.
TEST_F(FilesTest, NameRuleAndFailures) {
    ComPtr<IZarnBuffer> b = ramp(buffer(), dtInt16, 10, 1);
    struct Row {
        const char* given;
        const char* written;
    };
    // Only a final ".sig" in lower case is kept and only ".wfp" is replaced; the other names get
    // ".sig" added, even where ".sig" stands in the middle or is in capitals.
    const Row rows[] = {{"a.sig", "a.sig"},
                        {"b.wfp", "b.sig"},
                        {"c.sig.txt", "c.sig.txt.sig"},
                        {"d", "d.sig"},
                        {"e.SIG", "e.SIG.sig"}};
    for (const Row& r : rows) {
        ASSERT_EQ(b->SaveAs(Bstr(inRoot(r.given)).get()), S_OK) << r.given;
        EXPECT_TRUE(std::filesystem::exists(inRoot(r.written))) << r.written;
    }
    EXPECT_EQ(b->SaveAs(Bstr(inRoot("no/such/dir/x.sig")).get()), E_FAIL);
    // No measurement selected for the waveform-parameter file: S_FALSE, the signal file as before.
    b->put_SaveWFPFile(1);
    EXPECT_EQ(b->SaveAs(Bstr(inRoot("p.wfp")).get()), S_FALSE);
    EXPECT_TRUE(std::filesystem::exists(inRoot("p.sig")));
    // With both flags set, S_FALSE comes back again but no signal file is written.
    b->put_SaveOnlyWFPFile(1);
    EXPECT_EQ(b->SaveAs(Bstr(inRoot("q.sig")).get()), S_FALSE);
    EXPECT_FALSE(std::filesystem::exists(inRoot("q.sig")));
    b->put_SaveWFPFile(0);
    ComPtr<IZarnBuffer> empty = buffer();
    // CreateEmpty has not run on this buffer, so it has no samples to save.
    EXPECT_EQ(empty->SaveAs(Bstr(inRoot("empty.sig")).get()), E_FAIL);
    // A missing file: E_FAIL and, with a record, a zeroed record with null texts.
    BufferDescription desc{};
    // The name starts out non-null, so finding null afterwards proves that the failed call cleared
    // the record.
    desc.name = SysAllocString(u"caller's");
    EXPECT_EQ(b->GetBufferDescFromHeader(Bstr(inRoot("missing.sig")).get(),
                                         reinterpret_cast<LONG_PTR>(&desc)),
              E_FAIL);
    EXPECT_EQ(desc.name, nullptr);
    EXPECT_EQ(desc.size, 0);
    EXPECT_EQ(b->Load(Bstr(inRoot("missing.sig")).get(), 0, 1, 1, 1), E_FAIL);
}

TEST_F(FilesTest, HeaderReadCopiesTheDescriptionAndLeavesTheBufferAlone) {
    ComPtr<IZarnBuffer> b = ramp(buffer(), dtInt16, 64, 1);
    // A negative resolution sets the file apart from the defaults of a new buffer, so the checks
    // on preview would notice a header read that changed it.
    b->put_Resolution(-2048);
    b->put_Name(Bstr("neg").get());
    const std::string path = inRoot("neg.sig");
    ASSERT_EQ(b->SaveAs(Bstr(path).get()), S_OK);
    ComPtr<IZarnBuffer> preview = buffer();
    BufferDescription desc{};
    ASSERT_EQ(preview->GetBufferDescFromHeader(Bstr(path).get(), reinterpret_cast<LONG_PTR>(&desc)),
              S_OK);
    // Size counts the samples of one record, so it is 64 and not 128 for the two records.
    EXPECT_EQ(desc.records, 2);
    EXPECT_EQ(desc.size, 64);
    EXPECT_EQ(desc.resolution, -2048); // the sign the file gave
    EXPECT_EQ(desc.type, dtInt32);
    EXPECT_EQ(zarn::com::toUtf8(desc.name), "neg");
    // The texts in the record belong to the caller, who has to free them.
    SysFreeString(desc.name);
    SysFreeString(desc.comment);
    LONG res = 0, pol = 0;
    preview->get_Resolution(&res);
    preview->get_Polarity(&pol);
    EXPECT_EQ(res, 1024);
    EXPECT_EQ(pol, 1);
}

TEST_F(FilesTest, FilesWithAHeaderFromQxFsLoadWithItsValues) {
    QXSIGFILEINFO info{};
    info.size = QX_SIG_FILE_INFO_SIZE;
    // 100 MHz makes a period of 10 ns, so the start 16 samples before the trigger is -160 ns and
    // 256 samples last 2.56 us.
    info.SampleRate = 100'000'000;
    info.RecordStart = -16;
    info.RecordLength = 256;
    info.RecordCount = 3;
    info.SampleBits = 14;
    info.SampleSize = 2;
    info.SampleOffset = 0;
    info.SampleRes = 8192;
    info.Channel = 1;
    info.InputRange = 1000;
    info.DcOffset = 0;
    uint8_t header[512] = {};
    ASSERT_EQ(ConvertToSigHeader(header, &info, "from qxfs", "qx"), 1);
    const std::string path = inRoot("qxfs.sig");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), 512);
    std::vector<int16_t> samples(256 * 3);
    // The ramp runs on through the three records from -300 to 467 without repeating, so a value
    // tells which record and sample it came from.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i - 300);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 2));
    // Closing flushes the stream, so the whole file is on disk before Load opens it.
    out.close();

    ComPtr<IZarnBuffer> b = buffer();
    ASSERT_EQ(b->Load(Bstr(path).get(), 0, 2147483647, 2147483647, 2147483647), S_OK);
    LONG records = 0, res = 0, bits = 0;
    LONGLONG size = 0;
    double start = 0, finish = 0, max = 0;
    b->get_Records(&records);
    b->get_Size(&size);
    b->get_Resolution(&res);
    b->get_SampleBits(&bits);
    b->get_Start(&start);
    b->get_Finish(&finish);
    b->get_Max(&max);
    EXPECT_EQ(records, 3);
    EXPECT_EQ(size, 256);
    EXPECT_EQ(res, 8192);
    EXPECT_EQ(bits, 14);
    EXPECT_NEAR(start, -16 * 10e-9, 1e-15);
    EXPECT_NEAR(finish - start, 256 * 10e-9, 1e-15);
    EXPECT_DOUBLE_EQ(max, 0.5); // 1000 mV full scale: +-0.5 V
    b->put_CurrentRecord(2);
    LONG_PTR data = 0;
    ASSERT_EQ(b->get_Data(&data), S_OK);
    // Record 2 begins at sample 512 of the file, so its sample 5 is 517 - 300 = 217. The two-byte
    // samples of the file are read here as 32-bit ones.
    EXPECT_EQ(reinterpret_cast<int32_t*>(data)[5], 512 + 5 - 300);
}

} // namespace
} // namespace stdzarn::test
