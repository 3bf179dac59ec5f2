#pragma once
// What a split save writes: the folder, prefixes, sizes and comment the split-save dialog
// chose, and the names of the folders and files made from them.

#include <cstdint>
#include <string>

class VTSplitFileSaveParam {
public:
    virtual ~VTSplitFileSaveParam() = default;

    // The templates: "%02d" in them stands for the channel number (the only placeholder;
    // everything else is taken literally, so typed prefixes never act as formats).
    std::string FolderPath;      // folder, separator, directory prefix[_CH%02d], separator
    std::string DirectoryPrefix; // directory prefix[_CH%02d]
    std::string FilePrefix;
    int64_t FilesPerFolder = 1;
    int64_t FileSize = 4096; // samples a file
    int64_t FilesToCreate = 0;
    std::string Comment;
    bool IncludeSequence = false;

    // The templates with the channel number filled in.
    void FormatNames(int32_t channel);
    std::string Folder, Directory, BaseName;
};

// The name of a split save's part: kind 0 the base folder (with a trailing separator), 1 the
// numbered sub-folder "Folder.%05d" of `number` below `folder`, 2 the file `number` in
// `folder` ("<base>-%0Nd.sig", N the digits of the total); `progress` receives "File n of
// N" for a file. "./" at the start is made absolute, doubled separators become one.
std::string MakeSplitName(int kind, const VTSplitFileSaveParam& param, const std::string& folder,
                          int64_t number, std::string* progress = nullptr);

// Creates the base folder (whatever comes of it) and the sub-folder `number`; its path with
// a trailing separator, or empty when it was not created (an existing one included).
std::string MakeSplitFolder(const VTSplitFileSaveParam& param, int64_t number);

// The names of the "Save Channel..." command: one file per channel ("run.sig", 3 ->
// "run03.sig") and one file per record ("rec.sig", 7 of 120 -> "rec007.sig").
std::string MakeChannelFileName(const std::string& chosen, int32_t channelNumber);
std::string MakeRecordFileName(const std::string& chosen, int32_t record, int32_t recordCount);
// The channel's number as the command reads it: the number after the name's first three
// characters ("Ch 03" -> 3).
int32_t ChannelNumberOfName(const std::string& name);
