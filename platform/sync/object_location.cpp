// Object names become file names: "Global\" names live in one host-wide folder, all others
// in a folder of the user's login session. Every character outside [A-Za-z0-9_-] is written
// as %XX, so a name can never climb out of its folder or meet another object's lock file.
#include "platform/sync/detail/object_location.h"

#include "platform/sync/named.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::named {
namespace detail {
namespace {

constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr std::string_view kLocalPrefix = "Local\\";
// File names stay well below NAME_MAX (255) even with the kind and ".lock" around them.
constexpr size_t kMaxEncodedLength = 200;
constexpr size_t kKeptWhenHashed = 150;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b))
            return false;
    }
    return true;
}

bool keptAsIs(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

std::string encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            out += ch;
            continue;
        }
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

uint64_t fnv1a(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char ch : text) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// A name too long for a file name keeps its start and gets a hash of the whole; '~' never
// occurs in an encoded name, so a shortened name cannot meet a short one.
std::string shorten(std::string encoded) {
    if (encoded.size() <= kMaxEncodedLength)
        return encoded;
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a(encoded)));
    encoded.resize(kKeptWhenHashed);
    return encoded + hash;
}

std::string sharedMemoryRoot() {
    struct stat st {};
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode))
        return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// The login session: the audit session when the system keeps one (shared by every process
// of a login, whatever terminal), else the process's session.
std::string sessionTag() {
    unsigned long long session = 0xFFFFFFFFull;
    std::ifstream in("/proc/self/sessionid");
    if (!(in >> session))
        session = 0xFFFFFFFFull;
    const std::string uid = std::to_string(::geteuid());
    if (session != 0xFFFFFFFFull)
        return uid + "-a" + std::to_string(session);
    return uid + "-s" + std::to_string(::getsid(0));
}

int openFolderNoFollow(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

// The host-wide folder is shared by every account of the `zarn` group when that group
// exists; otherwise it is a sticky folder like /tmp and the files' own modes protect them.
void prepareGlobalFolder(int fd) {
    if (const group* g = ::getgrnam("zarn");
        g != nullptr && ::fchown(fd, static_cast<uid_t>(-1), g->gr_gid) == 0) {
        ::fchmod(fd, S_ISGID | S_ISVTX | 0770);
        return;
    }
    ::fchmod(fd, S_ISVTX | 0777);
}

} // namespace

std::optional<ObjectLocation> locateObject(std::string_view kind, std::string_view name) {
    ObjectLocation location;
    if (startsWithNoCase(name, kGlobalPrefix)) {
        location.global = true;
        name.remove_prefix(kGlobalPrefix.size());
    } else if (startsWithNoCase(name, kLocalPrefix)) {
        name.remove_prefix(kLocalPrefix.size());
    }
    if (name.empty())
        return std::nullopt;
    std::string full;
    if (const char* ns = std::getenv("ZARN_NAMESPACE"); ns != nullptr)
        full = ns;
    full += name;
    const std::string root = sharedMemoryRoot();
    location.folder = location.global ? root + "/zarn" : root + "/zarn-" + sessionTag();
    location.fileName = encode(kind) + "." + shorten(encode(full));
    return location;
}

int openObjectFolder(const ObjectLocation& location) {
    const mode_t mode = location.global ? 0777 : 0700;
    bool created = false;
    if (::mkdir(location.folder.c_str(), mode) == 0)
        created = true;
    else if (errno != EEXIST)
        return -errno;
    const int fd = openFolderNoFollow(location.folder);
    if (fd < 0)
        return fd;
    if (created && location.global)
        prepareGlobalFolder(fd);
    if (location.global)
        return fd;
    // A session folder must be this account's own and closed to everyone else.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return -EACCES;
    }
    return fd;
}

} // namespace detail

std::filesystem::path objectPath(std::string_view kind, std::string_view name) {
    const auto location = detail::locateObject(kind, name);
    if (!location)
        return {};
    return std::filesystem::path(location->folder) / location->fileName;
}

std::filesystem::path preparedObjectPath(std::string_view kind, std::string_view name) {
    const auto location = detail::locateObject(kind, name);
    if (!location)
        return {};
    const int fd = detail::openObjectFolder(*location);
    if (fd < 0)
        return {};
    ::close(fd);
    return std::filesystem::path(location->folder) / location->fileName;
}

} // namespace zarn::named
