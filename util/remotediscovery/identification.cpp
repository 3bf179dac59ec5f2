/*
 * Cuts an identification answer at its commas in one pass, storing the pieces through pointers to
 * the four result fields.
 */
#include "util/remotediscovery/identification.h"

#include <array>

namespace zarn::remotediscovery {

IdentificationFields splitIdentification(const std::string& text) {
    IdentificationFields fields;
    const std::array<std::string*, 4> slots = {&fields.manufacturer, &fields.model, &fields.serial,
                                               &fields.version};
    size_t next = 0;
    size_t start = 0;
    while (start <= text.size() && next < slots.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        // In "A,,B,C" the second comma lies at start, so next stays 1 and B becomes the model.
        if (comma > start)
            *slots[next++] = text.substr(start, comma - start);
        start = comma + 1;
    }
    return fields;
}

} // namespace zarn::remotediscovery
