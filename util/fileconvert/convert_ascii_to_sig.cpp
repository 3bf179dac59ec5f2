// ASCII data files to signal files: one from one, or every file a mask matches, each into its
// own signal file in numbered folders of at most 16,000 files below the output folder.

#include "platform/paths/paths.h"
#include "util/fileconvert/ascii_file.h"
#include "util/fileconvert/conversions.h"
#include "util/fileconvert/file_error.h"
#include "util/fileconvert/number_text.h"
#include "util/fileconvert/sig_file.h"
#include "util/fileconvert/strings.h"

#include <new>

namespace zarn::fileconvert {

namespace {

constexpr int32_t kFilesPerFolder = 16000;

// Zero-fills on the left up to `digits`: 7 with 3 digits becomes "007". A longer number is kept
// whole, so the width is a minimum and no digit is lost.
std::string padded(int64_t value, int digits) {
    std::string text = intText(value);
    if (int(text.size()) < digits)
        text.insert(0, size_t(digits) - text.size(), '0');
    return text;
}

// Ends the conversion with a text that is shown unless quiet.
ConversionResult refuse(const Reporting& reporting, const std::string& text) {
    // Reporting::error applies the quiet flag; the caller gets the text back either way.
    reporting.error(text);
    return {text, true};
}

// Doesn't go through Reporting::error because the shown and returned texts differ here: a quiet
// caller gets the full text with the folder, otherwise the sink shows that text and only
// "Conversion failed" is returned. errorSeen is therefore set by hand, before the quiet return.
ConversionResult folderFailure(const Reporting& reporting, const std::string& folder) {
    std::string text = "Cannot create Output folder " + folder;
    reporting.sink.errorSeen = true;
    if (reporting.quiet)
        return {text, true};
    if (reporting.console) {
        reporting.sink.consoleError(text + "\r\n");
        return {"Conversion failed\r\n", true};
    }
    reporting.sink.messageBox(text, "Error");
    return {"Conversion failed", true};
}

// Copies until the reader returns false. The last branch takes every size but 1 and 4 as 16-bit,
// which relies on checkSigParameters having limited the size to 1, 2 or 4 beforehand.
void copySamples(CAsciiFile& ascii, CSigFile& sig, int32_t sampleSize) {
    if (sampleSize == 1) {
        uint8_t sample;
        while (ascii.ReadSample8(sample))
            sig.WriteSample8(sample);
    } else if (sampleSize == 4) {
        int32_t sample;
        while (ascii.ReadSample32(sample))
            sig.WriteSample32(sample);
    } else {
        int16_t sample;
        while (ascii.ReadSample16(sample))
            sig.WriteSample16(sample);
    }
}

// Builds two parallel lists, inputs[i] going to outputs[i], and then runs one loop over them for
// both the single and the batch case. A refusal ends the whole run, and signal files finished
// before it stay on disk.
ConversionResult convert(const std::string& input, const std::string& output,
                         const SigParameters& p, bool batch, const Reporting& reporting,
                         const FolderEnumerator& enumerate) {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    int32_t count = 0;

    if (batch) {
        auto parts = zarn::paths::splitPath(input);
        // Without one of these characters in the base name the input is an ordinary file, so batch
        // is cleared and the single-file branch below fills the lists.
        if (parts.base.find_first_of("*?.") == std::string::npos) {
            batch = false;
        } else {
            std::string errorText;
            // Runs before any folder is made, so a FileException from the search leaves no output
            // folders behind.
            count = FindBatchFiles(parts.drive + parts.folder, parts.base + parts.extension,
                                   errorText, inputs, enumerate);
            // The prefix is the name up to the first mask character. With "run*", output "out" and
            // 12 matches, the first file becomes "out/run/Folder.00001/run-01.sig".
            std::string prefix = parts.base.substr(0, parts.base.find_first_of("*?."));
            if (count >= 0) {
                std::string out = output + "/" + prefix + "/";
                // Repeated until no pair is left, since one replacement can leave another: "///"
                // becomes "//" and then "/". An empty prefix also produces such a pair.
                while (out.find("//") != std::string::npos)
                    out.replace(out.find("//"), 2, "/");
                // Kept for the error text, because CreateOutputFolder empties its argument when it
                // fails.
                std::string wanted = out;
                if (!CreateOutputFolder(out))
                    return folderFailure(reporting, wanted);
                // The width comes from the total, so the names of one batch have equally long
                // numbers and sort in numeric order.
                const int digits = decimalDigits(count);
                int32_t shownFolder = 0;
                std::string folder;
                for (int32_t i = 0; i < count; ++i) {
                    // Folder numbers start at 1: index 15999 still gives 1, index 16000 gives 2.
                    // The folder is created only when this number changes.
                    int32_t n = i / kFilesPerFolder + 1;
                    if (n != shownFolder) {
                        shownFolder = n;
                        folder = out + "Folder." + padded(n, 5) + "/";
                        std::string wantedFolder = folder;
                        if (!CreateOutputFolder(folder))
                            return folderFailure(reporting, wantedFolder);
                    }
                    // Joined, never formatted: a '%' in the prefix is a name character.
                    outputs.push_back(folder + prefix + "-" + padded(i + 1, digits) + ".sig");
                }
            }
        }
    }
    if (!batch) {
        inputs = {input};
        outputs = {output};
        count = 1;
    }
    // The loop below indexes outputs by the position in inputs, so the lists must be equally long.
    if (inputs.size() != outputs.size())
        return refuse(reporting, "Input/Output error(" + intText(int64_t(inputs.size())) + " vs " +
                                     intText(int64_t(outputs.size())) + ")");

    for (size_t i = 0; i < inputs.size(); ++i) {
        CAsciiFile ascii(inputs[i]);
        if (ascii.errorStringId() != 0)
            return refuse(reporting, loadString(ascii.errorStringId()));
        // The trigger address goes in negated, as a start address counted from the trigger, and is
        // negated back for SetParameters: 500 goes in as -500.
        ascii.MergeParameters(p.resolution, p.offset, p.dcOffset, p.inputRange, -p.triggerAddress,
                              p.sampleRate, !batch);
        // Checks the values held after the merge, not the caller's, and does so before the
        // CSigFile is constructed, so a refused input doesn't get that far.
        if (auto refused = checkSigParameters(p.sampleSize, static_cast<int64_t>(ascii.resolution),
                                              ascii.sampleRate, ascii.inputRange))
            return refuse(reporting, loadString(*refused));
        // A batch's output names are made here, in folders made here.
        CSigFile sig(outputs[i], true, batch);
        copySamples(ascii, sig, p.sampleSize);
        // The parameters come from the ASCII file object after the merge, except the sample size,
        // which is the caller's. They must be set before WriteHeader.
        sig.SetParameters(p.sampleSize, static_cast<int32_t>(ascii.resolution),
                          static_cast<int32_t>(ascii.offset), ascii.sampleRate, ascii.inputRange,
                          ascii.dcOffset, -ascii.startAddress, ascii.averageCount,
                          ascii.sampleBits);
        sig.WriteHeader();
        sig.Close();
        ascii.Close();
    }

    std::string summary = loadString(kCompleted);
    summary += count < 2 ? "\n1 file was created." : "\n" + intText(count) + " files were created";
    summary += "\nSample rate: " + withThousands(p.sampleRate) + " Hz";
    if (!batch)
        summary += "\nTrigger Address: " + intText(p.triggerAddress);
    return {summary, false};
}

} // namespace

// Turns the two expected exceptions into a reported failure. The result text is then empty because
// the message has already gone to the sink; other exceptions pass through to the caller.
ConversionResult ConvertAsciiToSig(const std::string& input, const std::string& output,
                                   const SigParameters& parameters, bool batch,
                                   const Reporting& reporting, const FolderEnumerator& enumerate) {
    try {
        return convert(input, output, parameters, batch, reporting, enumerate);
    } catch (const FileException& e) {
        reporting.failure(e.message());
    } catch (const std::bad_alloc& e) {
        reporting.failure(std::string("Memory Error: ") + e.what() + "\n");
    }
    return {{}, true};
}

} // namespace zarn::fileconvert
