/*
 * Holds the texts as inline constants, so the sources that include them share one definition. Most
 * are plain text; those named Format, and kVTNoSettingsForSystem, contain printf conversions and
 * need arguments of matching type and order.
 */
#pragma once
// The application's own texts of start-up, systems and setup files.

inline constexpr const char* kVTAppTitle = "Velotrace";
inline constexpr const char* kVTRegistryKey = "Zarn";
inline constexpr const char* kVTDriverNotFound =
    "Quadralynx driver is not found.\nPlease install the Quadralynx driver prior to running this "
    "application.";
inline constexpr const char* kVTComponentsMissing =
    "One or more components missing.\nProgram can not continue.\nTry to reinstall program.";
inline constexpr const char* kVTCreateMutexFailed = "CreateMutex failed. \nProgram will shut down.";
inline constexpr const char* kVTOleInitFailed = "OLE INIT FAILED.\nProgram will shut down.";
inline constexpr const char* kVTResolutionTooLow =
    "This program requires at least 800x600 point resolution.\nChange display resolution and try "
    "again.";
inline constexpr const char* kVTAlreadyRunning =
    "There is already an instance of Velotrace for Windows running.\n This instance will be shut "
    "down.";
// Takes a string and four integers: the library name without .dll, then the version found and the
// version required as two numbers each. With 4, 0, 4 and 71 the line reads "found 4:0" and
// "required 4:71". It ends in a newline, so several lines can be joined.
inline constexpr const char* kVTShellVersionFormat =
    "%s.dll\tversion found %d:%d,\t required %d:%d\n";
inline constexpr const char* kVTNoResourceManager =
    "Velotrace could not connect to the Resource Manager service.\nCheck to see if the service has "
    "been installed and is running.";
inline constexpr const char* kVTNoSystem =
    "No Quadralynx system or virtual system was found.\nIf you do not have an actual Quadralynx "
    "system\na virtual system can be created with the Quadralynx\nManager utility.";
inline constexpr const char* kVTDriverMemoryError =
    "The Quadralynx driver has encountered a memory error.";
inline constexpr const char* kVTAllSystemsInUse =
    "All Quadralynx systems are currently in use.\nPlease free 1 or more systems and restart the "
    "program.";
// Neither number is padded: 2 and 5 give "2.5", while 2 and 50 give "2.50".
inline constexpr const char* kVTDriverVersionFormat =
    "This program requires Quadralynx Driver version %d.%d or higher.";
inline constexpr const char* kVTNotEnoughMemory =
    "There is not enough memory to run this application.\nTry to exit other applications or "
    "increase the amount of the virtual memory.";
// This path and the next two are relative; used as they stand, they resolve against the process's
// current directory, which need not be the program's folder.
inline constexpr const char* kVTSignalFilesFolder = "./Signal Files";
inline constexpr const char* kVTAutosaveFolder = "./Autosave";
inline constexpr const char* kVTUserFolder = "./User";
// Pads to at least two digits: 3 gives "System 03" and 12 gives "System 12", so the names sort in
// number order up to 99.
inline constexpr const char* kVTSystemGroupFormat = "System %02d";
// The %s needs a C string, so a std::string has to be passed through c_str().
inline constexpr const char* kVTNoSettingsForSystem =
    "Configuration information does not contain settings for the %s system.\nDefault settings will "
    "be restored.";
inline constexpr const char* kVTInvalidSetup =
    "The setup selected does not have a valid format. \nSelect a new setup or quit.";
inline constexpr const char* kVTSetupFilter = "Setup files (*.ini)";
// Has no dot or asterisk, unlike the pattern in kVTSetupFilter; both must name the same extension.
inline constexpr const char* kVTSetupExtension = "ini";
inline constexpr const char* kVTBuildingTree =
    "Building configuration tree.\nThis may take a few moments.";
// The second sentence holds only if a failed save leaves the old file untouched.
inline constexpr const char* kVTSaveSetupFailed =
    "The setup could not be written. The previous file is kept.";
