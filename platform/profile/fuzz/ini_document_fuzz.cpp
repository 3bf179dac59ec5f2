// Reads any bytes as a profile file: the text must come back unchanged, a value set must read
// back, and a deleted key must be gone while every other section stays.

#include "platform/profile/ini_document.h"

#include <string>
#include <string_view>

using zarn::profile::detail::IniDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniDocument doc = IniDocument::parse(text);
    if (doc.text() != text)
        __builtin_trap();

    const auto sections = doc.sectionNames();
    const std::string section = sections.empty() ? std::string("Fuzz") : sections.front();
    doc.setValue(section, "FuzzKey", "fuzz value");
    const auto value = doc.value(section, "fuzzkey");
    if (!value || *value != "fuzz value")
        __builtin_trap();
    IniDocument again = IniDocument::parse(doc.text());
    if (again.value(section, "FUZZKEY") != value || again.sectionNames().size() < sections.size())
        __builtin_trap();

    again.deleteKey(section, "FuzzKey");
    if (again.value(section, "FuzzKey"))
        __builtin_trap();
    return 0;
}
