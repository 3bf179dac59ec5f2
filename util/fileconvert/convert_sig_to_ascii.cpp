// One signal file to ASCII data files: one file for one record, one file per record
// otherwise, the samples in stored order.

#include "platform/paths/paths.h"
#include "util/fileconvert/ascii_file.h"
#include "util/fileconvert/conversions.h"
#include "util/fileconvert/file_error.h"
#include "util/fileconvert/number_text.h"
#include "util/fileconvert/sig_file.h"
#include "util/fileconvert/strings.h"

#include <memory>
#include <new>

namespace zarn::fileconvert {

namespace {

// Puts the record number between base name and extension, zero-filled so that the files sort in
// record order: "out.txt", record 3 and 2 digits give "out_Record03.txt".
std::string recordFileName(const zarn::paths::PathParts& parts, int32_t record, int digits) {
    std::string number = intText(record);
    if (int(number.size()) < digits)
        number.insert(0, size_t(digits) - number.size(), '0');
    return parts.drive + parts.folder + parts.base + "_Record" + number + parts.extension;
}

// Only the console line carries "Error: "; the message box and the returned result get the plain
// text.
ConversionResult endWith(const Reporting& reporting, const std::string& text) {
    reporting.error("Error: " + text, text);
    return {text, true};
}

// Checks the header and asks about several records before an output file is created, so a refusal
// or a "No" leaves nothing behind. After that the samples go across one at a time, in one pass
// through the signal file.
ConversionResult convert(int32_t fileType, const std::string& input, const std::string& output,
                         bool timeColumn, const Reporting& reporting) {
    CSigFile sig(input);
    // Tested before the header is read, so that an empty file gets its own message and not the one
    // for a wrong format.
    if (sig.Length() == 0)
        return endWith(reporting, loadString(kSigFileEmpty));
    if (!sig.ReadHeader())
        return endWith(reporting, loadString(kNotSignalFile));
    int32_t records = sig.GetRecordCount();
    // GetRecordCount reports two failures as special values, which must be sorted out before
    // `records` is used as a count.
    if (records == CSigFile::kNeedsNormaliser)
        return endWith(reporting, loadString(kNeedsNormaliser));
    if (records == CSigFile::kBadGeometry)
        return endWith(reporting, loadString(kNotSignalFile));

    int32_t bits = sig.headerWord(sig::kSampleBits);
    double resolution = sig.GetSampleResolution();
    double offset = sig.GetSampleOffset();
    // An 8-bit file with a stored offset of 0 gets 127, about the middle of the range 0 to 255.
    if (offset == 0 && bits == 8)
        offset = 127;
    // A resolution of 0 stops only the conversion to volts; the other file types go on with it.
    if (fileType == kVolts && resolution == 0)
        return endWith(reporting, loadString(kBadResolution));

    const bool severalFiles = records > 1;
    // The console is told and the conversion goes on; only the window program waits for an answer.
    // A quiet caller gets neither.
    if (severalFiles && !reporting.quiet) {
        std::string count = intText(records);
        if (reporting.console) {
            reporting.sink.consoleOut(count +
                                      " records were detected.\r\nContinue the conversion and "
                                      "creating 1 ASCII file per record.\r\n");
        } else if (!reporting.sink.askYesNo(
                       count + " records were detected.\r\nWould you like to continue the "
                               "conversion and create 1 ASCII file per record?",
                       "Multiple Records Detected")) {
            reporting.sink.messageBox(loadString(kAborted), "Error");
            return {loadString(kAborted), true};
        }
    }

    std::unique_ptr<CAsciiFile> ascii;
    // A single output takes the given name as it stands. With several records the pointer stays
    // empty here and the loop makes each file.
    if (!severalFiles)
        ascii = std::make_unique<CAsciiFile>(output, fileType, timeColumn);

    const int64_t depth = sig.recordDepth;
    const int32_t inputRange = sig.GetInputRange();
    // Multiplied in 64 bits and divided last, so the product can't overflow and small codes aren't
    // rounded away: range 4000 and code 100 give 200.
    const int32_t dcOffset =
        static_cast<int32_t>(int64_t(inputRange) * sig.headerWord(sig::kDcOffsetCode) / 2000);
    const int32_t averageCount = -sig.headerWord(sig::kAverage);
    // The start counted from the trigger, negative when the data begins before it: start 0 and
    // trigger 1000 give -1000.
    const int64_t start =
        int64_t(sig.headerLong(sig::kStartAddress)) - sig.headerLong(sig::kTriggerAddress);
    // Without a time column the rate feeds only `period` and `time`, which are not used then, so a
    // fixed non-zero value will do.
    const double rate = timeColumn ? sig.GetSampleRate() : 10'000'000.0;
    const int32_t sizeCode = sig.headerWord(sig::kSizeCode);
    // The code is one less than the bytes per sample: 0 gives 1, 1 gives 2 and 3 gives 4.
    const auto sampleSize = static_cast<int16_t>(sizeCode + 1);

    // Shared by the single file and the file of each record, which differ only in the segment
    // numbers. The header must be written before the first sample.
    auto prepare = [&](CAsciiFile& file, int32_t segments, int32_t segment) {
        file.SetParameters(sampleSize, offset, resolution, inputRange, dcOffset, averageCount,
                           bits);
        file.WriteHeader(start, depth, dcOffset, segments, segment, averageCount);
    };
    if (ascii)
        prepare(*ascii, 1, 1);

    const auto parts = zarn::paths::splitPath(output);
    const int digits = decimalDigits(records);
    const double period = 1 / rate;
    // In seconds from the trigger: start -1000 at 100,000,000 Hz begins at -0.00001 and advances
    // by 0.00000001 per sample.
    double time = start / rate;
    const int64_t total = int64_t(records < 1 ? 1 : records) * depth;
    int64_t done = 0;

    for (int32_t k = 1; k <= records; ++k) {
        if (severalFiles) {
            ascii = std::make_unique<CAsciiFile>(recordFileName(parts, k, digits), fileType,
                                                 timeColumn);
            prepare(*ascii, records, k);
        }
        for (int64_t i = 0; i < depth; ++i) {
            int32_t sample = 0;
            bool read = sizeCode == 0   ? sig.ReadSample8(sample)
                        : sizeCode == 1 ? sig.ReadSample16(sample)
                                        : sig.ReadSample32(sample);
            // The file ended early. The samples written so far are kept, and `done` counts over
            // all records: two records of 1000 with 1500 samples present give "1500 of 2000".
            if (!read) {
                ascii->Close();
                std::string text = "Error: the signal file ends after " + intText(done) + " of " +
                                   intText(total) + " samples.";
                reporting.error(text);
                return {text, true};
            }
            if (timeColumn) {
                ascii->WriteSampleWithTime(time, sample);
                time += period;
            } else {
                ascii->WriteSample(sample);
            }
            ++done;
        }
        if (severalFiles) {
            // Closed before the next record's file is made, so only one output is open at a time.
            ascii->Close();
            ascii.reset();
        }
    }
    if (ascii)
        ascii->Close();
    sig.Close();

    // On success only a quiet caller gets a text; for the others an empty result means that it
    // went well.
    if (!reporting.quiet)
        return {};
    if (severalFiles)
        return {formatString(kRecordsCreated, intText(records)), false};
    return {loadString(kCompleted), false};
}

} // namespace

// A file or memory failure is shown here even when quiet, so the result carries only the failed
// flag and no text.
ConversionResult ConvertSigToAscii(int32_t fileType, const std::string& input,
                                   const std::string& output, bool timeColumn,
                                   const Reporting& reporting) {
    try {
        return convert(fileType, input, output, timeColumn, reporting);
    } catch (const FileException& e) {
        reporting.failure(e.message());
    } catch (const std::bad_alloc& e) {
        reporting.failure(std::string("Memory Error: ") + e.what() + "\n");
    }
    return {{}, true};
}

} // namespace zarn::fileconvert
