/*
 * Turns a simulated board into the Hardware behind a device.
 */
#pragma once

#include "platform/boardsim/boardsim.h"
#include "platform/ksim/hardware.h"

namespace ksim {

std::shared_ptr<Hardware> boardHardware(std::unique_ptr<zarn::boardsim::Board> board);

} // namespace ksim
