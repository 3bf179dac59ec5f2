// The stock font and picture objects: created by ProgID after registration, their dispatch
// and vtable views, change notification, drawing, and their stream forms.
#include "platform/com/ole/ole.h"
#include "platform/testsupport/test_environment.h"
#include "platform/ui/gdi/dc.h"
#include "platform/ui/gdi/gdi_objects.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <gtest/gtest.h>

namespace zarn::ole {
namespace {

using namespace zarn::com;

// Registration runs in a separate zarncom process before the test touches COM, because the tests
// create objects by ProgID and by CLSID and both lookups need the entries it writes. A non-zero
// exit code fails the test in SetUp, with the tool's output as the message.
class OleTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::test::freshCaseState();
        ensureGuiApplication();
        auto r =
            zarn::test::runProgram(zarn::test::binDir() / "zarncom",
                                   {"register", (zarn::test::libDir() / "libZarnOle.so").string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }
};

// Records the DISPIDs it is told of in the order they arrive. A test holds it through the
// interface pointer that create fills in, and casts back to this class to read the list.
class ChangeSink final : public ObjectBase<IPropertyNotifySink> {
public:
    HRESULT OnChanged(DISPID id) override {
        changed.push_back(id);
        return S_OK;
    }
    // S_OK lets a requested edit go ahead; S_FALSE would veto it.
    HRESULT OnRequestEdit(DISPID) override { return S_OK; }
    std::vector<DISPID> changed;
};

TEST_F(OleTest, RegistrationWritesTheStockClassesUnderTheirWindowsIds) {
    const struct {
        std::string key, value;
    } rows[] = {
        {"HKCR\\CLSID\\{0BE35203-8F91-11CE-9DE3-00AA004BB851}\\InprocServer32",
         (zarn::test::libDir() / "libZarnOle.so").string()},
        {"HKCR\\CLSID\\{0BE35204-8F91-11CE-9DE3-00AA004BB851}\\ProgID", "StdPicture"},
        {"HKCR\\StdFont\\CLSID", "{0BE35203-8F91-11CE-9DE3-00AA004BB851}"},
        {"HKCR\\CLSID\\{7EBDAAE0-8120-11CF-899F-00AA00688B10}", "Font Property Page"},
        {"HKCR\\CLSID\\{7EBDAAE1-8120-11CF-899F-00AA00688B10}", "Color Property Page"},
        {"HKCR\\CLSID\\{7EBDAAE2-8120-11CF-899F-00AA00688B10}\\InprocServer32",
         (zarn::test::libDir() / "libZarnOle.so").string()},
    };
    for (const auto& row : rows) {
        // The values are read back through another process, so the check covers what registration
        // left behind for other programs, not a state held in this one. The value is searched for
        // within the output, which may hold more than the value itself.
        auto q =
            zarn::test::runProgram(zarn::test::binDir() / "zarnreg", {"query", row.key, "/ve"});
        EXPECT_EQ(q.exitCode, 0) << row.key << q.output;
        EXPECT_NE(q.output.find(row.value), std::string::npos) << row.key << q.output;
    }
}

TEST_F(OleTest, StdFontByProgIdWithDispatchAndVtableViews) {
    DispatchDriver font;
    ASSERT_EQ(DispatchDriver::create("StdFont", font), S_OK);
    ASSERT_EQ(font.putProperty("Name", Variant::text("Café Sans")), S_OK);
    ASSERT_EQ(font.putProperty("Size", Variant::r8(9.5)), S_OK);
    ASSERT_EQ(font.putProperty("Bold", Variant::boolean(true)), S_OK);
    ComPtr<IFont> f;
    ASSERT_EQ(font.get()->QueryInterface(IID_IFont, f.outVoid()), S_OK);
    CY size{};
    f->get_Size(&size);
    // CY counts ten-thousandths, so 9.5 points read through the vtable are 9.5 * 10000 = 95000.
    EXPECT_EQ(size.int64, 95000);
    SHORT weight = 0;
    f->get_Weight(&weight);
    EXPECT_EQ(weight, 700);
    // Set through IFont and read through IDispatch, which shows that both views work on one state.
    // The BOOL TRUE (1) has to come back as VARIANT_TRUE (-1).
    f->put_Italic(TRUE);
    Variant italic;
    ASSERT_EQ(font.getProperty("Italic", italic), S_OK);
    EXPECT_EQ(italic.vt, VT_BOOL);
    EXPECT_EQ(italic.boolVal, VARIANT_TRUE);

    // A change tells the font's property-notify sinks.
    ComPtr<IPropertyNotifySink> sink;
    ChangeSink::create<ChangeSink>(sink);
    DWORD cookie = 0;
    ASSERT_EQ(advise(f.get(), IID_IPropertyNotifySink, sink.get(), cookie), S_OK);
    f->put_Underline(TRUE);
    // Comparing the whole vector checks the count as well: one put gives exactly one notification,
    // and none arrives for the properties set before the sink was advised.
    EXPECT_EQ(static_cast<ChangeSink*>(sink.get())->changed,
              std::vector<DISPID>{DISPID_FONT_UNDER});
    unadvise(f.get(), IID_IPropertyNotifySink, cookie);

    // The GDI font follows the description.
    HFONT handle = nullptr;
    ASSERT_EQ(f->get_hFont(&handle), S_OK);
    LOGFONT lf;
    ASSERT_GT(::GetObject(handle, sizeof lf, &lf), 0);
    // 9.5 * 96 / 72 = 12.67, rounded to 13. The minus sign is the GDI way of asking for a
    // character height instead of a cell height.
    EXPECT_EQ(lf.lfHeight, -13); // 9.5 pt at 96 per inch
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 1);
    // LOGFONT holds the face name in single bytes here, so the é that went in as two UTF-8 bytes
    // is the one byte 0xE9.
    EXPECT_STREQ(lf.lfFaceName, "Caf\xE9 Sans");
    QFont q = qfontOf(f.get());
    EXPECT_EQ(q.family(), QString::fromUtf8("Café Sans"));
    EXPECT_TRUE(q.underline());

    ComPtr<IFont> copy;
    ASSERT_EQ(f->Clone(copy.out()), S_OK);
    EXPECT_EQ(f->IsEqual(copy.get()), S_OK);
    // The charset is changed on the copy alone, so S_FALSE shows two things: the clone does not
    // share its state with the original, and IsEqual takes the charset into account.
    copy->put_Charset(2);
    EXPECT_EQ(f->IsEqual(copy.get()), S_FALSE);
    EXPECT_EQ(f->put_Weight(-1), E_INVALIDARG);
}

TEST_F(OleTest, FontStreamRoundTripsAndRefusesDamage) {
    FONTDESC d;
    std::u16string name = u"Grüße";
    // The description holds a bare pointer into name, so the string has to stay alive and
    // unchanged until the font has been created from it.
    d.lpstrName = name.data();
    d.cySize.int64 = 120000;
    d.sWeight = 600;
    d.fStrikethrough = TRUE;
    ComPtr<IFont> font;
    ASSERT_EQ(OleCreateFontIndirect(&d, IID_IFont, font.outVoid()), S_OK);
    ComPtr<IPersistStream> persist = font.query<IPersistStream>();
    ComPtr<IStream> stream;
    createMemoryStream(stream.out());
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    std::vector<uint8_t> bytes;
    streamBytes(stream.get(), bytes);
    // In order: version 1, charset 0 in two bytes, flags 0x08 for strikethrough, weight 0x0258 =
    // 600, size 0x0001D4C0 = 120000, name length 5, then one byte for each character. Numbers are
    // little-endian. That makes 1 + 2 + 1 + 2 + 4 + 1 + 5 = 16 bytes, which GetSizeMax has to
    // match exactly.
    const std::vector<uint8_t> expected = {1,    0,    0, 0x08, 0x58, 0x02, 0xC0, 0xD4,
                                           0x01, 0x00, 5, 'G',  'r',  0xFC, 0xDF, 'e'};
    EXPECT_EQ(bytes, expected);
    ULARGE_INTEGER max{};
    persist->GetSizeMax(&max);
    EXPECT_EQ(max.QuadPart, bytes.size());

    ComPtr<IFont> loaded;
    ASSERT_EQ(
        CoCreateInstance(CLSID_StdFont, nullptr, CLSCTX_INPROC_SERVER, IID_IFont, loaded.outVoid()),
        S_OK);
    // Save left the position at the end of the stream and Load reads from the current position, so
    // without the rewind it would find no data.
    stream->Seek({0}, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(loaded.query<IPersistStream>()->Load(stream.get()), S_OK);
    EXPECT_EQ(loaded->IsEqual(font.get()), S_OK);

    // Tries every proper prefix, from the empty stream to one that lacks just the last letter of
    // the name, so a cut inside any field has to be reported as a failure.
    for (size_t n = 0; n < bytes.size(); ++n) {
        ComPtr<IStream> cut;
        createMemoryStream(cut.out(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
        EXPECT_TRUE(FAILED(loaded.query<IPersistStream>()->Load(cut.get()))) << n;
    }
    auto newer = bytes;
    newer[0] = 2;
    ComPtr<IStream> s;
    createMemoryStream(s.out(), newer);
    EXPECT_EQ(loaded.query<IPersistStream>()->Load(s.get()), E_FAIL);
}

// The sides differ in length, so swapped axes show up, and the one blue pixel at the top left
// among red ones reveals a flipped or shifted image.
QImage testImage() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    image.setPixelColor(0, 0, QColor(0, 0, 255));
    return image;
}

TEST_F(OleTest, PictureSizesDrawingAndStreamForm) {
    ComPtr<IPicture> picture;
    ASSERT_EQ(createPicture(testImage(), IID_IPicture, picture.outVoid()), S_OK);
    LONG width = 0, height = 0;
    picture->get_Width(&width);
    picture->get_Height(&height);
    // An inch is 2540 hundredths of a millimetre: 4 * 2540 / 96 = 105.8 gives 106, and 3 * 2540 /
    // 96 = 79.4 gives 79.
    EXPECT_EQ(width, 106); // 4 pixels at 96 per inch in 1/100 mm
    EXPECT_EQ(height, 79);
    SHORT type = 0;
    picture->get_Type(&type);
    EXPECT_EQ(type, PICTYPE_BITMAP);
    OLE_PICTURE_HANDLE handle = 0;
    ASSERT_EQ(picture->get_Handle(&handle), S_OK);
    ASSERT_NE(handle, 0u);
    const QImage* bitmap = zarn::gdi::bitmapImage(reinterpret_cast<HBITMAP>(handle));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->size(), QSize(4, 3));

    // Drawn scaled twice into a memory device context, source given bottom-up.
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP target = ::CreateCompatibleBitmap(dc, 8, 6);
    ::SelectObject(dc, target);
    // Picture coordinates grow upwards, so the source starts at y = height and has a negative
    // extent; this draws the picture upright. The target is 8 by 6 pixels and the source is given
    // in 1/100 mm.
    ASSERT_EQ(picture->Render(dc, 0, 0, 8, 6, 0, height, width, -height, nullptr), S_OK);
    QImage* drawn = zarn::gdi::bitmapImage(target);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->pixelColor(0, 0), QColor(0, 0, 255));
    // Each source pixel covers a 2 by 2 block, so (1, 1) still belongs to the blue source pixel
    // (0, 0), while (7, 5) comes from (3, 2), which is red.
    EXPECT_EQ(drawn->pixelColor(1, 1), QColor(0, 0, 255));
    EXPECT_EQ(drawn->pixelColor(7, 5), QColor(255, 0, 0));
    ::DeleteDC(dc);
    ::DeleteObject(target);

    ComPtr<IStream> stream;
    createMemoryStream(stream.out());
    ASSERT_EQ(picture.query<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
    std::vector<uint8_t> bytes;
    streamBytes(stream.get(), bytes);
    // The image bytes follow an eight-byte header: a four-byte marker that begins with "lt", then
    // a four-byte little-endian count.
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 'l');
    EXPECT_EQ(bytes[1], 't');
    ComPtr<IPicture> loaded;
    ASSERT_EQ(CoCreateInstance(CLSID_StdPicture, nullptr, CLSCTX_INPROC_SERVER, IID_IPicture,
                               loaded.outVoid()),
              S_OK);
    stream->Seek({0}, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(loaded.query<IPersistStream>()->Load(stream.get()), S_OK);
    const QImage* back = pictureImage(loaded.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(back->pixelColor(3, 2), QColor(255, 0, 0));
    // A damaged stream: a wrong marker, a byte count beyond the stream, bytes that are no image.
    for (auto damage : {std::pair<size_t, uint8_t>{0, 'x'}, {7, 0x7F}, {8, 0}}) {
        auto bad = bytes;
        bad[damage.first] = damage.second;
        if (damage.first == 8)
            std::fill(bad.begin() + 8, bad.end(), 0);
        ComPtr<IStream> s;
        createMemoryStream(s.out(), bad);
        EXPECT_EQ(loaded.query<IPersistStream>()->Load(s.get()), E_FAIL) << damage.first;
    }

    // Image file bytes load as a picture; the dispatch view answers the picture's properties.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    testImage().save(&buffer, "PNG");
    ComPtr<IStream> file;
    createMemoryStream(file.out(), std::vector<uint8_t>(png.begin(), png.end()));
    ComPtr<IDispatch> disp;
    // A size of 0 asks for the whole stream to be read. These are plain PNG bytes without the "lt"
    // header that the saved form carries.
    ASSERT_EQ(OleLoadPicture(file.get(), 0, FALSE, IID_IPictureDisp, disp.outVoid()), S_OK);
    DispatchDriver driver(disp.get());
    Variant w;
    ASSERT_EQ(driver.getProperty("Width", w), S_OK);
    EXPECT_EQ(w.lVal, 106);
}

} // namespace
} // namespace zarn::ole

ZARN_COM_MODULE()
