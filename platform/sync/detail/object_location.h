#pragma once
// Where a named object's backing files live, and the safe opening of that folder.

#include <optional>
#include <string>
#include <string_view>

namespace zarn::named::detail {

struct ObjectLocation {
    std::string folder;   // absolute path of the folder
    std::string fileName; // a plain file name: no separator, never "." or ".."
    bool global = false;  // host-wide rather than local to the login session
};

// Empty when the name is empty (after its namespace prefix).
std::optional<ObjectLocation> locateObject(std::string_view kind, std::string_view name);

// Creates the folder when needed and opens it without following links. Returns the folder's
// descriptor, or -errno (EACCES when a session folder belongs to another account).
int openObjectFolder(const ObjectLocation& location);

} // namespace zarn::named::detail
