/*
 * Samples become lines of text and come back as signal codes. Opening for reading runs ReadHeader,
 * which fills the fields, settles the number format and time column, and leaves the file just
 * after the header; the ReadSample methods depend on that state and take one line per call. For
 * writing, SetParameters has to come before WriteHeader and before samples in volts, since both
 * use its fields. writeValue and voltsToCode are inverse formulas and must change together. The
 * buffer line_ is shared by reading and writing, so its text lasts until the next call.
 */
#include "util/fileconvert/ascii_file.h"

#include "util/fileconvert/number_text.h"
#include "util/fileconvert/strings.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zarn::fileconvert {

namespace {

// ReadHeader looks for three dashes, so a delimiter typed by hand may have another length.
constexpr std::string_view kDelimiter = "----------------------";

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && toLowerAscii(a) == toLowerAscii(b);
}

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// The last blank-, tab- or line-feed-separated token of a line.
std::string_view lastToken(std::string_view line) {
    // Line-end characters count as separators, so a line that still carries its CR does not pass
    // it on as part of the value.
    auto isSeparator = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t end = line.size();
    while (end > 0 && isSeparator(line[end - 1]))
        --end;
    size_t begin = end;
    while (begin > 0 && !isSeparator(line[begin - 1]))
        --begin;
    return line.substr(begin, end - begin);
}

std::string_view firstToken(std::string_view line) {
    line = trimBlanks(line);
    size_t end = 0;
    while (end < line.size() && !isSpaceOrTab(line[end]))
        ++end;
    return line.substr(0, end);
}

// Clamped and truncated toward zero; a value that lies within `tolerance` of a whole code is
// that code, so that the rounding of a printed voltage never moves a sample by one.
double clampCode(double x, double low, double high, double tolerance = 0) {
    // NaN compares false with both limits and would pass through min and max unchanged, and
    // converting it to an integer is undefined.
    if (std::isnan(x))
        return 0;
    x = std::min(std::max(x, low), high);
    double nearest = std::round(x);
    // With resolution 8192, offset 0 and range 2000, code 1 prints as -0.000122 and reads back as
    // 0.999424. Truncation would give 0; the distance of 0.000576 is inside the tolerance of about
    // 0.0082, so the result is 1.
    return std::fabs(x - nearest) <= tolerance ? nearest : std::trunc(x);
}

} // namespace

// The order of the tests matters: "00012" is hex by its prefix although it is short, "-1234567" is
// decimal although it is long, "65535" is decimal and "1234567" is hex by length.
bool IsHexValue(std::string_view value) {
    if (value.starts_with("0x") || value.starts_with("00"))
        return true;
    if (value.starts_with("-"))
        return false;
    return value.find_first_of("abcdefABCDEF") != std::string_view::npos || value.size() > 6;
}

// The time flag is just recorded; the caller picks the layout by calling WriteSample or
// WriteSampleWithTime.
CAsciiFile::CAsciiFile(const std::string& name, int32_t type, bool withTime)
    : fileType(type), timeColumn(withTime), file_(name, DataFile::Mode::Write) {}

// An empty file keeps the field defaults and skips the header; the caller has to ask
// errorStringId() before reading samples.
CAsciiFile::CAsciiFile(const std::string& name) : file_(name, DataFile::Mode::Read) {
    if (file_.length() == 0) {
        errorStringId_ = kAsciiFileEmpty;
        return;
    }
    ReadHeader();
}

// Data length is not required because ReadHeader counts the lines when it is missing, nor is the
// sample rate, which comes from the time column and not from a header line.
bool CAsciiFile::HasCompleteHeader() const {
    return present.startAddress && present.sampleSize && present.resolution && present.offset &&
           present.inputRange && present.dcOffset;
}

// A line without '=' leaves the name empty and matches nothing, and unknown names are ignored, so
// extra header lines do no harm.
void CAsciiFile::readHeaderLine(const std::string& line) {
    size_t equals = line.find('=');
    std::string_view name;
    if (equals != std::string::npos && equals > 0)
        name = trimBlanks(std::string_view(line).substr(0, equals - 1));
    int32_t value =
        equals == std::string::npos ? 0 : parseInt32(trimBlanks(line.substr(equals + 1)));
    if (equalNoCase(name, "Start address")) {
        startAddress = value;
        present.startAddress = true;
    } else if (equalNoCase(name, "Data length")) {
        dataLength = value;
        present.dataLength = true;
    } else if (equalNoCase(name, "Sample size")) {
        // The size has to be read before the offset, which tests it: with size 1 an offset of 0
        // becomes 127, with the default size 2 it stays 0. WriteHeader keeps this order.
        sampleSize = static_cast<int16_t>(value);
        present.sampleSize = true;
    } else if (equalNoCase(name, "Sample bits")) {
        sampleBits = value;
        present.sampleBits = true;
    } else if (equalNoCase(name, "Sample res")) {
        resolution = value;
        present.resolution = true;
    } else if (equalNoCase(name, "Sample offset")) {
        // An 8-bit file's offset 0 stands for the middle code.
        offset = value == 0 && sampleSize == 1 ? 127 : value;
        present.offset = true;
    } else if (equalNoCase(name, "Input range")) {
        inputRange = value;
        present.inputRange = true;
    } else if (equalNoCase(name, "Dc offset")) {
        dcOffset = value;
        present.dcOffset = true;
    } else if (equalNoCase(name, "Segment count")) {
        present.segmentCount = true;
    } else if (equalNoCase(name, "Segment number")) {
        present.segmentNumber = true;
    } else if (equalNoCase(name, "Average count")) {
        averageCount = value;
        present.averageCount = true;
    } else if (equalNoCase(name, "Time stamp")) {
        present.timeStamp = true;
    }
}

// Counts from the start of the file, not from the current position, and stops early if the file
// ends; a count of 0 is a plain rewind.
void CAsciiFile::skipLines(int64_t count) {
    file_.seek(0);
    for (int64_t i = 0; i < count && file_.readLine(line_); ++i) {
    }
}

void CAsciiFile::ReadHeader() {
    int64_t headerLines = 0;
    if (file_.readLine(line_) && line_.find("---") != std::string::npos) {
        // Both delimiter lines are included in this count, so that skipLines can later return to
        // the line after the block.
        headerLines = 1;
        while (file_.readLine(line_)) {
            ++headerLines;
            if (line_.starts_with("---"))
                break;
            readHeaderLine(line_);
        }
    } else {
        // The line just read may already be a sample, so it has to be read again.
        file_.seek(0);
    }

    std::string first;
    bool found = false;
    // Blank lines before the first sample are passed over here, as they would tell nothing about
    // the format.
    while (file_.readLine(line_)) {
        if (!trimBlanks(line_).empty()) {
            first = std::string(trimBlanks(line_));
            found = true;
            break;
        }
    }
    if (!found) {
        errorStringId_ = kNoSamples;
        file_.seek(0);
        return;
    }

    std::string_view column = first;
    // The line is trimmed, so a separator inside it means two columns: "0.5 12" gives the value
    // column "12", and the point in the time does not make the file one of volts.
    size_t separator = first.find_first_of(" \t");
    if (separator != std::string::npos) {
        twoColumns = true;
        column = trimBlanks(std::string_view(first).substr(separator));
    }
    if (column.find('.') != std::string_view::npos)
        fileType = kVolts;
    else
        fileType = IsHexValue(column) ? kHex : kDecimal;

    if (twoColumns) {
        // The first sample line is already consumed, so these are the times of the second and
        // third samples.
        double times[2] = {0, 0};
        for (double& time : times)
            if (file_.readLine(line_))
                time = parseDouble(firstToken(line_));
        double step = times[1] - times[0];
        if (step != 0) {
            // The next whole rate, unless the quotient is a whole rate but for the rounding of
            // the printed times.
            double exact = 1 / step;
            // Times 0.000000100 and 0.000000200 give a quotient near 10000000 that rounding may
            // push slightly above; rounding up alone could then yield 10000001. A step of 0.0003
            // gives 3333.33, which is no whole rate, and becomes 3334.
            double nearest = std::round(exact);
            double rate =
                std::fabs(exact - nearest) <= 1e-9 * std::fabs(exact) ? nearest : std::ceil(exact);
            // A rate that is no number or beyond 64 bits is not taken.
            if (std::isfinite(rate) && std::fabs(rate) < 9.2e18) {
                sampleRate = static_cast<int64_t>(rate);
                present.sampleRate = true;
            }
        }
    }

    // Detection has read past samples, so the file goes back to the line after the header.
    skipLines(headerLines);
    if (!present.dataLength) {
        int64_t count = 0;
        while (file_.readLine(line_))
            ++count;
        dataLength = static_cast<int32_t>(count);
        // Counting ran to the end of the file; without this second return the first ReadSample
        // call would find nothing.
        skipLines(headerLines);
    }
}

// The names and the "= " after them have to stay readable by readHeaderLine, which compares the
// trimmed name. Numbers are narrowed to 32 bits, and a fractional resolution or offset loses its
// fraction.
void CAsciiFile::WriteHeader(int64_t start, int64_t length, int32_t dc, int32_t segments,
                             int32_t segment, int32_t average) {
    auto line = [this](std::string_view name, int64_t value) {
        std::string text(name);
        text += "= \t";
        appendInt(text, static_cast<int32_t>(value));
        file_.writeLine(text);
    };
    file_.writeLine(kDelimiter);
    line("Start address  ", start);
    line("Data length    ", length);
    line("Sample size    ", sampleSize);
    line("Sample bits    ", sampleBits);
    line("Sample res     ", static_cast<int32_t>(resolution));
    line("Sample offset  ", static_cast<int32_t>(offset));
    line("Input range    ", inputRange);
    line("Dc offset      ", dc);
    line("Segment count  ", segments);
    line("Segment number ", segment);
    line("Average count  ", average);
    file_.writeLine(kDelimiter);
}

void CAsciiFile::writeValue(std::string& line, int32_t sample) const {
    switch (fileType) {
    case kVolts: {
        // With offset -4, resolution -32768, range 2000 and no dc offset, sample 16380 gives (-4 -
        // 16380) / -32768 = 0.5 volts. Range and dc offset are in millivolts, and the range spans
        // both polarities, hence 2000 and 1000.
        long double volts = ((static_cast<long double>(offset) - sample) / resolution) *
                                (static_cast<long double>(inputRange) / 2000) +
                            static_cast<long double>(dcOffset) / 1000;
        appendFixed(line, static_cast<double>(volts), 6);
        break;
    }
    case kDecimal:
        appendInt(line, sample);
        break;
    default:
        appendHex8(line, static_cast<uint32_t>(sample));
        break;
    }
    line += "\r\n";
}

int CAsciiFile::WriteSample(int32_t sample) {
    if (fileType == kDecimal) {
        // The common form, formatted in place.
        char* text = file_.reserve(16);
        // The longest value, -2147483648, takes 11 characters, so with CR LF it needs 13 of the 16
        // reserved; commit then takes the length really used.
        char* end = std::to_chars(text, text + 12, sample).ptr;
        *end++ = '\r';
        *end++ = '\n';
        file_.commit(size_t(end - text));
        return 1;
    }
    if (fileType < kVolts || fileType > kHex)
        return 0;
    line_.clear();
    writeValue(line_, sample);
    file_.write(line_);
    return 1;
}

int CAsciiFile::WriteSampleWithTime(double time, int32_t sample) {
    if (fileType < kVolts || fileType > kHex)
        return 0;
    line_.clear();
    // Nine decimals resolve steps of 1e-9; ReadHeader derives the sample rate from the difference
    // of two such times.
    appendFixed(line_, time, 9);
    line_ += "\t\t";
    writeValue(line_, sample);
    file_.write(line_);
    return 1;
}

void CAsciiFile::SetParameters(int16_t size, double sampleOffset, double sampleResolution,
                               int32_t range, int32_t dc, int32_t average, int32_t bits) {
    sampleSize = size;
    offset = sampleOffset;
    resolution = sampleResolution;
    inputRange = range;
    dcOffset = dc;
    averageCount = average;
    sampleBits = bits;
}

// The presence flags stay as the file set them, so a later merge without override still replaces
// what this one filled in.
void CAsciiFile::MergeParameters(double res, double off, int32_t dc, int32_t range, int32_t start,
                                 int64_t rate, bool override) {
    if (override || !present.resolution)
        resolution = res;
    if (override || !present.offset)
        offset = off;
    if (override || !present.dcOffset)
        dcOffset = dc;
    if (override || !present.inputRange)
        inputRange = range;
    if (override || !present.startAddress)
        startAddress = start;
    if (override || !present.sampleRate)
        sampleRate = rate;
}

bool CAsciiFile::nextValue(std::string_view& value) {
    std::string_view line;
    if (!file_.readLineView(line, line_))
        return false;
    // The last token is the value whatever the spacing after the time; a line of one column goes
    // to the number parser whole.
    value = twoColumns ? lastToken(line) : line;
    return true;
}

// Solves the formula of writeValue for the sample: 0.5 volts with offset -4, resolution -32768 and
// range 2000 gives -4 + 16384 = 16380.
double CAsciiFile::voltsToCode(double volts) const {
    return offset - (volts - dcOffset / 1000.0) * resolution / inputRange * 2000;
}

// The first term grows with the codes per volt; the constant second term leaves room for
// floating-point error when that number is small.
double CAsciiFile::voltsTolerance() const {
    // Voltages are written with six decimals: a microvolt, in codes, covers their rounding.
    return 1e-6 * std::fabs(resolution / inputRange * 2000) + 1e-6;
}

int CAsciiFile::ReadSample8(uint8_t& sample) {
    std::string_view value;
    if (!nextValue(value))
        return 0;
    if (fileType == kVolts) {
        sample = static_cast<uint8_t>(
            clampCode(voltsToCode(parseDouble(value)), 0, 255, voltsTolerance()));
        return 1;
    }
    uint32_t raw = fileType == kHex ? parseHex32(value) : uint32_t(parseInt32(value));
    uint8_t low = static_cast<uint8_t>(raw & 0xFF);
    // Offset 127 leaves the byte unchanged; another offset moves the middle code to 127. Voltages
    // skip this step because voltsToCode already applies the offset.
    double shifted = std::trunc(low - offset + 127);
    // The low byte of the shifted code, taken from its two's-complement form.
    sample = static_cast<uint8_t>(static_cast<int64_t>(clampCode(shifted, -1e18, 1e18)) & 0xFF);
    return 1;
}

// Voltages beyond the range are held at the limits, while decimal and hex values keep their low 16
// bits: 40000 becomes -25536, and both FFFF and FFFFFFFF become -1.
int CAsciiFile::ReadSample16(int16_t& sample) {
    std::string_view value;
    if (!nextValue(value))
        return 0;
    if (fileType == kVolts)
        sample = static_cast<int16_t>(
            clampCode(voltsToCode(parseDouble(value)), -32768, 32767, voltsTolerance()));
    else if (fileType == kHex)
        sample = static_cast<int16_t>(parseHex32(value) & 0xFFFF);
    else
        sample = static_cast<int16_t>(uint32_t(parseInt32(value)) & 0xFFFF);
    return 1;
}

// Hex takes the full 32-bit pattern, so FFFFFFFF is -1; voltages are clamped because converting a
// double outside the range would be undefined.
int CAsciiFile::ReadSample32(int32_t& sample) {
    std::string_view value;
    if (!nextValue(value))
        return 0;
    if (fileType == kVolts)
        sample = static_cast<int32_t>(clampCode(voltsToCode(parseDouble(value)), -2147483648.0,
                                                2147483647.0, voltsTolerance()));
    else if (fileType == kHex)
        sample = static_cast<int32_t>(parseHex32(value));
    else
        sample = parseInt32(value);
    return 1;
}

} // namespace zarn::fileconvert
