/*
 * Turns a channel name into the path of a temporary signal file and hands such a file to a Send-To
 * target. The menu entries come from a replaceable callback kept in one function-local static.
 * VTSendFileTo settles the kind of target in a fixed order: the floppy letter, then a folder, and
 * otherwise a program started with the arguments that VTSendToArguments builds.
 */
#include "scope/app/views/send_to.h"

#include "platform/paths/paths.h"
#include "platform/ui/prompts/prompts.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace {
VTSendToProvider& provider() {
    static VTSendToProvider p;
    return p;
}

bool containsNoCase(const std::string& text, const std::string& part) {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    return lower(text).find(lower(part)) != std::string::npos;
}
} // namespace

void VTSetSendToProvider(VTSendToProvider p) {
    provider() = std::move(p);
}

std::vector<VTSendToEntry> VTSendToEntries() {
    // Calling an empty std::function throws, so a missing provider is turned into an empty list
    // here.
    return provider() ? provider()() : std::vector<VTSendToEntry>{};
}

std::string VTSendToFileName(const std::string& channelName) {
    std::string name = "VTW " + channelName;
    // Each pass shortens the name and puts in no new dot, so the loop ends; "Ch...1" becomes
    // "Ch_.1", as a single dot may stay.
    for (size_t dots = name.find(".."); dots != std::string::npos; dots = name.find(".."))
        name.replace(dots, 2, "_");
    for (char& c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for below
        // 0x20; the cast keeps UTF-8 names whole.
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ' || c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    return name + ".sig";
}

std::string VTSendToPath(const std::string& channelName) {
    return (std::filesystem::temp_directory_path() / VTSendToFileName(channelName)).string();
}

std::vector<std::string> VTSendToArguments(const VTSendToEntry& entry, const std::string& file) {
    if (entry.exec.empty())
        return {entry.target, file};
    std::vector<std::string> args = entry.exec;
    // The search goes on behind the inserted path, so a path that itself contains "%f" is not
    // expanded again.
    for (std::string& a : args)
        for (size_t at = a.find("%f"); at != std::string::npos; at = a.find("%f", at + file.size()))
            a.replace(at, 2, file);
    return args;
}

bool VTSendFileTo(const VTSendToEntry& entry, const std::string& file, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The floppy drive: its letter maps to a folder; a failed copy is told to the user.
    std::string lower = entry.target;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "a:\\" || lower == "a:/" || lower == "a:") {
        std::string drive;
        if (zarn::paths::toPosix("A:\\", drive) != zarn::paths::Error::Success ||
            !fs::is_directory(drive, ec)) {
            if (error != nullptr)
                *error = "The system cannot find the path specified.";
            return false;
        }
        fs::copy_file(file, fs::path(drive) / fs::path(file).filename(),
                      fs::copy_options::overwrite_existing, ec);
        if (ec && error != nullptr)
            *error = ec.message();
        return !ec;
    }
    // A folder (the briefcase among them) takes a copy; only the floppy tells of failures.
    const bool folder =
        containsNoCase(entry.target, "My Briefcase") || fs::is_directory(entry.target, ec);
    if (folder) {
        const fs::path to = fs::path(entry.target) / fs::path(file).filename();
        fs::copy_file(file, to, fs::copy_options::overwrite_existing, ec);
        return !ec;
    }
    const std::vector<std::string> args = VTSendToArguments(entry, file);
    QStringList rest;
    // The vector is never empty: it is either the target and the file or a copy of a non-empty
    // exec. Its first element is the program, so the rest starts at 1.
    for (size_t i = 1; i < args.size(); ++i)
        rest << QString::fromStdString(args[i]);
    return zarn::ui::shellExecute(nullptr, QString::fromStdString(args.front()), rest,
                                  QString::fromStdString(entry.workingDir));
}
