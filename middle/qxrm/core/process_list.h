#pragma once
// Which processes run, and the executable of a lock's owner, read from /proc. A process is
// identified by its id and its start time, so a reused id is not taken for the old owner.

#include <cstdint>
#include <optional>
#include <string>

namespace zarn::qxrm {

class CProcessList {
public:
    virtual ~CProcessList() = default;
    // Full path of the process's executable; nullopt when it cannot be read.
    virtual std::optional<std::string> executable(uint32_t pid) const = 0;
    // The start time of a running process (clock ticks since boot); nullopt when no process
    // has the id.
    virtual std::optional<uint64_t> startTime(uint32_t pid) const = 0;
    // False when the list cannot be read at all.
    virtual bool readable() const = 0;
};

class ProcProcessList : public CProcessList {
public:
    std::optional<std::string> executable(uint32_t pid) const override;
    std::optional<uint64_t> startTime(uint32_t pid) const override;
    bool readable() const override;
};

} // namespace zarn::qxrm
