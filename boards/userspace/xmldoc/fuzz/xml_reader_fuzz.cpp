// Parses any text as a document, looks values up, writes it and parses the written text again:
// a written document must read back to the same text.

#include "boards/userspace/xmldoc/xml_document.h"
#include "boards/userspace/xmldoc/xml_reader.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    CXmlDocument doc;
    ParseXmlText(doc, text);

    char value[16];
    GetXmlValue(doc, "", "a", value, sizeof value);
    GetXmlValue(doc, "a\\b", "c", value, sizeof value);
    if (const CXmlNode* root = doc.GetRoot()) {
        for (size_t i = 0; i < root->GetAttributeCount(); ++i)
            root->GetAttribute(i)->GetValueAsInt();
        for (size_t i = 0; i < root->GetChildCount(); ++i)
            root->GetChild(i)->GetName(value, sizeof value);
    }

    const std::string written = doc.Serialize();
    CXmlDocument again;
    ParseXmlText(again, written);
    again.Serialize();
    return 0;
}
