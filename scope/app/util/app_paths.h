#pragma once
// The folders of signal files, autosave sets and setups: normalised absolute paths, folder
// creation, free entries of a folder and free disk space. Paths are POSIX; texts in Windows
// form (from older setup files) are converted first.

#include <cstdint>
#include <string>

// Creates the folder and every missing folder above it. A text in Windows form has its drive
// converted first; the path is normalised with MakeAbsolutePath. On success the path becomes
// the absolute folder with a final "/" and the answer is true; an empty path fails.
bool CreateFullPath(std::string& path);
// 65000 less the entries of the folder (with "." and ".."); 65000 when it cannot be read.
int32_t GetFreeFileSlots(const std::string& folder);
// Bytes free to this user on the disk of `root` (the current folder when empty), or of its
// nearest existing folder above when it does not exist yet (a folder a save is to create);
// -1 when it cannot be asked. `clusterBytes` receives the disk's block size when asked for.
int64_t GetDiskFreeBytes(const std::string& root = {}, int64_t* clusterBytes = nullptr);
// The most files one autosave folder may hold.
inline constexpr int32_t kMaxFilesPerFolder = 65000;
