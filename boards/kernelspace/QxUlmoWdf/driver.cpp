// The Ulmo board driver: the common skeleton with this family's constants.
#include "boards/kernelspace/common/driver_traits.h"

namespace {

const qxk::DriverTraits kTraits = {
    .linkBaseName = "QxUlmoWDF",
    .generation = qxk::Generation::B,
    .boardSlots = 20,
    .mergedDispatch = false,
    .blockSize = 4376,
    .blockVersion = 7,
    .deviceIdOffset = 8,
    .pcieFlagOffset = 28,
    .inUseOffset = 80,
    .initialisedOffset = 84,
    .family = qxk::Family::Ulmo,
};

} // namespace

QXK_DRIVER_ENTRY(kTraits)
