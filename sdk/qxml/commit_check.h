#pragma once
// Whether a commit with OnChange has anything to put in force: the pending configuration
// differs from the committed one, or a read needed to tell failed (the system information
// among them), so the commit is tried and its status is what the caller sees.

#include <cstdint>

namespace qxml {

bool configurationChanged(uint32_t handle);

} // namespace qxml
