#pragma once
// The FFT computation component: spectra of a waveform buffer's current record written into
// another waveform buffer. The members follow IDispatch's in this order; callers bind them
// by their place.

#include "platform/com/com.h"

inline constexpr CLSID CLSID_FftComputation =
    zarn::com::guid("{714598CD-558A-11D2-9578-AF8C970BF555}");

ZARN_INTERFACE(IFftComputation, IDispatch, "{714598CC-558A-11D2-9578-AF8C970BF555}")
struct IFftComputation : IDispatch {
    // 0 rectangle, 1 Bartlett, 2 Hann, 3 Welch, 4 Hamming, 5 exact Blackman,
    // 6 Blackman-Harris, 7 flat top; anything else becomes 5.
    virtual HRESULT get_WindowType(LONG* value) = 0;
    virtual HRESULT put_WindowType(LONG value) = 0;
    // The buffer the spectrum is written into (asked for its waveform-buffer interface).
    virtual HRESULT get_OutputBuffer(IDispatch** buffer) = 0;
    virtual HRESULT put_OutputBuffer(IDispatch* buffer) = 0;
    // Points of the transform, held within 16 and 16777216.
    virtual HRESULT get_NumPoints(LONGLONG* value) = 0;
    virtual HRESULT put_NumPoints(LONGLONG value) = 0;
    // 0 dBfs, 1 dBm into 50 ohms, 2 dBV (RMS); anything else becomes 0.
    virtual HRESULT get_FftType(LONG* value) = 0;
    virtual HRESULT put_FftType(LONG value) = 0;
    // The buffer whose current record is transformed.
    virtual HRESULT get_InputBuffer(IDispatch** buffer) = 0;
    virtual HRESULT put_InputBuffer(IDispatch* buffer) = 0;
    // Running: the mean of the last AverageCount spectra; else the mean since the set began.
    virtual HRESULT get_RunningAverage(LONG* value) = 0;
    virtual HRESULT put_RunningAverage(LONG value) = 0;
    // 1 ... 1024 spectra.
    virtual HRESULT get_AverageCount(LONG* value) = 0;
    virtual HRESULT put_AverageCount(LONG value) = 0;
    virtual HRESULT ResetAverage() = 0;
    // Spectra in the mean last written.
    virtual HRESULT get_AveragedCount(LONG* value) = 0;
    // Points of the spectrum: NumPoints / 2 + 1.
    virtual HRESULT get_BinCount(LONGLONG* value) = 0;
    // First transformed sample of the record, 0 or more.
    virtual HRESULT get_Offset(LONGLONG* value) = 0;
    virtual HRESULT put_Offset(LONGLONG value) = 0;
    // S_OK with the spectrum written; E_FAIL without a buffer or samples.
    virtual HRESULT Compute() = 0;
};
