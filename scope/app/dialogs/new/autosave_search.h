#pragma once
// Finding the record sets a folder holds: flat autosave series (prefix, a four-digit file
// number, a two-digit channel number, ".Sig") in a folder and its sub-folders, and split-file
// sets in its sub-folders. Names match the prefix and ".Sig" ignoring case; each folder is
// listed once for every channel.

#include <cstdint>
#include <string>
#include <vector>

struct VTAutoSaveSeries {
    std::string Folder; // ends with "/"
    int32_t Channel = 0;
    int32_t Files = 0;     // the run of file numbers present from 0
    std::string FirstFile; // folder + the file numbered 0, spelled as found
    std::string Mask;      // prefix + "*" + channel + extension, spelled as found
};

struct VTSplitFileSet {
    std::string Folder; // the sub-folder's full path
    std::string Name;   // the sub-folder's own name
    std::string FirstFile;
    int32_t Files = 0;
};

// The series of `directory` itself, then of each sub-folder ("." and ".." skipped), in name
// order, each with more than one file.
std::vector<VTAutoSaveSeries> VTFindAutoSaveSeries(const std::string& directory,
                                                   const std::string& prefix);
// The sub-folders of `directory` that hold a split-file set whose first file starts with
// `prefix`, in name order; a set spread over numbered folders is listed once, at its first.
std::vector<VTSplitFileSet> VTFindSplitFileSets(const std::string& directory,
                                                const std::string& prefix);
// `path` with one trailing "/".
std::string VTWithTrailingSlash(std::string path);
