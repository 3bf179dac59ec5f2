/*
 * Copies the caller's VARIANTs once into a shared, read-only vector and hands them out through
 * IEnumVARIANT. Each enumerator adds only its own position, so a clone shares the values, starts
 * where its source stands and then moves independently.
 */
#include "platform/com/enumerator.h"

#include "platform/com/object.h"

#include <memory>

namespace zarn::com {

namespace {

class VariantEnumerator final : public ObjectBase<IEnumVARIANT> {
public:
    VariantEnumerator(std::shared_ptr<const std::vector<Variant>> items, size_t position)
        : items_(std::move(items)), position_(position) {}

    HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        // A single item may be asked for without fetched, because S_OK or S_FALSE alone then says
        // whether it arrived.
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        for (; n < count && position_ < items_->size(); ++n, ++position_) {
            // The caller's slot may be uninitialised, and VariantCopy releases what its
            // destination holds, so the slot must be made empty first.
            VariantInit(&out[n]);
            HRESULT hr = VariantCopy(&out[n], &(*items_)[position_]);
            if (FAILED(hr)) {
                for (ULONG k = 0; k < n; ++k)
                    VariantClear(&out[k]);
                return hr;
            }
        }
        if (fetched)
            *fetched = n;
        // With 5 items and position_ at 3, Next(4) copies two, reports 2 and returns S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // position_ never passes size(), so the subtraction cannot wrap; comparing count with the
        // remainder also avoids an overflow in position_ + count.
        size_t left = items_->size() - position_;
        if (count > left) {
            position_ = items_->size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** copy) override {
        return create<VariantEnumerator>(nullptr, IID_IEnumVARIANT, reinterpret_cast<void**>(copy),
                                         items_, position_);
    }

private:
    std::shared_ptr<const std::vector<Variant>> items_;
    size_t position_;
};

} // namespace

HRESULT createVariantEnumerator(const VARIANT* items, size_t count, IEnumVARIANT** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto copy = std::make_shared<std::vector<Variant>>();
    copy->reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Variant v;
        HRESULT hr = VariantCopy(&v, &items[i]);
        if (FAILED(hr))
            return hr;
        copy->push_back(std::move(v));
    }
    return VariantEnumerator::create<VariantEnumerator>(
        nullptr, IID_IEnumVARIANT, reinterpret_cast<void**>(out),
        std::shared_ptr<const std::vector<Variant>>(copy), 0);
}

HRESULT createVariantEnumerator(const std::vector<Variant>& items, IEnumVARIANT** out) {
    return createVariantEnumerator(items.data(), items.size(), out);
}

} // namespace zarn::com
