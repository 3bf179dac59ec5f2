// Fuzz target of the signal-file loader: any bytes as a file, read as a header and then with
// its samples into memory of the size the header pass asked for.
#include "scope/stdzarn/signal_file.h"

#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("sig", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    BufferDescriptionFull d{};
    stdzarn::LoadWindow window;
    if (size > 0) {
        window.pre = data[0] % 4 == 0 ? 3 : 2147483647;
        window.post = window.pre;
        window.startRecord = data[size - 1] % 3;
    }
    if (SUCCEEDED(stdzarn::loadSignalFile(path, d, window, nullptr, 0))) {
        const int64_t samples = d.d.size * d.d.records;
        if (samples > 0 && samples < (int64_t{1} << 24)) {
            std::vector<int32_t> memory(static_cast<size_t>(samples));
            stdzarn::loadSignalFile(path, d, window, memory.data(), samples * 4);
        }
    }
    SysFreeString(d.d.name);
    SysFreeString(d.d.comment);
    close(fd);
    return 0;
}
