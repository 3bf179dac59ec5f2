#pragma once
// Makes the built-in sources and the files they read for the tests.

#include "platform/com/com.h"
#include "platform/testsupport/test_environment.h"
#include "util/plenvarui/chan_src_buffer.h"
#include "util/plenvarui/chan_src_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace plenvarui::test {

using zarn::com::Bstr;
using zarn::com::ComPtr;

class SourceTest : public ::testing::Test {
protected:
    void SetUp() override { zarn::test::freshCaseState(); }

    std::filesystem::path writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        auto path = zarn::test::testRoot() / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // A file source opened on `path`; the init interface and the source of the same object.
    struct FileSource {
        ComPtr<IChanSrcSimpleFileInit> init;
        ComPtr<IScopePlenvarChannelSource> source;
        HRESULT open(const std::filesystem::path& path, VARTYPE vt, uint32_t channels,
                     uint16_t bits = 16, int32_t packed = 0, int32_t littleEndian = 1,
                     uint32_t header = 0) {
            Bstr name("file"), text(path.string());
            return init->SetChannelSourceFile(name.get(), text.get(), vt, channels, bits, packed,
                                              littleEndian, header);
        }
    };
    FileSource makeFileSource() {
        FileSource s;
        EXPECT_EQ(CChanSrcSimpleFile::create<CChanSrcSimpleFile>(s.init), S_OK);
        s.source = s.init.query<IScopePlenvarChannelSource>();
        return s;
    }
};

// A destination array of `elements` elements of `vt`.
inline zarn::com::Variant makeArray(VARTYPE vt, ULONG elements) {
    return zarn::com::Variant::array(SafeArrayCreateVector(vt, 0, elements));
}
template <typename T> T* arrayData(VARIANT& v) {
    return static_cast<T*>(v.parray->pvData);
}

} // namespace plenvarui::test
