#pragma once
// Named objects with the lifetime the suite relies on: an object lives while some process
// holds it, and the first opener of a name that no live process holds gets a new,
// zero-filled object, even when the previous holders were killed.
//
// Names: "Global\\name" is host-wide, any other name ("Local\\name" or a plain one) is local
// to the login session. Every name is prefixed with $ZARN_NAMESPACE when that is set, so
// parallel tests never meet. Backing files are created with mode 0660 (owner and group only).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zarn::named {

// Where the backing file of a named object lives (no file is created). `kind` keeps the
// object types apart ("section", "event", ...). Empty when the name cannot be used.
std::filesystem::path objectPath(std::string_view kind, std::string_view name);
// The same, for a caller that makes its own file there: the folder is created when missing
// and checked as the named objects check it (a session folder must be this account's own).
// Empty when the name cannot be used or the folder is refused.
std::filesystem::path preparedObjectPath(std::string_view kind, std::string_view name);

// A mapping of a named section. Move-only; unmapped when destroyed.
class Section {
public:
    // Creates the section when no live process holds the name (it is then zero-filled and
    // existed() is false) or opens the existing one. Returns an invalid Section on failure;
    // `error` (errno) tells why: EINVAL for an empty name or a size of 0 or an existing
    // section smaller than `size`, EACCES when the folder or file belongs to someone else.
    static Section createOrOpen(std::string_view name, size_t size, int* error = nullptr);

    // The same for the platform's other named objects: the backing file is that of `kind`,
    // and `initialise` runs on the zero-filled bytes of a new object before any other
    // process can open it.
    using Initialiser = std::function<void(void* data)>;
    static Section createOrOpen(std::string_view kind, std::string_view name, size_t size,
                                const Initialiser& initialise, int* error);

    Section() = default;
    Section(Section&&) noexcept;
    Section& operator=(Section&&) noexcept;
    ~Section();

    bool valid() const { return data_ != nullptr; }
    void* data() const { return data_; }
    size_t size() const { return size_; }
    bool existed() const { return existed_; }
    const std::string& name() const { return name_; }
    // Identifies the object host-wide (the same for every handle of every process).
    uint64_t device() const { return device_; }
    uint64_t inode() const { return inode_; }

private:
    void close();
    void* data_ = nullptr;
    size_t size_ = 0;
    bool existed_ = false;
    int dataFd_ = -1; // its flock serialises creation against opening and removal
    int lockFd_ = -1; // shared flock held for the mapping's lifetime
    int openerPid_ = 0;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    std::string name_;
    std::string dataPath_;
    std::string lockPath_;
};

} // namespace zarn::named
