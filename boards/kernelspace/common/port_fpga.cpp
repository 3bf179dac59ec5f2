// Board-stage codes of single families: one byte to an I/O port (0x831) and the FPGA's
// configuration load (0x222075).
#include "boards/kernelspace/common/fdo_data.h"

namespace qxk {

bool PortAndFpgaHandlers(FDO_DATA*, WDFREQUEST, ULONG, UCHAR*, size_t, const UCHAR*, size_t) {
    return false;
}

} // namespace qxk
