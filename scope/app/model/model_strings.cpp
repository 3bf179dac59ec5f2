#include "scope/app/model/model_strings.h"

#include <map>

std::string VTLoadString(unsigned id) {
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
    };
    const auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
}
