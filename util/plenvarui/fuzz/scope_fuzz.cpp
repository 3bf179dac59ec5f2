// Fuzz target of the control: the first byte chooses between loading the rest as a saved
// stream and drawing it as the samples of a source, with the page, start, range, marker radius,
// sample type, channel count and image size taken from the next bytes.
#include "platform/com/module.h"
#include "platform/com/ole/ole.h"
#include "platform/com/stream.h"
#include "util/plenvarui/chan_src_buffer.h"
#include "util/plenvarui/scope_ctrl.h"

#include <cstring>

ZARN_COM_MODULE()

using namespace plenvarui;
using zarn::com::ComPtr;

namespace {

const VARTYPE kTypes[] = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4, VT_R8};

struct Reader {
    const uint8_t* data;
    size_t size;
    template <typename T> T take() {
        T v{};
        const size_t n = std::min(sizeof v, size);
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
};

ComPtr<IScopePlenvar> makeControl(CScopeCtrl** c) {
    IScopePlenvar* raw = nullptr;
    CScopeCtrl::create<CScopeCtrl>(nullptr, IID_IScopePlenvar, reinterpret_cast<void**>(&raw));
    *c = static_cast<CScopeCtrl*>(raw);
    return ComPtr<IScopePlenvar>::attach(raw);
}

void load(const uint8_t* data, size_t size) {
    CScopeCtrl* c = nullptr;
    ComPtr<IScopePlenvar> keep = makeControl(&c);
    ComPtr<IStream> stream;
    zarn::com::createMemoryStream(stream.out(), std::vector<uint8_t>(data, data + size));
    c->Load(stream.get());
}

void draw(Reader r) {
    CScopeCtrl* c = nullptr;
    ComPtr<IScopePlenvar> keep = makeControl(&c);
    const VARTYPE vt = kTypes[r.take<uint8_t>() % 8];
    const uint32_t channels = 1 + r.take<uint8_t>() % 4;
    const uint32_t page = r.take<uint32_t>() % (1u << 21);
    const uint64_t start = r.take<uint64_t>();
    const int32_t lo = r.take<int32_t>(), hi = r.take<int32_t>();
    const int32_t radius = r.take<uint8_t>() % 17;
    const int w = 1 + r.take<uint8_t>() % 96, h = 1 + r.take<uint8_t>() % 64;
    const uint8_t options = r.take<uint8_t>();
    ComPtr<IChanSrcSimpleInit> init;
    CChanSrcSimple::create<CChanSrcSimple>(init);
    const uint32_t bytes = uint32_t(r.size);
    const uint32_t size = vt == VT_I1 || vt == VT_UI1   ? 1
                          : vt == VT_I2 || vt == VT_UI2 ? 2
                          : vt == VT_R8                 ? 8
                                                        : 4;
    const uint32_t elements = std::max<uint32_t>(bytes / size, 1);
    SAFEARRAY* sa = SafeArrayCreateVector(vt, 0, elements);
    std::memcpy(sa->pvData, r.data, std::min<size_t>(r.size, size_t(elements) * size));
    VARIANT v;
    VariantInit(&v);
    v.vt = VARTYPE(VT_ARRAY | vt);
    v.parray = sa;
    if (FAILED(init->SetChannelSourceBuffer(nullptr, v, 0, channels, VARIANT_TRUE))) {
        SafeArrayDestroy(sa);
        return;
    }
    c->AddChannelSource(init.query<IScopePlenvarChannelSource>().get(), nullptr);
    c->put_AutoXLabels(options & 1 ? VARIANT_TRUE : VARIANT_FALSE);
    c->put_AutoYLabels(options & 2 ? VARIANT_TRUE : VARIANT_FALSE);
    c->put_PageWidth(page);
    c->put_StartSample(start % (elements + 1));
    c->put_MinSampleValue(lo);
    c->put_MaxSampleValue(hi);
    c->put_PointRadius(radius);
    if (options & 4)
        c->SetSelection(start % 1000, (start >> 10) % 100000);
    if (options & 8)
        c->AutoSetScaling();
    QImage image(w, h, QImage::Format_RGB32);
    CDC dc;
    dc.AttachImage(&image);
    c->OnDraw(dc, RECT{0, 0, w, h});
    dc.DeleteDC();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        zarn::ole::ensureGuiApplication();
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    if (data[0] & 1)
        load(data + 1, size - 1);
    else
        draw(Reader{data + 1, size - 1});
    return 0;
}

// The font library keeps its configuration cache for the life of the process; the leak
// checker is told so, so that only leaks of our own code are reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
