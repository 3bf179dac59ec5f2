#pragma once
// The application object: a stateless factory of buffers and graphics that also turns
// numbers into unit texts with SI prefixes.

#include "scope/stdzarn/stdzarn.h"

namespace stdzarn {

class CGlobal final : public zarn::com::ObjectBase<zarn::com::DualImpl<IGlobal>> {
public:
    // A new buffer holding the whole signal file; on a failed load nothing is handed out.
    HRESULT LoadBuffer(BSTR fileName, IZarnBuffer** buffer) override;
    // No buffer arithmetic exists: S_OK without effect.
    HRESULT MathBuffer(IZarnBuffer*, IZarnBuffer*, short) override { return S_OK; }
    // No buffers collection is kept: S_OK with null.
    HRESULT get_ZarnBuffers(IZarnBuffers** buffers) override { return none(buffers); }
    // A graphic with the window Start = left, Finish = right, Min = top, Max = bottom and no
    // parent. The buffer, when given, renders into the new graphic once; it is NOT attached
    // to it (the graphic's Buffer stays empty), so a caller that wants the graphic to follow
    // the buffer puts it into Buffer itself. Width, Height and OpCode are not used.
    HRESULT CreateGraphic(int width, int height, double left, double right, double top,
                          double bottom, IZarnBuffer* buffer, renderOpCode opCode,
                          IZarnGraphic** graphic) override;
    HRESULT TimeToString(double time, BSTR* text) override;
    HRESULT VoltToString(double volt, BSTR* text) override;
    HRESULT FreqToString(double freq, BSTR* text) override;
    HRESULT dBToString(double dB, BSTR* text) override;
    HRESULT SmplToSring(LONG smpl, BSTR* text) override;
    // One record of `size` samples of `type` with the given window and name. When its sample
    // memory cannot be had the new buffer is released: E_OUTOFMEMORY and null.
    HRESULT CreateBuffer(double start, double finish, double min, double max, dataType type,
                         LONG size, BSTR name, IZarnBuffer** buffer) override;
    // No renders collection is kept: S_OK with null.
    HRESULT get_ZarnRenders(IZarnRenders** renders) override { return none(renders); }

private:
    template <typename T> static HRESULT none(T** out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return S_OK;
    }
};

} // namespace stdzarn
