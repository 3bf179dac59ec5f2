// The Quintal board driver: the common skeleton with this family's constants.
#include "boards/kernelspace/common/driver_traits.h"

namespace {

const qxk::DriverTraits kTraits = {
    .linkBaseName = "QxWyvraWDF",
    .generation = qxk::Generation::A,
    .boardSlots = 20,
    .mergedDispatch = false,
    .blockSize = 18128,
    .blockVersion = 0,
    .deviceIdOffset = 4,
    .pcieFlagOffset = 28,
    .inUseOffset = 36,
    .initialisedOffset = 40,
    .recordCountOffset = 88,
    .family = qxk::Family::Quintal,
};

} // namespace

QXK_DRIVER_ENTRY(kTraits)
