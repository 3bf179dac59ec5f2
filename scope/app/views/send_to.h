#pragma once
// Send-To of a channel: its current record saved as a signal file in the temporary folder
// and handed to one of the user's Send-To targets (a folder it is copied into, or a program
// it is given to).

#include <functional>
#include <string>
#include <vector>

struct VTSendToEntry {
    std::string label;      // the menu text
    std::string target;     // a program, or a folder
    std::string workingDir; // where a program starts ("" keeps the process's own)
    // The program's argument vector with "%f" for the file; empty: [target, file].
    std::vector<std::string> exec;
};

// Where the targets come from (the shell reads the user's Send-To folder); none without one.
using VTSendToProvider = std::function<std::vector<VTSendToEntry>()>;
void VTSetSendToProvider(VTSendToProvider provider);
std::vector<VTSendToEntry> VTSendToEntries();

// "VTW " + the channel name with blanks, path separators, ".." and control characters
// turned into "_", + ".sig"; a plain file name in every case.
std::string VTSendToFileName(const std::string& channelName);
// That name in the temporary folder.
std::string VTSendToPath(const std::string& channelName);
// The argument vector a program target gets for `file`.
std::vector<std::string> VTSendToArguments(const VTSendToEntry& entry, const std::string& file);
// Copies `file` into a folder target (the floppy "a:\\" through its mapped drive folder), or
// starts a program target with it (no shell, in the entry's working directory). A failed copy
// to the floppy answers false with the system's text in `error`; other failures leave it
// empty.
bool VTSendFileTo(const VTSendToEntry& entry, const std::string& file, std::string* error);
