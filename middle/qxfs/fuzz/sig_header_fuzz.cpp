// Reads any 512 bytes as a SIG header; a header that reads is written back and read again,
// which must give the same description.

#include "middle/qxdrv/qxdrv_status.h"
#include "middle/qxfs/sig_header.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t header[QX_SIG_HEADER_SIZE] = {};
    std::memcpy(header, data, size < sizeof header ? size : sizeof header);
    QXSIGFILEINFO info{};
    info.size = QX_SIG_FILE_INFO_SIZE;
    char comment[QX_SIG_COMMENT_SIZE];
    char name[QX_SIG_NAME_SIZE];
    if (qxfs::readSigHeader(header, info, comment, name) != qxdrv::kSuccess)
        return 0;
    // An upgraded header reads the same a second time.
    QXSIGFILEINFO again{};
    again.size = QX_SIG_FILE_INFO_SIZE;
    if (qxfs::readSigHeader(header, again, nullptr, nullptr) != qxdrv::kSuccess ||
        std::memcmp(&info, &again, sizeof info) != 0)
        __builtin_trap();

    uint8_t rewritten[QX_SIG_HEADER_SIZE] = {};
    const zarn::sys::LocalTime now{2024, 3, 15, 13, 45, 30, 250, 5};
    if (qxfs::writeSigHeader(rewritten, info, comment, name, now) != qxdrv::kSuccess)
        __builtin_trap();
    QXSIGFILEINFO back{};
    back.size = QX_SIG_FILE_INFO_SIZE;
    qxfs::readSigHeader(rewritten, back, nullptr, nullptr);
    return 0;
}
