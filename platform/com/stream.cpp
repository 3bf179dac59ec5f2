/*
 * Keeps streams and storages of named streams in memory. A MemoryStream is a position over a
 * SharedBytes block, so clones and repeated opens of one name see each other's writes but move
 * independently. A MemoryStorage maps names to blocks and makes a new MemoryStream for each create
 * or open; a block lives until its last holder lets go. The block's mutex also guards the
 * positions of its streams, and where both locks are held the storage's is taken first. The
 * helpers that read, write and measure use only IStream calls, so they suit other implementations
 * too.
 */
#include "platform/com/stream.h"

#include "platform/com/object.h"
#include "platform/com/runtime.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace zarn::com {

namespace {

// Once a stream has been made over the block, bytes may be touched only with mutex held.
struct SharedBytes {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
};

class MemoryStream final : public ObjectBase<IStream> {
public:
    explicit MemoryStream(std::shared_ptr<SharedBytes> data, uint64_t position = 0)
        : data_(std::move(data)), position_(position) {}

    // A short read is not an error: with 10 bytes left and 16 asked for, it copies and reports 10
    // and returns S_OK. Callers that need them all must check the count, as readExact does.
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
        if (!buffer && size)
            return STG_E_INVALIDPOINTER;
        std::lock_guard guard(data_->mutex);
        const auto& bytes = data_->bytes;
        // Seek and SetSize can leave the position past the end, where the unsigned subtraction
        // would wrap to a huge count, so that case is tested first.
        uint64_t n =
            position_ >= bytes.size() ? 0 : std::min<uint64_t>(size, bytes.size() - position_);
        if (n)
            std::memcpy(buffer, bytes.data() + position_, n);
        position_ += n;
        if (read)
            *read = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
        if (!buffer && size)
            return STG_E_INVALIDPOINTER;
        std::lock_guard guard(data_->mutex);
        auto& bytes = data_->bytes;
        // A gap left by Seek is filled with zeros: writing 4 bytes at position 10 of a 6-byte
        // block makes it 14 bytes long, with bytes 6 to 9 zero.
        if (position_ + size > bytes.size())
            bytes.resize(position_ + size);
        if (size)
            std::memcpy(bytes.data() + position_, buffer, size);
        position_ += size;
        if (written)
            *written = size;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        std::lock_guard guard(data_->mutex);
        int64_t base = origin == STREAM_SEEK_SET   ? 0
                       : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(position_)
                       : origin == STREAM_SEEK_END ? static_cast<int64_t>(data_->bytes.size())
                                                   : -1;
        // Catches the -1 that marks an unknown origin.
        if (base < 0)
            return STG_E_INVALIDFUNCTION;
        int64_t target = base + move.QuadPart;
        if (target < 0)
            return STG_E_INVALIDFUNCTION;
        // A target past the end is accepted without growing the block; reads there return 0 bytes.
        position_ = static_cast<uint64_t>(target);
        if (position)
            position->QuadPart = position_;
        return S_OK;
    }
    // Changes the size for every stream over the block and moves no position. Added bytes are
    // zero.
    HRESULT SetSize(ULARGE_INTEGER size) override {
        std::lock_guard guard(data_->mutex);
        if (size.QuadPart > (uint64_t(1) << 40))
            return E_OUTOFMEMORY;
        data_->bytes.resize(size.QuadPart);
        return S_OK;
    }
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override {
        if (!target)
            return STG_E_INVALIDPOINTER;
        // The bytes are taken under the lock but written after it is dropped. If the target is a
        // clone, its Write locks the same non-recursive mutex and would deadlock.
        std::vector<uint8_t> chunk;
        {
            std::lock_guard guard(data_->mutex);
            const auto& bytes = data_->bytes;
            uint64_t n = position_ >= bytes.size()
                             ? 0
                             : std::min<uint64_t>(size.QuadPart, bytes.size() - position_);
            chunk.assign(bytes.begin() + static_cast<ptrdiff_t>(position_),
                         bytes.begin() + static_cast<ptrdiff_t>(position_ + n));
            position_ += n;
        }
        ULONG done = 0;
        HRESULT hr = target->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &done);
        if (read)
            read->QuadPart = chunk.size();
        if (written)
            written->QuadPart = done;
        return hr;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        // Leaves the name null and the times zero; only type and size are filled in.
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        std::lock_guard guard(data_->mutex);
        stat->cbSize.QuadPart = data_->bytes.size();
        return S_OK;
    }
    // The clone starts at this stream's current position.
    HRESULT Clone(IStream** copy) override {
        std::lock_guard guard(data_->mutex);
        return create<MemoryStream>(nullptr, IID_IStream, reinterpret_cast<void**>(copy), data_,
                                    position_);
    }

private:
    std::shared_ptr<SharedBytes> data_;
    uint64_t position_;
};

class MemoryStorage final : public ObjectBase<IStorage> {
public:
    HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** stream) override {
        if (!name || !stream)
            return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        std::lock_guard guard(mutex_);
        // A new name gets a null slot here, so a null slot means the name is free.
        auto& slot = streams_[name];
        if (slot && !(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        // A new block, not a cleared one: streams already open on the old bytes keep them,
        // detached from the name.
        slot = std::make_shared<SharedBytes>();
        return MemoryStream::create<MemoryStream>(nullptr, IID_IStream,
                                                  reinterpret_cast<void**>(stream), slot);
    }
    HRESULT OpenStream(const OLECHAR* name, void*, DWORD, DWORD, IStream** stream) override {
        if (!name || !stream)
            return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        std::lock_guard guard(mutex_);
        // Each open starts at position 0 over the stored block, without copying it.
        auto found = streams_.find(name);
        if (found == streams_.end() || !found->second)
            return STG_E_FILENOTFOUND;
        return MemoryStream::create<MemoryStream>(nullptr, IID_IStream,
                                                  reinterpret_cast<void**>(stream), found->second);
    }
    HRESULT CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage**) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT OpenStorage(const OLECHAR*, IStorage*, DWORD, OLECHAR**, DWORD, IStorage**) override {
        return STG_E_FILENOTFOUND;
    }
    HRESULT CopyTo(DWORD, const IID*, OLECHAR**, IStorage* target) override {
        if (!target)
            return STG_E_INVALIDPOINTER;
        std::lock_guard guard(mutex_);
        // STGM_CREATE asks the target to replace streams of the same name. A failure stops midway,
        // leaving the streams copied so far and the class not set.
        for (auto& [name, data] : streams_) {
            ComPtr<IStream> out;
            HRESULT hr =
                target->CreateStream(name.c_str(), STGM_CREATE | STGM_WRITE, 0, 0, out.out());
            if (FAILED(hr))
                return hr;
            // Keeps writers out so that the data pointer and size stay valid together during the
            // write.
            std::lock_guard dataGuard(data->mutex);
            hr = writeAll(out.get(), data->bytes.data(), static_cast<ULONG>(data->bytes.size()));
            if (FAILED(hr))
                return hr;
        }
        return target->SetClass(clsid_);
    }
    HRESULT MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override { return E_NOTIMPL; }
    HRESULT DestroyElement(const OLECHAR* name) override {
        if (!name)
            return STG_E_INVALIDPOINTER;
        std::lock_guard guard(mutex_);
        // Only the name goes; streams still open on the block keep it alive.
        return streams_.erase(name) ? S_OK : STG_E_FILENOTFOUND;
    }
    HRESULT RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override {
        if (!oldName || !newName)
            return STG_E_INVALIDPOINTER;
        std::lock_guard guard(mutex_);
        auto found = streams_.find(oldName);
        if (found == streams_.end())
            return STG_E_FILENOTFOUND;
        // Renaming a stream to its own name also ends here, because the old entry still exists.
        if (streams_.count(newName))
            return STG_E_FILEALREADYEXISTS;
        // Copied before the erase, which invalidates found. The block itself stays put, so open
        // streams are unaffected.
        auto data = found->second;
        streams_.erase(found);
        streams_[newName] = data;
        return S_OK;
    }
    HRESULT SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*,
                            const FILETIME*) override {
        return S_OK;
    }
    HRESULT SetClass(REFCLSID clsid) override {
        clsid_ = clsid;
        return S_OK;
    }
    HRESULT SetStateBits(DWORD, DWORD) override { return S_OK; }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat)
            return STG_E_INVALIDPOINTER;
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STORAGE;
        stat->clsid = clsid_;
        return S_OK;
    }

private:
    std::mutex mutex_;
    // Keys compare by exact code units, so names that differ only in case are separate streams.
    std::map<std::u16string, std::shared_ptr<SharedBytes>> streams_;
    CLSID clsid_{};
};

} // namespace

HRESULT createMemoryStream(IStream** stream, std::vector<uint8_t> initial) {
    if (!stream)
        return E_POINTER;
    auto data = std::make_shared<SharedBytes>();
    data->bytes = std::move(initial);
    return MemoryStream::create<MemoryStream>(nullptr, IID_IStream,
                                              reinterpret_cast<void**>(stream), data);
}

HRESULT streamBytes(IStream* stream, std::vector<uint8_t>& bytes) {
    if (!stream)
        return E_POINTER;
    HRESULT hr = stream->Seek({0}, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr))
        return hr;
    bytes.clear();
    uint8_t chunk[4096];
    for (;;) {
        ULONG read = 0;
        hr = stream->Read(chunk, sizeof chunk, &read);
        if (FAILED(hr))
            return hr;
        bytes.insert(bytes.end(), chunk, chunk + read);
        // A short chunk marks the end: 10000 bytes arrive as 4096, 4096 and 1808, while exactly
        // 4096 bytes take a second read that returns 0.
        if (read < sizeof chunk)
            return S_OK;
    }
}

HRESULT createMemoryStorage(IStorage** storage) {
    if (!storage)
        return E_POINTER;
    return MemoryStorage::create<MemoryStorage>(nullptr, IID_IStorage,
                                                reinterpret_cast<void**>(storage));
}

// On a short read the available bytes have already been consumed, so the position has moved
// although the call fails.
HRESULT readExact(IStream* stream, void* buffer, ULONG size) {
    ULONG read = 0;
    HRESULT hr = stream->Read(buffer, size, &read);
    if (FAILED(hr))
        return hr;
    return read == size ? S_OK : E_FAIL;
}

HRESULT writeAll(IStream* stream, const void* buffer, ULONG size) {
    ULONG written = 0;
    HRESULT hr = stream->Write(buffer, size, &written);
    if (FAILED(hr))
        return hr;
    return written == size ? S_OK : STG_E_INVALIDFUNCTION;
}

// Measures by seeking to the end and back. Position 10 of 30 gives 20, and a position past the end
// gives 0 instead of wrapping. If one of the first two seeks fails, left is not written.
HRESULT bytesLeft(IStream* stream, uint64_t& left) {
    ULARGE_INTEGER here{}, end{};
    HRESULT hr = stream->Seek({0}, STREAM_SEEK_CUR, &here);
    if (FAILED(hr))
        return hr;
    hr = stream->Seek({0}, STREAM_SEEK_END, &end);
    if (FAILED(hr))
        return hr;
    // Without this the caller's next read would start at the end of the stream.
    hr = stream->Seek({static_cast<int64_t>(here.QuadPart)}, STREAM_SEEK_SET, nullptr);
    left = end.QuadPart > here.QuadPart ? end.QuadPart - here.QuadPart : 0;
    return hr;
}

} // namespace zarn::com
