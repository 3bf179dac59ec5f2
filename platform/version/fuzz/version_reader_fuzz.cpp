// Reads any bytes as an ELF file carrying a version note, and bytes that are not ELF also as
// a note descriptor. A record that reads must answer every query about what it lists.

#include "platform/version/version.h"

#include <cstring>
#include <string>

namespace {

void checkRecord(const zarn::version::VersionRecord& record) {
    auto fixed = record.query("\\");
    if (!fixed || fixed->size() != sizeof(VS_FIXEDFILEINFO) ||
        record.fixed().dwSignature != ZARN_VS_SIGNATURE)
        __builtin_trap();
    auto translations = record.translations();
    auto list = record.query("\\VarFileInfo\\Translation");
    if (translations.empty() != !list || (list && list->size() != 4 * translations.size()))
        __builtin_trap();
    for (const zarn::version::Translation& t : translations) {
        for (const auto& [key, value] : record.strings(t)) {
            auto found = record.string(t, key);
            // A duplicate key (in another case) answers with the first one listed.
            if (!found || found->data()[found->size()] != '\0')
                __builtin_trap();
            // A key with a backslash cannot be named in a query path.
            if (key.find('\\') != std::string_view::npos)
                continue;
            std::string path = "\\StringFileInfo\\" + zarn::version::translationName(t) + "\\";
            if (!record.query(path.append(key)))
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (auto record = zarn::version::readVersionRecord(zarn::version::MemorySource(bytes)))
        checkRecord(*record);
    if (size >= 4 && std::memcmp(data,
                                 "\x7f"
                                 "ELF",
                                 4) == 0)
        return 0;
    if (auto record = zarn::version::VersionRecord::fromDescriptor({data, data + size}))
        checkRecord(*record);
    return 0;
}
