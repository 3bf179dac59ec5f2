#pragma once
// Size, folder and path helpers of the signal-file saves and loads.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vtfiles {

// A count rounded to its largest whole unit, half a unit rounding down: "512", "1 k", "32 M",
// "4 G" (computed in 64 bits, so counts beyond 32 bits keep their unit).
std::string FormatSizeShort(uint64_t count);

// 65000 minus the entries a listing of `folder` holds ("." and ".." included); 65000 when
// the folder cannot be listed.
int64_t GetFreeFileSlots(const std::string& folder);

// Bytes free to the user on the file system of `path`, or of its nearest existing parent;
// -1 when none can be read. `clusterBytes` receives the block size when asked for.
int64_t GetDiskFreeBytes(const std::string& path, int64_t* clusterBytes = nullptr);

// The path made absolute against the current folder, "./" and "../" resolved, separators
// single, no trailing separator.
std::string MakeAbsolutePath(const std::string& path);

// Creates the folder and every missing parent; on success `path` becomes the absolute
// path with a trailing separator. An existing folder counts as success.
bool CreateFullPath(std::string& path);

} // namespace vtfiles
