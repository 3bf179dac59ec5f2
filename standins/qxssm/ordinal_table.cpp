// The lookup of an operation by ordinal, shared by the library and its recording fake: each
// defines the operations, this table finds them.

#include "standins/qxssm/ordinal_table.h"

#include "standins/qxssm/qxssm.h"

#include <array>

namespace {

struct OrdinalEntry {
    int32_t ordinal;
    void* address;
};

const std::array kOrdinals = {
#define QXSSM_ORDINAL_ENTRY(ordinal, name) OrdinalEntry{ordinal, reinterpret_cast<void*>(&name)},
    QXSSM_FOR_EACH_ORDINAL(QXSSM_ORDINAL_ENTRY)
#undef QXSSM_ORDINAL_ENTRY
};

} // namespace

extern "C" void* QxSsmEntryByOrdinal(int32_t ordinal) {
    for (const OrdinalEntry& e : kOrdinals)
        if (e.ordinal == ordinal)
            return e.address;
    return nullptr;
}
