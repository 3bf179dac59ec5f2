// A waveform-parameter file as the waveform object model writes it (its server registered in
// the case's registry, its buffer saved with parameter files on), read by the viewer's logic.
#include "platform/registry/registry.h"
#include "platform/testsupport/test_environment.h"
#include "scope/stdzarn/stdzarn.h"
#include "util/tervane/wfp_reader.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using zarn::com::Bstr;
using zarn::com::ComPtr;
using zarn::com::Variant;
using namespace zarn::tervane;

namespace {

TEST(StdZarnWrittenFile, ShowsItsRecordsNamesUnitsAndValues) {
    zarn::test::freshCaseState();
    std::string why;
    // The class registrations have to be in the registry before CoCreateInstance, which finds the
    // server of a class through them.
    ASSERT_EQ(zarn::reg::Registry::instance().importFile(STDZARN_CLASSES, why),
              zarn::reg::Result::Success)
        << why;
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    {
        // The inner block releases every interface pointer before CoUninitialize, after which a
        // release could call into a server that is already unloaded.
        ComPtr<IZarnBuffer> b;
        ASSERT_EQ(CoCreateInstance(CLSID_ZarnBuffer, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IZarnBuffer), b.outVoid()),
                  S_OK);
        constexpr LONG records = 3;
        constexpr LONGLONG size = 1000;
        // Type, record count and size are set before the base address is asked for, because
        // together they decide how much memory the samples take.
        b->put_Type(dtInt32);
        b->put_Records(records);
        b->put_MultiSampleCount(1);
        b->put_Size(size);
        LONG_PTR base = 0;
        ASSERT_EQ(b->get_BaseData(&base), S_OK);
        // Records lie one after the other: sample i of record r is at r * size + i, so record 2
        // begins at index 2000.
        auto* samples = reinterpret_cast<int32_t*>(base);
        // A square wave of 100 samples a period, its amplitude growing with the record.
        for (LONG r = 0; r < records; ++r)
            for (LONGLONG i = 0; i < size; ++i)
                samples[r * size + i] = ((i / 50) % 2 ? 1 : -1) * 100 * (r + 1);
        b->put_Start(0);
        // 1000 samples at 1e-6 each make a record of 1e-3, the same end that is given to the range
        // below, so the range covers the whole record.
        b->put_Finish(double(size) * 1e-6);
        b->put_Min(-1);
        b->put_Max(1);
        b->put_Resolution(-1000);
        b->put_Name(Bstr("Ch 04").get());
        // Comes after the samples have been written straight into memory, which none of the put_
        // calls has seen.
        b->BufferChanged();

        ComPtr<IRanges> ranges;
        ComPtr<IRange> view;
        b->get_Ranges(ranges.out());
        ASSERT_EQ(ranges->Add(7, 0, 1e-3, view.out()), S_OK);
        ComPtr<IZarnParameters> params;
        view->get_Parameters(params.out());
        // The parameters are checked with NumCycles first, yet the file is expected to list
        // Amplitude first: the order of checking doesn't decide the order of the columns.
        for (const char* name : {"NumCycles", "Amplitude"}) {
            ComPtr<IZarnParameter> p;
            ASSERT_EQ(params->get_Item(Variant::text(name), p.out()), S_OK);
            p->put_Checked(1);
        }
        // Both flags have to be set before SaveAs, which takes only the path.
        b->put_SaveWFPFile(1);
        b->put_SaveOnlyWFPFile(1);
        ASSERT_EQ(b->SaveAs(Bstr((zarn::test::testRoot() / "model.wfp").string()).get()), S_OK);
    }
    CoUninitialize();

    const fs::path wfp = zarn::test::testRoot() / "model.wfp";
    std::vector<std::string> shown;
    const ShowMessage show = [&shown](const std::string& t) { shown.push_back(t); };
    WfpHeader header;
    EntryBlock block;
    // Three records of one measurement with two parameters give a block of six entries.
    ASSERT_EQ(ReadWfpFile(wfp.string(), header, &block, 1, 3, show), 0);
    EXPECT_EQ(header.bufferName(), "Ch 04");
    EXPECT_EQ(header.records(), 3u);
    EXPECT_EQ(header.parameters(), 2u);
    EXPECT_EQ(header.perRecord(), 1u);
    EXPECT_EQ(entryName(block, 0), "Amplitude");
    EXPECT_EQ(entryName(block, 1), "NumCycles");
    for (uint64_t r = 0; r < 3; ++r) {
        // Even indexes hold Amplitude and odd ones NumCycles. For Amplitude only a known type and
        // a unit are required, not an exact number.
        EXPECT_NE(entryValueText(block, r * 2), "Unknown");
        EXPECT_FALSE(entryUnit(block, r * 2).empty()) << r;
        // The wave starts low and rises at samples 50, 150 and so on up to 950. These ten rising
        // edges have nine full periods between them, in every record whatever its amplitude.
        EXPECT_EQ(entryValueText(block, r * 2 + 1), "9") << r;
    }
    ASSERT_EQ(SaveAsText(wfp.string(), 1, 3, show), 0);
    std::ifstream in(zarn::test::testRoot() / "model.txt", std::ios::binary);
    std::stringstream report;
    report << in.rdbuf();
    // Saving reads the file again from its path, so this checks the report independently of the
    // block read above.
    EXPECT_NE(report.str().find("Source: Ch 04\tRecords: 3\tParameters: 2"), std::string::npos);
    EXPECT_NE(report.str().find("Record#\tAmplitude\tNumCycles\r\n1\t"), std::string::npos)
        << report.str();
}

} // namespace
