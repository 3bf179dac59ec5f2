// The converter against the suite's own signal-file readers and writers: a file the waveform
// object model saved converts to ASCII in every form and back, and the converter's files load
// in the object model and read alike in the signal-file header library.
#include "middle/qxfs/qxfs.h"
#include "scope/stdzarn/tests/fixture.h"
#include "util/fileconvert/ascii_file.h"
#include "util/fileconvert/conversions.h"
#include "util/fileconvert/sig_file.h"
#include "util/fileconvert/tests/recording_sink.h"
#include "util/fileconvert/tests/test_files.h"

#include <gtest/gtest.h>

namespace zarn::fileconvert::test {
namespace {

using stdzarn::test::Bstr;
using stdzarn::test::ComPtr;

// Passes signal files between the converter and two other readers, so an error shared by the
// converter's own reader and writer cannot hide. One case builds a buffer in the object model,
// saves it, converts each record to text and back, and loads the result to compare every code. The
// other converts a hand-written text and reads the signal file with the header library and then
// with the object model. The fixture holds the save and load helpers and the reporting objects
// that both cases pass to the converter.
constexpr LONG kDepth = 100;
constexpr LONG kRecords = 3;

// Gives each sample a predictable code, so that a swapped record or shifted sample shows up:
// neighbouring samples differ by 131 and records by 977. For three records of 100 the values run
// from -8000 to 2 * 977 + 99 * 131 - 8000 = 6923, which stays inside the resolution of 8192, so
// nothing is clamped on the way through volts.
int16_t codeAt(LONG record, LONG i) {
    return static_cast<int16_t>((record * 977 + i * 131) % 16000 - 8000);
}

class FileConvertNeighboursTest : public stdzarn::test::StdZarnTest {
protected:
    // Three records of 100 16-bit codes at 10 MHz, 2 V full scale, the trigger 20 samples in.
    std::string saveWithObjectModel() {
        ComPtr<IZarnBuffer> b = buffer();
        // Twenty samples of 100 ns before the trigger put the start at -2 µs, and 100 samples put
        // the finish at 8 µs.
        b->put_Start(-20e-7);
        b->put_Finish(-20e-7 + kDepth * 1e-7);
        b->put_Min(-1);
        b->put_Max(1);
        EXPECT_EQ(b->CreateEmpty(dtInt16, kDepth), S_OK);
        EXPECT_EQ(b->put_Records(kRecords), S_OK);
        b->put_Resolution(8192);
        b->put_SampleBits(16);
        b->put_SampleRate(10'000'000);
        LONG_PTR base = 0;
        // The pointer is fetched only after the type, depth and record count are set, because the
        // writes below rely on that layout. Records lie end to end, so sample i of record r is at
        // r * 100 + i.
        EXPECT_EQ(b->get_BaseData(&base), S_OK);
        for (LONG r = 0; r < kRecords; ++r)
            for (LONG i = 0; i < kDepth; ++i)
                reinterpret_cast<int16_t*>(base)[r * kDepth + i] = codeAt(r, i);
        // The codes were written through a raw pointer, which the buffer cannot notice by itself,
        // so it is told before saving.
        b->BufferChanged();
        const std::string path = inRoot("saved.sig");
        EXPECT_EQ(b->SaveAs(Bstr(path).get()), S_OK);
        return path;
    }

    // Uses EXPECT because an ASSERT cannot return from a function that has a result. Callers must
    // therefore check the returned pointer before using it.
    ComPtr<IZarnBuffer> loadWithObjectModel(const std::string& path) {
        ComPtr<IGlobal> global = make<IGlobal>(CLSID_Global);
        ComPtr<IZarnBuffer> loaded;
        EXPECT_EQ(global->LoadBuffer(Bstr(path).get(), loaded.out()), S_OK) << path;
        return loaded;
    }

    // Declared before quiet, which is built from it; members are initialised in the order of their
    // declaration.
    RecordingSink sink;
    Reporting quiet{sink, true, true};
};

// Covers six combinations of sample form and time column, with three records each. Every record
// must return to the exact codes of codeAt, so rounding in the volts form may not move a sample by
// even one code.
TEST_F(FileConvertNeighboursTest, SavedFileConvertsToAsciiInEveryFormAndBack) {
    const std::string saved = saveWithObjectModel();
    for (int type : {kVolts, kDecimal, kHex}) {
        for (bool time : {false, true}) {
            SCOPED_TRACE(std::to_string(type) + (time ? " with time" : ""));
            // The form and the time flag go into the name, so no combination can pass by reading a
            // file left by another.
            const std::string base = "t" + std::to_string(type) + (time ? "t" : "");
            auto result = ConvertSigToAscii(type, saved, inRoot(base + ".txt"), time, quiet);
            ASSERT_FALSE(result.failed) << result.text;
            EXPECT_EQ(result.text, "File conversion successfully completed. \r\n3 records were "
                                   "created.");
            for (LONG r = 0; r < kRecords; ++r) {
                // A file with several records becomes one text per record, numbered from 1, with
                // the suffix placed before the extension.
                const std::string text = inRoot(base + "_Record" + std::to_string(r + 1) + ".txt");
                CAsciiFile ascii(text);
                ASSERT_EQ(ascii.errorStringId(), 0);
                EXPECT_EQ(ascii.fileType, type);
                EXPECT_TRUE(ascii.HasCompleteHeader());
                // The start address is the start time in samples: -2 µs at 100 ns each is -20.
                EXPECT_EQ(ascii.startAddress, -20);
                EXPECT_EQ(ascii.dataLength, kDepth);
                EXPECT_EQ(ascii.resolution, 8192);
                EXPECT_EQ(ascii.inputRange, 2000);
                if (time) {
                    EXPECT_EQ(ascii.sampleRate, 10'000'000);
                }
                // The text is released here because the conversion below opens the same path.
                ascii.Close();

                // Back to a signal file, which the object model loads with the same codes.
                const std::string back = inRoot(base + "_back" + std::to_string(r) + ".sig");
                SigParameters p;
                p.sampleRate = 10'000'000;
                // The trigger address is the start address with its sign turned: 20 samples come
                // before the trigger. The rate is supplied as well, since texts without a time
                // column do not carry one.
                p.triggerAddress = 20;
                p.resolution = 8192;
                p.offset = 0;
                p.inputRange = 2000;
                result = ConvertAsciiToSig(text, back, p, false, quiet);
                ASSERT_FALSE(result.failed) << result.text;
                ComPtr<IZarnBuffer> loaded = loadWithObjectModel(back);
                ASSERT_TRUE(loaded);
                LONGLONG size = 0;
                // The offset starts at 9 because 0 is the expected answer; a call that left the
                // variable alone would otherwise pass.
                LONG resolution = 0, offset = 9, records = 0;
                double start = 0, min = 0, max = 0, step = 0;
                loaded->get_Size(&size);
                loaded->get_Step(&step);
                loaded->get_Resolution(&resolution);
                loaded->get_SampleOffset(&offset);
                loaded->get_Records(&records);
                loaded->get_Start(&start);
                loaded->get_Min(&min);
                loaded->get_Max(&max);
                EXPECT_EQ(size, kDepth);
                EXPECT_EQ(records, 1);
                EXPECT_NEAR(step, 1e-7, 1e-15);
                // Only the size of the resolution is compared, so either sign is accepted here.
                // The codes compared below would still reveal inverted samples.
                EXPECT_EQ(std::abs(resolution), 8192);
                EXPECT_EQ(offset, 0);
                EXPECT_NEAR(start, -20e-7, 1e-12);
                EXPECT_NEAR(max - min, 2.0, 1e-9);
                // The object model holds loaded codes as 32-bit values.
                dataType type{};
                loaded->get_Type(&type);
                // This has to hold before the cast below, since reading other element types as
                // int32_t would give wrong codes or run past the data.
                ASSERT_EQ(type, dtInt32);
                LONG_PTR data = 0;
                loaded->get_Data(&data);
                const auto* codes = reinterpret_cast<const int32_t*>(data);
                for (LONG i = 0; i < kDepth; ++i)
                    ASSERT_EQ(codes[i], codeAt(r, i)) << "record " << r << " sample " << i << "\n"
                                                      << readFile(text).substr(0, 400);
            }
        }
    }
}

// Uses a negative resolution, a non-zero sample offset and a DC offset, values the round trip
// above leaves at their simple settings. The parameters repeat what the text's header says, with
// the start address of -3 given as trigger address 3.
TEST_F(FileConvertNeighboursTest, ConverterFilesReadAlikeInTheHeaderLibrary) {
    writeFile(inRoot("in.txt"), "---\nSample res = -2048\nSample offset = 7\nInput range = 4000\n"
                                "Dc offset = 400\nStart address = -3\nSample size = 2\nSample bits "
                                "= 12\n---\n1\n2\n3\n4\n5\n");
    SigParameters p;
    p.sampleRate = 2'500'000;
    p.triggerAddress = 3;
    p.resolution = -2048;
    p.offset = 7;
    p.inputRange = 4000;
    p.dcOffset = 400;
    ASSERT_FALSE(ConvertAsciiToSig(inRoot("in.txt"), inRoot("lib.sig"), p, false, quiet).failed);
    std::string bytes = readFile(inRoot("lib.sig"));
    // The header takes 512 bytes and the five samples two bytes each.
    ASSERT_EQ(bytes.size(), 512u + 10);
    QXSIGFILEINFO info{};
    // The structure carries its own size, which is filled in before the library is called.
    info.size = QX_SIG_FILE_INFO_SIZE;
    ASSERT_EQ(ConvertFromSigHeader(bytes.data(), &info, nullptr, nullptr), 1);
    EXPECT_EQ(info.SampleRate, 2'500'000);
    EXPECT_EQ(info.RecordStart, -3);
    EXPECT_EQ(info.RecordLength, 5);
    EXPECT_EQ(info.RecordCount, 1u);
    // No bit count is set in the parameters here; 12 agrees with the line in the text's header.
    EXPECT_EQ(info.SampleBits, 12u);
    EXPECT_EQ(info.SampleSize, 2u);
    EXPECT_EQ(info.SampleOffset, 7);
    // The sign of the resolution has to survive, because it decides which way codes turn into
    // volts.
    EXPECT_EQ(info.SampleRes, -2048);
    EXPECT_EQ(info.InputRange, 4000u);
    EXPECT_EQ(info.DcOffset, 400);

    ComPtr<IZarnBuffer> loaded = loadWithObjectModel(inRoot("lib.sig"));
    ASSERT_TRUE(loaded);
    double step = 0;
    loaded->get_Step(&step);
    // One sample at 2.5 MHz lasts 1 / 2,500,000 s, or 400 ns.
    EXPECT_NEAR(step, 4e-7, 1e-15);
}

} // namespace
} // namespace zarn::fileconvert::test
