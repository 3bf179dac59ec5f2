// The expert dialogs' process-wide records and the FIR coefficient file.

#include "middle/qxtest/engine/tools.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace zarn::qxtest {
namespace {

// At most this many bytes of a coefficient file are read, so values beyond them do not count. The
// 22 tokens are the option, the factor and 20 coefficients.
constexpr size_t kFirFileBytes = 1024;
constexpr int kFirTokens = 22;

// A leading sign and digits after optional blanks; whatever follows (a carriage return, a
// comment) is ignored.
long long leadingNumber(std::string_view token) {
    size_t i = 0;
    while (i < token.size() &&
           (token[i] == ' ' || token[i] == '\r' || token[i] == '\v' || token[i] == '\f'))
        ++i;
    bool negative = false;
    // Either sign is consumed, but only a minus negates. A token without digits gives 0, and
    // "-12abc" gives -12.
    if (i < token.size() && (token[i] == '-' || token[i] == '+'))
        negative = token[i++] == '-';
    long long value = 0;
    for (; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i)
        value = value * 10 + (token[i] - '0');
    return negative ? -value : value;
}

} // namespace

// The static is created on the first call and lives until the program ends, so all callers share
// and change the same record.
QxTestExpertState& expertState() {
    static QxTestExpertState s;
    return s;
}

// Splits at tabs and line feeds and skips empty tokens, so doubled separators do no harm. The
// record is written only once all 22 values are there; a shorter text returns kFirFileFailed and
// leaves it as it was. Tokens after the 22nd are ignored.
int32_t QxTestParseFirText(std::string_view text, QxTestFirRecord& record) {
    text = text.substr(0, text.find('\0'));
    long long values[kFirTokens] = {};
    int tokens = 0;
    size_t pos = 0;
    while (pos < text.size() && tokens < kFirTokens) {
        const size_t end = text.find_first_of("\t\n", pos);
        const std::string_view token =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!token.empty())
            values[tokens++] = leadingNumber(token);
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    if (tokens < kFirTokens)
        return kFirFileFailed;
    record.option = static_cast<uint32_t>(values[0]);
    record.factor = static_cast<uint32_t>(values[1]);
    for (int k = 0; k < 20; ++k)
        record.coefficients[k] = static_cast<int16_t>(values[2 + k]);
    return 1;
}

int32_t QxTestReadFirFile(const std::string& path, QxTestFirRecord& record, std::string& error) {
    // Only read: a coefficient file that is read-only loads too.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Error open file !";
        return kFirFileFailed;
    }
    std::string text(kFirFileBytes, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // A file shorter than the limit sets the stream's fail state, which is expected here. Trimming
    // to gcount keeps just the bytes really read.
    text.resize(size_t(in.gcount()));
    if (QxTestParseFirText(text, record) != 1) {
        error = "Error Reading FIR params";
        return kFirFileFailed;
    }
    return 1;
}

// Works from the right, each position adding four bits: "1F" gives 15 + (1 << 4) = 31. Characters
// to the left of the last eight are dropped, so "123456789" gives 0x23456789. Empty text gives 0.
uint32_t QxTestReadHex(std::string_view text) {
    uint32_t value = 0;
    uint32_t lastDigit = 0;
    int k = 0;
    for (size_t i = text.size(); i-- > 0; ++k) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (c >= '0' && c <= '9')
            lastDigit = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            lastDigit = uint32_t(c - 'A' + 10);
        if (k < 8)
            value += lastDigit << (4 * k);
    }
    return value;
}

} // namespace zarn::qxtest
