/*
 * Writes a complete one-channel signal file: a 512-byte header filled from a small capture
 * configuration, then patched with the record geometry, followed by the samples in chunks.
 */
#pragma once
// Signal files for the dialog tests: a 16-bit sine of `samples` samples a record, written
// with the model's own header writer.

#include "scope/app/model/capture_configuration.h"
#include "scope/app/model/sig_header_writer.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vtfiles::test {

inline void writeSineSig(const std::filesystem::path& path, int64_t samples, int32_t records = 1,
                         int16_t sampleBits = 16) {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.ChannelCount = 1;
    info.TriggerMachineCount = 1;
    info.BoardType = 0x1610;
    VTCaptureConfig config(info);
    QXACQUISITIONCONFIG& a = config.Acquisition();
    a.SampleBits = 16;
    a.SampleResolution = 32768;
    a.SampleSize = 2;
    a.SegmentCount = uint32_t(records);
    a.Depth = samples;
    a.SegmentSize = samples;
    config.Channel(1)->InputRange = 2000;
    VTBufferHeader bh{};
    bh.SamplePeriodPs = 10000;
    bh.InputRangeMv = 2000;
    uint8_t header[512];
    FillSigFileHeader(config, header, bh, "Ch 01", 1);
    // The patches must follow FillSigFileHeader, which writes the whole header. This one changes
    // only the stated bit count; the samples below are 16-bit whatever is passed.
    PutSigI16(header, 349, sampleBits);
    // The total over all records, while the two index fields below it describe a single record,
    // from 0 to samples - 1.
    PutSigI32(header, 301, samples * records);
    PutSigI32(header, 317, 0);
    PutSigI32(header, 321, samples - 1);
    PutSigI32(header, 381, samples);
    PutSigText(header, 27, 256, "A sine for the preview");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), 512);
    std::vector<int16_t> chunk(65536);
    // Works in chunks so that long files need little memory; the last chunk may be shorter.
    for (int64_t done = 0; done < samples * records;) {
        const size_t n = size_t(std::min<int64_t>(int64_t(chunk.size()), samples * records - done));
        // The phase comes from the position in the whole file, so the sine runs on across chunks
        // and records. One period is 2000 samples, and the peak of 20000 fits in 16 bits.
        for (size_t i = 0; i < n; ++i)
            chunk[i] = int16_t(20000 * std::sin(double(done + int64_t(i)) * 6.283185 / 2000.0));
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(n * 2));
        done += int64_t(n);
    }
}

} // namespace vtfiles::test
