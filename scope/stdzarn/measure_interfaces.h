/*
 * Declares pure virtual COM-style interfaces in pairs, an item and the collection that holds it.
 * Methods return an HRESULT and hand results back through pointer arguments, so callers must test
 * the HRESULT before using a result. Points and cycles can be walked with get_Next and
 * get_Previous, while measurements are reached through their collection's get_Item. Declaration
 * order fixes each method's vtable slot, so adding, removing or moving one breaks callers built
 * against the old layout.
 */
#pragma once
// The measuring interfaces of the waveform object model: points and their collection,
// cycles and their collection, measurements and their collection (vtable order).
// Included by stdzarn.h; not meant to be included on its own.

struct IPictureDisp;

// The identifier stands for exactly this base and this method order; a changed layout needs a new
// identifier, because clients call by slot after asking for it.
ZARN_INTERFACE(IZarnPoint, IZarnComCollectionItem, "{1E523EC7-5712-11D2-9578-966404F3F75A}")
struct IZarnPoint : IZarnComCollectionItem {
    virtual HRESULT get_Buffer(IZarnBuffer** buffer) = 0;
    virtual HRESULT get_Position(double* value) = 0;
    virtual HRESULT put_Position(double value) = 0;
    virtual HRESULT get_Type(PointType* value) = 0;
    virtual HRESULT put_Type(PointType value) = 0;
    virtual HRESULT get_Index(LONG* value) = 0;
    virtual HRESULT get_Value(double* value) = 0;
    virtual HRESULT put_Value(double value) = 0;
    virtual HRESULT get_Next(IZarnPoint** point) = 0;
    virtual HRESULT get_Previous(IZarnPoint** point) = 0;
    virtual HRESULT get_ReferenceType(enumRefType* value) = 0;
    virtual HRESULT put_ReferenceType(enumRefType value) = 0;
};

ZARN_INTERFACE(IZarnPoints, IZarnComCollection, "{1E523EC9-5712-11D2-9578-966404F3F75A}")
struct IZarnPoints : IZarnComCollection {
    virtual HRESULT get_Item(LONG index, IZarnPoint** item) = 0;
    virtual HRESULT get_DefaultSorting(PointSortBy* value) = 0;
    virtual HRESULT put_DefaultSorting(PointSortBy value) = 0;
    virtual HRESULT get_Record(LONG* value) = 0;
    virtual HRESULT put_Record(LONG value) = 0;
    virtual HRESULT get_DataID(LONG* value) = 0;
    virtual HRESULT put_DataID(LONG value) = 0;
    virtual HRESULT get_Buffer(IZarnBuffer** buffer) = 0;
    virtual HRESULT Add(double position, double value, PointType type, enumRefType refType) = 0;
    virtual HRESULT FindPoint(LONG start, LONG index, PointType type, IZarnPoint** point) = 0;
    virtual HRESULT GetCrossPoints(IRange* range, double level1, double level2, double level3,
                                   double start, double finish) = 0;
    virtual HRESULT FindPointByPosition(double position, PointType type, enumRefType refType,
                                        IZarnPoint** point) = 0;
    virtual HRESULT RFindPointByPosition(double position, PointType type, enumRefType refType,
                                         IZarnPoint** point) = 0;
};

ZARN_INTERFACE(ICycle, IZarnComCollectionItem, "{1E523EB3-5712-11D2-9578-966404F3F75A}")
struct ICycle : IZarnComCollectionItem {
    virtual HRESULT get_Buffer(IZarnBuffer** buffer) = 0;
    virtual HRESULT get_Index(LONG* value) = 0;
    virtual HRESULT get_Start(double* value) = 0;
    virtual HRESULT get_Finish(double* value) = 0;
    virtual HRESULT get_Next(ICycle** cycle) = 0;
    virtual HRESULT get_Previous(ICycle** cycle) = 0;
    virtual HRESULT FindPoint(PointType type, enumRefType refType, IZarnPoint* startPoint,
                              IZarnPoint** point) = 0;
};

ZARN_INTERFACE(ICycles, IZarnComCollection, "{1E523EB5-5712-11D2-9578-966404F3F75A}")
struct ICycles : IZarnComCollection {
    virtual HRESULT get_Buffer(IZarnBuffer** buffer) = 0;
    virtual HRESULT get_Item(LONG index, ICycle** item) = 0;
    // There is no matching put here, unlike in IZarnPoints, so clients of this interface can read
    // the cycles' data identifier but not set it.
    virtual HRESULT get_DataID(LONG* value) = 0;
};

ZARN_INTERFACE(IZarnParameter, IZarnComCollectionItem, "{1E523EBF-5712-11D2-9578-966404F3F75A}")
struct IZarnParameter : IZarnComCollectionItem {
    virtual HRESULT get_Buffer(IZarnBuffer** buffer) = 0;
    virtual HRESULT get_Name(BSTR* value) = 0;
    // CZarnParameter reads index as an occurrence counted from 1; an empty, missing or non-numeric
    // VARIANT means the first one.
    virtual HRESULT get_Value(ParameterValue type, VARIANT index, VARIANT* value) = 0;
    virtual HRESULT get_Checked(LONG* value) = 0;
    virtual HRESULT put_Checked(LONG value) = 0;
    virtual HRESULT get_Index(LONG* value) = 0;
    virtual HRESULT get_Commentary(BSTR* value) = 0;
    // A measurement without a value still succeeds here and gives the text "--", so the HRESULT
    // does not tell whether there was a number.
    virtual HRESULT get_String(ParameterValue type, VARIANT cycle, BSTR* value) = 0;
    virtual HRESULT get_IsAverage(LONG* value) = 0;
    virtual HRESULT get_Icon(LONG* value) = 0;
    virtual HRESULT get_Picture(LONG selected, IPictureDisp** picture) = 0;
    virtual HRESULT get_UnitName(BSTR* value) = 0;
    // The number is parsed back from the display text, so it carries the display's rounding and
    // scaling, unlike the one from get_Value.
    virtual HRESULT get_ValueWithUnitName(VARIANT index, VARIANT* value, BSTR* unitName) = 0;
    // Write only: CZarnParameter limits the value to 0 to 6 and uses it for display texts, not for
    // calculated values.
    virtual HRESULT put_Precision(LONG value) = 0;
};

ZARN_INTERFACE(IZarnParameters, IZarnComCollection, "{1E523EC1-5712-11D2-9578-966404F3F75A}")
struct IZarnParameters : IZarnComCollection {
    virtual HRESULT get_Buffer(IZarnBuffer** buffer) = 0;
    // CZarnParameters accepts VT_I2 or VT_I4 as a position and VT_BSTR as a name; other types
    // fail.
    virtual HRESULT get_Item(VARIANT index, IZarnParameter** item) = 0;
    virtual HRESULT CheckAll(LONG check) = 0;
    virtual HRESULT get_Value(VARIANT index, VARIANT cycle, VARIANT* value) = 0;
};
