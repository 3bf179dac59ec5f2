#pragma once
// Windows-form paths on a POSIX file system.
//
// Programs hold POSIX paths. A path in Windows form (a drive letter or backslashes) that comes
// from a file, the registry, the command line or a user is converted where it is used:
//
//     std::string posix;
//     if (zarn::paths::toPosix("C:\\Data\\Signal Files\\a.sig", posix) != Error::Success) ...
//
// Names are found as Windows finds them: the exact name first, else the first name in byte
// order that matches it ignoring ASCII case, component by component (`resolve`). Searches
// take Windows wildcards:
//
//     zarn::paths::FileSearch search;
//     zarn::paths::FindData found;
//     for (auto e = search.first("/opt/zarn/lib/QxOptions*.dll", found); e == Error::Success;
//          e = search.next(found))
//         use(found.name, found.diskPath);
//
// The system folder (the installation's lib/, $ZARN_SYSTEM_DIR when set) shows libX.so as
// "X.dll" and the installation's bin/X as "X.exe"; such a Windows name resolves to the file on
// disk, so opening it opens the library, and Module::load of it loads the library.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::paths {

// Numbered as the Win32 error codes that callers compare against.
enum class Error : int32_t {
    Success = 0,
    FileNotFound = 2, // the name is not there (the folder is)
    PathNotFound = 3, // a folder on the way is missing, or an unmapped drive letter
    AccessDenied = 5,
    NoMoreFiles = 18,   // a search has given its last entry
    BadNetName = 67,    // a network (UNC) path: there are none here
    FileExists = 80,    // creating a new file whose name is taken
    AlreadyExists = 183 // creating a folder whose name is taken
};

// The Windows code of a POSIX errno.
Error errorFromErrno(int err);

// --- Windows form and POSIX form ---------------------------------------------------------

// True when the text has a drive letter or a backslash.
bool isWindowsForm(std::string_view path);

// Backslashes become slashes; "C:" (any case) is the root, or the folder $ZARN_DRIVE_C names
// when set (tests); another letter X is the folder named by $ZARN_DRIVE_X (PathNotFound when
// unset); UNC paths answer BadNetName. A POSIX path
// comes back as it is. Relative paths stay relative (".\\Signal Files" is "./Signal Files").
Error toPosix(std::string_view path, std::string& out);

// The Windows form of a POSIX path: an absolute path below a mapped drive's folder takes that
// drive's letter (the longest folder wins), any other absolute path is on "C:"; slashes
// become backslashes.
std::string toWindows(std::string_view posixPath);

// --- Names on disk -----------------------------------------------------------------------

struct Resolved {
    std::filesystem::path path; // on disk; the given last name when it does not exist
    bool exists = false;
};

// Converts and resolves a path, ignoring case where the exact name is missing. Success when
// every folder on the way exists (the last name may not: see `exists`); PathNotFound when a
// folder is missing. In the system folder a Windows name ("X.dll", "X.exe") resolves to the
// file on disk.
Error resolve(std::string_view path, Resolved& out);

// How `openFile` treats an existing or missing file, as CreateFile's dispositions do.
enum class Disposition { CreateNew, CreateAlways, OpenExisting, OpenAlways, TruncateExisting };

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

// Opens a file by a path in either form, resolving case: creating a name that exists in
// another case opens that file (CreateNew answers FileExists). `writable` opens read-write.
// Share modes are not enforced. New files get mode 0666 less the umask.
Error openFile(std::string_view path, Disposition disposition, bool writable, UniqueFd& out);

// Deletes a file by a path in either form (FileNotFound when it is not there).
Error deleteFile(std::string_view path);

// --- Parts of a path ---------------------------------------------------------------------

// A path split as Windows splits it; both separators count. `folder` keeps its trailing
// separator, `extension` its dot ("C:", "\\data\\", "run", ".sig").
struct PathParts {
    std::string drive;
    std::string folder;
    std::string base;
    std::string extension;
};
PathParts splitPath(std::string_view path);

// Joins parts, adding a separator after the folder and a dot before the extension where they
// are missing. The separator added is the one the folder already uses (a slash by default).
std::string joinPath(const PathParts& parts);

// The absolute POSIX form of a path in either form, relative to the current folder, with "."
// and ".." folded away (lexically, as Windows does).
Error fullPath(std::string_view path, std::string& out);

// --- Known folders -----------------------------------------------------------------------

// The installation's lib/ folder, or $ZARN_SYSTEM_DIR.
std::filesystem::path systemFolder();
// The system folder's drivers/ folder (kernel modules "X.sys", firmware files).
std::filesystem::path driversFolder();
// $ZARN_WINDIR, else $XDG_DATA_HOME/zarn (~/.local/share/zarn); bare profile names live here.
std::filesystem::path windowsFolder();
// $TMPDIR, else P_tmpdir. For a program running as root: a private folder in it (see
// `privateFolder`), so that its temporary files and logs are nobody else's to replace.
Error tempFolder(std::filesystem::path& out);

// The folder `name` inside `parent`, created with mode 0700 when missing. An existing one
// must be a real folder (a link is refused, never followed) owned by this user; its mode is
// narrowed to 0700. AccessDenied otherwise.
Error privateFolder(const std::filesystem::path& parent, std::string_view name,
                    std::filesystem::path& out);

// One architecture: no process runs under WOW64, and there is no second system folder.
inline bool isWow64Process() {
    return false;
}
inline std::optional<std::filesystem::path> wow64SystemFolder() {
    return std::nullopt;
}

// A temporary file name as GetTempFileName makes it: `folder` + up to three characters of
// `prefix` + four hex digits + ".tmp". With `unique` 0 a free number is found and the file
// created empty; otherwise the number is the low 16 bits of `unique` and nothing is created.
Error tempFileName(std::string_view folder, std::string_view prefix, uint32_t unique,
                   std::string& out);

// --- Wildcards ---------------------------------------------------------------------------

// Windows wildcard match, ignoring ASCII case: '*' any run, '?' one character; a pattern
// ending in ".*" also matches a name without a dot ("*.*" matches everything).
bool matchWildcard(std::string_view pattern, std::string_view name);

// Matches when any of the ';'-separated patterns matches; an empty pattern matches nothing.
bool matchPatternList(std::string_view name, std::string_view patternList);

// --- Searches ----------------------------------------------------------------------------

struct FindData {
    std::string name; // the Windows name ("QxOptionsX.dll")
    std::string
        diskName; // the name on disk ("libQxOptionsX.so"); the same outside the system folder
    std::filesystem::path diskPath; // the entry's full path on disk
    bool folder = false;
    uint64_t size = 0;
    std::timespec lastWrite{};
};

// A wildcard search of one folder: "." and ".." first (not in "/"), then the matching
// entries in name order ignoring case; folders are entries too.
class FileSearch {
public:
    FileSearch();
    FileSearch(FileSearch&&) noexcept;
    FileSearch& operator=(FileSearch&&) noexcept;
    ~FileSearch();

    // Starts a search for a pattern in either form ("C:\\data\\*.sig"). FileNotFound when
    // nothing matches, PathNotFound when the folder is missing.
    Error first(std::string_view pattern, FindData& out);
    // The next match; NoMoreFiles after the last. A folder removed during the search answers
    // PathNotFound.
    Error next(FindData& out);
    // Ends the search (the destructor does too).
    void end();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A search of a folder tree.
struct TreeSearchOptions {
    std::string root;           // either form
    std::string include = "*";  // ';'-separated patterns a file must match
    std::string exclude;        // ... and none of these
    std::string excludeFolders; // folders matching these are neither listed nor entered
    bool recurse = true;
    bool listFolders = false;
    const std::atomic<bool>* stop = nullptr; // set it to end the search early
};

struct TreeMatch {
    FindData data;
    std::filesystem::path folder; // the folder it was found in
};

// Every match below the root, each folder's entries in search order, a sub-folder's matches
// right after the sub-folder itself. Links to folders are not entered. A folder that cannot be
// read is skipped and its error answered (the first one) once the rest has been searched;
// PathNotFound when the root is missing.
Error searchTree(const TreeSearchOptions& options, std::vector<TreeMatch>& out);

// --- Folders and volumes -----------------------------------------------------------------

// Creates one folder: AlreadyExists when the name is taken (in any case), PathNotFound when
// its parent is missing, AccessDenied, BadNetName for UNC paths.
Error createFolder(std::string_view path);

// Bytes free to this user on the volume of a path in either form.
Error freeBytes(std::string_view path, uint64_t& out);

// Drive types numbered as GetDriveType answers.
enum class DriveType : uint32_t {
    Unknown = 0,
    NoRootDir = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6
};
// The type of the volume of a root such as "C:\\" or "D:" or any folder in either form.
DriveType driveType(std::string_view root);

// The roots of the drives there are: "C:\\", then each mapped letter's.
std::vector<std::string> logicalDrives();

} // namespace zarn::paths
