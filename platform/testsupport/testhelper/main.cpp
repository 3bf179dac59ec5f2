// zarn_testhelper: a small program that opens the platform's named objects the way another
// process of the suite would, for tests that need several real processes.
//
//   section NAME SIZE [--write OFFSET BYTE]... [--show N] [--hold H]
//       prints "existed=0|1", then "bytes=" and the first N (default 16) bytes in hex
//       (after the writes)
//   event-wait NAME manual|auto TIMEOUT_MS [--hold H]
//   event-set NAME [manual|auto] [--hold H]
//   event-reset NAME [--hold H]
//   mutex-lock NAME TIMEOUT_MS [--keep] [--hold H]   (--keep: end without releasing)
//   semaphore-wait NAME INITIAL MAXIMUM TIMEOUT_MS [--hold H]
//   semaphore-release NAME INITIAL MAXIMUM COUNT [--hold H]
//
// Every command prints "existed=0|1" first and "ready" when it has done its work, then
// holds its objects for H: a number of milliseconds, or "stdin" (until standard input
// closes). Waits print "signaled", "abandoned", "timeout" or "failed". Exit codes: 0 done or
// signalled, 1 timeout, 2 abandoned, 3 failed, 64 bad command line.
#include "platform/sync/named.h"
#include "platform/sync/waitable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using zarn::sync::WaitStatus;

constexpr int kDone = 0;
constexpr int kTimeout = 1;
constexpr int kAbandoned = 2;
constexpr int kFailed = 3;
// Also the answer of a command whose arguments do not fit; main() then prints the usage text.
constexpr int kUsage = 64;

// The command line after the command word. Options may stand anywhere among the positional
// arguments, and writes keep their order, so the last one to an offset wins.
struct Options {
    std::vector<std::string> positional;
    std::vector<std::pair<size_t, int>> writes;
    size_t show = 16;
    std::string hold;
    bool keep = false;
};

// Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8. The whole text must be a
// number, so "12ms" and "" give nothing.
std::optional<long long> number(const std::string& text) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0')
        return std::nullopt;
    return value;
}

// An option without all its values is not an error here: it falls through to the positional
// arguments. "section A 64 --show" thus has three of them, and section() refuses it by their
// count.
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--write" && i + 2 < argc) {
            const auto offset = number(argv[i + 1]);
            const auto byte = number(argv[i + 2]);
            if (!offset || !byte || *offset < 0 || *byte < 0 || *byte > 255)
                return std::nullopt;
            o.writes.emplace_back(static_cast<size_t>(*offset), static_cast<int>(*byte));
            i += 2;
        } else if (arg == "--show" && i + 1 < argc) {
            const auto n = number(argv[++i]);
            if (!n || *n < 0)
                return std::nullopt;
            o.show = static_cast<size_t>(*n);
        } else if (arg == "--hold" && i + 1 < argc) {
            o.hold = argv[++i];
        } else if (arg == "--keep") {
            o.keep = true;
        } else {
            o.positional.emplace_back(arg);
        }
    }
    return o;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Standard output to a pipe is buffered in blocks, so without the flush a test reading line by
    // line would not see "ready" while this process holds its objects.
    std::fflush(stdout);
}

// The callers keep their objects in local variables, so these stay open until this returns.
void hold(const std::string& how) {
    say("ready");
    if (how.empty())
        return;
    if (how == "stdin") {
        char buf[256];
        // Input is read and thrown away; only its end, or a read error, ends the hold.
        while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
        }
        return;
    }
    // A text that is no number, zero or a negative number means no pause.
    if (const auto ms = number(how); ms && *ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
}

// An unreadable or negative time-out becomes 0, which asks for a check without waiting.
uint32_t timeoutOf(const std::string& text) {
    if (text == "infinite")
        return zarn::sync::kInfinite;
    const auto ms = number(text);
    return ms && *ms >= 0 ? static_cast<uint32_t>(*ms) : 0;
}

// Prints the outcome and gives the matching exit code, so a test can go by either. Commands also
// pass Failed here when an object could not be opened.
int report(WaitStatus status) {
    switch (status) {
    case WaitStatus::Signaled:
        say("signaled");
        return kDone;
    case WaitStatus::Abandoned:
        say("abandoned");
        return kAbandoned;
    case WaitStatus::Timeout:
        say("timeout");
        return kTimeout;
    case WaitStatus::Failed:
        break;
    }
    say("failed");
    return kFailed;
}

void sayExisted(bool existed) {
    say(std::string("existed=") + (existed ? "1" : "0"));
}

int section(const Options& o) {
    if (o.positional.size() != 2)
        return kUsage;
    const auto size = number(o.positional[1]);
    if (!size || *size <= 0)
        return kUsage;
    int error = 0;
    auto s =
        zarn::named::Section::createOrOpen(o.positional[0], static_cast<size_t>(*size), &error);
    if (!s.valid()) {
        say("failed errno=" + std::to_string(error));
        return kFailed;
    }
    sayExisted(s.existed());
    auto* bytes = static_cast<unsigned char*>(s.data());
    for (const auto& [offset, value] : o.writes) {
        // An offset at or past the end is skipped without a message, and the other writes still
        // happen.
        if (offset < s.size())
            bytes[offset] = static_cast<unsigned char>(value);
    }
    // The dump comes after the writes. On a section of zero bytes, "--write 3 0xff --show 4"
    // prints "bytes=00 00 00 ff".
    std::string shown = "bytes=";
    for (size_t i = 0; i < o.show && i < s.size(); ++i) {
        // Room for a space, two hex digits and the closing NUL.
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", bytes[i]);
        shown += hex;
    }
    say(shown);
    hold(o.hold);
    return kDone;
}

// Nothing is kept apart from false, so a caller can tell a misspelt word from "auto".
std::optional<bool> manualFlag(const std::string& text) {
    if (text == "manual")
        return true;
    if (text == "auto")
        return false;
    return std::nullopt;
}

int eventWait(const Options& o) {
    // The flag is checked here because the next statement dereferences it.
    if (o.positional.size() != 3 || !manualFlag(o.positional[1]))
        return kUsage;
    auto event = zarn::sync::Event::named(o.positional[0], *manualFlag(o.positional[1]), false);
    if (!event.valid())
        return report(WaitStatus::Failed);
    sayExisted(event.existed());
    // Tells the test that the event is open and the wait is about to begin, so it can time its own
    // set.
    say("waiting");
    const int code = report(zarn::sync::waitOne(event, timeoutOf(o.positional[2])).status);
    hold(o.hold);
    return code;
}

// Serves both event-set and event-reset. The kind of event is optional here, and a missing or
// unknown word counts as "auto".
int eventChange(const Options& o, bool set) {
    if (o.positional.empty() || o.positional.size() > 2)
        return kUsage;
    const bool manual =
        o.positional.size() == 2 ? manualFlag(o.positional[1]).value_or(false) : false;
    auto event = zarn::sync::Event::named(o.positional[0], manual, false);
    if (!event.valid())
        return report(WaitStatus::Failed);
    sayExisted(event.existed());
    if (!(set ? event.set() : event.reset()))
        return report(WaitStatus::Failed);
    hold(o.hold);
    return kDone;
}

int mutexLock(const Options& o) {
    if (o.positional.size() != 2)
        return kUsage;
    auto mutex = zarn::sync::Mutex::named(o.positional[0]);
    if (!mutex.valid())
        return report(WaitStatus::Failed);
    sayExisted(mutex.existed());
    const WaitStatus status = mutex.lock(timeoutOf(o.positional[1])).status;
    const int code = report(status);
    // The hold comes before the release, so the mutex stays locked for that whole time and other
    // processes can be seen to wait for it.
    hold(o.hold);
    // An abandoned mutex is still acquired by the wait that reports it, so it needs a release too.
    // After a timeout or a failure there is nothing to release.
    const bool owned = status == WaitStatus::Signaled || status == WaitStatus::Abandoned;
    if (owned && !o.keep)
        mutex.release();
    return code;
}

// Callers check for four positional arguments first, since the indexes here are not checked. Bad
// numbers and a failed open both give nothing, and "existed=" is printed only on success.
std::optional<zarn::sync::Semaphore> openSemaphore(const Options& o) {
    const auto initial = number(o.positional[1]);
    const auto maximum = number(o.positional[2]);
    if (!initial || !maximum)
        return std::nullopt;
    auto semaphore = zarn::sync::Semaphore::named(o.positional[0], static_cast<int32_t>(*initial),
                                                  static_cast<int32_t>(*maximum));
    if (!semaphore.valid())
        return std::nullopt;
    sayExisted(semaphore.existed());
    return semaphore;
}

int semaphoreWait(const Options& o) {
    if (o.positional.size() != 4)
        return kUsage;
    auto semaphore = openSemaphore(o);
    if (!semaphore)
        return report(WaitStatus::Failed);
    const int code = report(zarn::sync::waitOne(*semaphore, timeoutOf(o.positional[3])).status);
    hold(o.hold);
    return code;
}

int semaphoreRelease(const Options& o) {
    if (o.positional.size() != 4)
        return kUsage;
    const auto count = number(o.positional[3]);
    auto semaphore = openSemaphore(o);
    // A bad count is noticed only after the semaphore was opened, so "existed=" can come before
    // "failed". It ends with the code for failure, not the one for usage.
    if (!semaphore || !count)
        return report(WaitStatus::Failed);
    int32_t previous = 0;
    if (!semaphore->release(static_cast<int32_t>(*count), &previous))
        return report(WaitStatus::Failed);
    // Prints the value that release() stored in previous, so the test can check the count from
    // outside.
    say("released previous=" + std::to_string(previous));
    hold(o.hold);
    return kDone;
}

int usage() {
    std::fprintf(stderr,
                 "usage: zarn_testhelper section|event-wait|event-set|event-reset|mutex-lock|"
                 "semaphore-wait|semaphore-release ARGS... (see the source for details)\n");
    return kUsage;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const auto options = parse(argc, argv);
    if (!options)
        return usage();
    const std::string_view command = argv[1];
    // Stays at this value when no command matches, so an unknown word ends in the usage text as
    // wrong arguments do.
    int code = kUsage;
    if (command == "section")
        code = section(*options);
    else if (command == "event-wait")
        code = eventWait(*options);
    else if (command == "event-set")
        code = eventChange(*options, true);
    else if (command == "event-reset")
        code = eventChange(*options, false);
    else if (command == "mutex-lock")
        code = mutexLock(*options);
    else if (command == "semaphore-wait")
        code = semaphoreWait(*options);
    else if (command == "semaphore-release")
        code = semaphoreRelease(*options);
    return code == kUsage ? usage() : code;
}
