// Lookups of attribute values by element path, with defaults.

#include "boards/userspace/xmldoc/xml_document.h"
#include "boards/userspace/xmldoc/xml_text.h"

#include <cstdio>

size_t GetXmlValue(const CXmlDocument& document, std::string_view path, std::string_view attribute,
                   char* output, size_t outputSize) {
    // Emptied first, so that every early return below leaves a terminated empty string.
    if (output != nullptr && outputSize > 0)
        output[0] = '\0';
    const CXmlNode* node = document.GetRoot();
    if (node == nullptr)
        return 0;
    while (!path.empty()) {
        const size_t separator = path.find('\\');
        // Without a separator the length is npos and the segment is the whole rest; the path then
        // becomes empty and the loop ends. "Eight\Chan01" gives "Eight", then "Chan01".
        const std::string_view segment = path.substr(0, separator);
        const int index = node->FindChildIndex(segment);
        if (index < 0)
            return 0;
        node = node->GetChild(static_cast<size_t>(index));
        path =
            separator == std::string_view::npos ? std::string_view{} : path.substr(separator + 1);
    }
    const int index = node->FindAttributeIndex(attribute);
    if (index < 0)
        return 0;
    const std::string value = node->GetAttribute(static_cast<size_t>(index))->Value();
    // Strictly below, to leave room for the zero. A size of 0 never passes, so a null output with
    // size 0 is not written to.
    if (value.size() < outputSize)
        zarn::xml::copyCut(value, output, outputSize);
    return value.size();
}

size_t GetXmlString(std::string_view path, std::string_view attribute, std::string_view defaultText,
                    char* output, size_t outputSize, const std::string& filePath,
                    const CXmlDocument* document) {
    std::unique_ptr<CXmlDocument> temporary;
    if (document == nullptr) {
        // Lives until the function returns. Each such call reads and parses the file again, so
        // pass a document for repeated lookups.
        temporary = std::make_unique<CXmlDocument>(filePath); // never flagged, never written
        document = temporary.get();
    }
    const size_t length = GetXmlValue(*document, path, attribute, output, outputSize);
    // A value too long for the buffer has a nonzero length and does not bring in the default; the
    // output then stays empty.
    if (length == 0)
        return zarn::xml::copyCut(defaultText, output, outputSize);
    return length;
}

int32_t GetXmlInt(std::string_view path, std::string_view attribute, int32_t defaultValue,
                  const std::string& filePath, const CXmlDocument* document) {
    char defaultText[100];
    // The default travels as text and is parsed back like a stored value.
    std::snprintf(defaultText, sizeof defaultText, "%d", defaultValue);
    char value[100] = {};
    GetXmlString(path, attribute, defaultText, value, sizeof value, filePath, document);
    return zarn::xml::parseDecimalInt(value);
}
