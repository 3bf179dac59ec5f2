// The resource-manager service as a child of a benchmark, over the emulated systems of the
// capture tests, with the acquisition API loaded as the application loads it. The run gets
// folders of its own for the registry, event log and settings, removed at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <thread>

class VTEmulatedService {
public:
    VTEmulatedService() = default;
    VTEmulatedService(const VTEmulatedService&) = delete;
    VTEmulatedService& operator=(const VTEmulatedService&) = delete;
    ~VTEmulatedService();

    // Sets up the run's folders, starts the service and binds the API. False with `why` set
    // when any step fails.
    bool start(std::string& why);
    // Locks the next free system of `bits` bits; 0 when there is none.
    uint32_t system(uint32_t bits);
    const std::filesystem::path& folder() const { return root_; }

private:
    std::filesystem::path root_;
    pid_t service_ = -1;
    int output_ = -1;
    std::thread drain_;
    uint32_t system_ = 0;
};
