// The Fendra Plus board driver: the common skeleton with this family's constants.
#include "boards/kernelspace/common/driver_traits.h"

namespace {

const qxk::DriverTraits kTraits = {
    .linkBaseName = "QxFendraPlusWDF",
    .generation = qxk::Generation::B,
    .boardSlots = 32,
    .mergedDispatch = true,
    .blockSize = 14400,
    .blockVersion = 1,
    .deviceIdOffset = qxk::kNoField,
    .pcieFlagOffset = qxk::kNoField,
    .inUseOffset = 40,
    .initialisedOffset = 44,
    .recordCountOffset = 20,
    .family = qxk::Family::FendraMax,
    .boardEventOnRecordCount = true,
};

} // namespace

QXK_DRIVER_ENTRY(kTraits)
