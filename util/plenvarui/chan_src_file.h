#pragma once
// The file source: channels read from a raw streaming file, a header of any content followed
// by frames back to back, with plain samples or 12-bit samples packed in either layout.

#include "platform/com/object.h"
#include "util/plenvarui/plenvarui.h"

#include <memory>
#include <string>

namespace plenvarui {

class CChanSrcSimpleFile final
    : public zarn::com::ObjectBase<IScopePlenvarChannelSource, IChanSrcSimpleFileInit> {
public:
    CChanSrcSimpleFile() = default;
    ~CChanSrcSimpleFile() override;

    // IChanSrcSimpleFileInit
    HRESULT SetChannelSourceFile(BSTR bstrName, BSTR bstrPath, VARTYPE vt, uint32_t nChannels,
                                 uint16_t nSampleBits, int32_t bDataPacked, int32_t bLittleEndian,
                                 uint32_t skip_hdr_bytes) override;

    // IScopePlenvarChannelSource
    HRESULT GetChannelSourceName(BSTR* pbstrName) override;
    HRESULT GetChannelCount(uint32_t* valp) override;
    HRESULT GetChannelSampleType(uint32_t chan, VARTYPE* pvt) override;
    HRESULT GetTotalSampleCount(uint32_t chan, uint64_t* valp) override;
    HRESULT IsSampleInterleavedData(VARIANT_BOOL* pVal) override;
    HRESULT RefreshTotalSampleCount(uint32_t newTotalSampCount) override;
    HRESULT GetChannelData(uint32_t chan, uint64_t offset, uint32_t samples, VARIANT* psav,
                           uint32_t* pSampsCopied) override;
    HRESULT GetSampleValue(uint32_t chan, uint64_t offset, VARIANT* argp) override;
    HRESULT ResizeSourceSampleCount(uint32_t newCount) override;

    static constexpr uint64_t kUnknownPosition = ~uint64_t(0);
    static constexpr uint32_t kCacheFrames = 16384;
    // Stream samples decoded per file read of a packed read.
    static constexpr uint64_t kPackedChunkSamples = 65536;

    // Where the next read without repositioning would start (for tests).
    uint64_t readPosition() const { return readPosition_; }

private:
    bool isOpen() const { return fd_ >= 0; }
    uint32_t channelCount() const { return isOpen() ? channels_ : 0; }
    bool packed() const { return packed_ != 0; }
    void close();
    // Whole frames in the file as it is now.
    uint64_t totalFrames() const;
    // Reads up to `frames` frames from `frame` into `out` (room for frames x channels
    // elements); answers the whole frames delivered, or -1 when a read failed.
    int64_t readFrames(uint64_t frame, uint64_t frames, void* out);
    int64_t readPlain(uint64_t frame, uint64_t frames, void* out);
    int64_t readPacked(uint64_t frame, uint64_t frames, uint16_t* out);
    // Reads up to `count` bytes from byte `position` of the file on; -1 on failure.
    int64_t readAt(uint64_t position, void* out, uint64_t count);

    std::u16string name_;
    std::string path_;
    int fd_ = -1;
    uint64_t readPosition_ = kUnknownPosition;
    VARTYPE sampleType_ = VT_EMPTY;
    uint32_t sampleSize_ = 0;
    uint16_t sampleBits_ = 0;
    int32_t packed_ = 0;
    int32_t littleEndian_ = 0;
    uint32_t channels_ = 0;
    uint32_t headerBytes_ = 0;
    std::unique_ptr<uint8_t[]> cache_;
    uint64_t cacheStart_ = kUnknownPosition;
    uint32_t cacheFrames_ = 0;
    uint64_t knownFrames_ = 0; // whole frames the file held when last measured
};

} // namespace plenvarui
