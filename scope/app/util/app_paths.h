#pragma once
// The folders of signal files, autosave sets and setups: normalised absolute paths, folder
// creation, free entries of a folder and free disk space. Paths are POSIX; texts in Windows
// form (from older setup files) are converted first.

#include <cstdint>
#include <string>

// The path trimmed, converted to POSIX, made absolute against the current folder and with
// "." and ".." resolved, without a final "/" (except the root). A text with a colon anywhere
// but at its second character, or more than one colon, gives the current folder.
std::string MakeAbsolutePath(const std::string& path);
// Creates the folder and every missing folder above it. On success the path becomes the
// normalised folder with a final "/" and the answer is true; an empty path fails.
bool CreateFullPath(std::string& path);
// 65000 less the entries of the folder (with "." and ".."); 65000 when it cannot be read.
int32_t GetFreeFileSlots(const std::string& folder);
// Bytes free to this user on the disk of `root` (the current folder when empty), -1 when it
// cannot be asked.
int64_t GetDiskFreeBytes(const std::string& root = {});
// The most files one autosave folder may hold.
inline constexpr int32_t kMaxFilesPerFolder = 65000;
