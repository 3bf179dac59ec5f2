#include "scope/app/util/app_paths.h"

#include "platform/paths/paths.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string currentFolder() {
    std::error_code error;
    const fs::path d = fs::current_path(error);
    return error ? std::string("/") : d.string();
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::string MakeAbsolutePath(const std::string& text) {
    const std::string d = currentFolder();
    std::string path = trimmed(text);
    const size_t colon = path.find(':');
    if (colon != std::string::npos &&
        (colon != 1 || path.find(':', colon + 1) != std::string::npos))
        return d;
    if (zarn::paths::isWindowsForm(path)) {
        std::string posix;
        if (zarn::paths::toPosix(path, posix) != zarn::paths::Error::Success)
            return d;
        path = posix;
    }
    fs::path p(path);
    if (p.is_relative())
        p = fs::path(d) / p;
    std::string result = p.lexically_normal().string();
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

bool CreateFullPath(std::string& path) {
    const std::string wanted = trimmed(path);
    path.clear();
    if (wanted.empty())
        return false;
    const std::string folder = MakeAbsolutePath(wanted);
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error))
        return false;
    path = folder == "/" ? folder : folder + "/";
    return true;
}

int32_t GetFreeFileSlots(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return kMaxFilesPerFolder;
    int32_t entries = 2; // "." and "..", which a Windows search lists too
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        ++entries;
    }
    return kMaxFilesPerFolder - entries;
}

int64_t GetDiskFreeBytes(const std::string& root) {
    std::error_code error;
    const fs::space_info info = fs::space(root.empty() ? fs::path(".") : fs::path(root), error);
    if (error)
        return -1;
    return static_cast<int64_t>(info.available);
}
