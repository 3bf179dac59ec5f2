/*
 * Copies an array's raw storage into doubles: the class id picks the C type the untyped data is
 * read as, and one template does the conversion for that type. Null, complex and other classes
 * give an empty vector.
 */
#include "sdk/qxml/numeric_values.h"

#include <algorithm>
#include <cstdint>

namespace qxml {

namespace {

template <typename T> std::vector<double> convert(const mxArray* a, size_t count) {
    // T must match the class of the array, since mxGetData returns an untyped pointer and nothing
    // here checks it.
    const T* data = static_cast<const T*>(mxGetData(a));
    return std::vector<double>(data, data + count);
}

} // namespace

std::vector<double> numericValues(const mxArray* a, size_t limit) {
    if (a == nullptr || mxIsComplex(a))
        return {};
    const size_t count = std::min<size_t>(mxGetNumberOfElements(a), limit);
    switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS:
        return convert<double>(a, count);
    case mxSINGLE_CLASS:
        return convert<float>(a, count);
    case mxINT8_CLASS:
        return convert<int8_t>(a, count);
    case mxUINT8_CLASS:
        return convert<uint8_t>(a, count);
    case mxINT16_CLASS:
        return convert<int16_t>(a, count);
    case mxUINT16_CLASS:
        return convert<uint16_t>(a, count);
    case mxINT32_CLASS:
        return convert<int32_t>(a, count);
    case mxUINT32_CLASS:
        return convert<uint32_t>(a, count);
    // A double holds whole numbers exactly only up to 2^53, so larger 64-bit values are rounded.
    case mxINT64_CLASS:
        return convert<int64_t>(a, count);
    case mxUINT64_CLASS:
        return convert<uint64_t>(a, count);
    case mxLOGICAL_CLASS:
        return convert<mxLogical>(a, count);
    default:
        return {};
    }
}

} // namespace qxml
