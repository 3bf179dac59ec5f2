// zarnver NAME...: prints the version record of each file a name stands for.
// Exit 0 when every file has one, 1 when a file lacks it, 2 when a name matches no file.

#include "platform/version/version.h"
#include "platform/version/zarnver/name_resolution.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// The order of the lines is part of the output's form: both fixed versions, then each translation
// followed by its own strings in stored order. The strings are views with a length, so they are
// printed with an explicit precision and not as C strings.
void printRecord(const zarn::version::VersionRecord& record) {
    VS_FIXEDFILEINFO fixed = record.fixed();
    std::printf("FixedFileVersion: %s\n",
                zarn::version::versionText(fixed.dwFileVersionMS, fixed.dwFileVersionLS).c_str());
    std::printf(
        "FixedProductVersion: %s\n",
        zarn::version::versionText(fixed.dwProductVersionMS, fixed.dwProductVersionLS).c_str());
    for (const zarn::version::Translation& translation : record.translations()) {
        std::printf("Translation: %s\n", zarn::version::translationName(translation).c_str());
        for (const auto& [key, value] : record.strings(translation))
            std::printf("%.*s: %.*s\n", static_cast<int>(key.size()), key.data(),
                        static_cast<int>(value.size()), value.data());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zarnver NAME...\n"
                             "  NAME: a file, a wildcard pattern (\"Qx*.dll\") or a module name "
                             "(\"QxDisp.dll\", \"QxRm.exe\")\n");
        return 2;
    }
    // Both are only ever set, so one bad name or file does not stop the rest from being printed,
    // and the exit code is settled at the end.
    bool unmatched = false;
    bool lacking = false;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> files = zarn::zarnver::resolveName(argv[i]);
        if (files.empty()) {
            std::fprintf(stderr, "zarnver: %s: no such file\n", argv[i]);
            unmatched = true;
            continue;
        }
        for (const std::filesystem::path& file : files) {
            // With the error code absolute does not throw; if it fails, the path is printed as it
            // was found.
            std::error_code error;
            std::filesystem::path shown = std::filesystem::absolute(file, error).lexically_normal();
            std::printf("file: %s\n", (error ? file : shown).c_str());
            auto record = zarn::version::readVersionRecord(file);
            // A damaged record or a file that cannot be opened also lands here and counts as
            // lacking.
            if (!record) {
                std::printf("no version record\n");
                lacking = true;
                continue;
            }
            printRecord(*record);
        }
    }
    std::fflush(stdout);
    // An unmatched name outranks a missing record: if both happen, the result is 2.
    if (unmatched)
        return 2;
    return lacking ? 1 : 0;
}
