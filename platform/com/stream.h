#pragma once
// A stream in memory, a storage of named streams in memory, and little-endian readers and
// writers over a stream for the persisted forms.

#include "platform/com/com_ptr.h"

#include <string>
#include <vector>

namespace zarn::com {

// A growable stream; its clones share the bytes and keep their own position.
HRESULT createMemoryStream(IStream** stream, std::vector<uint8_t> initial = {});
// Every byte of a stream from its start; the position is left at the end.
HRESULT streamBytes(IStream* stream, std::vector<uint8_t>& bytes);

// A storage holding named streams (no nested storages).
HRESULT createMemoryStorage(IStorage** storage);

HRESULT readExact(IStream* stream, void* buffer, ULONG size); // E_FAIL on a short read
HRESULT writeAll(IStream* stream, const void* buffer, ULONG size);
// Bytes from the position to the end of the stream.
HRESULT bytesLeft(IStream* stream, uint64_t& left);

template <typename T> HRESULT readValue(IStream* stream, T& value) {
    return readExact(stream, &value, sizeof value);
}
template <typename T> HRESULT writeValue(IStream* stream, const T& value) {
    return writeAll(stream, &value, sizeof value);
}

} // namespace zarn::com
