#pragma once
// The four fields of an instrument's identification answer ("maker,model,serial,version").

#include <string>

namespace zarn::remotediscovery {

struct IdentificationFields {
    std::string manufacturer;
    std::string model;
    std::string serial;
    std::string version;
};

// Splits at commas, skipping empty fields: the first four non-empty fields in order, the rest
// dropped. Nothing else is trimmed, so a closing line feed stays with the last field.
IdentificationFields splitIdentification(const std::string& text);

} // namespace zarn::remotediscovery
