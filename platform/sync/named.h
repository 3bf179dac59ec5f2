#pragma once
// Named objects with the lifetime the suite relies on: an object lives while some process
// holds it, and the first opener of a name that no live process holds gets a new,
// zero-filled object, even when the previous holders were killed.
//
// Names: "Global\\name" is host-wide, any other name is local to the login session.
// Every name is prefixed with $ZARN_NAMESPACE when that is set, so parallel tests never
// meet. Backing files are created with mode 0660 (owner and group only).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zarn::named {

// Where the backing file of a named object lives (no file is created).
std::filesystem::path objectPath(std::string_view kind, std::string_view name);

// A mapping of a named section. Move-only; unmapped when destroyed.
class Section {
public:
    // Creates the section when no live process holds the name (it is then zero-filled and
    // existed() is false) or opens the existing one. Returns an invalid Section on failure;
    // `error` (errno) tells why.
    static Section createOrOpen(std::string_view name, size_t size, int* error = nullptr);

    Section() = default;
    Section(Section&&) noexcept;
    Section& operator=(Section&&) noexcept;
    ~Section();

    bool valid() const { return data_ != nullptr; }
    void* data() const { return data_; }
    size_t size() const { return size_; }
    bool existed() const { return existed_; }
    const std::string& name() const { return name_; }

private:
    void close();
    void* data_ = nullptr;
    size_t size_ = 0;
    bool existed_ = false;
    int lockFd_ = -1; // shared flock held for the mapping's lifetime
    std::string name_;
};

} // namespace zarn::named
