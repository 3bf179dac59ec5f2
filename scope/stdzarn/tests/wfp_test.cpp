// The waveform-parameter file a buffer writes with or instead of its signal file: the bytes
// of a small capture, time-stamp events of a single record, the selection, the name rules and
// writes that fail.
#include "platform/system/clock.h"
#include "platform/system/page_alloc.h"
#include "scope/stdzarn/tests/signal_fixture.h"

#include <cfloat>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>

namespace stdzarn::test {
namespace {

namespace fs = std::filesystem;

// A little-endian image built field by field at the file's offsets.
struct Bytes {
    std::vector<uint8_t> b;
    explicit Bytes(size_t n) : b(n, 0) {}
    void i32(size_t at, int32_t v) { put(at, &v, 4); }
    void u16(size_t at, uint16_t v) { put(at, &v, 2); }
    void f64(size_t at, double v) { put(at, &v, 8); }
    void text(size_t at, const std::string& s) { put(at, s.data(), s.size()); }
    void put(size_t at, const void* data, size_t n) {
        b.at(at + n - 1); // in range, or the test stops here
        std::memcpy(b.data() + at, data, n);
    }
};

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Entry {
    int32_t type;
    double value;
    std::string name, unit;
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Entry& e) {
    return o << "{" << e.type << ", " << e.value << ", " << e.name << ", " << e.unit << "}";
}

std::vector<Entry> entriesOf(const std::vector<uint8_t>& file) {
    std::vector<Entry> out;
    for (size_t at = 332; at + 56 <= file.size(); at += 56) {
        Entry e{};
        std::memcpy(&e.type, &file[at], 4);
        if (e.type == 8) {
            int32_t x = 0;
            std::memcpy(&x, &file[at + 8], 4);
            e.value = x;
        } else {
            std::memcpy(&e.value, &file[at + 8], 8);
        }
        e.name = reinterpret_cast<const char*>(&file[at + 16]);
        e.unit = reinterpret_cast<const char*>(&file[at + 48]);
        out.push_back(e);
    }
    return out;
}

int32_t headerWord(const std::vector<uint8_t>& file, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, &file.at(at), 4);
    return v;
}

class WfpTest : public SignalTest {
protected:
    void SetUp() override {
        SignalTest::SetUp();
        // 2026-03-04 05:06:07.089 UTC, a Wednesday
        zarn::sys::Clock::inject([] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(1772600767089));
        });
    }
    void TearDown() override {
        zarn::sys::Clock::inject({});
        SignalTest::TearDown();
    }
    static std::string inRoot(const std::string& name) {
        return (zarn::test::testRoot() / name).string();
    }

    // Three records of eight samples: a square of 0 V and 4 V, a flat 1 V and a flat -3 V.
    ComPtr<IZarnBuffer> threeRecords() {
        const std::vector<int16_t> square = {0, 0, 4, 4, 0, 0, 4, 4};
        ComPtr<IZarnBuffer> b =
            signal({square, std::vector<int16_t>(8, 1), std::vector<int16_t>(8, -3)});
        b->put_Name(Bstr("fixture").get());
        return b;
    }
    // Checks the named measurements in a second range over the whole buffer.
    static void checkInRange2(IZarnBuffer* b, std::initializer_list<const char*> names) {
        ComPtr<IRanges> ranges;
        ASSERT_EQ(b->get_Ranges(ranges.out()), S_OK);
        double start = 0, finish = 0;
        b->get_Start(&start);
        b->get_Finish(&finish);
        ComPtr<IRange> second;
        ASSERT_EQ(ranges->Add(7, start, finish, second.out()), S_OK);
        ComPtr<IZarnParameters> parameters;
        ASSERT_EQ(second->get_Parameters(parameters.out()), S_OK);
        for (const char* name : names) {
            ComPtr<IZarnParameter> p;
            ASSERT_EQ(parameters->get_Item(Variant::text(name), p.out()), S_OK) << name;
            p->put_Checked(1);
        }
    }
    static std::vector<std::string> checkedInRange1(IZarnBuffer* b) {
        std::vector<std::string> out;
        ComPtr<IZarnParameters> parameters;
        EXPECT_EQ(rangeOf(b)->get_Parameters(parameters.out()), S_OK);
        for (LONG i = 1; i <= 22; ++i) {
            ComPtr<IZarnParameter> p;
            LONG checked = 0;
            BSTR name = nullptr;
            parameters->get_Item(Variant::i4(i), p.out());
            p->get_Checked(&checked);
            p->get_Name(&name);
            if (checked)
                out.push_back(zarn::com::toUtf8(name));
            SysFreeString(name);
        }
        return out;
    }
};

TEST_F(WfpTest, ThreeRecordsGiveTheExpectedBytes) {
    ComPtr<IZarnBuffer> b = threeRecords();
    checkInRange2(b.get(), {"RMS", "Mean"});
    ASSERT_EQ(b->put_CurrentRecord(1), S_OK);
    b->put_SaveWFPFile(1);
    const std::string given = inRoot("capture.sig");
    ASSERT_EQ(b->SaveAs(Bstr(given).get()), S_OK);

    Bytes want(332 + 3 * 2 * 56);
    want.i32(0, 332);
    want.i32(8, 1);
    want.text(12, "fixture");
    want.text(44, given);
    const uint16_t time[8] = {2026, 3, 3, 4, 5, 6, 7, 89};
    for (int i = 0; i < 8; ++i)
        want.u16(300 + 2 * i, time[i]);
    want.i32(316, 3); // records
    want.i32(320, 2); // parameters
    want.i32(324, 1); // measurements per record
    // Range 1's order (Mean before RMS) whatever order range 2 was checked in; values are the
    // numbers of the texts, in their prefixed unit. A range up to the buffer's Finish leaves
    // the record's last sample out: the square's mean is 12/7 and its RMS sqrt(48/7).
    const double values[3][2] = {{1.714, 2.619}, {1.0, 1.0}, {-3.0, 3.0}};
    for (int g = 0; g < 3; ++g) {
        for (int p = 0; p < 2; ++p) {
            const size_t at = 332 + (g * 2 + p) * 56;
            want.i32(at, 4);
            want.f64(at + 8, values[g][p]);
            want.text(at + 16, p == 0 ? "Mean" : "RMS");
            want.text(at + 48, "V");
        }
    }
    const std::vector<uint8_t> file = fileBytes(inRoot("capture.wfp"));
    EXPECT_EQ(entriesOf(file), entriesOf(want.b));
    EXPECT_EQ(file, want.b);
    EXPECT_TRUE(fs::exists(inRoot("capture.sig")));

    LONG current = -1;
    b->get_CurrentRecord(&current);
    EXPECT_EQ(current, 1);
    // The selection stays applied to range 1.
    EXPECT_EQ(checkedInRange1(b.get()), (std::vector<std::string>{"Mean", "RMS"}));
}

TEST_F(WfpTest, SingleRecordWritesOneGroupPerTimeStampEvent) {
    std::vector<int16_t> square;
    for (int i = 0; i < 4; ++i)
        square.insert(square.end(), {0, 0, 4, 4});
    struct Row {
        LONG tmb;
        ULONG events;
        int32_t groups; // the events the buffer holds stamps for, at least 1
    };
    for (const Row& row : {Row{1, 5, 5}, Row{0, 5, 1}, Row{1, 1, 1}, Row{1, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << "TMB " << row.tmb << ", events " << row.events);
        ComPtr<IZarnBuffer> b = signal(square);
        b->put_TMB(row.tmb);
        b->put_TMBEventCount(row.events);
        b->put_TimeStampInc(1e-6);
        b->put_TmbCounterBits(40);
        LONG_PTR stamps = 0;
        if (b->get_TMBData(&stamps) == S_OK)
            for (ULONG i = 0; i < row.events; ++i)
                reinterpret_cast<int64_t*>(stamps)[i] = 100 * i;
        checkInRange2(b.get(), {"TimeStamp", "TimeInterval", "NumCycles"});
        b->put_SaveWFPFile(1);
        b->put_SaveOnlyWFPFile(1);
        ASSERT_EQ(b->SaveAs(Bstr(inRoot("events")).get()), S_OK);

        const std::vector<uint8_t> file = fileBytes(inRoot("events.wfp"));
        ASSERT_EQ(file.size(), 332u + row.groups * 3 * 56);
        EXPECT_EQ(headerWord(file, 316), 1);
        EXPECT_EQ(headerWord(file, 320), 3);
        EXPECT_EQ(headerWord(file, 324), row.groups);
        ComPtr<ICycles> cycles;
        LONG numCycles = 0;
        ASSERT_EQ(rangeOf(b.get())->get_Cycles(cycles.out()), S_OK);
        cycles->get_Count(&numCycles);
        const Entry failed{4, DBL_MAX, "", ""};
        std::vector<Entry> want;
        for (int e = 1; e <= row.groups; ++e) {
            Entry stamp{4, e == 1 ? 0.0 : 100.0 * (e - 1), "TimeStamp", e == 1 ? "s" : "<s"};
            // The last event has no next stamp to measure an interval to.
            Entry interval{4, 100.0, "TimeInterval", "<s"};
            if (!row.tmb || row.events == 0) { // no stamps at all
                stamp = interval = failed;
                stamp.name = "TimeStamp";
            } else if (e == static_cast<int>(row.events) || row.events == 1) {
                interval = failed;
            }
            interval.name = "TimeInterval";
            want.push_back(stamp);
            want.push_back(interval);
            want.push_back({8, static_cast<double>(numCycles), "NumCycles", ""});
        }
        EXPECT_EQ(entriesOf(file), want);
    }
}

TEST_F(WfpTest, NothingSelectedWritesNoParameterFile) {
    // Ranges never asked for; then range 1 checked by the client but no other range.
    ComPtr<IZarnBuffer> b = threeRecords();
    b->put_SaveWFPFile(1);
    EXPECT_EQ(b->SaveAs(Bstr(inRoot("plain.sig")).get()), S_FALSE);
    EXPECT_TRUE(fs::exists(inRoot("plain.sig")));
    EXPECT_FALSE(fs::exists(inRoot("plain.wfp")));

    ComPtr<IZarnParameters> own;
    ASSERT_EQ(rangeOf(b.get())->get_Parameters(own.out()), S_OK);
    own->CheckAll(1);
    checkInRange2(b.get(), {});
    EXPECT_EQ(b->SaveAs(Bstr(inRoot("again.sig")).get()), S_FALSE);
    EXPECT_FALSE(fs::exists(inRoot("again.wfp")));
    EXPECT_TRUE(checkedInRange1(b.get()).empty());

    // Asked for the parameter file only: nothing at all is written.
    b->put_SaveOnlyWFPFile(1);
    EXPECT_EQ(b->SaveAs(Bstr(inRoot("only.sig")).get()), S_FALSE);
    EXPECT_FALSE(fs::exists(inRoot("only.sig")));
    EXPECT_FALSE(fs::exists(inRoot("only.wfp")));
}

TEST_F(WfpTest, OnlyTheParameterFileWhenAskedFor) {
    ComPtr<IZarnBuffer> b = threeRecords();
    checkInRange2(b.get(), {"Top"});
    b->put_SaveWFPFile(1);
    b->put_SaveOnlyWFPFile(1);
    EXPECT_EQ(b->SaveAs(Bstr(inRoot("top.sig")).get()), S_OK);
    EXPECT_TRUE(fs::exists(inRoot("top.wfp")));
    EXPECT_FALSE(fs::exists(inRoot("top.sig")));
    // Without the flag no parameter file is written, whatever is checked.
    b->put_SaveWFPFile(0);
    EXPECT_EQ(b->SaveAs(Bstr(inRoot("sig-only.sig")).get()), S_OK);
    EXPECT_TRUE(fs::exists(inRoot("sig-only.sig")));
    EXPECT_FALSE(fs::exists(inRoot("sig-only.wfp")));
}

TEST_F(WfpTest, NameRulesAndLongNames) {
    ComPtr<IZarnBuffer> b = threeRecords();
    checkInRange2(b.get(), {"Mean"});
    b->put_SaveWFPFile(1);
    struct Row {
        const char *given, *wfp, *sig;
    };
    const Row rows[] = {{"a.sig", "a.wfp", "a.sig"},
                        {"b.wfp", "b.wfp", "b.sig"},
                        {"c", "c.wfp", "c.sig"},
                        {"d.sig.txt", "d.sig.txt.wfp", "d.sig.txt.sig"},
                        {"e.SIG", "e.SIG.wfp", "e.SIG.sig"},
                        {"f.wfp.sig", "f.wfp.wfp", "f.wfp.sig"}};
    for (const Row& r : rows) {
        // A folder of its own, whose name holds neither extension.
        const fs::path dir = zarn::test::testRoot() / ("rule" + std::to_string(&r - rows));
        fs::create_directories(dir);
        const std::string given = (dir / r.given).string();
        ASSERT_EQ(b->SaveAs(Bstr(given).get()), S_OK) << r.given;
        std::vector<std::string> names;
        for (const auto& f : fs::directory_iterator(dir))
            names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> want{r.wfp, r.sig};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want) << r.given;
        // The header keeps the name as it was given.
        const std::vector<uint8_t> file = fileBytes((dir / r.wfp).string());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file.at(44))), given);
    }

    // A buffer name of 40 characters keeps its first 31.
    const std::string forty = "0123456789abcdefghijABCDEFGHIJ0123456789";
    b->put_Name(Bstr(forty).get());
    b->put_SaveOnlyWFPFile(1);
    ASSERT_EQ(b->SaveAs(Bstr(inRoot("long")).get()), S_OK);
    const std::vector<uint8_t> file = fileBytes(inRoot("long.wfp"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file.at(12))), forty.substr(0, 31));
    // Save takes the name as its file name.
    b->put_Name(Bstr(inRoot("by-name")).get());
    EXPECT_EQ(b->Save(), S_OK);
    EXPECT_TRUE(fs::exists(inRoot("by-name.wfp")));
}

TEST_F(WfpTest, FailedWritesLeaveNoFile) {
    ComPtr<IZarnBuffer> b = threeRecords();
    checkInRange2(b.get(), {"Mean", "RMS"});
    ASSERT_EQ(b->put_CurrentRecord(2), S_OK);
    b->put_SaveWFPFile(1);
    b->put_SaveOnlyWFPFile(1);

    // The disk fills up after the header and one entry: the partial file is removed.
    const std::string full = inRoot("full.wfp");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 332 + 56;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const HRESULT shortWrite = b->SaveAs(Bstr(full).get());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(shortWrite, E_FAIL);
    EXPECT_FALSE(fs::exists(full));

    // No memory for the entries.
    zarn::sys::injectPageAllocFailures(0, 1);
    EXPECT_EQ(b->SaveAs(Bstr(inRoot("nomem.wfp")).get()), E_FAIL);
    zarn::sys::injectPageAllocFailures(0, 0);
    EXPECT_FALSE(fs::exists(inRoot("nomem.wfp")));

    // A file that cannot be created; with the signal file asked for too, the signal file is
    // still written and the failure is kept.
    EXPECT_EQ(b->SaveAs(Bstr(inRoot("no/such/x.wfp")).get()), E_FAIL);
    fs::create_directory(inRoot("blocked.wfp"));
    b->put_SaveOnlyWFPFile(0);
    EXPECT_EQ(b->SaveAs(Bstr(inRoot("blocked.sig")).get()), E_FAIL);
    EXPECT_TRUE(fs::exists(inRoot("blocked.sig")));

    LONG current = -1;
    b->get_CurrentRecord(&current);
    EXPECT_EQ(current, 2);
}

} // namespace
} // namespace stdzarn::test
