/*
 * Fixes the binary contract between the waveform server and its callers: identifiers,
 * enumerations, abstract COM interfaces and the records that C++ callers exchange by address.
 * IGlobal loads or creates buffers and graphics; a buffer leads to its ranges, and a range to its
 * cycles, parameters and points. Collections and their items build on small base interfaces, so
 * parent, creator and count keep the same slots in the interfaces derived from them. The headers
 * included midway are compiled against the declarations above them, so they must keep their place.
 */
#pragma once
// Programming interface of the waveform object model server libStdZarn.so: its classes,
// interfaces (in vtable order), enumerations and the description record of a buffer.

#include "platform/com/com.h"

#include <cstddef>
#include <cstdint>

// Enumerations (32-bit in every interface).
enum dataType : int32_t {
    // From dtInt8 to dtInt128 the value equals the number in the name, but it is not the storage
    // width: the buffer tests expect 2049 samples of dtInt12 to fill two 4096-byte pages, which
    // takes two bytes a sample (4098 bytes) and not 12 bits.
    dtBit = 1,
    dt3State = 2,
    dtInt8 = 8,
    dtInt12 = 12,
    dtInt16 = 16,
    dtInt20 = 20,
    dtInt24 = 24,
    dtInt28 = 28,
    dtInt32 = 32,
    dtInt64 = 64,
    dtInt128 = 128,
    dtFloat = 61440,
    dtDouble = 61696,
    dtPoints = 61952,
    dtCustom = 62208,
};
enum renderOpCode : int32_t { rgMinMax = 1, rgMean = 2, rgOriginal = 4, rgHistogram = 8 };
enum ValueType : int32_t {
    vtDouble = 0,
    vtLong = 1,
    vtSec = 2,
    vtVolt = 3,
    vtHz = 4,
    vtdB = 5,
    vtLongLong = 6
};
enum PointType : int32_t {
    ptTop = 1,
    ptBottom = 2,
    ptUp = 4,
    ptDown = 8,
    // The union of the first two flags, 1 | 2 = 3, so masking a type with ptPeak matches either of
    // them.
    ptPeak = 3,
    // Likewise ptUp | ptDown, 4 | 8 = 12. A new kind of point needs an unused bit, or it would
    // read as a combination of existing ones.
    ptCross = 12,
    ptStart = 4096,
    ptTrig = 8192,
    ptEnd = 16384
};
// Plain numbers, not flags, although some names combine others: rtLowReference | rtMiddleReference
// is 1 | 2 = 3, which is rtHighReference. The last two name several levels at once, so a property
// holding one value cannot take them; the tests expect put_Reference to refuse rtLowHighReference.
enum enumRefType : int32_t {
    rtNone = 0,
    rtLowReference = 1,
    rtMiddleReference = 2,
    rtHighReference = 3,
    rtLowHighReference = 4,
    rtLowMiddleHighReference = 5
};
enum ParameterValue : int32_t { pvStandard = 0, pvAverage = 1, pvDeviation = 2 };
enum PointSortBy : int32_t { SortByPosition = 0, SortByValueUp = 1, SortByValueDown = 2 };
enum CalculateRefMethod : int32_t { crmMinMax = 0, crmHistogram = 1 };

inline constexpr GUID LIBID_StdZarn = zarn::com::guid("{1E523EA3-5712-11D2-9578-966404F3F75A}");

// In this run of identifiers a class is its interface's identifier plus one, where that interface
// is declared here: IZarnBuffer has 1E523EAF and its class 1E523EB0. Clients create a class by
// this value, so changing one cuts them off.
inline constexpr CLSID CLSID_ZarnBuffer = zarn::com::guid("{1E523EB0-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_ZarnGraphic =
    zarn::com::guid("{1E523EB2-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Cycle = zarn::com::guid("{1E523EB4-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Cycles = zarn::com::guid("{1E523EB6-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Range = zarn::com::guid("{1E523EB8-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Ranges = zarn::com::guid("{1E523EBA-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_ZarnBuffers =
    zarn::com::guid("{1E523EBC-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_ZarnGraphics =
    zarn::com::guid("{1E523EBE-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_ZarnParameter =
    zarn::com::guid("{1E523EC0-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_ZarnParameters =
    zarn::com::guid("{1E523EC2-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Record = zarn::com::guid("{1E523EC4-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Records = zarn::com::guid("{1E523EC6-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_ZarnPoint = zarn::com::guid("{1E523EC8-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_ZarnPoints = zarn::com::guid("{1E523ECA-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Global = zarn::com::guid("{1E523ECC-5712-11D2-9578-966404F3F75A}");
// Declared by the type library only: never registered, never creatable.
inline constexpr CLSID CLSID_ZarnRenders =
    zarn::com::guid("{5924A321-559F-11D2-9578-FFB453332E55}");

// The macro line repeats the name and base of the struct that follows, so change both together. In
// the vtable the IUnknown and IDispatch methods come first, then the two below.
ZARN_INTERFACE(IZarnComBasic, IDispatch, "{4F770883-429F-11D2-9578-CAFD1B3B3044}")
struct IZarnComBasic : IDispatch {
    // By the COM rule for out parameters, an interface pointer returned here or by the getters
    // below carries a reference that the caller must release.
    virtual HRESULT get_Parent(IDispatch** parent) = 0;
    virtual HRESULT get_Creator(LONG* creator) = 0;
};

// Adds no methods, but its own identifier lets QueryInterface tell an item from a collection. The
// two identifiers differ in a single digit, 44779453 against 4F779453.
ZARN_INTERFACE(IZarnComCollectionItem, IZarnComBasic, "{44779453-429F-11D2-9578-CAFD1B3B3044}")
struct IZarnComCollectionItem : IZarnComBasic {};

ZARN_INTERFACE(IZarnComCollection, IZarnComBasic, "{4F779453-429F-11D2-9578-CAFD1B3B3044}")
struct IZarnComCollection : IZarnComBasic {
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
};

// Buffers and ranges refer to each other, and ranges to types defined later. A pointer to an
// incomplete type is enough in a signature, so these declarations break the cycle.
struct IZarnBuffer;
struct IRange;

// Interfaces whose own members are declared with the objects that implement them; until then
// they carry only their base.
ZARN_INTERFACE(IZarnGraphic, IZarnComCollectionItem, "{1E523EB1-5712-11D2-9578-966404F3F75A}")
struct IZarnGraphic;
struct ICycles;
struct IZarnPoint;
struct IZarnPoints;
struct IZarnParameters;
ZARN_INTERFACE(IZarnGraphics, IZarnComCollection, "{1E523EBD-5712-11D2-9578-966404F3F75A}")
struct IZarnGraphics;
ZARN_INTERFACE(IGlobal, IDispatch, "{1E523ECB-5712-11D2-9578-966404F3F75A}")
struct IGlobal;

ZARN_INTERFACE(IZarnBuffer, IZarnComCollectionItem, "{1E523EAF-5712-11D2-9578-966404F3F75A}")
struct IZarnBuffer : IZarnComCollectionItem {
    // A compiled caller reaches a method by its slot, so inserting, removing or swapping one sends
    // existing calls to the wrong method. In each pair get_ comes before put_.
    virtual HRESULT get_Name(BSTR* value) = 0;
    virtual HRESULT put_Name(BSTR value) = 0;
    virtual HRESULT get_Start(double* value) = 0;
    virtual HRESULT put_Start(double value) = 0;
    virtual HRESULT get_Finish(double* value) = 0;
    virtual HRESULT put_Finish(double value) = 0;
    virtual HRESULT get_Min(double* value) = 0;
    virtual HRESULT put_Min(double value) = 0;
    virtual HRESULT get_Max(double* value) = 0;
    virtual HRESULT put_Max(double value) = 0;
    virtual HRESULT get_Type(dataType* value) = 0;
    virtual HRESULT put_Type(dataType value) = 0;
    virtual HRESULT get_Comment(BSTR* value) = 0;
    virtual HRESULT put_Comment(BSTR value) = 0;
    virtual HRESULT get_Records(LONG* value) = 0;
    virtual HRESULT put_Records(LONG value) = 0;
    // 64 bits wide, while CreateEmpty, IZarnBuffers::Add and IGlobal::CreateBuffer take a 32-bit
    // LONG. A size above 2147483647 samples has to be requested through put_Size.
    virtual HRESULT get_Size(LONGLONG* value) = 0;
    virtual HRESULT put_Size(LONGLONG value) = 0;
    // The sign is split off on the way in: the tests put -2048, then read 2048 here and 0 from
    // get_Polarity; a positive value gives polarity 1.
    virtual HRESULT get_Resolution(LONG* value) = 0;
    virtual HRESULT put_Resolution(LONG value) = 0;
    // Has no setter because it follows from other properties: with Start 0, Finish 2 and Size 1000
    // it is 2 / 1000 = 0.002.
    virtual HRESULT get_Step(double* value) = 0;
    virtual HRESULT RenderGraphic(IZarnGraphic* graphic) = 0;
    virtual HRESULT SaveAs(BSTR fileName) = 0;
    virtual HRESULT Save() = 0;
    virtual HRESULT GetPicture(int width, int height, double left, double right, double top,
                               double bottom, renderOpCode opCode, OLE_COLOR color,
                               IDispatch** picture) = 0;
    virtual HRESULT Render(double startSrc, double finishSrc, renderOpCode opCode,
                           IZarnBuffer* destination) = 0;
    // Converts both ways, chosen by the type of `value`: a floating-point position gives a sample
    // index as VT_I4, an integer index gives a position as VT_R8.
    virtual HRESULT GetIndex(VARIANT value, VARIANT* result) = 0;
    virtual HRESULT Load(BSTR fileName, LONG startRecord, LONG records, LONG pre, LONG post) = 0;
    virtual HRESULT BufferChanged() = 0;
    virtual HRESULT get_DataID(LONG* value) = 0;
    // No declaration of IRanges precedes this one. The `struct` keyword introduces the name in the
    // enclosing namespace, so it is the same type as the one defined further down.
    virtual HRESULT get_Ranges(struct IRanges** ranges) = 0;
    // Points at the current record, while get_BaseData points at record 0. With 100 samples of
    // dtInt16 and CurrentRecord 5 they lie 5 * 200 = 1000 bytes apart. Both fail without sample
    // memory, and a sizing that replaces the memory makes addresses read earlier stale.
    virtual HRESULT get_Data(LONG_PTR* address) = 0;
    virtual HRESULT CreateEmpty(dataType type, LONG size) = 0;
    virtual HRESULT get_Color(OLE_COLOR* value) = 0;
    virtual HRESULT put_Color(OLE_COLOR value) = 0;
    // `hdc` is a device-context handle of the window layer.
    virtual HRESULT Draw(LONG_PTR hdc, int x, int y, int width, int height) = 0;
    // Counts from 0 and stays below Records: lowering Records from 6 to 3 moves a current record
    // of 5 down to 2.
    virtual HRESULT get_CurrentRecord(LONG* value) = 0;
    virtual HRESULT put_CurrentRecord(LONG value) = 0;
    virtual HRESULT get_BaseData(LONG_PTR* address) = 0;
    virtual HRESULT get_SampleBits(LONG* value) = 0;
    virtual HRESULT put_SampleBits(LONG value) = 0;
    virtual HRESULT get_Scale(double* value) = 0;
    virtual HRESULT put_Scale(double value) = 0;
    virtual HRESULT get_ImpedCoupling(ULONG* value) = 0;
    virtual HRESULT put_ImpedCoupling(ULONG value) = 0;
    virtual HRESULT get_DateTime(ULONG* value) = 0;
    virtual HRESULT put_DateTime(ULONG value) = 0;
    virtual HRESULT get_TrigConfig(ULONG* value) = 0;
    virtual HRESULT put_TrigConfig(ULONG value) = 0;
    // `description` is the address of a BufferDescription of a C++ caller, or 0.
    virtual HRESULT GetBufferDescFromHeader(BSTR fileName, LONG_PTR description) = 0;
    virtual HRESULT get_MultiSampleCount(short* value) = 0;
    virtual HRESULT put_MultiSampleCount(short value) = 0;
    // `units` goes both ways: the text it holds on entry is freed, so initialise it to null or to
    // a BSTR the caller owns. The caller frees the result.
    virtual HRESULT OutUnits(BSTR* units, double* factor) = 0;
    virtual HRESULT InUnits(BSTR units, double factor) = 0;
    virtual HRESULT get_Reserved(LONG* value) = 0;
    virtual HRESULT put_Reserved(LONG value) = 0;
    // Takes a cookie, as IRanges::Add does, whereas IRanges::get_Item takes an index.
    virtual HRESULT get_Range(LONG cookie, IRange** range) = 0;
    virtual HRESULT get_Polarity(LONG* value) = 0;
    virtual HRESULT put_Polarity(LONG value) = 0;
    virtual HRESULT get_TMB(LONG* value) = 0;
    virtual HRESULT put_TMB(LONG value) = 0;
    // An event takes two 32-bit words, the low one first: 4 events need 32 bytes, and event 3 is
    // words 6 and 7. get_TimeStamp does the same lookup with a bounds check.
    virtual HRESULT get_TMBData(LONG_PTR* address) = 0;
    virtual HRESULT get_TMBDataByteSize(ULONG* value) = 0;
    virtual HRESULT get_TimeStamp(LONG index, LONG* low, LONG* high) = 0;
    virtual HRESULT get_SaveWFPFile(LONG* value) = 0;
    virtual HRESULT put_SaveWFPFile(LONG value) = 0;
    virtual HRESULT get_TMBEventCount(ULONG* value) = 0;
    // With TMB off this returns S_FALSE, which SUCCEEDED() accepts although no memory was
    // provided. Turn TMB on first and test for S_OK.
    virtual HRESULT put_TMBEventCount(ULONG value) = 0;
    virtual HRESULT get_SaveOnlyWFPFile(LONG* value) = 0;
    virtual HRESULT put_SaveOnlyWFPFile(LONG value) = 0;
    virtual HRESULT get_TimeStampInc(double* value) = 0;
    virtual HRESULT put_TimeStampInc(double value) = 0;
    virtual HRESULT get_TmbCounterBits(LONG* value) = 0;
    virtual HRESULT put_TmbCounterBits(LONG value) = 0;
    virtual HRESULT get_Reference(enumRefType type, double* value) = 0;
    virtual HRESULT put_Reference(enumRefType type, double value) = 0;
    virtual HRESULT get_RefMethod(CalculateRefMethod* value) = 0;
    virtual HRESULT put_RefMethod(CalculateRefMethod value) = 0;
    virtual HRESULT get_SampleRate(LONGLONG* value) = 0;
    virtual HRESULT put_SampleRate(LONGLONG value) = 0;
    virtual HRESULT get_SampleOffset(LONG* value) = 0;
    virtual HRESULT put_SampleOffset(LONG value) = 0;
    virtual HRESULT get_SkipCount(LONG* value) = 0;
    virtual HRESULT put_SkipCount(LONG value) = 0;
    virtual HRESULT get_ExtClock(LONG* value) = 0;
    virtual HRESULT put_ExtClock(LONG value) = 0;
};

ZARN_INTERFACE(IRange, IZarnComCollectionItem, "{1E523EB7-5712-11D2-9578-966404F3F75A}")
struct IRange : IZarnComCollectionItem {
    virtual HRESULT get_Buffer(IZarnBuffer** buffer) = 0;
    virtual HRESULT get_Start(double* value) = 0;
    virtual HRESULT put_Start(double value) = 0;
    virtual HRESULT get_Finish(double* value) = 0;
    virtual HRESULT put_Finish(double value) = 0;
    virtual HRESULT get_Cycles(ICycles** cycles) = 0;
    virtual HRESULT get_Parameters(IZarnParameters** parameters) = 0;
    virtual HRESULT get_MaxFlatValue(double* value) = 0;
    virtual HRESULT get_MinFlatValue(double* value) = 0;
    virtual HRESULT get_MinValue(double* value) = 0;
    virtual HRESULT get_MaxValue(double* value) = 0;
    virtual HRESULT GetReferenceCrossPoints(IZarnPoints** points) = 0;
    virtual HRESULT get_ReferenceValue(enumRefType type, double* value) = 0;
    virtual HRESULT get_CalculateReferencesMethod(CalculateRefMethod* value) = 0;
    virtual HRESULT put_CalculateReferencesMethod(CalculateRefMethod value) = 0;
    virtual HRESULT get_ParameterValue(VARIANT index, VARIANT cycle, VARIANT* value) = 0;
    virtual HRESULT get_RMS(double* value) = 0;
    virtual HRESULT get_Mean(double* value) = 0;
    virtual HRESULT FindPoint(int index, PointType type, enumRefType refType,
                              IZarnPoint* startPoint, IZarnPoint** point) = 0;
    virtual HRESULT get_Cookie(LONG* value) = 0;
    virtual HRESULT put_Cookie(LONG value) = 0;
    virtual HRESULT get_Reference(enumRefType type, double* value) = 0;
    virtual HRESULT put_Reference(enumRefType type, double value) = 0;
    virtual HRESULT InvalidateCrossPoints() = 0;
};

ZARN_INTERFACE(IRanges, IZarnComCollection, "{1E523EB9-5712-11D2-9578-966404F3F75A}")
struct IRanges : IZarnComCollection {
    virtual HRESULT get_Buffer(IZarnBuffer** buffer) = 0;
    virtual HRESULT get_Item(LONG index, IRange** item) = 0;
    virtual HRESULT get_ActiveItem(IRange** item) = 0;
    virtual HRESULT Add(LONG cookie, double start, double finish, IRange** range) = 0;
};

#include "scope/stdzarn/measure_interfaces.h"

ZARN_INTERFACE(IRecord, IZarnComCollectionItem, "{1E523EC3-5712-11D2-9578-966404F3F75A}")
struct IRecord : IZarnComCollectionItem {
    // A record has no setters: its bounds and size can only be read here.
    virtual HRESULT get_Buffer(IZarnBuffer** buffer) = 0;
    virtual HRESULT get_Index(LONG* index) = 0;
    virtual HRESULT get_IsFirst(LONG* value) = 0;
    virtual HRESULT get_IsLast(LONG* value) = 0;
    virtual HRESULT get_Next(IRecord** record) = 0;
    virtual HRESULT get_Previous(IRecord** record) = 0;
    virtual HRESULT Delete() = 0;
    virtual HRESULT Activate() = 0;
    virtual HRESULT get_Start(double* value) = 0;
    virtual HRESULT get_Finish(double* value) = 0;
    virtual HRESULT get_Data(LONG_PTR* address) = 0;
    virtual HRESULT get_Size(LONGLONG* value) = 0;
};

ZARN_INTERFACE(IRecords, IZarnComCollection, "{1E523EC5-5712-11D2-9578-966404F3F75A}")
struct IRecords : IZarnComCollection {
    virtual HRESULT get_Buffer(IZarnBuffer** buffer) = 0;
    virtual HRESULT get_Item(LONG index, IRecord** item) = 0;
    virtual HRESULT get_First(IRecord** item) = 0;
    virtual HRESULT get_Last(IRecord** item) = 0;
    virtual HRESULT get_ActiveItem(IRecord** item) = 0;
    virtual HRESULT ClearAll() = 0;
};

ZARN_INTERFACE(IZarnBuffers, IZarnComCollection, "{1E523EBB-5712-11D2-9578-966404F3F75A}")
struct IZarnBuffers : IZarnComCollection {
    virtual HRESULT get_Item(LONG index, IZarnBuffer** item) = 0;
    virtual HRESULT Clear() = 0;
    // The index is a 16-bit short, unlike the LONG of get_Item, so an item beyond 32767 can be
    // read but not removed by index.
    virtual HRESULT Remove(short index) = 0;
    virtual HRESULT Add(dataType type, double start, double finish, double min, double max,
                        LONG size, IZarnBuffer** buffer) = 0;
};

// The identifier differs from that of IZarnComCollectionItem in one digit near the end, 3054
// against 3044; they are two interfaces.
ZARN_INTERFACE(IZarnRender, IZarnComCollectionItem, "{44779453-429F-11D2-9578-CAFD1B3B3054}")
struct IZarnRender : IZarnComCollectionItem {
    virtual HRESULT get_Name(BSTR* name) = 0;
};
ZARN_INTERFACE(IZarnRenders, IZarnComCollection, "{1E523ECD-5712-11D2-9578-966404F3F75A}")
struct IZarnRenders : IZarnComCollection {
    virtual HRESULT get_Item(LONG index, IZarnRender** item) = 0;
};

#include "scope/stdzarn/graphics_interfaces.h"

// The application object: buffers from files and from scratch, stand-alone graphics and
// value texts with SI prefixes.
struct IGlobal : IDispatch {
    virtual HRESULT LoadBuffer(BSTR fileName, IZarnBuffer** buffer) = 0;
    virtual HRESULT MathBuffer(IZarnBuffer* buffer1, IZarnBuffer* buffer2, short mathOpCode) = 0;
    virtual HRESULT get_ZarnBuffers(IZarnBuffers** buffers) = 0;
    // The buffer renders into the new graphic once but is not attached to it: the graphic's
    // Buffer stays empty until the caller puts one.
    virtual HRESULT CreateGraphic(int width, int height, double left, double right, double top,
                                  double bottom, IZarnBuffer* buffer, renderOpCode opCode,
                                  IZarnGraphic** graphic) = 0;
    // As with the other text methods here, the returned BSTR belongs to the caller, who releases
    // it with SysFreeString.
    virtual HRESULT TimeToString(double time, BSTR* text) = 0;
    virtual HRESULT VoltToString(double volt, BSTR* text) = 0;
    virtual HRESULT FreqToString(double freq, BSTR* text) = 0;
    virtual HRESULT dBToString(double dB, BSTR* text) = 0;
    virtual HRESULT SmplToSring(LONG smpl, BSTR* text) = 0;
    virtual HRESULT CreateBuffer(double start, double finish, double min, double max, dataType type,
                                 LONG size, BSTR name, IZarnBuffer** buffer) = 0;
    virtual HRESULT get_ZarnRenders(IZarnRenders** renders) = 0;
};

inline constexpr IID DIID__IZarnGraphicsEvents =
    zarn::com::guid("{565DB2E2-5E0E-11D2-81DD-006097053D74}");

// The description of a buffer exchanged with C++ callers, in its natural 64-bit layout.
struct BufferDescription {
    // Four bytes, followed by four of padding, since the pointer after it must start at a multiple
    // of 8. The same happens after `records`.
    OLE_COLOR color;
    BSTR name;
    BSTR comment;
    int32_t records;
    double start;
    double finish;
    int64_t size;
    double min;
    double max;
    double scale;
    double resolution; // as read from a file it may be negative: inverted codes
    uint32_t impedCoupling;
    uint32_t dateTime;
    uint32_t trigConfig;
    int32_t sampleBits;
    int64_t sampleBytes; // 0 for a header-only read
    void* samples;       // never copied to a caller
    int32_t type;
    int16_t multiSampleCount;
};
// Callers pass the record as a bare LONG_PTR to GetBufferDescFromHeader, so no compiler checks
// that both sides agree on its layout. These assertions stop the build when a field moves.
static_assert(offsetof(BufferDescription, color) == 0);
static_assert(offsetof(BufferDescription, name) == 8);
static_assert(offsetof(BufferDescription, comment) == 16);
static_assert(offsetof(BufferDescription, records) == 24);
static_assert(offsetof(BufferDescription, start) == 32);
static_assert(offsetof(BufferDescription, size) == 48);
static_assert(offsetof(BufferDescription, resolution) == 80);
static_assert(offsetof(BufferDescription, sampleBits) == 100);
static_assert(offsetof(BufferDescription, sampleBytes) == 104);
static_assert(offsetof(BufferDescription, samples) == 112);
static_assert(offsetof(BufferDescription, type) == 120);
static_assert(offsetof(BufferDescription, multiSampleCount) == 124);
// The last field ends at 124 + 2 = 126, and alignment to 8 rounds the size up to 128.
static_assert(sizeof(BufferDescription) == 128);

// The buffer's full description: the record above followed by time stamps and acquisition.
struct BufferDescriptionFull {
    // Must stay the first member: at offset 0, the address of the full record is also the address
    // of a valid BufferDescription.
    BufferDescription d;
    int32_t tmb;
    uint32_t tmbEventCount;
    void* tmbData;
    uint32_t tmbDataByteSize;
    double timeStampInc;
    int32_t tmbCounterBits;
    int64_t sampleRate;
    int32_t sampleOffset;
    int32_t skipCount;
    int32_t extClock;
};
