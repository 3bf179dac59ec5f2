/*
 * Declares one COM object that pairs a block of sample memory with the description telling how to
 * read it. The description block d_ is the shared state: the signal-file loader and writer reach
 * it through description(), and the screen forms draw from a SampleSource built out of it, the
 * current record and the polarity. Draw and GetPicture go through drawCurve, while RenderGraphic
 * fills the point list of a graphic directly. Sample memory counts as present when samples_ is
 * set, so code that changes d_.d.samples has to keep that flag in step.
 */
#pragma once
// The buffer object: sample memory of one or more records, scaling, time stamps, units,
// ranges, and loading and saving of signal files.

#include "scope/stdzarn/buffer_render.h"
#include "scope/stdzarn/object_base.h"

#include <mutex>
#include <string>

namespace stdzarn {

// Declared ahead because the class below stores no more than a pointer to it, which keeps the
// collection's header out of this one.
class RangesCollection;

// One object answers for four interfaces, and COM reference counting decides how long it lives.
// The bitmap and the counted pointers release themselves with the object, but the sample address
// inside d_ is a plain pointer that nothing frees by itself, hence the separate release methods.
class CZarnBuffer final
    : public zarn::com::ObjectBase<CollectionItemImpl<IZarnBuffer>, ISupportErrorInfo,
                                   IConnectionPointContainer, IDataObject> {
public:
    CZarnBuffer();
    ~CZarnBuffer() override;

    // IZarnBuffer
    HRESULT get_Name(BSTR* value) override;
    HRESULT put_Name(BSTR value) override;
    HRESULT get_Start(double* value) override;
    HRESULT put_Start(double value) override;
    HRESULT get_Finish(double* value) override;
    HRESULT put_Finish(double value) override;
    HRESULT get_Min(double* value) override;
    HRESULT put_Min(double value) override;
    HRESULT get_Max(double* value) override;
    HRESULT put_Max(double value) override;
    HRESULT get_Type(dataType* value) override;
    HRESULT put_Type(dataType value) override;
    HRESULT get_Comment(BSTR* value) override;
    HRESULT put_Comment(BSTR value) override;
    HRESULT get_Records(LONG* value) override;
    HRESULT put_Records(LONG value) override;
    HRESULT get_Size(LONGLONG* value) override;
    HRESULT put_Size(LONGLONG value) override;
    HRESULT get_Resolution(LONG* value) override;
    HRESULT put_Resolution(LONG value) override;
    HRESULT get_Step(double* value) override;
    // Two success codes tell the caller how the list was filled: S_FALSE when the points stand for
    // single samples, S_OK in the other cases, including a graphic that offers no point list.
    HRESULT RenderGraphic(IZarnGraphic* graphic) override;
    HRESULT SaveAs(BSTR fileName) override;
    HRESULT Save() override;
    HRESULT GetPicture(int width, int height, double left, double right, double top, double bottom,
                       renderOpCode opCode, OLE_COLOR color, IDispatch** picture) override;
    HRESULT Render(double startSrc, double finishSrc, renderOpCode opCode,
                   IZarnBuffer* destination) override;
    HRESULT GetIndex(VARIANT value, VARIANT* result) override;
    HRESULT Load(BSTR fileName, LONG startRecord, LONG records, LONG pre, LONG post) override;
    HRESULT BufferChanged() override;
    HRESULT get_DataID(LONG* value) override;
    HRESULT get_Ranges(IRanges** ranges) override;
    HRESULT get_Data(LONG_PTR* address) override;
    HRESULT CreateEmpty(dataType type, LONG size) override;
    HRESULT get_Color(OLE_COLOR* value) override;
    HRESULT put_Color(OLE_COLOR value) override;
    // The device context arrives as an integer, and E_INVALIDARG means that no CDC could be had
    // for it. S_OK does not prove that a curve was drawn: equal Min and Max, or a height too small
    // for the margins, also end in S_OK.
    HRESULT Draw(LONG_PTR hdc, int x, int y, int width, int height) override;
    HRESULT get_CurrentRecord(LONG* value) override;
    HRESULT put_CurrentRecord(LONG value) override;
    HRESULT get_BaseData(LONG_PTR* address) override;
    HRESULT get_SampleBits(LONG* value) override;
    HRESULT put_SampleBits(LONG value) override;
    HRESULT get_Scale(double* value) override;
    HRESULT put_Scale(double value) override;
    HRESULT get_ImpedCoupling(ULONG* value) override;
    HRESULT put_ImpedCoupling(ULONG value) override;
    HRESULT get_DateTime(ULONG* value) override;
    HRESULT put_DateTime(ULONG value) override;
    HRESULT get_TrigConfig(ULONG* value) override;
    HRESULT put_TrigConfig(ULONG value) override;
    HRESULT GetBufferDescFromHeader(BSTR fileName, LONG_PTR description) override;
    HRESULT get_MultiSampleCount(short* value) override;
    HRESULT put_MultiSampleCount(short value) override;
    HRESULT OutUnits(BSTR* units, double* factor) override;
    HRESULT InUnits(BSTR units, double factor) override;
    HRESULT get_Reserved(LONG* value) override;
    HRESULT put_Reserved(LONG value) override;
    HRESULT get_Range(LONG cookie, IRange** range) override;
    HRESULT get_Polarity(LONG* value) override;
    HRESULT put_Polarity(LONG value) override;
    HRESULT get_TMB(LONG* value) override;
    HRESULT put_TMB(LONG value) override;
    HRESULT get_TMBData(LONG_PTR* address) override;
    HRESULT get_TMBDataByteSize(ULONG* value) override;
    HRESULT get_TimeStamp(LONG index, LONG* low, LONG* high) override;
    HRESULT get_SaveWFPFile(LONG* value) override;
    HRESULT put_SaveWFPFile(LONG value) override;
    HRESULT get_TMBEventCount(ULONG* value) override;
    HRESULT put_TMBEventCount(ULONG value) override;
    HRESULT get_SaveOnlyWFPFile(LONG* value) override;
    HRESULT put_SaveOnlyWFPFile(LONG value) override;
    HRESULT get_TimeStampInc(double* value) override;
    HRESULT put_TimeStampInc(double value) override;
    HRESULT get_TmbCounterBits(LONG* value) override;
    HRESULT put_TmbCounterBits(LONG value) override;
    HRESULT get_Reference(enumRefType type, double* value) override;
    HRESULT put_Reference(enumRefType type, double value) override;
    HRESULT get_RefMethod(CalculateRefMethod* value) override;
    HRESULT put_RefMethod(CalculateRefMethod value) override;
    HRESULT get_SampleRate(LONGLONG* value) override;
    HRESULT put_SampleRate(LONGLONG value) override;
    HRESULT get_SampleOffset(LONG* value) override;
    HRESULT put_SampleOffset(LONG value) override;
    HRESULT get_SkipCount(LONG* value) override;
    HRESULT put_SkipCount(LONG value) override;
    HRESULT get_ExtClock(LONG* value) override;
    HRESULT put_ExtClock(LONG value) override;

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return CollectionItemImpl<IZarnBuffer>::InterfaceSupportsErrorInfo(iid);
    }

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        return points_.enumerate(points);
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return points_.find(iid, point);
    }

    // IDataObject: advise only; the buffer offers no data formats.
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
    HRESULT DUnadvise(DWORD connection) override;
    HRESULT EnumDAdvise(IEnumSTATDATA** advises) override;

    // Fresh buffer of one record (used by the application object).
    HRESULT initialize(double start, double finish, double min, double max, dataType type,
                       LONGLONG size, BSTR name);
    // The description block, for the signal-file loader and writer.
    BufferDescriptionFull& description() { return d_; }
    LONG polarity() const { return polarity_; }
    // The bare address, without a test of samples_. Ask sampleMemoryBytes() how much may be read
    // there, since it gives 0 when the address is not an allocated block.
    void* sampleMemory() const { return d_.d.samples; }
    int64_t sampleMemoryBytes() const { return samples_ ? d_.d.sampleBytes : 0; }

    // The process-wide colour cycle's next colour.
    static OLE_COLOR nextColor();

private:
    // Saving: the parameter file first when asked for, then the signal file unless only the
    // parameter file was asked for.
    HRESULT SaveFiles(BSTR fileName);
    // S_OK when written, S_FALSE when no measurement is selected (no file), else a failure
    // and no file (wfp_file.cpp).
    HRESULT SaveWfpFile(BSTR fileName);
    HRESULT resize(LONGLONG samples);
    HRESULT ensureRanges();
    void releaseSamples();
    void releaseTimeStamps();
    // The class inherits several COM interfaces, each with its own base address inside the object.
    // The cast picks the IZarnBuffer one, so callers do not have to choose between the bases.
    IZarnBuffer* self() { return static_cast<IZarnBuffer*>(this); }
    // The screen forms (buffer_render.cpp).
    SampleSource sampleSource() const;
    // Draws the current record into the window with the buffer's colour; mode is generateMinMax or
    // generateMean. It reports nothing: without width, memory for the list or at least two
    // results, the context is left untouched.
    void drawCurve(CDC& dc, const PointWindow& window, int mode);

    // The braces zero the block, so a new object starts with a null sample address and a size of
    // 0.
    BufferDescriptionFull d_{};
    double references_[3] = {0.1, 0.5, 0.9};
    CalculateRefMethod refMethod_ = crmHistogram;
    LONG reserved_ = 0;
    uint32_t dataId_ = 0;
    // Counted from 0. With 2000 bytes per record, record 2 starts at byte 4000, and sampleSource()
    // hands out its address only if the memory holds at least 6000 bytes.
    LONG currentRecord_ = 0;
    int64_t capacity_ = 0;
    bool samples_ = false; // d_.d.samples is a block of the page allocator
    std::u16string unitText_ = u"V";
    double unitFactor_ = 1.0;
    // Drawing tests this against zero and nothing else, so 1 and -1 give the same curve.
    LONG polarity_ = 1;
    LONG saveWfp_ = 0;
    LONG saveOnlyWfp_ = 0;
    // When set, Draw first fills its rectangle with black and afterwards adds a dashed line at
    // level zero.
    bool scopeLook_ = false;
    // A plain pointer that holds no reference of its own, so it may be used only while a counted
    // pointer keeps the collection alive.
    RangesCollection* rangesImpl_ = nullptr;
    ComPtr<IRanges> ranges_;
    ComPtr<IDataAdviseHolder> adviseHolder_;
    zarn::com::ConnectionPointList points_;
    // Filled by the first GetPicture and then reused. The picture objects handed out show this
    // bitmap without owning it, so it has to stay in place as long as they are in use.
    PictureBitmap picture_;
    std::mutex lock_; // the object lock of a free-threaded object; no member takes it
};

} // namespace stdzarn
