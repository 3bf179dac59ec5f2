#pragma once
// The handles this process locked through the extension, in ascending order. It lives as
// long as the library is loaded; only the free commands take handles out of it.

#include <cstdint>
#include <set>

namespace qxml {

std::set<uint32_t>& lockedHandles();

} // namespace qxml
