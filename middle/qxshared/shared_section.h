#pragma once
// Named shared sections of the driver layer. A base name becomes the object name by one rule:
// "Global\\" (host-wide) unless this process is exempt, then the build prefix "64bit-"
// unless it is left out, then the base name lower-cased. The first process to create a
// section gets it zero-filled or with the initial content; later openers find it as left.

#include "platform/sync/named.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qxshared {

struct SectionOptions {
    bool forceLocal = false;       // always session-local
    bool noBuildPrefix = false;    // no "64bit-" prefix: shared with builds of other widths
    bool consultDebugList = false; // the dispatcher's variant: also exempt the processes listed
                                   // under HKLM SOFTWARE\Zarn\Debug\DISPAPPS
};

// What the exemption rule looks at in a process.
struct ProcessIdentity {
    std::string executableName;           // base name, without path
    std::vector<std::string> commandLine; // program name first
    std::vector<std::string> debugApps;   // value names under DISPAPPS (read only when asked)
};

// The identity of this process; the debug list is read only when `withDebugList`.
ProcessIdentity currentProcessIdentity(bool withDebugList);

// True when the process gets session-local names.
bool isSessionLocal(const ProcessIdentity& process, const SectionOptions& options);

// The object name of `baseName` for `process`.
std::string sectionObjectName(std::string_view baseName, const SectionOptions& options,
                              const ProcessIdentity& process);

// One mapped section of this process. Move-only; unmapped when destroyed or closed.
class SharedSection {
public:
    // Opens or creates the section under the name of the rule for this process. The result
    // reports nothing by itself: the caller tests valid().
    static SharedSection openOrCreate(std::string_view baseName, size_t size,
                                      const SectionOptions& options = {},
                                      std::span<const std::byte> initialContent = {});

    SharedSection() = default;

    bool valid() const { return section_.valid(); }
    void* view() const { return section_.data(); }
    size_t size() const { return section_.size(); }
    bool existed() const { return section_.existed(); } // another process created it
    const std::string& objectName() const { return objectName_; }
    int error() const { return error_; } // errno of a failed create or map

    template <typename T> T* as() const { return static_cast<T*>(view()); }

    void close() { section_ = zarn::named::Section(); }

private:
    zarn::named::Section section_;
    std::string objectName_;
    int error_ = 0;
};

} // namespace qxshared
