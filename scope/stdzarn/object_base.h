#pragma once
// The shared base of the server's objects: parent and buffer links, 1-based list
// collections with snapshot enumerators, and the links between a collection and its items.
//
// Links upward (parent, buffer) are not counted, so they must never outlive what they name:
// an owner clears the links of its dependants when it drops them or is destroyed, and a
// dependant whose buffer is gone answers without it.

#include "scope/stdzarn/stdzarn.h"

#include <algorithm>
#include <vector>

namespace stdzarn {

using zarn::com::ComPtr;

// What an owner calls on a dependant it drops: forget the parent and the buffer.
class Dependant {
public:
    virtual void clearLinks() = 0;

protected:
    ~Dependant() = default;
};

class ItemList;

// IZarnComBasic (Parent, Creator) over a dual interface I.
template <typename I> class ComBasicImpl : public zarn::com::DualImpl<I>, public Dependant {
public:
    HRESULT get_Parent(IDispatch** parent) override {
        if (!parent)
            return E_POINTER;
        *parent = parent_;
        if (parent_)
            parent_->AddRef();
        return S_OK;
    }
    HRESULT get_Creator(LONG* creator) override {
        if (!creator)
            return E_POINTER;
        *creator = 0;
        return S_OK;
    }

    // Stores the parent; finds the buffer by walking up when none is known yet.
    void setParent(IDispatch* parent) {
        parent_ = parent;
        if (buffer_)
            return;
        IDispatch* at = parent;
        ComPtr<IDispatch> hold;
        while (at) {
            ComPtr<IZarnBuffer> buffer;
            if (SUCCEEDED(at->QueryInterface(__uuidof(IZarnBuffer), buffer.outVoid()))) {
                buffer_ = buffer.get(); // held uncounted, as the parent
                return;
            }
            ComPtr<IZarnComBasic> basic;
            ComPtr<IDispatch> up;
            if (FAILED(at->QueryInterface(__uuidof(IZarnComBasic), basic.outVoid())) ||
                FAILED(basic->get_Parent(up.out())))
                return;
            hold = up;
            at = hold.get();
        }
    }
    void setBuffer(IZarnBuffer* buffer) { buffer_ = buffer; }
    void clearLinks() override {
        parent_ = nullptr;
        buffer_ = nullptr;
    }
    IZarnBuffer* buffer() const { return buffer_; }
    IDispatch* parent() const { return parent_; }

    // The get Buffer member of the interfaces that declare it.
    HRESULT bufferOut(IZarnBuffer** buffer) const {
        if (!buffer)
            return E_POINTER;
        *buffer = buffer_;
        if (buffer_)
            buffer_->AddRef();
        return S_OK;
    }

    // ISupportErrorInfo of the object's own dual interface.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) { return iid == __uuidof(I) ? S_OK : S_FALSE; }

private:
    IDispatch* parent_ = nullptr;
    IZarnBuffer* buffer_ = nullptr;
};

// The list an item is held in, as the item sees it.
class ItemList {
public:
    virtual IDispatch* neighbour(const void* item, int step) = 0; // uncounted, null at the ends
    virtual LONG indexOf(const void* item) = 0;                   // 1-based, 0 when absent
    virtual void remove(const void* item) = 0;

protected:
    ~ItemList() = default;
};

// An item of a collection: the list that holds it (null while it is in none).
template <typename I> class CollectionItemImpl : public ComBasicImpl<I> {
public:
    void setList(ItemList* list) { list_ = list; }
    void clearLinks() override {
        ComBasicImpl<I>::clearLinks();
        list_ = nullptr;
    }

protected:
    const void* self() const { return static_cast<const I*>(this); }
    HRESULT itemIndex(LONG* index) {
        if (!index)
            return E_POINTER;
        *index = list_ ? list_->indexOf(self()) : 0;
        return *index ? S_OK : E_FAIL;
    }
    // step +1 toward the back of the list, -1 toward the front.
    template <typename J> HRESULT itemNeighbour(int step, J** out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        IDispatch* n = list_ ? list_->neighbour(self(), step) : nullptr;
        if (!n)
            return E_FAIL;
        return n->QueryInterface(__uuidof(J), reinterpret_cast<void**>(out));
    }
    HRESULT itemDelete() {
        if (ItemList* list = list_) {
            list_ = nullptr;
            list->remove(self());
        }
        return S_OK;
    }

private:
    ItemList* list_ = nullptr;
};

// A 1-based list of counted items of interface Item behind collection interface I.
template <typename I, typename Item>
class CollectionImpl : public ComBasicImpl<I>, public ItemList {
public:
    ~CollectionImpl() { clear(); }

    HRESULT get_Count(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }
    HRESULT get__NewEnum(IUnknown** enumerator) override {
        if (!enumerator)
            return E_POINTER;
        *enumerator = nullptr;
        std::vector<VARIANT> snapshot(items_.size());
        for (size_t i = 0; i < items_.size(); ++i) {
            VariantInit(&snapshot[i]);
            snapshot[i].vt = VT_DISPATCH;
            snapshot[i].pdispVal = items_[i].item.get();
        }
        IEnumVARIANT* made = nullptr;
        HRESULT hr = zarn::com::createVariantEnumerator(snapshot.data(), snapshot.size(), &made);
        if (FAILED(hr))
            return hr;
        *enumerator = made;
        return S_OK;
    }

    // The entry at 1-based index, with a reference; null and E_FAIL outside 1..Count.
    HRESULT itemAt(LONG index, Item** item) {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        if (index < 1 || static_cast<size_t>(index) > items_.size())
            return E_FAIL;
        *item = items_[index - 1].item.get();
        (*item)->AddRef();
        return S_OK;
    }
    HRESULT activeItem(Item** item) {
        if (!item)
            return E_POINTER;
        itemAt(1, item);
        return S_OK;
    }

    // Takes the list's reference; `links` is the item's implementation.
    void insert(Item* item, Dependant* links) { items_.push_back({ComPtr<Item>(item), links}); }

    // Empties the list before any release, so an item released reaching back sees it empty.
    void clear() {
        std::vector<Entry> copy;
        copy.swap(items_);
        for (Entry& e : copy)
            if (e.links)
                e.links->clearLinks();
        copy.clear();
    }

    // The owner of this collection is gone: so are the links of its items.
    void clearLinks() override {
        ComBasicImpl<I>::clearLinks();
        for (Entry& e : items_)
            if (e.links)
                e.links->clearLinks();
    }

    IDispatch* neighbour(const void* item, int step) override {
        auto at = find(item);
        if (at == items_.end())
            return nullptr;
        ptrdiff_t i = (at - items_.begin()) + step;
        if (i < 0 || i >= static_cast<ptrdiff_t>(items_.size()))
            return nullptr;
        return items_[i].item.get();
    }
    LONG indexOf(const void* item) override {
        auto at = find(item);
        return at == items_.end() ? 0 : static_cast<LONG>(at - items_.begin()) + 1;
    }
    void remove(const void* item) override {
        auto at = find(item);
        if (at == items_.end())
            return;
        ComPtr<Item> keep = std::move(at->item);
        items_.erase(at);
    }

    size_t size() const { return items_.size(); }

private:
    struct Entry {
        ComPtr<Item> item;
        Dependant* links = nullptr;
    };
    auto find(const void* item) {
        return std::find_if(items_.begin(), items_.end(),
                            [item](const Entry& e) { return e.item.get() == item; });
    }
    std::vector<Entry> items_;
};

} // namespace stdzarn
