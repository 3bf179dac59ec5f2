/*
 * Turns a module name into a plain file name, tries that file in a short list of folders, and
 * wraps the resulting dlopen handle in a move-only owner. Module::load() runs the name through
 * sharedObjectName() first, so a refused name never reaches the file system. Folder positions come
 * from modulePathOf(), which asks the dynamic linker which object contains an address. A Module
 * holds either a handle or nullptr, and the later steps (symbol lookup, attach check, unload) test
 * for that first.
 */
#include "platform/system/module.h"

#include "platform/paths/paths.h"

#include <algorithm>
#include <cctype>
#include <dlfcn.h>
#include <link.h>
#include <system_error>
#include <utility>
#include <vector>

namespace zarn::sys {
namespace fs = std::filesystem;

namespace {

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    // A text shorter than the suffix must leave here, since text.end() - suffix.size() would point
    // before its start.
    if (text.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
        // tolower() is undefined for negative values other than EOF, hence the casts for bytes
        // above 127.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

// The folders a module is looked up in, in order, without repeats.
std::vector<fs::path> searchFolders(const void* nearAddress) {
    std::vector<fs::path> folders;
    if (nearAddress != nullptr) {
        const fs::path asking = modulePathOf(nearAddress);
        if (!asking.empty())
            folders.push_back(asking.parent_path());
    }
    for (const fs::path& folder : {installLibDir(), paths::systemFolder()}) {
        // An asking library that itself lives in the lib folder yields that folder once, so a
        // failed load is not tried and reported twice.
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

} // namespace

std::optional<std::string> sharedObjectName(std::string_view moduleName) {
    if (moduleName.empty())
        return std::nullopt;
    // The explicit length 3 puts the NUL byte into the set; without it the literal would end after
    // the backslash.
    if (moduleName.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return std::nullopt;
    if (moduleName.find("..") != std::string_view::npos)
        return std::nullopt;
    if (endsWithNoCase(moduleName, ".dll")) {
        // For "QxDemo.dll", 10 characters less 4 leave "QxDemo", whatever the case of the ending.
        const std::string_view stem = moduleName.substr(0, moduleName.size() - 4);
        if (stem.empty())
            return std::nullopt;
        return "lib" + std::string(stem) + ".so";
    }
    if (moduleName.size() > 3 && moduleName.ends_with(".so"))
        return std::string(moduleName);
    return "lib" + std::string(moduleName) + ".so";
}

fs::path modulePathOf(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (address == nullptr ||
        ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return {};
    // The main program has an empty name in the link map; the kernel knows its real path.
    const bool mainProgram = map != nullptr && (map->l_name == nullptr || map->l_name[0] == '\0');
    std::error_code ec;
    fs::path path = mainProgram || info.dli_fname == nullptr
                        ? fs::read_symlink("/proc/self/exe", ec)
                        : fs::path(info.dli_fname);
    // Only the read_symlink() branch can set ec; the linker's own path leaves it clear.
    if (ec || path.empty())
        return {};
    fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? path : canonical;
}

fs::path installLibDir() {
    static const fs::path dir = [] {
        // The function's own address identifies the library holding this code, whoever calls it.
        // The static keeps the first answer.
        const fs::path self = modulePathOf(reinterpret_cast<const void*>(&installLibDir));
        return self.empty() ? fs::path() : self.parent_path();
    }();
    return dir;
}

Module Module::load(std::string_view moduleName, const void* nearAddress) {
    Module module;
    const std::optional<std::string> fileName = sharedObjectName(moduleName);
    if (!fileName) {
        module.error_ = "refused module name \"" + std::string(moduleName) + "\"";
        return module;
    }
    std::string failures;
    for (const fs::path& folder : searchFolders(nearAddress)) {
        const fs::path candidate = folder / *fileName;
        std::error_code ec;
        // Absent files add nothing to failures, which is how the final message tells "not found"
        // from "not loaded".
        if (!fs::is_regular_file(candidate, ec))
            continue;
        // RTLD_NOW makes unresolved symbols fail here, where the next folder can still be tried,
        // and RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
        // later.
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            module.handle_ = handle;
            module.path_ = candidate;
            return module;
        }
        const char* why = ::dlerror();
        failures += "; " + std::string(why != nullptr ? why : candidate.string());
    }
    module.error_ =
        failures.empty() ? *fileName + " not found" : *fileName + " not loaded" + failures;
    return module;
}

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

Module& Module::operator=(Module&& other) noexcept {
    if (this != &other) {
        unload();
        // Emptying the source means its destructor has nothing to close, so each handle is closed
        // once.
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

Module::~Module() {
    unload();
}

void Module::unload() {
    if (handle_ == nullptr)
        return;
    ::dlclose(handle_);
    handle_ = nullptr;
}

void* Module::symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr)
        return nullptr;
    return ::dlsym(handle_, name);
}

bool Module::runAttachCheck() {
    if (handle_ == nullptr)
        return false;
    using AttachFn = int (*)();
    const auto attach = entry<AttachFn>("ZarnModuleAttach");
    if (attach == nullptr || attach() != 0)
        return true;
    // unload() clears the handle but keeps path_, which the message below still needs.
    unload();
    error_ = path_.filename().string() + " refused to attach";
    return false;
}

} // namespace zarn::sys
