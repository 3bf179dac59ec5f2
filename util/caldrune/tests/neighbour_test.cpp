// A normalised file loads in the waveform object model with its records, depth and trigger.
#include "scope/stdzarn/tests/fixture.h"
#include "util/caldrune/normaliser.h"
#include "util/caldrune/tests/sig_fixture.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zarn::caldrune {
namespace {

using namespace zarn::caldrune::testing;
using stdzarn::test::Bstr;
using stdzarn::test::ComPtr;
namespace fs = std::filesystem;

// The base fixture comes from the object model's own tests; this class adds nothing to it.
class CaldruneNeighbourTest : public stdzarn::test::StdZarnTest {};

TEST_F(CaldruneNeighbourTest, SplitLinearRecordsLoadInTheObjectModel) {
    // The process id in the name keeps test runs that share the temporary directory out of each
    // other's files.
    const fs::path folder = fs::temp_directory_path() / ("caldrune_nb_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string in = (folder / "in.sig").string(), out = (folder / "out.sig").string();
    // Three records of 100 two-byte codes, split between the halves, trigger 20 samples in.
    const int32_t depth = 100, records = 3, d = depth * records;
    // One start and one end address serve all three records: 0 to 99, with the trigger at 20.
    SigFixture file(d, 0, 20, depth - 1, 1, 2, 3);
    file.set16(sig::kRangeCode, 11);
    file.set16(sig::kResolution16, 8192);
    file.set16(sig::kSampleBits, 16);
    std::vector<uint8_t> stored(size_t(d) * 2);
    auto code = [](int32_t k) { return int16_t(k * 37 % 8000 - 4000); };
    // Even addresses fill the first half and odd ones the second: with d = 300, address 4 is
    // stored at index 2 and address 5 at 150 + 2 = 152.
    for (int32_t k = 0; k < d; ++k)
        fc::putI16(stored.data(), ((k & 1) ? size_t(d / 2 + (k - 1) / 2) : size_t(k / 2)) * 2,
                   code(k));
    file.write(in, stored);
    SigHeaderBytes header{};
    int fd = open(in.c_str(), O_RDONLY);
    ASSERT_TRUE(ReadSIGHeader(fd, header));
    close(fd);
    ASSERT_EQ(ConvertMultiRecordFile(header, 1 << 20, in, out), 1);

    ComPtr<IGlobal> global = make<IGlobal>(CLSID_Global);
    ComPtr<IZarnBuffer> loaded;
    ASSERT_EQ(global->LoadBuffer(Bstr(out).get(), loaded.out()), S_OK);
    LONGLONG size = 0;
    LONG count = 0;
    double start = 0, step = 0;
    loaded->get_Size(&size);
    loaded->get_Records(&count);
    loaded->get_Start(&start);
    loaded->get_Step(&step);
    EXPECT_EQ(size, depth);
    EXPECT_EQ(count, records);
    // The fixture's period of 1000 ns gives the step of 1e-6 s, and the 20 samples before the
    // trigger give the start of -20e-6 s.
    EXPECT_NEAR(step, 1e-6, 1e-12);
    EXPECT_NEAR(start, -20e-6, 1e-9);
    dataType type{};
    loaded->get_Type(&type);
    LONG_PTR data = 0;
    loaded->get_Data(&data);
    ASSERT_NE(data, 0);
    // Only the first record is compared. Its codes rise by 37 a sample from -4000 to -337, so a
    // sample taken from the wrong half shows at once. The element width follows the type the
    // buffer reports.
    for (int32_t i = 0; i < depth; ++i) {
        int32_t value = type == dtInt32 ? reinterpret_cast<const int32_t*>(data)[i]
                                        : reinterpret_cast<const int16_t*>(data)[i];
        ASSERT_EQ(value, code(i)) << i;
    }
    fs::remove_all(folder);
}

} // namespace
} // namespace zarn::caldrune
