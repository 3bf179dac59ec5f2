/*
 * Holds one counted reference to an interface and releases it on destruction. Copies add a
 * reference, moves and detach hand the existing one over, and out() and query() receive references
 * from calls that return interfaces.
 */
#pragma once
// A counted reference to an interface.

#include "platform/com/interfaces.h"

#include <utility>

namespace zarn::com {

template <typename I> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    explicit ComPtr(I* p) : p_(p) { // takes a new reference
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    // The argument already holds its own reference when the swap happens, and the old one is
    // released as it goes out of scope, so self-assignment works.
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    static ComPtr attach(I* p) { // adopts a reference the caller owns
        ComPtr c;
        c.p_ = p;
        return c;
    }
    void reset() {
        // The member is cleared before Release, so code that runs during it finds null here.
        if (p_)
            std::exchange(p_, nullptr)->Release();
    }
    I* detach() { return std::exchange(p_, nullptr); }
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Releases the current reference first, since the callee overwrites the pointer.
    I** out() {
        reset();
        return &p_;
    }
    void** outVoid() { return reinterpret_cast<void**>(out()); }

    template <typename J> ComPtr<J> query() const {
        ComPtr<J> r;
        if (p_)
            p_->QueryInterface(__uuidof(J), r.outVoid());
        return r;
    }
    template <typename J> HRESULT query(ComPtr<J>& r) const {
        if (!p_)
            return E_POINTER;
        return p_->QueryInterface(__uuidof(J), r.outVoid());
    }
    // Copies a new reference out, as a member returning an interface does.
    HRESULT copyTo(I** out) const {
        if (!out)
            return E_POINTER;
        *out = p_;
        if (p_)
            p_->AddRef();
        return S_OK;
    }

private:
    I* p_ = nullptr;
};

} // namespace zarn::com
