// zarnaxhost: sites one control in a window, as a container would, and drives it from the
// command line. Puts and calls run after in-place activation in the order given; every
// event of the control is logged; --screenshot writes the site's area as PNG and ends.
// Otherwise the window, titled with the ProgID, stays until it is closed; the automation
// channel ($ZARN_UI_AUTOMATION) reaches it as any window of the layer.
#include "platform/com/ole/control_site.h"
#include "platform/com/value_text.h"
#include "platform/ui/core/application.h"
#include "platform/ui/core/wnd.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zarn::com;

namespace {

// Exit code 2 is kept for a command line that cannot be parsed; later failures give 1 and success
// gives 0.
int usage() {
    std::fprintf(stderr, "usage: zarnaxhost PROGID [--size WxH] [--back-color 0xBBGGRR]"
                         " [--call MEMBER [ARG...]]... [--put NAME VALUE]... [--save F]"
                         " [--load F] [--screenshot F]\n");
    return 2;
}

// An empty `text` is replaced by the name of the HRESULT. Returns 1 so that callers can end with
// `return fail(...)`.
int fail(HRESULT hr, const std::string& what, const std::string& text = {}) {
    std::fprintf(stderr, "zarnaxhost: %s failed: 0x%08X %s\n", what.c_str(),
                 static_cast<uint32_t>(hr), text.empty() ? hresultName(hr).c_str() : text.c_str());
    return 1;
}

// One --put or --call. A put carries exactly one argument, which run() relies on when it takes
// values[0]; a call carries any number, also none.
struct Step {
    bool put = false;
    std::string member;
    std::vector<std::string> args;
};

struct Options {
    std::string progId;
    int width = 200, height = 100;
    // Kept apart from the colour because 0 is itself a valid colour, black.
    bool backColorGiven = false;
    OLE_COLOR backColor = 0;
    std::vector<Step> steps;
    std::string save, load, screenshot;
};

bool parseNumber(const std::string& text, unsigned long& value) {
    try {
        size_t used = 0;
        // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8 and "10" gives 10. Text
        // without digits or a number too large throws, which the catch turns into false.
        value = std::stoul(text, &used, 0);
        // Rejects trailing text: of "12px" only 2 of 4 characters are used.
        return used == text.size();
    } catch (...) {
        return false;
    }
}

bool parse(int argc, char** argv, Options& o) {
    if (argc < 2 || argv[1][0] == '-')
        return false;
    o.progId = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and moves `i` past it, even when it starts
        // with "--"; fails at the end of the command line.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--size") {
            unsigned long w = 0, h = 0;
            size_t x = 0;
            // The text is cut at the first 'x': "200x100" gives 200 and 100. A hexadecimal width
            // as in "0x10x20" leaves "10x20" for the height, which is no number, so it is refused.
            if (!value(v) || (x = v.find('x')) == std::string::npos ||
                !parseNumber(v.substr(0, x), w) || !parseNumber(v.substr(x + 1), h) || w == 0 ||
                h == 0 || w > 10000 || h > 10000)
                return false;
            o.width = static_cast<int>(w);
            o.height = static_cast<int>(h);
        } else if (a == "--back-color") {
            unsigned long c = 0;
            // unsigned long may have 64 bits, so the range is tested before the cast to the 32-bit
            // OLE_COLOR could drop the upper ones.
            if (!value(v) || !parseNumber(v, c) || c > 0xFFFFFFFFul)
                return false;
            o.backColor = static_cast<OLE_COLOR>(c);
            o.backColorGiven = true;
        } else if (a == "--call") {
            Step s;
            if (!value(s.member))
                return false;
            // A call takes arguments up to the next one starting with "--", so "-5" goes to the
            // member while "--save" begins a new option.
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
                s.args.push_back(argv[++i]);
            o.steps.push_back(std::move(s));
        } else if (a == "--put") {
            Step s;
            s.put = true;
            s.args.resize(1);
            if (!value(s.member) || !value(s.args[0]))
                return false;
            o.steps.push_back(std::move(s));
        } else if (a == "--save") {
            if (!value(o.save))
                return false;
        } else if (a == "--load") {
            if (!value(o.load))
                return false;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

std::string argumentsText(const std::vector<Variant>& args) {
    std::string text;
    for (const Variant& a : args)
        text += (text.empty() ? "" : ", ") + valueText(a);
    return text;
}

HRESULT loadFile(zarn::ole::ControlSite& site, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return STG_E_FILENOTFOUND;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ComPtr<IStream> stream;
    HRESULT hr = createMemoryStream(stream.out(), std::move(bytes));
    return FAILED(hr) ? hr : site.load(stream.get());
}

HRESULT saveFile(zarn::ole::ControlSite& site, const std::string& path) {
    ComPtr<IStream> stream;
    HRESULT hr = createMemoryStream(stream.out());
    if (SUCCEEDED(hr))
        hr = site.save(stream.get());
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(hr))
        hr = streamBytes(stream.get(), bytes);
    if (FAILED(hr))
        return hr;
    // Opened only once the control's state is complete in memory, so a control that fails to save
    // leaves an existing file as it was.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write error that shows only then still makes the test below
    // fail.
    out.close();
    return out ? S_OK : E_FAIL;
}

// Takes the site through create, initNew or load, show, activate and then the steps. The first
// failure ends the run with 1, so later steps and the save are skipped.
int run(const Options& o, zarn::ole::ControlSite& site) {
    // Set, like the event handler, before create(), so that both are in place for whatever the
    // control reads or fires while it is being created.
    if (o.backColorGiven)
        site.setAmbientBackColor(o.backColor);
    site.setEventHandler([](const std::string& name, const std::vector<Variant>& args) {
        std::printf("event %s(%s)\n", name.c_str(), argumentsText(args).c_str());
        std::fflush(stdout);
    });
    HRESULT hr = site.create(o.progId);
    if (FAILED(hr))
        return fail(hr, "creating " + o.progId);
    hr = o.load.empty() ? site.initNew() : loadFile(site, o.load);
    if (FAILED(hr))
        return fail(hr, o.load.empty() ? std::string("initialising") : "loading " + o.load);
    site.show();
    hr = site.activate();
    if (FAILED(hr))
        return fail(hr, "activating " + o.progId);
    DispatchDriver driver(site.dispatch());
    for (const Step& s : o.steps) {
        std::vector<Variant> values;
        for (const std::string& a : s.args)
            values.push_back(valueFromArgument(a));
        CallError error;
        if (s.put) {
            hr = driver.putProperty(s.member, values[0], &error);
            if (FAILED(hr))
                return fail(hr, s.member, error.text);
            continue;
        }
        Variant result;
        hr = driver.call(s.member, values, &result, &error);
        if (FAILED(hr))
            return fail(hr, s.member, error.text);
        if (result.vt != VT_EMPTY)
            std::printf("%s = %s\n", s.member.c_str(), valueText(result).c_str());
        std::fflush(stdout);
    }
    if (!o.save.empty() && FAILED(hr = saveFile(site, o.save)))
        return fail(hr, "saving " + o.save);
    return 0;
}

// The top-level window of the host: its client area holds the site; closing it ends the
// program.
class HostWindow : public CWnd {
public:
    // Becomes null when the site is destroyed, so each use tests it first; it is also null while
    // CreateEx runs, before main() has made the site.
    QPointer<zarn::ole::ControlSite> site;
    void OnSize(UINT type, int cx, int cy) override {
        CWnd::OnSize(type, cx, cy);
        if (site)
            site->setGeometry(0, 0, cx, cy);
    }
    void OnClose() override {
        if (site)
            site->release();
        // Ends app.exec() with 0. The base OnClose is not called, so the window remains until
        // main() destroys it.
        QCoreApplication::exit(0);
    }
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options))
        return usage();
    zarn::ui::Application app(argc, argv);
    if (FAILED(OleInitialize(nullptr)))
        return 1;
    int rc = 0;
    {
        // This scope makes the window and what it holds go away before OleUninitialize() below.
        HostWindow host;
        host.CreateEx(0, "ZarnAxHost", options.progId.c_str(), WS_OVERLAPPEDWINDOW,
                      RECT{0, 0, options.width, options.height}, nullptr, 0);
        auto* site = new zarn::ole::ControlSite(host.clientWidget());
        host.site = site;
        site->setGeometry(0, 0, options.width, options.height);
        host.ShowWindow(SW_SHOW);
        rc = run(options, *site);
        if (rc == 0 && !options.screenshot.empty()) {
            // Lets pending paint and layout events run first, so the picture shows what the steps
            // left behind.
            app.processEvents();
            QImage shot = site->grab().toImage();
            if (!shot.save(QString::fromStdString(options.screenshot), "PNG")) {
                std::fprintf(stderr, "zarnaxhost: cannot write %s\n", options.screenshot.c_str());
                rc = 1;
            }
        } else if (rc == 0) {
            rc = app.exec();
        }
        // The site is released before the window under it is destroyed.
        if (host.site)
            host.site->release();
        host.DestroyWindow();
    }
    OleUninitialize();
    return rc;
}
