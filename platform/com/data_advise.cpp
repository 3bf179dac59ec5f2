/*
 * Keeps the sinks that want to hear of changes to a data object and passes the changes on. Both a
 * priming Advise and SendOnDataChange go through send(), which copies the entry under the mutex,
 * then fetches the data and calls the sink unlocked. ReleaseStgMedium frees whatever the fetch
 * produced, so the sink only borrows the medium during its call.
 */
#include "platform/com/data_advise.h"

#include "platform/com/object.h"
#include "platform/com/runtime.h"

#include <mutex>
#include <vector>

namespace {

using zarn::com::ComPtr;

class DataAdviseHolder final : public zarn::com::ObjectBase<IDataAdviseHolder> {
public:
    HRESULT Advise(IDataObject* data, FORMATETC* format, DWORD flags, IAdviseSink* sink,
                   DWORD* connection) override {
        if (!format || !sink || !connection)
            return E_INVALIDARG;
        DWORD cookie = 0;
        {
            std::lock_guard guard(mutex_);
            cookie = next_++;
            entries_.push_back({cookie, *format, flags, ComPtr<IAdviseSink>(sink)});
            // The target device pointer belongs to the caller and may dangle after this call, so
            // the stored format drops it.
            entries_.back().format.ptd = nullptr;
        }
        *connection = cookie;
        // A sink that asks for the data at once gets it now.
        if (data && (flags & ADVF_PRIMEFIRST))
            send(data, cookie);
        return S_OK;
    }
    HRESULT Unadvise(DWORD connection) override {
        ComPtr<IAdviseSink> released;
        std::lock_guard guard(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->cookie == connection) {
                released = std::move(it->sink);
                entries_.erase(it);
                return S_OK;
            }
        }
        return OLE_E_NOCONNECTION;
    }
    HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT SendOnDataChange(IDataObject* data, DWORD, DWORD) override {
        if (!data)
            return E_INVALIDARG;
        // Cookies, not entries, are collected: a sink that is unadvised while the round runs is
        // then skipped by send().
        std::vector<DWORD> cookies;
        {
            std::lock_guard guard(mutex_);
            for (auto& e : entries_)
                cookies.push_back(e.cookie);
        }
        for (DWORD cookie : cookies)
            send(data, cookie);
        return S_OK;
    }

private:
    struct Entry {
        DWORD cookie;
        FORMATETC format;
        DWORD flags;
        ComPtr<IAdviseSink> sink;
    };
    // Calls one sink outside the lock, with the data unless it asked for none.
    void send(IDataObject* data, DWORD cookie) {
        Entry entry{};
        {
            std::lock_guard guard(mutex_);
            bool found = false;
            for (auto& e : entries_)
                if (e.cookie == cookie) {
                    // The copy holds its own reference, so the sink survives an Unadvise made from
                    // inside its own call.
                    entry = e;
                    found = true;
                }
            if (!found)
                return;
        }
        STGMEDIUM medium;
        medium.hGlobal = nullptr;
        FORMATETC format = entry.format;
        if (!(entry.flags & ADVF_NODATA) && FAILED(data->GetData(&format, &medium))) {
            // A failed fetch may leave the medium half filled; it is emptied, and the sink is
            // still told, with TYMED_NULL.
            medium = STGMEDIUM{};
            medium.hGlobal = nullptr;
        }
        entry.sink->OnDataChange(&format, &medium);
        ReleaseStgMedium(&medium);
        // With ADVF_PRIMEFIRST | ADVF_ONLYONCE the priming call is the one notice, so the entry is
        // gone before Advise returns. Unadvise takes the mutex itself and must be called unlocked.
        if (entry.flags & ADVF_ONLYONCE)
            Unadvise(cookie);
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
    DWORD next_ = 1;
};

} // namespace

extern "C" HRESULT CreateDataAdviseHolder(IDataAdviseHolder** holder) {
    if (!holder)
        return E_POINTER;
    return DataAdviseHolder::create<DataAdviseHolder>(nullptr, IID_IDataAdviseHolder,
                                                      reinterpret_cast<void**>(holder));
}

extern "C" void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium)
        return;
    // An owner in pUnkForRelease takes charge of the payload, so it alone is released. Otherwise
    // tymed picks the union member, and HGLOBAL memory must have come from the task allocator.
    if (medium->pUnkForRelease) {
        medium->pUnkForRelease->Release();
    } else if (medium->tymed == TYMED_ISTREAM && medium->pstm) {
        medium->pstm->Release();
    } else if (medium->tymed == TYMED_ISTORAGE && medium->pstg) {
        medium->pstg->Release();
    } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal) {
        CoTaskMemFree(medium->hGlobal);
    }
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}
