// Fuzz target of the file source: the first bytes choose the initialisation (type, channels,
// packing, layout, header) and the reads; the rest is the file's content.
#include "platform/com/module.h"
#include "util/plenvarui/chan_src_file.h"

#include <cstdio>
#include <unistd.h>
#include <vector>

ZARN_COM_MODULE()

using namespace plenvarui;

namespace {

const VARTYPE kTypes[] = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4, VT_R8, VT_BSTR};

std::string scratchFile() {
    // Being static, the file is created once per process, and later inputs rewrite it. mkstemp
    // fills in the X characters in place, so the name must be a writable array.
    static std::string path = [] {
        char name[] = "/tmp/plenvarui_fuzz_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    return path;
}

} // namespace

// The first 12 bytes are settings, so shorter inputs are skipped; an input of exactly 12 tests an
// empty file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12)
        return 0;
    VARTYPE vt = kTypes[data[0] % std::size(kTypes)];
    uint32_t channels = data[1] % 6;
    // Packed data are accepted only with 12 bits, so half of the byte's values select that: 0x80
    // gives 12, while 0x10 stays 16.
    uint16_t bits = data[2] & 0x80 ? 12 : data[2];
    int32_t packed = data[3] & 1;
    int32_t littleEndian = data[3] & 2;
    // Ten bits allow headers up to 1023 bytes, which can exceed a small file and reach the refusal
    // in SetChannelSourceFile.
    uint32_t header = data[4] | (uint32_t(data[5] & 0x3) << 8);
    uint64_t offset = data[6] | (uint64_t(data[7]) << 8);
    uint32_t samples = data[8] | (uint32_t(data[9]) << 8);
    // Drawn independently of the channel count, so channel numbers out of range are tried too.
    uint32_t chan = data[10] % 6;
    uint64_t single = data[11] | (uint64_t(data[4]) << 8);

    std::string path = scratchFile();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 12, 1, size - 12, f);
        std::fclose(f);
    }
    zarn::com::ComPtr<IChanSrcSimpleFileInit> init;
    if (FAILED(CChanSrcSimpleFile::create<CChanSrcSimpleFile>(init)))
        return 0;
    auto source = init.query<IScopePlenvarChannelSource>();
    zarn::com::Bstr name("fuzz"), file(path);
    if (FAILED(init->SetChannelSourceFile(name.get(), file.get(), vt, channels, bits, packed,
                                          littleEndian, header)))
        return 0;
    uint64_t total = 0;
    source->GetTotalSampleCount(chan, &total);
    VARTYPE type = VT_EMPTY;
    source->GetChannelSampleType(chan, &type);
    // Exactly the room a read asks for, so that the sanitizer sees any write beyond it.
    uint64_t elements = uint64_t(samples) * channels;
    zarn::com::Variant dest =
        zarn::com::Variant::array(SafeArrayCreateVector(vt, 0, static_cast<ULONG>(elements)));
    uint32_t copied = 0;
    // The second round repeats the read after the first has had the chance to measure the file.
    // More frames reported than requested count as a failure, and the trap stops the run.
    for (int round = 0; round < 2; ++round)
        if (SUCCEEDED(source->GetChannelData(chan, offset, samples, &dest, &copied)) &&
            copied > samples)
            __builtin_trap();
    zarn::com::Variant value;
    // The two offsets may share a cached block or force it to be replaced.
    source->GetSampleValue(chan, single, &value);
    source->GetSampleValue(chan, offset, &value);
    return 0;
}
