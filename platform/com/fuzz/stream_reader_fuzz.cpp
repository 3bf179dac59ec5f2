// Reads any bytes as a sequence of tagged values, as a control's stream load does. A value
// that reads must write back to the same bytes.

#include "platform/com/com.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zarn::com;
    ComPtr<IStream> stream;
    if (FAILED(createMemoryStream(stream.out(), std::vector<uint8_t>(data, data + size))))
        return 0;
    for (;;) {
        ULARGE_INTEGER start{};
        stream->Seek({0}, STREAM_SEEK_CUR, &start);
        Variant value;
        if (FAILED(readTaggedValue(stream.get(), value)))
            break;
        if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN)
            continue; // objects carry their own streams
        ULARGE_INTEGER end{};
        stream->Seek({0}, STREAM_SEEK_CUR, &end);
        ComPtr<IStream> again;
        createMemoryStream(again.out());
        if (FAILED(writeTaggedValue(again.get(), value)))
            __builtin_trap();
        std::vector<uint8_t> written;
        streamBytes(again.get(), written);
        if (written.size() != end.QuadPart - start.QuadPart ||
            std::memcmp(written.data(), data + start.QuadPart, written.size()) != 0)
            __builtin_trap();
    }
    return 0;
}
