/*
 * Keeps the model's fixed English texts in one table keyed by numeric id; some are printf formats
 * that still need their number or file name filled in.
 */
#include "scope/app/model/model_strings.h"

#include <map>

std::string VTLoadString(unsigned id) {
    // Built once, on the first call, and only read after that, so a later call costs one lookup
    // and concurrent callers need no lock of their own.
    static const std::map<unsigned, const char*> texts = {
        {IDS_CHANNEL_NAME, "Ch %02d"},
        {IDS_OUT_OF_MEMORY, "There is not enough memory to run this application.\nTry to exit "
                            "other applications or increase the amount of the virtual memory."},
        {IDS_UNITS_UNKNOWN, "Un"},
        {IDS_SUBSET_OF, "Subset of the "},
        {IDS_DERIVATIVE, "Derivative"},
        {IDS_INTEGRAL, "Integral"},
        {IDS_AUTOCORRELATION, "Autocorrelation"},
        {IDS_AVERAGE, "Average"},
        {IDS_INFINITE, "Infinite"},
        {IDS_CARD_NAME, "Card%d"},
        {IDS_NO_DATA_TO_SAVE, "Sorry, there is no data to save."},
        {IDS_NOT_A_SIGNAL_FILE, "<%s> is not a Velotrace signal file."},
        {IDS_CANNOT_LOAD_CHANNEL, "Cannot load channel."},
        {IDS_SIGNAL_SAVE_FAILED, "Fail to save signal file"},
        {IDS_CHANNEL_GROUP, "Channel %02d"},
        {IDS_TRACE_GROUP, "Trace %02d"},
    };
    const auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
}
