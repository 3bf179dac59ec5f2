/*
 * Binds three COM interfaces to the shared list templates, so that the classes here add little
 * more than forwarding. Item classes pass index, neighbour and delete requests to
 * CollectionItemImpl, and collection classes pass lookups to CollectionImpl, which keeps the list
 * itself. Values that these classes do not track are answered with zero or a null pointer together
 * with S_OK. A caller therefore has to test the returned pointer as well as the result code.
 */
#pragma once
// The classes of the server whose behaviour is the list templates': records and the buffers
// collection.

#include "scope/stdzarn/object_base.h"

namespace stdzarn {

// A record keeps no samples or times of its own: Start, Finish, Data and Size read as 0, and the
// buffer it belongs to is reached through get_Buffer.
class CRecord final : public zarn::com::ObjectBase<CollectionItemImpl<IRecord>, ISupportErrorInfo> {
public:
    HRESULT get_Buffer(IZarnBuffer** buffer) override { return bufferOut(buffer); }
    HRESULT get_Index(LONG* index) override { return itemIndex(index); }
    HRESULT get_IsFirst(LONG* value) override { return zero(value); }
    HRESULT get_IsLast(LONG* value) override { return zero(value); }
    HRESULT get_Next(IRecord** record) override { return itemNeighbour(-1, record); }
    HRESULT get_Previous(IRecord** record) override { return itemNeighbour(+1, record); }
    HRESULT Delete() override { return itemDelete(); }
    HRESULT Activate() override { return S_OK; }
    HRESULT get_Start(double* value) override { return zero(value); }
    HRESULT get_Finish(double* value) override { return zero(value); }
    HRESULT get_Data(LONG_PTR* address) override { return zero(address); }
    HRESULT get_Size(LONGLONG* value) override { return zero(value); }
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return CollectionItemImpl<IRecord>::InterfaceSupportsErrorInfo(iid);
    }

private:
    // Shared answer of the getters without a stored value; a template because the results differ
    // in type, from LONG to double. A null address gives E_POINTER and nothing is written.
    template <typename T> static HRESULT zero(T* v) {
        if (!v)
            return E_POINTER;
        *v = 0;
        return S_OK;
    }
};

class CRecords final
    : public zarn::com::ObjectBase<CollectionImpl<IRecords, IRecord>, ISupportErrorInfo> {
public:
    HRESULT get_Buffer(IZarnBuffer** buffer) override { return bufferOut(buffer); }
    HRESULT get_Item(LONG index, IRecord** item) override { return itemAt(index, item); }
    HRESULT get_First(IRecord** item) override { return none(item); }
    HRESULT get_Last(IRecord** item) override { return none(item); }
    HRESULT get_ActiveItem(IRecord** item) override { return activeItem(item); }
    HRESULT ClearAll() override {
        clear();
        return S_OK;
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return CollectionImpl<IRecords, IRecord>::InterfaceSupportsErrorInfo(iid);
    }

private:
    // The out pointer is cleared before S_OK is returned, so a caller does not release a stale
    // address.
    static HRESULT none(IRecord** item) {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        return S_OK;
    }
};

class CZarnBuffers final
    : public zarn::com::ObjectBase<CollectionImpl<IZarnBuffers, IZarnBuffer>, ISupportErrorInfo> {
public:
    HRESULT get_Item(LONG index, IZarnBuffer** item) override { return itemAt(index, item); }
    HRESULT Clear() override { return S_OK; }
    HRESULT Remove(short) override { return S_OK; }
    HRESULT Add(dataType, double, double, double, double, LONG, IZarnBuffer** buffer) override {
        if (!buffer)
            return E_POINTER;
        *buffer = nullptr;
        return S_OK;
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        // Named with its base because the interface ISupportErrorInfo declares the same method;
        // the override here settles both.
        return CollectionImpl<IZarnBuffers, IZarnBuffer>::InterfaceSupportsErrorInfo(iid);
    }
};

} // namespace stdzarn
