#pragma once
// Loading of libraries by their Windows module names: "QxDemo.dll" is libQxDemo.so, looked up
// beside the library that asks, then in the installation's lib/ folder, then in the system
// folder when $ZARN_SYSTEM_DIR puts it elsewhere. Names with a path
// separator are refused: module names come from the registry and from shared memory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::sys {

class Module {
public:
    // Loads `moduleName` ("QxDemo.dll", "QxDemo" or "libQxDemo.so"). `nearAddress` is any
    // address inside the asking library; its folder is searched first. An invalid Module
    // when the name is refused or nothing loads; error() says why.
    static Module load(std::string_view moduleName, const void* nearAddress = nullptr);

    Module() = default;
    Module(Module&&) noexcept;
    Module& operator=(Module&&) noexcept;
    ~Module(); // unloads

    bool valid() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }

    // The address of an exported entry, or nullptr.
    void* symbol(const char* name) const;
    template <typename Fn> Fn entry(const char* name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }

    // Calls the library's attach check "ZarnModuleAttach" (int(void), non-zero accepts) when
    // it exports one. A library that refuses is unloaded and the Module becomes invalid.
    bool runAttachCheck();

    void unload();

private:
    void* handle_ = nullptr;
    std::filesystem::path path_;
    std::string error_;
};

// The file name of a module name as it is on disk here ("QxDemo.dll" -> "libQxDemo.so");
// nullopt for a name with a path separator or an empty name.
std::optional<std::string> sharedObjectName(std::string_view moduleName);

// Path of the library (or executable) that contains `address`.
std::filesystem::path modulePathOf(const void* address);

// The installation's lib/ folder: beside this platform library.
std::filesystem::path installLibDir();

} // namespace zarn::sys
