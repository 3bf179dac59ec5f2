// Reading a generator's parameters from the emulated-systems file.
#include "boards/userspace/qxdemo/signals.h"
#include "boards/userspace/xmldoc/xml_document.h"

#include <fstream>

namespace zarn::qxdemo {

bool CBaseSignal::LoadParameters(const std::string& filePath) {
    if (!std::ifstream(filePath, std::ios::binary).is_open()) {
        ApplyParameters(nullptr);
        return false;
    }
    // One parse for all parameters of this generator.
    const CXmlDocument document(filePath);
    const ParameterReader read = [&](std::string_view name, int32_t fallback) {
        return GetXmlInt(nodePath_, name, fallback, filePath, &document);
    };
    ApplyParameters(&read);
    return true;
}

} // namespace zarn::qxdemo
