#pragma once
// The files of the running installation: the tree that holds this program and the platform
// library. The cleanup never deletes inside it, whatever folder a table names.

#include <filesystem>
#include <vector>

namespace zarn::scourvex {

class InstallationGuard {
public:
    // The installation of the running program.
    InstallationGuard();
    explicit InstallationGuard(std::vector<std::filesystem::path> roots)
        : roots_(std::move(roots)) {}

    // True when `path` (its folder with links resolved) lies inside the installation.
    bool protects(const std::filesystem::path& path) const;
    const std::vector<std::filesystem::path>& roots() const { return roots_; }

private:
    std::vector<std::filesystem::path> roots_;
};

} // namespace zarn::scourvex
