#pragma once
// Fonts and pictures as objects: the interfaces, their creation functions and the stock
// classes "StdFont" and "StdPicture" served by libZarnOle.so.

#include "platform/com/com.h"
#include "platform/ui/win_types.h"

class QFont;
class QImage;

inline constexpr CLSID CLSID_StdFont = zarn::com::guid("{0BE35203-8F91-11CE-9DE3-00AA004BB851}");
inline constexpr CLSID CLSID_StdPicture = zarn::com::guid("{0BE35204-8F91-11CE-9DE3-00AA004BB851}");

using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;
using OLE_XPOS_HIMETRIC = LONG;
using OLE_YPOS_HIMETRIC = LONG;
// Handles are pointers here, so a handle property is pointer-sized.
using OLE_PICTURE_HANDLE = ULONG_PTR;
using HPALETTE = void*;

struct TEXTMETRICW;

ZARN_INTERFACE(IFont, IUnknown, "{BEF6E002-A874-101A-8BBA-00AA00300CAB}")
struct IFont : IUnknown {
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_Size(CY* size) = 0; // points in units of 1/10000
    virtual HRESULT put_Size(CY size) = 0;
    virtual HRESULT get_Bold(BOOL* bold) = 0;
    virtual HRESULT put_Bold(BOOL bold) = 0;
    virtual HRESULT get_Italic(BOOL* italic) = 0;
    virtual HRESULT put_Italic(BOOL italic) = 0;
    virtual HRESULT get_Underline(BOOL* underline) = 0;
    virtual HRESULT put_Underline(BOOL underline) = 0;
    virtual HRESULT get_Strikethrough(BOOL* strikethrough) = 0;
    virtual HRESULT put_Strikethrough(BOOL strikethrough) = 0;
    virtual HRESULT get_Weight(SHORT* weight) = 0;
    virtual HRESULT put_Weight(SHORT weight) = 0;
    virtual HRESULT get_Charset(SHORT* charset) = 0;
    virtual HRESULT put_Charset(SHORT charset) = 0;
    virtual HRESULT get_hFont(HFONT* font) = 0; // owned by the font object
    virtual HRESULT Clone(IFont** copy) = 0;
    virtual HRESULT IsEqual(IFont* other) = 0; // S_OK when equal, S_FALSE otherwise
    virtual HRESULT SetRatio(LONG logical, LONG himetric) = 0;
    virtual HRESULT QueryTextMetrics(TEXTMETRICW* metrics) = 0;
    virtual HRESULT AddRefHfont(HFONT font) = 0;
    virtual HRESULT ReleaseHfont(HFONT font) = 0;
    virtual HRESULT SetHdc(HDC dc) = 0;
};
ZARN_DISPINTERFACE(IFontDisp, "{BEF6E003-A874-101A-8BBA-00AA00300CAB}")

constexpr DISPID DISPID_FONT_NAME = 0;
constexpr DISPID DISPID_FONT_SIZE = 2;
constexpr DISPID DISPID_FONT_BOLD = 3;
constexpr DISPID DISPID_FONT_ITALIC = 4;
constexpr DISPID DISPID_FONT_UNDER = 5;
constexpr DISPID DISPID_FONT_STRIKE = 6;
constexpr DISPID DISPID_FONT_WEIGHT = 7;
constexpr DISPID DISPID_FONT_CHARSET = 8;

constexpr SHORT PICTYPE_UNINITIALIZED = -1;
constexpr SHORT PICTYPE_NONE = 0;
constexpr SHORT PICTYPE_BITMAP = 1;

ZARN_INTERFACE(IPicture, IUnknown, "{7BF80980-BF32-101A-8BBB-00AA00300CAB}")
struct IPicture : IUnknown {
    virtual HRESULT get_Handle(OLE_PICTURE_HANDLE* handle) = 0; // an HBITMAP owned by the picture
    virtual HRESULT get_hPal(OLE_PICTURE_HANDLE* palette) = 0;
    virtual HRESULT get_Type(SHORT* type) = 0;
    virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) = 0;
    virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) = 0;
    // Draws the source area (HIMETRIC, ySrc at the bottom and cySrc negative as usual) into
    // the destination rectangle of `dc`.
    virtual HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                           OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc,
                           OLE_YSIZE_HIMETRIC cySrc, const RECT* bounds) = 0;
    virtual HRESULT set_hPal(OLE_PICTURE_HANDLE palette) = 0;
    virtual HRESULT get_CurDC(HDC* dc) = 0;
    virtual HRESULT SelectPicture(HDC in, HDC* out, OLE_PICTURE_HANDLE* bitmap) = 0;
    virtual HRESULT get_KeepOriginalFormat(BOOL* keep) = 0;
    virtual HRESULT put_KeepOriginalFormat(BOOL keep) = 0;
    virtual HRESULT PictureChanged() = 0;
    virtual HRESULT SaveAsFile(IStream* stream, BOOL saveMemCopy, LONG* size) = 0;
    virtual HRESULT get_Attributes(DWORD* attributes) = 0;
};
ZARN_DISPINTERFACE(IPictureDisp, "{7BF80981-BF32-101A-8BBB-00AA00300CAB}")

struct FONTDESC {
    UINT cbSizeofstruct = sizeof(FONTDESC);
    LPOLESTR lpstrName = nullptr;
    CY cySize{0};
    SHORT sWeight = 400;
    SHORT sCharset = 0;
    BOOL fItalic = FALSE;
    BOOL fUnderline = FALSE;
    BOOL fStrikethrough = FALSE;
};

struct PICTDESC {
    UINT cbSizeofstruct = sizeof(PICTDESC);
    UINT picType = PICTYPE_NONE;
    struct {
        HBITMAP hbitmap = nullptr;
        HPALETTE hpal = nullptr;
    } bmp;
};

extern "C" {
HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID iid, void** out);
// A bitmap picture from a bitmap handle; with `own` the picture deletes the bitmap.
HRESULT OleCreatePictureIndirect(const PICTDESC* desc, REFIID iid, BOOL own, void** out);
// A picture from image file bytes (BMP, PNG, ...) in a stream.
HRESULT OleLoadPicture(IStream* stream, LONG size, BOOL runMode, REFIID iid, void** out);
}

namespace zarn::ole {

// The Qt font a font object describes, at `dpi` pixels per inch.
QFont qfontOf(IFont* font, int dpi = 96);
// A picture holding a copy of `image`.
HRESULT createPicture(const QImage& image, REFIID iid, void** out);
// The image of a picture made here; null for any other object.
const QImage* pictureImage(IUnknown* picture);
// Fonts, pictures and pages need a Qt application for metrics, painting and widgets; without
// one an offscreen application is made.
void ensureGuiApplication();

} // namespace zarn::ole
