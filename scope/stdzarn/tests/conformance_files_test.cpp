// The files the displays and the parameter-file viewer read: a split-file set's first file
// through the application object, and the waveform-parameter file read field by field in the
// viewer's order.
#include "scope/stdzarn/tests/conformance_fixture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace stdzarn::conformance {
namespace {

// Saves buffers through the server and checks the resulting files from outside. For the parameter
// file, a small reader decodes the header and the 56-byte entries straight from the bytes, so the
// layout is verified without the server's own loading code. The wave made here feeds that case,
// with amplitudes and time stamps chosen so that every group of entries can be computed by hand.
// The other case saves a signal file and loads it again through the application object, then
// offers it a file that is no signal file.
int32_t square(LONGLONG i) {
    return i % 100 < 50 ? 800 : -800;
}

// The fields of a waveform-parameter file the viewer reads.
struct ViewerEntry {
    // Decides how the value is stored: 4 means an 8-byte double, and other types are read as a
    // 32-bit integer.
    int32_t type = 0;
    double value = 0;
    std::string name, unit;
};
// Header fields together with the whole file's bytes, since entries are decoded on demand. The
// counts stay 0 when the file is too short for a header.
struct ViewerFile {
    int32_t headerSize = 0;
    std::string bufferName;
    uint32_t records = 0, parameters = 0, perRecord = 0;
    std::vector<char> bytes;

    // Record r (1-based), measurement m and parameter p (0-based).
    ViewerEntry entry(uint32_t r, uint32_t m, uint32_t p) const {
        // Entries run by record, then measurement, then parameter. With 3 parameters and one group
        // per record, record 2, parameter 1 is entry (1 * 1 + 0) * 3 + 1 = 4, at 332 + 4 * 56 =
        // 556. r must be at least 1, as r - 1 is unsigned.
        const size_t at =
            static_cast<size_t>(headerSize) + (((r - 1) * perRecord + m) * parameters + p) * 56;
        ViewerEntry e;
        // An entry that would run past the end comes back with type 0 and empty texts, so the
        // expectations fail instead of the read leaving the vector.
        if (at + 56 > bytes.size())
            return e;
        // Copied because a char buffer promises no alignment for wider types.
        std::memcpy(&e.type, &bytes[at], 4);
        if (e.type == 4) {
            std::memcpy(&e.value, &bytes[at + 8], 8);
        } else {
            int32_t v = 0;
            std::memcpy(&v, &bytes[at + 8], 4);
            e.value = v;
        }
        // A name that fills its 32 bytes has no terminator, so the length is bounded; the same
        // goes for the 8 bytes of the unit.
        e.name.assign(&bytes[at + 16], strnlen(&bytes[at + 16], 32));
        e.unit.assign(&bytes[at + 48], strnlen(&bytes[at + 48], 8));
        return e;
    }
};

ViewerFile readAsTheViewer(const fs::path& path) {
    ViewerFile f;
    std::ifstream in(path, std::ios::binary);
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Covers every header field read below, the last one ending at byte 328. A missing file reads
    // as empty and also returns here, with zero counts.
    if (f.bytes.size() < 332)
        return f;
    std::memcpy(&f.headerSize, &f.bytes[0], 4);
    f.bufferName.assign(&f.bytes[12], strnlen(&f.bytes[12], 32));
    std::memcpy(&f.records, &f.bytes[316], 4);
    std::memcpy(&f.parameters, &f.bytes[320], 4);
    std::memcpy(&f.perRecord, &f.bytes[324], 4);
    return f;
}

// An entry's value, kept in the prefixed unit of its text, in the base unit.
double inBaseUnit(const ViewerEntry& e) {
    // A one-letter unit such as "V" has no prefix. So 400 "mV" becomes 0.4, while "Hz" keeps its
    // value because H is not among the prefixes.
    const char prefix = e.unit.size() > 1 ? e.unit[0] : ' ';
    const double factor = prefix == 'm' ? 1e-3 : prefix == '<' ? 1e-6 : prefix == 'n' ? 1e-9 : 1;
    return e.value * factor;
}

TEST_F(ConformanceTest, TheViewerReadsEveryRecordAndEventInItsOrder) {
    struct Case {
        LONG records;
        ULONG events;
        uint32_t perRecord;
    };
    // Both cases yield three groups of entries: one record with three events, or three records
    // with one group each.
    for (const Case& c : {Case{1, 3, 3}, Case{3, 3, 1}}) {
        SCOPED_TRACE(c.records);
        ComPtr<IZarnBuffer> b = stageBuffer(c.records, 1000, [](LONG r, LONGLONG i) {
            // Codes of 200, 400 and 600 at 1000 per volt swing 0.4, 0.8 and 1.2 V from low to
            // high, hence 0.4 * r below and the change from mV to V at record 3.
            return square(i) * (r + 1) / 4; // the records differ in amplitude
        });
        b->put_Name(Bstr("Ch 02").get());
        b->put_TMB(1);
        // The event count comes before the address is fetched, since the loop below writes one
        // 8-byte stamp per event.
        b->put_TMBEventCount(c.events);
        b->put_TimeStampInc(1e-6);
        LONG_PTR stamps = 0;
        ASSERT_EQ(b->get_TMBData(&stamps), S_OK);
        // Stamps of 1000, 2000 and 3000 ticks at 1e-6 s each are 1, 2 and 3 ms.
        for (ULONG e = 0; e < c.events; ++e)
            reinterpret_cast<int64_t*>(stamps)[e] = 1000 * (e + 1);

        // A trace's view checks what the user measures; range 1 is saved.
        ComPtr<IRanges> ranges;
        ComPtr<IRange> view;
        b->get_Ranges(ranges.out());
        ASSERT_EQ(ranges->Add(7, 0, 1e-3, view.out()), S_OK);
        ComPtr<IZarnParameters> params;
        view->get_Parameters(params.out());
        // Checked in an order other than the collection's, so the names read back show which of
        // the two the file follows.
        for (const char* name : {"NumCycles", "Amplitude", "TimeStamp"}) {
            ComPtr<IZarnParameter> p;
            ASSERT_EQ(params->get_Item(Variant::text(name), p.out()), S_OK);
            p->put_Checked(1);
        }
        b->put_SaveWFPFile(1);
        b->put_SaveOnlyWFPFile(1);
        const fs::path file = zarn::test::testRoot() / "viewed.wfp";
        ASSERT_EQ(b->SaveAs(Bstr(file.string()).get()), S_OK);
        // With SaveOnlyWFPFile set, no signal file may appear beside the parameter file.
        EXPECT_FALSE(fs::exists(zarn::test::testRoot() / "viewed.sig"));

        const ViewerFile f = readAsTheViewer(file);
        EXPECT_EQ(f.headerSize, 332);
        EXPECT_EQ(f.bufferName, "Ch 02");
        EXPECT_EQ(f.records, static_cast<uint32_t>(c.records));
        EXPECT_EQ(f.parameters, 3u);
        EXPECT_EQ(f.perRecord, c.perRecord);
        // The names of the first group, in collection order.
        EXPECT_EQ(f.entry(1, 0, 0).name, "Amplitude");
        EXPECT_EQ(f.entry(1, 0, 1).name, "TimeStamp");
        EXPECT_EQ(f.entry(1, 0, 2).name, "NumCycles");
        for (uint32_t r = 1; r <= f.records; ++r) {
            for (uint32_t m = 0; m < f.perRecord; ++m) {
                const ViewerEntry amplitude = f.entry(r, m, 0), stamp = f.entry(r, m, 1),
                                  cycles = f.entry(r, m, 2);
                EXPECT_EQ(amplitude.type, 4);
                EXPECT_EQ(amplitude.unit, r < 3 ? "mV" : "V");
                EXPECT_NEAR(inBaseUnit(amplitude), 0.4 * r, 1e-3) << r;
                // A single record has one group per event, more records one per record.
                const double expected = 1e-3 * (c.records == 1 ? m + 1 : r);
                EXPECT_NEAR(inBaseUnit(stamp), expected, 1e-9) << r << " " << m;
                EXPECT_EQ(cycles.type, 8);
                // The 1000 samples fall at 50, 150 and so on to 950: ten falls with nine whole
                // cycles between them.
                EXPECT_EQ(cycles.value, 9);
            }
        }
    }
}

TEST_F(ConformanceTest, TheApplicationObjectLoadsTheFirstFileOfASplitSet) {
    ComPtr<IZarnBuffer> b =
        stageBuffer(2, 300, [](LONG r, LONGLONG i) { return static_cast<int32_t>(r * 1000 + i); });
    const fs::path first = zarn::test::testRoot() / "split_0001.sig";
    ASSERT_EQ(b->SaveAs(Bstr(first.string()).get()), S_OK);

    ComPtr<IGlobal> global = make<IGlobal>(CLSID_Global);
    ASSERT_TRUE(global);
    ComPtr<IZarnBuffer> loaded;
    ASSERT_EQ(global->LoadBuffer(Bstr(first.string()).get(), loaded.out()), S_OK);
    LONG records = 0;
    LONGLONG size = 0;
    loaded->get_Records(&records);
    loaded->get_Size(&size);
    EXPECT_EQ(records, 2);
    EXPECT_EQ(size, 300);
    LONG_PTR base = 0;
    ASSERT_EQ(loaded->get_BaseData(&base), S_OK);
    // The last sample of the second record: 1 * 1000 + 299. Records lie one after another, 300
    // samples each.
    EXPECT_EQ(reinterpret_cast<int32_t*>(base)[300 + 299], 1299);

    // The temporary stream closes at the end of this statement, so the text is on disk before
    // LoadBuffer opens the file.
    std::ofstream(zarn::test::testRoot() / "notes.sig") << "not a signal file";
    ComPtr<IZarnBuffer> none;
    EXPECT_LT(
        global->LoadBuffer(Bstr((zarn::test::testRoot() / "notes.sig").string()).get(), none.out()),
        0);
    EXPECT_FALSE(none);
}

} // namespace
} // namespace stdzarn::conformance
