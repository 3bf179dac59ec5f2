/*
 * Maps numeric text IDs to fixed English strings through a single lookup function.
 */
#include "scope/app/model/file_strings.h"

#include <map>

std::string VTFileString(unsigned id) {
    // Built at the first call and kept from then on, so later calls only search. The values point
    // to string literals, which live as long as the program. The map sorts by ID, so the order of
    // the entries here does not matter, but each ID may appear only once.
    static const std::map<unsigned, const char*> texts = {
        {IDS_SIG_VERSION_TAG, "VT V.3.00"},
        {IDS_SIG_DEFAULT_COMMENT, "Saved from Velotrace for Windows"},
        {IDS_SIG_2GB_QUESTION,
         "You are about to store a SIG file that is larger than 2 Gigabytes.\nWhile the waveform "
         "data will be perfectly valid,\nYOU WILL NOT BE ABLE TO VIEW THIS FILE IN "
         "VELOTRACE.\n\nIf this is unacceptable, please select NO and use Split File to "
         "create\nmultiple SIG files with sizes that are less than 2 Gigabytes.\n\nDo you want "
         "to continue?"},
        {IDS_SIG_4GB_LIMIT,
         "The undecimated file you are trying to save is greater than the 4 "
         "GBytes limit.\nTry saving the file using SplitFile Save functionality."},
        {IDS_NOT_ENOUGH_FILE_SLOTS,
         "The selected destination does not have enough space \nfor the requested number of "
         "files. \nAborting this Split Record Save.\nPlease use Split File save or choose "
         "another destination."},
        {IDS_NO_WFP_TO_SAVE, "There are no waveform parameters to save."},
        {IDS_WAIT_SPLIT_FILES, "Saving Undecimated Data in Split Files"},
        {IDS_WAIT_SPLIT_FILES_CANCEL, "Click 'Cancel' to abort save of remaining files."},
        {IDS_WAIT_UNDECIMATED, "Saving Undecimated Data"},
        {IDS_WAIT_SPLIT_RECORDS, "Saving split multiple record"},
        {IDS_RESTORE_LOG_NAME, "Velotrace Restore Errors.txt"},
        {IDS_PREVIEW_TOO_LARGE, "The selected file is too large to process for preview."},
    };
    const auto it = texts.find(id);
    // Returns a copy the caller owns. A constant added to the header without an entry here yields
    // empty text, not an error, so add both together.
    return it == texts.end() ? std::string() : it->second;
}
