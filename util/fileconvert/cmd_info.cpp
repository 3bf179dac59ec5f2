/*
 * Turns command-line tokens into options and runs the one conversion they ask for.
 * ParseCommandLine stores values and collects refused tokens; runConsoleMode reports those, checks
 * that both files are named and picks the direction from the input name. A single ASCII file has
 * its tokens parsed twice, the second time over the values of its header, so that header values
 * beat the built-in defaults and typed options beat both. Errors gather in the sink's errorSeen
 * and in the result, which together give the exit code.
 */
#include "util/fileconvert/cmd_info.h"

#include "util/fileconvert/file_error.h"
#include "util/fileconvert/number_text.h"
#include "util/fileconvert/strings.h"

#include <new>

namespace zarn::fileconvert {

// Tokens are taken in order, so a later one replaces an earlier value. A bare file name is
// refused; files have to come through "if:" and "of:".
void CCmdInfo::ParseCommandLine(const std::vector<std::string>& tokens) {
    for (const std::string& token : tokens) {
        bool isOption = !token.empty() && (token[0] == '/' || token[0] == '-');
        ParseParam(isOption ? token.substr(1) : token, isOption);
    }
}

void CCmdInfo::ParseParam(const std::string& token, bool isOption) {
    if (!isOption) {
        refusals.push_back(formatString(kNotAParameter, token));
        return;
    }
    // Two forms are kept: the lower-case one to match names and values, the given one for file
    // names. "IF:Wave.TXT" matches "if:" and yields "Wave.TXT".
    const std::string given(trimBlanks(token));
    const std::string option = toLowerAscii(given);
    if (option == "nogui") {
        options.nogui = true;
        return;
    }
    if (option == "batch") {
        options.batch = true;
        return;
    }
    if (option == "time") {
        options.time = true;
        return;
    }
    if (option == "?" || option == "help") {
        options.help = true;
        return;
    }
    // A token shorter than three characters gives a shorter prefix, matches nothing and is refused
    // at the end of the chain.
    const std::string prefix = option.substr(0, 3);
    const std::string value = option.size() > 3 ? option.substr(3) : std::string();
    if (prefix == "if:") {
        options.inputFile = given.substr(3);
    } else if (prefix == "of:") {
        options.outputFile = given.substr(3);
    } else if (prefix == "so:") {
        options.sig.offset = parseInt32(value);
    } else if (prefix == "ss:") {
        options.sig.sampleSize = parseInt32(value);
    } else if (prefix == "sr:") {
        // The rate is parsed as 64 bits, unlike its neighbours, so rates above 2147483647 fit.
        options.sig.sampleRate = parseInt64(value);
    } else if (prefix == "re:") {
        options.sig.resolution = parseInt32(value);
    } else if (prefix == "ta:") {
        options.sig.triggerAddress = parseInt32(value);
    } else if (prefix == "ir:") {
        options.sig.inputRange = parseInt32(value);
    } else if (prefix == "dc:") {
        options.sig.dcOffset = parseInt32(value);
    } else if (prefix == "ft:") {
        // An unknown format name is refused and leaves the file type as it was.
        if (value == "dec")
            options.fileType = kDecimal;
        else if (value == "hex")
            options.fileType = kHex;
        else if (value == "volts")
            options.fileType = kVolts;
        else
            refusals.push_back(formatString(kNotAParameter, token));
    } else {
        refusals.push_back(formatString(kNotAParameter, token));
    }
}

namespace {

bool endsWithSig(const std::string& name) {
    std::string trimmed = toLowerAscii(trimBlanks(name));
    return trimmed.size() >= 4 && trimmed.ends_with(".sig");
}

// Setting errorSeen makes the exit code 1 even if the conversion that follows succeeds; a refused
// token does not stop it.
void reportRefusals(const CCmdInfo& info, MessageSink& sink) {
    for (const std::string& text : info.refusals) {
        sink.errorSeen = true;
        sink.consoleError(text + "\r\n");
    }
}

// A single ASCII file: its header's values are the defaults that the command line overrides.
ConversionResult convertOneAsciiFile(const CCmdInfo& first, const std::vector<std::string>& tokens,
                                     const Reporting& reporting) {
    const FileConverterOptions& o = first.options;
    // Starts as a full copy, so file names and flags carry over; the signal values below are then
    // replaced by those of the file, even ones the command line had set.
    FileConverterOptions fromHeader = o;
    try {
        CAsciiFile file(o.inputFile);
        if (file.errorStringId() == kAsciiFileEmpty) {
            reporting.failure(loadString(kAsciiFileEmpty));
            return {loadString(kAsciiFileEmpty), true};
        }
        fromHeader.sig.sampleRate = file.sampleRate;
        // The two addresses have opposite signs: a start address of -100 means a trigger address
        // of 100.
        fromHeader.sig.triggerAddress = -file.startAddress;
        fromHeader.sig.sampleSize = file.sampleSize;
        fromHeader.sig.resolution = static_cast<int32_t>(file.resolution);
        fromHeader.sig.offset = static_cast<int32_t>(file.offset);
        fromHeader.sig.inputRange = file.inputRange;
        fromHeader.sig.dcOffset = file.dcOffset;
        // Closed here because ConvertAsciiToSig is given the name, not this object.
        file.Close();
    } catch (const FileException& e) {
        reporting.failure(e.message());
        return ConvertAsciiToSig(o.inputFile, o.outputFile, o.sig, false, reporting);
    } catch (const std::bad_alloc& e) {
        reporting.failure(std::string("Memory Error: ") + e.what() + "\n");
        return {{}, true};
    }
    CCmdInfo second(fromHeader);
    // Parsing the same tokens again puts the typed values back on top: with "/ss:2" and a header
    // sample size of 1 the result is 2, and without the option it is 1.
    second.ParseCommandLine(tokens);
    reportRefusals(second, reporting.sink);
    const FileConverterOptions& s = second.options;
    return ConvertAsciiToSig(s.inputFile, s.outputFile, s.sig, s.batch, reporting);
}

} // namespace

int runConsoleMode(const CCmdInfo& info, const std::vector<std::string>& tokens,
                   MessageSink& sink) {
    const FileConverterOptions& o = info.options;
    reportRefusals(info, sink);
    // Help comes before the check for the files, so asking for it alone succeeds; with a refused
    // token beside it the exit code is still 1.
    if (o.help) {
        sink.consoleOut(loadString(kUsage) + "\r\n");
        return sink.errorSeen ? 1 : 0;
    }
    if (o.inputFile.empty() || o.outputFile.empty()) {
        sink.errorSeen = true;
        sink.consoleError(loadString(kNeedBothFiles) + "\r\n");
        return 1;
    }
    ConversionResult result;
    // Tested first, so a name ending in ".sig" goes this way even with the batch option. The name
    // is trimmed for the call because the test ignored its outer blanks too.
    if (endsWithSig(o.inputFile)) {
        result = ConvertSigToAscii(o.fileType, std::string(trimBlanks(o.inputFile)), o.outputFile,
                                   o.time, Reporting{sink, false, true});
    } else if (o.inputFile.find_first_of("*?") != std::string::npos || o.batch) {
        std::string output = o.outputFile.substr(0, o.outputFile.find_first_of("*?"));
        result = ConvertAsciiToSig(o.inputFile, output, o.sig, true, Reporting{sink, false, true});
        if (!result.text.empty())
            (result.failed ? sink.consoleError(result.text + "\r\n")
                           : sink.consoleOut(result.text + "\r\n"));
    } else {
        Reporting quiet{sink, true, true};
        result = convertOneAsciiFile(info, tokens, quiet);
        // Quiet keeps the conversion's own texts back; the console shows its outcome.
        if (!result.text.empty())
            (result.failed ? sink.consoleError(result.text + "\r\n")
                           : sink.consoleOut(result.text + "\r\n"));
    }
    // Both are needed: a refused token marks just the sink, while a failure may be carried by the
    // result.
    return sink.errorSeen || result.failed ? 1 : 0;
}

} // namespace zarn::fileconvert
