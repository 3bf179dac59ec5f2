// zarn_uihelper prompt message CAPTION TEXT FLAGS: shows a message box (MB_ names joined by
// "|", or a number) and prints the answer ("OK", "No"...).
#include "platform/ui/prompts/prompts.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each part between bars is looked up by name first and read as a number if no name fits; the
// values are then combined with OR. "MB_YESNO|0x20" gives the named value with 0x20 added. After a
// false result, flags may hold the parts read so far.
bool parseFlags(const std::string& text, UINT& flags) {
    static const struct {
        const char* name;
        UINT value;
    } names[] = {
#define ZARN_PROMPT_FLAG_NAME(name, value) {#name, value},
        ZARN_PROMPT_FLAGS(ZARN_PROMPT_FLAG_NAME)
#undef ZARN_PROMPT_FLAG_NAME
    };
    flags = 0;
    size_t start = 0;
    // The comparison includes the end position so that an empty last part is seen and refused, as
    // in "MB_OK|" or an empty argument.
    while (start <= text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        bool known = false;
        for (const auto& n : names) {
            if (part == n.name) {
                flags |= n.value;
                known = true;
            }
        }
        if (!known) {
            char* rest = nullptr;
            // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal. An empty part would
            // pass as 0 with nothing left over, hence the separate test for it; "12x" fails
            // because rest stops at the "x".
            const unsigned long v = std::strtoul(part.c_str(), &rest, 0);
            if (part.empty() || *rest)
                return false;
            flags |= UINT(v);
        }
        start = end + 1;
    }
    return true;
}

const char* answerLabel(int id) {
    switch (id) {
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Cancel";
    case IDABORT:
        return "Abort";
    case IDRETRY:
        return "Retry";
    case IDIGNORE:
        return "Ignore";
    case IDYES:
        return "Yes";
    case IDNO:
        return "No";
    case IDTRYAGAIN:
        return "Try Again";
    case IDCONTINUE:
        return "Continue";
    default:
        return "?";
    }
}

} // namespace

// The caller drops the program name, so argv[0] is "prompt" and argv[1] the prompt type. Bad usage
// or flags return 2 before Qt starts; otherwise the result is 0, whichever button answered.
int runPrompt(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[1], "message") != 0) {
        std::fprintf(stderr, "usage: zarn_uihelper prompt message CAPTION TEXT FLAGS\n");
        return 2;
    }
    UINT flags = 0;
    if (!parseFlags(argv[4], flags)) {
        std::fprintf(stderr, "zarn_uihelper: unknown message-box flags: %s\n", argv[4]);
        return 2;
    }
    // QApplication keeps references to these two, so they are declared before it and outlive it.
    // It gets the first argument alone, which keeps a CAPTION or TEXT from being read as a Qt
    // option.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    const int answer = zarn::ui::messageBox(nullptr, QString::fromLocal8Bit(argv[3]),
                                            QString::fromLocal8Bit(argv[2]), flags);
    std::printf("%s\n", answerLabel(answer));
    return 0;
}
