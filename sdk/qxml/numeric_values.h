#pragma once
// The elements of a numeric or logical array of any class, as doubles.

#include <cstddef>
#include <mex.h>
#include <vector>

namespace qxml {

// At most `limit` elements, in storage order; an empty vector for other classes or null.
std::vector<double> numericValues(const mxArray* a, size_t limit);

} // namespace qxml
