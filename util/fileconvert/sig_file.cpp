/*
 * Reads and writes signal files as a 512-byte header followed by little-endian samples. On
 * reading, ReadHeader comes first: the getters decode header_, which holds zeros until then, and
 * the sample readers carry on from where the header ended. On writing, the order is turned round:
 * samples go in behind the header's space while sampleCount grows, and WriteHeader comes last
 * because the totals and end address depend on that count. The public fields feed the written
 * header, while the getters answer from the header bytes.
 */
#include "util/fileconvert/sig_file.h"

#include "platform/system/clock.h"

#include <algorithm>

namespace zarn::fileconvert {

CSigFile::CSigFile(const std::string& name) : file_(name, DataFile::Mode::Read) {}

// Clears the rate and bit defaults that a reader keeps, so a written file takes them from
// SetParameters.
CSigFile::CSigFile(const std::string& name, bool skipHeader, bool exactName)
    : sampleRate(0), sampleBits(0), file_(name, DataFile::Mode::Write, exactName) {
    // Leaves the first 512 bytes free, since the header can be built only once the samples are
    // counted.
    if (skipHeader)
        file_.seek(kSigHeaderSize);
}

bool CSigFile::ReadHeader() {
    if (file_.read(header_.data(), kSigHeaderSize) != kSigHeaderSize)
        return false;
    if (getU16(header_.data(), sig::kTextEnd) != 26)
        return false;
    // The version must be known before the upgrade, which picks its rules by comparing this text.
    // The upgrade leaves the version text as it was, so running it twice on the same old bytes
    // would shift the rate index twice.
    if (!isKnownVersion(headerVersion(header_.data())))
        return false;
    UpgradeHeader(header_.data());
    return true;
}

int32_t CSigFile::GetRecordCount() {
    int32_t mode = headerWord(sig::kRecordMode);
    int64_t total = headerLong(sig::kTotalSamples);
    if (mode == 1)
        return kNeedsNormaliser;
    if (mode == 2) {
        // Both addresses are inclusive, hence the + 1; the 64-bit sum holds for the extreme
        // addresses too. A total of 48 with addresses 0 to 3 gives depth 4 and 12 records, and a
        // total below one depth gives 0.
        int64_t depth = int64_t(headerLong(sig::kEndAddress)) - headerLong(sig::kStartAddress) + 1;
        if (depth <= 0)
            return kBadGeometry;
        recordDepth = depth;
        recordCount = static_cast<int32_t>(total / depth);
        return recordCount;
    }
    recordDepth = total;
    return 1;
}

int32_t CSigFile::GetInputRange() const {
    return RangeCodeToMilliVolts(headerWord(sig::kRangeCode));
}

int32_t CSigFile::GetSampleResolution() const {
    // BuildHeader stores the real resolution in the 32-bit field; the 16-bit one answers when that
    // field is 0.
    int32_t wide = headerLong(sig::kResolution32);
    return wide != 0 ? wide : headerWord(sig::kResolution16);
}

int32_t CSigFile::GetSampleOffset() const {
    // An offset of 0 is valid, so the wide field can't be chosen by being non-zero as for the
    // resolution. The marks are a 16-bit resolution of 1, which BuildHeader writes for a non-zero
    // resolution, or the size code 3 of 4-byte samples.
    if (headerWord(sig::kResolution16) == 1 || headerWord(sig::kSizeCode) == 3)
        return headerLong(sig::kOffset32);
    return headerWord(sig::kOffset16);
}

double CSigFile::GetSampleRate() const {
    int32_t index = headerWord(sig::kRateIndex);
    if (index == kExternalClockIndex) {
        float period = getF32(header_.data(), sig::kPeriodNs);
        // The period comes first and the rate field serves only when it is 0: 100 ns gives
        // 10,000,000 Hz.
        if (period != 0)
            return 1e9 / period;
        return getF32(header_.data(), sig::kRateHz);
    }
    return static_cast<double>(rateOfRow(index));
}

bool CSigFile::readBytes(void* out, size_t size) {
    return file_.read(out, size) == size;
}

bool CSigFile::ReadSample8(int32_t& sample) {
    uint8_t byte;
    if (!readBytes(&byte, 1))
        return false;
    sample = byte;
    return true;
}

bool CSigFile::ReadSample16(int32_t& sample) {
    if (const char* at = file_.peek(2)) {
        sample = getI16(reinterpret_cast<const uint8_t*>(at), 0);
        return true;
    }
    uint8_t bytes[2];
    if (!readBytes(bytes, 2))
        return false;
    sample = getI16(bytes, 0);
    return true;
}

bool CSigFile::ReadSample32(int32_t& sample) {
    uint8_t bytes[4];
    if (!readBytes(bytes, 4))
        return false;
    sample = getI32(bytes, 0);
    return true;
}

void CSigFile::writeBytes(int32_t sample, size_t size) {
    // Asks for four bytes whatever the size, then commits just the ones filled. The low byte goes
    // first and higher bytes are dropped: -2 in two bytes becomes FE FF.
    auto* at = reinterpret_cast<uint8_t*>(file_.reserve(4));
    for (size_t i = 0; i < size; ++i)
        at[i] = static_cast<uint8_t>(uint32_t(sample) >> (8 * i));
    file_.commit(size);
    ++sampleCount;
}

void CSigFile::WriteSample8(int32_t sample) {
    writeBytes(sample, 1);
}
void CSigFile::WriteSample16(int32_t sample) {
    writeBytes(sample, 2);
}
void CSigFile::WriteSample32(int32_t sample) {
    writeBytes(sample, 4);
}

void CSigFile::SetParameters(int32_t size, int32_t res, int32_t off, int64_t rate, int32_t range,
                             int32_t dc, int32_t trigger, int32_t average, int32_t bits) {
    sampleSize = size;
    resolution = res;
    offset = off;
    sampleRate = rate;
    inputRange = range;
    dcOffset = dc;
    triggerAddress = trigger;
    averageCount = average;
    sampleBits = bits;
}

SigHeaderBytes CSigFile::BuildHeader(const zarn::sys::LocalTime& when) const {
    // Starts from zeros, so texts need no terminator of their own and unset fields read 0. The
    // record mode is one of these, which makes GetRecordCount see a single record.
    SigHeaderBytes bytes{};
    uint8_t* h = bytes.data();
    auto text = [h](size_t at, std::string_view value) {
        std::copy(value.begin(), value.end(), h + at);
    };
    text(sig::kVersion, "VT V.3.00");
    text(14, "\r\n");
    text(sig::kName, "Ch 01");
    text(25, "\r\n");
    text(sig::kComment, "File converted by ZarnFileConverter");
    text(283, "\r\n");
    putI16(h, sig::kTextEnd, 26);

    float rate = static_cast<float>(sampleRate);
    float period = static_cast<float>(1e9 / rate);
    // A rate outside the table gets the external index, and GetSampleRate then reads it back from
    // the period stored next.
    putI16(h, sig::kRateIndex, RateIndexFromPeriod(period));
    putF32(h, sig::kPeriodNs, period);
    putF32(h, sig::kRateHz, rate);

    putI16(h, sig::kOperationMode, 2);
    putI32(h, sig::kPostTrigger, int64_t(sampleCount) - triggerAddress);
    putI16(h, 295, 1);
    putI16(h, 297, 1);
    putI16(h, 299, 128);
    putI32(h, sig::kTotalSamples, sampleCount);
    RangeCode range = MilliVoltsToRangeCode(inputRange);
    putI16(h, sig::kRangeCode, range.code);
    putI16(h, sig::kRangeMultiplier, range.multiplierCode);
    putI16(h, sig::kCoupling, 1);
    putI32(h, sig::kTriggerLow, triggerAddress & 0xFFFF);
    putI32(h, sig::kStartAddress, 0);
    putI32(h, sig::kTriggerAddress, triggerAddress);
    // Inclusive like the start address, so end - start + 1 gives the sample count again.
    putI32(h, sig::kEndAddress, int64_t(sampleCount) - 1);

    // DOS packing with seconds in steps of two: 13:45:30 becomes 13 << 11 | 45 << 5 | 15 = 28079.
    int dosTime = when.hour << 11 | when.minute << 5 | when.second / 2;
    int dosDate = ((when.year - 1980) << 9 | when.month << 5 | when.day) & 0xFFFF;
    putI16(h, sig::kDosTime, dosTime);
    putI16(h, sig::kDosDate, dosDate);

    putI16(h, 329, 1);
    putI16(h, 331, 3);
    putI16(h, sig::kAverage, -averageCount);
    putI16(h, sig::kBoardType, BoardTypeFromBits(sampleBits));
    putI16(h, sig::kSizeCode, sampleSize - 1);
    putI16(h, sig::kOffset16, offset);
    putI16(h, sig::kResolution16, resolution != 0 ? 1 : 0);
    putI16(h, sig::kSampleBits, sampleBits);
    putI32(h, sig::kSamplesPerRecord, sampleCount);
    putI32(h, sig::kOffset32, offset);
    putI32(h, sig::kResolution32, resolution);
    putI32(h, sig::kRecordCount, 1);
    // Thousandths of half the input range: 500 mV at 4000 mV gives 250. The clamp keeps the code
    // within half the range on either side.
    int64_t dcCode = inputRange != 0 ? int64_t(dcOffset) * 2000 / inputRange : 0;
    putI16(h, sig::kDcOffsetCode, static_cast<int32_t>(std::clamp<int64_t>(dcCode, -1000, 1000)));
    putF32(h, sig::kScale, 1.0f);
    text(sig::kUnit, "V");
    return bytes;
}

void CSigFile::WriteHeader() {
    header_ = BuildHeader(zarn::sys::Clock::localNow());
    // Going back to the start leaves the position just behind the header, so a sample written
    // after this would land on the first one.
    file_.seek(0);
    file_.write(std::string_view(reinterpret_cast<const char*>(header_.data()), kSigHeaderSize));
}

} // namespace zarn::fileconvert
