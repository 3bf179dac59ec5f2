#include "scope/stdzarn/signal_file.h"

namespace stdzarn {

HRESULT loadSignalFile(const std::string&, BufferDescriptionFull&, const LoadWindow&, void*,
                       int64_t) {
    return E_NOTIMPL;
}

HRESULT writeSignalFile(const std::string&, const BufferDescriptionFull&, LONG) {
    return E_NOTIMPL;
}

} // namespace stdzarn
