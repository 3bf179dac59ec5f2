// The version database: each call of QueryRecords delivers the next section of the database
// file as one record (keys Name, Kind, Platform, Major, Minor, SubMinor, Build, Required) and
// answers 1; after the last record it answers 0, and the next call starts again from the
// first. The file is read when a pass starts; no file means no records.
#include "manager/qxoptionsinfo/version_database_api.h"
#include "platform/paths/paths.h"
#include "platform/profile/profile.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Walks the sections of an INI file, one per QueryRecords call, through a single process-wide pass
// guarded by passLock. The first call of a pass fixes the file path and the list of section names;
// each call then takes the next name and asks the profile functions for its keys. Reaching the end
// resets the pass, so all callers share one position and two interleaved walks would split the
// records between them.
struct Pass {
    std::string file;
    std::vector<std::string> sections;
    size_t next = 0;
    bool running = false;
};

std::mutex passLock;
Pass pass;

std::string databaseFile() {
    // Looked up once per pass, so a changed variable takes effect only when the next pass starts.
    if (const char* configured = std::getenv("ZARN_VERSIONDB"))
        return configured;
    return (zarn::paths::systemFolder() / "QxVersionDB.ini").string();
}

std::vector<std::string> sectionNames(const std::string& file) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const uint32_t length =
            GetPrivateProfileSectionNamesA(buffer.data(), uint32_t(buffer.size()), file.c_str());
        // A list that does not fit is reported as the buffer size minus 2: 65534 for 65536 bytes,
        // which fails this test and enlarges the buffer. Growth by four stops at 64 MiB, where the
        // list is taken as it is.
        if (length + 2 < buffer.size() || buffer.size() >= (1u << 26))
            break;
        buffer.resize(buffer.size() * 4);
    }
    std::vector<std::string> names;
    // The names lie one after another, each with its terminator, and an empty name ends the list.
    for (const char* at = buffer.data(); *at != '\0'; at += std::strlen(at) + 1)
        names.emplace_back(at);
    return names;
}

// Cuts the text to fit and always terminates it: size 4 keeps three characters. A null or
// zero-sized output is skipped, so callers may leave out fields.
void copyText(char* out, uint32_t size, const std::string& text) {
    if (out == nullptr || size == 0)
        return;
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string readText(const Pass& p, const std::string& section, const char* key) {
    char value[1024];
    GetPrivateProfileStringA(section.c_str(), key, "", value, sizeof value, p.file.c_str());
    return value;
}

// A missing key reads as 0.
uint32_t readNumber(const Pass& p, const std::string& section, const char* key) {
    return GetPrivateProfileIntA(section.c_str(), key, 0, p.file.c_str());
}

void setNumber(uint32_t* out, uint32_t value) {
    if (out != nullptr)
        *out = value;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t
QueryRecords(char* name, uint32_t nameSize, uint32_t* major, uint32_t* minor, uint32_t* subMinor,
             uint32_t* build, char* kind, uint32_t kindSize, uint32_t* required, char* platform,
             uint32_t platformSize) {
    std::lock_guard lock(passLock);
    if (!pass.running) {
        pass.file = databaseFile();
        pass.sections = sectionNames(pass.file);
        pass.next = 0;
        pass.running = true;
    }
    if (pass.next >= pass.sections.size()) {
        // Clears running as well, so the next call reads the path and the names again.
        pass = Pass{};
        return 0;
    }
    // The reference stays valid because the lock is held until return and nothing below changes
    // the list.
    const std::string& section = pass.sections[pass.next++];
    copyText(name, nameSize, readText(pass, section, "Name"));
    copyText(kind, kindSize, readText(pass, section, "Kind"));
    copyText(platform, platformSize, readText(pass, section, "Platform"));
    setNumber(major, readNumber(pass, section, "Major"));
    setNumber(minor, readNumber(pass, section, "Minor"));
    setNumber(subMinor, readNumber(pass, section, "SubMinor"));
    setNumber(build, readNumber(pass, section, "Build"));
    setNumber(required, readNumber(pass, section, "Required"));
    return 1;
}
