/*
 * Answers two questions about a signal file by separate routes. The version query reads the first
 * 14 bytes itself and compares them with the known tags. The size query lets a ZarnBuffer COM
 * object read the header, then works out the trigger split and the memory need, so COM must be
 * initialised before it is called.
 */
#include "scope/app/util/signal_file_query.h"

#include "platform/com/com_ptr.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "scope/app/util/numeric.h"
#include "scope/stdzarn/stdzarn.h"

#include <cstring>
#include <fstream>

int GetSignalFileVersion(const std::string& text, std::string* error) {
    std::string path = text;
    if (!path.empty() && path.front() == '"') {
        path.erase(0, 1);
        // Cutting at the last quote also drops what follows it: "a.sig" extra opens a.sig. Without
        // a closing quote the rest stays whole.
        const size_t quote = path.rfind('"');
        if (quote != std::string::npos)
            path.erase(quote);
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error != nullptr)
            *error = "Cannot open " + path + " file.";
        return 0;
    }
    char tag[15] = {};
    file.read(tag, 14);
    const std::string notSignal = "<" + path + "> is not a Velotrace signal file.";
    if (file.gcount() < 14) {
        if (error != nullptr)
            *error = notSignal;
        return 0;
    }
    // The tag ends at its first zero byte or after 14 bytes, and must then match a known one
    // exactly.
    const std::string version(tag, strnlen(tag, 14));
    if (version == "VT V.1.20")
        return 1;
    for (const char* two : {"VT V.2.00", "VT V.2.05", "VT V.2.10", "VT V.2.15", "VT V.2.20",
                            "VT V.2.25", "VT V.2.50", "VT V.2.60", "VT V.2.65", "VT V.2.70",
                            "VT V.2.75", "VT V.2.80", "VT V.2.85", "VT V.2.95"})
        if (version == two)
            return 2;
    if (version == "VT V.3.00")
        return 3;
    if (version == "VT Win V 1.00")
        return 40;
    if (error != nullptr)
        *error = notSignal;
    return 0;
}

bool QuerySignalFile(const std::string& path, int64_t bufferBytes, int64_t& postTrigger,
                     int64_t& preTrigger, int32_t& records) {
    postTrigger = preTrigger = 0;
    records = 0;
    BufferDescription description{};
    {
        zarn::com::ComPtr<IZarnBuffer> buffer;
        if (FAILED(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_ALL, __uuidof(IZarnBuffer),
                                    buffer.outVoid())))
            return false;
        const zarn::com::Bstr name(path);
        const HRESULT hr =
            buffer->GetBufferDescFromHeader(name.get(), reinterpret_cast<LONG_PTR>(&description));
        // Freed before the result is checked, so a failed call leaks neither string; SysFreeString
        // accepts null.
        SysFreeString(description.name);
        SysFreeString(description.comment);
        if (FAILED(hr))
            return false;
    }
    const int64_t n = description.size;
    // Time 0 is the trigger: 4000 samples from -1 ms to 3 ms give 4000 x 1 / 4 = 1000 before it
    // and 3000 after.
    const double t0 = description.start, t1 = description.finish;
    // A single sample (t1 = t0) has nothing before the trigger.
    preTrigger = t1 == t0 ? 0 : RoundToInt64(-static_cast<double>(n) * t0 / (t1 - t0));
    postTrigger = n - preTrigger;
    records = description.records;
    // The product is taken in 128 bits because it can exceed 64; an exact fit counts as fitting.
    return static_cast<__int128>(4) * n * records <= bufferBytes;
}
