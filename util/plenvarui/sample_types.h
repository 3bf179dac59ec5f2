#pragma once
// Sample element types the channel sources deliver, and the sample helpers both share.

#include "platform/com/variant.h"

namespace plenvarui {

// Size in bytes of one sample of `vt`; 0 for a type no source delivers.
uint32_t SampleSizeForVarType(VARTYPE vt);

// Clears `out` and sets it to the sample of type `vt` held in the `size` bytes at `bytes`.
void setSampleVariant(VARIANT* out, VARTYPE vt, const void* bytes, uint32_t size);

// A new copy of `name` for a caller that asked for a source's name.
HRESULT copyName(const std::u16string& name, BSTR* out);

// The number of elements of an array over all its dimensions; 0 for none.
uint64_t arrayElementCount(SAFEARRAY* array);

// Holds a safe array locked for direct access to its data.
class ArrayLock {
public:
    explicit ArrayLock(SAFEARRAY* array) : array_(array), hr_(SafeArrayLock(array)) {}
    ~ArrayLock() {
        if (SUCCEEDED(hr_))
            SafeArrayUnlock(array_);
    }
    ArrayLock(const ArrayLock&) = delete;
    ArrayLock& operator=(const ArrayLock&) = delete;
    HRESULT status() const { return hr_; }
    void* data() const { return array_->pvData; }

private:
    SAFEARRAY* array_;
    HRESULT hr_;
};

} // namespace plenvarui
