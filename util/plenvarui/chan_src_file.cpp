/*
 * Serves the frames of one raw file through positioned reads on a single descriptor.
 * SetChannelSourceFile must succeed first, since it opens the file and fixes the sample layout on
 * which the other calls depend. GetChannelData and GetSampleValue both go through readFrames,
 * which cuts a request to what the file holds and passes it to readPlain or readPacked; both of
 * these fetch their bytes with readAt. GetSampleValue also keeps one decoded block of frames,
 * which lives until close().
 */
#include "util/plenvarui/chan_src_file.h"

#include "util/plenvarui/packed12.h"
#include "util/plenvarui/sample_types.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace plenvarui {

namespace {

// Only the ends are stripped: " a b\n" becomes "a b", and text that is all white space becomes
// empty.
std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

} // namespace

CChanSrcSimpleFile::~CChanSrcSimpleFile() {
    close();
}

// Can be called repeatedly, because fd_ goes back to -1. Once it is negative, channelCount()
// answers 0, so calls that take a channel number refuse it.
void CChanSrcSimpleFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    readPosition_ = kUnknownPosition;
    sampleSize_ = 0;
    channels_ = 0;
    // The block was sized from channels_ and sampleSize_ of the old file, so a file with larger
    // frames would overrun it if it were kept.
    cache_.reset();
    cacheStart_ = kUnknownPosition;
    cacheFrames_ = 0;
    knownFrames_ = 0;
}

// A refused format leaves the previous file in use. A failure after close() leaves the source
// closed, already carrying the new name and path.
HRESULT CChanSrcSimpleFile::SetChannelSourceFile(BSTR bstrName, BSTR bstrPath, VARTYPE vt,
                                                 uint32_t nChannels, uint16_t nSampleBits,
                                                 int32_t bDataPacked, int32_t bLittleEndian,
                                                 uint32_t skip_hdr_bytes) {
    // The size must not be zero, since totalFrames and readPlain divide by it.
    uint32_t size = SampleSizeForVarType(vt);
    if (size == 0)
        return E_NOTIMPL;
    // Packed data are decoded as 12-bit fields into 16-bit elements; any other combination
    // would be misread (and 0 bits would divide by zero), so it is refused before the file
    // in use is given up.
    if (bDataPacked && (nSampleBits != 12 || (vt != VT_I2 && vt != VT_UI2)))
        return E_INVALIDARG;
    close();
    name_ = bstrName ? std::u16string(bstrName, SysStringLen(bstrName)) : std::u16string();
    path_ = trimmed(zarn::com::toUtf8(bstrPath));

    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return E_FAIL;
    struct stat st {};
    // Only a regular file has an st_size from which the frames can be counted, and the reads need
    // one that can be read at any position.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return E_FAIL;
    }
    // A header exactly as long as the file is accepted and gives a source with zero frames.
    if (static_cast<uint64_t>(st.st_size) < skip_hdr_bytes) {
        ::close(fd);
        return E_INVALIDARG;
    }
    // No step after this can fail, so the member takes over the descriptor here; the earlier exits
    // close the local one themselves.
    fd_ = fd;
    sampleType_ = vt;
    sampleSize_ = size;
    sampleBits_ = nSampleBits;
    packed_ = bDataPacked;
    littleEndian_ = bLittleEndian;
    channels_ = nChannels;
    headerBytes_ = skip_hdr_bytes;
    return S_OK;
}

HRESULT CChanSrcSimpleFile::GetChannelSourceName(BSTR* pbstrName) {
    return copyName(name_, pbstrName);
}

HRESULT CChanSrcSimpleFile::GetChannelCount(uint32_t* valp) {
    if (!valp)
        return E_POINTER;
    *valp = channelCount();
    return S_OK;
}

HRESULT CChanSrcSimpleFile::GetChannelSampleType(uint32_t chan, VARTYPE* pvt) {
    if (chan >= channelCount())
        return E_INVALIDARG;
    if (!pvt)
        return E_POINTER;
    *pvt = isOpen() ? sampleType_ : VARTYPE(VT_EMPTY);
    return S_OK;
}

// Measures the file on each call, so growth is seen. The divisions drop a partial frame: with 1110
// bytes, a header of 100 and two channels of 2 bytes, 1010 / 2 / 2 gives 252 frames and 2 bytes
// are ignored.
uint64_t CChanSrcSimpleFile::totalFrames() const {
    struct stat st {};
    if (!isOpen() || channels_ == 0 || ::fstat(fd_, &st) != 0)
        return 0;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // A file that has shrunk below its header counts as empty; the bare subtraction would wrap to
    // a huge length.
    uint64_t data = size > headerBytes_ ? size - headerBytes_ : 0;
    // Packed data are counted in whole stream samples, so that bytes times bits cannot
    // overflow.
    if (packed())
        return packedSamplesIn(PackedPosition{}, data, littleEndian_ != 0) / channels_;
    return data / sampleSize_ / channels_;
}

HRESULT CChanSrcSimpleFile::GetTotalSampleCount(uint32_t chan, uint64_t* valp) {
    if (chan >= channelCount())
        return E_INVALIDARG;
    if (!valp)
        return E_POINTER;
    *valp = totalFrames();
    return S_OK;
}

HRESULT CChanSrcSimpleFile::IsSampleInterleavedData(VARIANT_BOOL* pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = static_cast<VARIANT_BOOL>(channelCount() > 1 ? 1 : 0);
    return S_OK;
}

HRESULT CChanSrcSimpleFile::RefreshTotalSampleCount(uint32_t) {
    return E_NOTIMPL;
}

HRESULT CChanSrcSimpleFile::ResizeSourceSampleCount(uint32_t) {
    return E_NOTIMPL;
}

// Loops because pread may deliver less than asked. A result below `count` therefore means the end
// of the file, while an error gives -1 even if earlier steps had delivered bytes.
int64_t CChanSrcSimpleFile::readAt(uint64_t position, void* out, uint64_t count) {
    auto* dest = static_cast<uint8_t*>(out);
    uint64_t done = 0;
    while (done < count) {
        uint64_t step = count - done;
        // Capping a step at 1 GiB keeps each request, and the count it returns, well within
        // ssize_t.
        if (step > (uint64_t(1) << 30))
            step = uint64_t(1) << 30;
        ssize_t got = ::pread(fd_, dest + done, step, static_cast<off_t>(position + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(done);
}

// Relies on readFrames having limited the range, so that the byte products cannot overflow.
int64_t CChanSrcSimpleFile::readPlain(uint64_t frame, uint64_t frames, void* out) {
    uint64_t frameBytes = uint64_t(channels_) * sampleSize_;
    // Every read is placed at its frame's own byte: a partial frame read at the end of a
    // growing file must not shift the frames that follow.
    readPosition_ = frame;
    int64_t got = readAt(headerBytes_ + frame * frameBytes, out, frames * frameBytes);
    if (got < 0)
        return -1;
    // Bytes of a partial last frame may already be in `out` but are not counted: 20 bytes for
    // three channels of 2 bytes give 10 samples, hence 3 frames.
    return static_cast<int64_t>(static_cast<uint64_t>(got) / sampleSize_ / channels_);
}

// Works in stream samples, that is frames times channels: frame 10 of three channels starts at
// stream sample 30.
int64_t CChanSrcSimpleFile::readPacked(uint64_t frame, uint64_t frames, uint16_t* out) {
    bool le = littleEndian_ != 0;
    uint64_t first = frame * channels_;
    uint64_t want = frames * channels_;
    uint64_t chunk = want < kPackedChunkSamples ? want : kPackedChunkSamples;
    // One buffer serves every chunk, so it must hold the bytes of a full chunk from whatever
    // position within a byte that chunk starts.
    size_t scratchBytes = packedBytesFor(PackedPosition{0, 1, true}, chunk, le) + 1;
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[scratchBytes]);
    if (!scratch)
        return -1;
    readPosition_ = frame;
    uint64_t decoded = 0;
    while (decoded < want) {
        // A read of 150000 stream samples is done as 65536, 65536 and 18928.
        uint64_t ask = want - decoded < chunk ? want - decoded : chunk;
        PackedPosition at = packedPosition(first + decoded, le);
        int64_t got = readAt(headerBytes_ + at.byte, scratch.get(), packedBytesFor(at, ask, le));
        if (got < 0)
            return -1;
        // After a short read only samples complete in the bytes received are decoded, and never
        // more than asked, so `out` is not overrun.
        uint64_t have = packedSamplesIn(at, static_cast<uint64_t>(got), le);
        uint64_t take = have < ask ? have : ask;
        if (le)
            unpack12Le(scratch.get(), static_cast<size_t>(got), at.dropped, out + decoded, take);
        else
            unpack12Be(scratch.get(), static_cast<size_t>(got), at.midByte, out + decoded, take);
        decoded += take;
        if (take < ask)
            break;
    }
    // Samples of an incomplete frame are left out of the answer: 8 decoded samples of three
    // channels make 2 frames.
    return static_cast<int64_t>(decoded / channels_);
}

int64_t CChanSrcSimpleFile::readFrames(uint64_t frame, uint64_t frames, void* out) {
    // Frames past the end are not read: their byte positions could lie beyond what 64 bits
    // hold and wrap round to data of other frames. The file is measured again only when a
    // read reaches beyond what it last held (it may have grown).
    uint64_t total = knownFrames_;
    // Comparing with total - frame avoids the overflow that frame + frames could have. With 1000
    // known frames, asking for 20 from 990 measures again and, if nothing was added, reads 10.
    if (frame >= total || frames > total - frame)
        total = knownFrames_ = totalFrames();
    if (frames == 0 || frame >= total) {
        readPosition_ = frame;
        return 0;
    }
    if (frames > total - frame)
        frames = total - frame;
    int64_t got = packed() ? readPacked(frame, frames, static_cast<uint16_t*>(out))
                           : readPlain(frame, frames, out);
    if (got >= 0)
        readPosition_ = frame + static_cast<uint64_t>(got);
    else
        readPosition_ = kUnknownPosition;
    return got;
}

// Delivers interleaved frames of all channels; `chan` is only checked for range. `samples` counts
// frames, so 100 samples of four channels need 400 elements. A read cut short by the end of the
// file still answers S_OK, and only *pSampsCopied shows it.
HRESULT CChanSrcSimpleFile::GetChannelData(uint32_t chan, uint64_t offset, uint32_t samples,
                                           VARIANT* psav, uint32_t* pSampsCopied) {
    if (!psav)
        return E_POINTER;
    if (chan >= channelCount() || psav->vt != (VT_ARRAY | sampleType_))
        return E_INVALIDARG;
    if (!isOpen())
        return E_FAIL;
    // The destination must hold every element a full read writes.
    uint64_t elements = uint64_t(samples) * channels_;
    // The variant's type tag does not prove the array's element size; an array of smaller elements
    // could pass the count and still be too short in bytes.
    if (!psav->parray || arrayElementCount(psav->parray) < elements ||
        psav->parray->cbElements != sampleSize_)
        return E_INVALIDARG;
    ArrayLock lock(psav->parray);
    if (FAILED(lock.status()))
        return lock.status();
    int64_t frames = readFrames(offset, samples, lock.data());
    if (frames < 0)
        return E_FAIL;
    if (pSampsCopied)
        *pSampsCopied = static_cast<uint32_t>(frames);
    return S_OK;
}

// Serves single samples from a cached block, so neighbouring offsets need no file access. Past the
// end it answers S_FALSE and leaves *argp untouched.
HRESULT CChanSrcSimpleFile::GetSampleValue(uint32_t chan, uint64_t offset, VARIANT* argp) {
    if (chan >= channelCount())
        return E_INVALIDARG;
    if (!argp)
        return E_POINTER;
    if (!isOpen())
        return E_FAIL;
    if (sampleSize_ == 0)
        return E_UNEXPECTED;
    uint64_t frameBytes = uint64_t(channels_) * sampleSize_;
    if (!cache_) {
        cache_.reset(new (std::nothrow) uint8_t[frameBytes * kCacheFrames]);
        if (!cache_)
            return E_OUTOFMEMORY;
    }
    // A block cut short by the end of the file covers only cacheFrames_ frames, so an offset
    // beyond them reads the block again and finds data added since.
    bool cached = cacheStart_ != kUnknownPosition && offset >= cacheStart_ &&
                  offset - cacheStart_ < cacheFrames_;
    if (!cached) {
        // The mask needs kCacheFrames to be a power of two. Offset 20000 gives block start 16384.
        uint64_t start = offset & ~uint64_t(kCacheFrames - 1);
        // Marked invalid before the read, because a failed read may have overwritten part of the
        // block.
        cacheStart_ = kUnknownPosition;
        cacheFrames_ = 0;
        int64_t got = readFrames(start, kCacheFrames, cache_.get());
        if (got < 0)
            return E_FAIL;
        cacheStart_ = start;
        cacheFrames_ = static_cast<uint32_t>(got);
        if (offset - start >= cacheFrames_)
            return S_FALSE;
    }
    // For offset 20000, channel 1 of two 2-byte channels, the sample lies at 3616 * 4 + 2 = 14466.
    const uint8_t* sample =
        cache_.get() + (offset - cacheStart_) * frameBytes + uint64_t(chan) * sampleSize_;
    setSampleVariant(argp, sampleType_, sample, sampleSize_);
    return S_OK;
}

} // namespace plenvarui
