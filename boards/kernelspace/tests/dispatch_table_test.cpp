// Which device-control codes each of the seven drivers serves: every code 0x222000 + 4n for
// n = 0x800 to 0x853, and the in-direct 0x222075, sent with no buffers to one board of each
// driver. A served code answers anything but STATUS_INVALID_DEVICE_REQUEST (mostly
// STATUS_INVALID_PARAMETER for the missing records); the others answer exactly that.
#include "boards/kernelspace/tests/driver_client.h"
#include "platform/ksim/tests/host_process.h"

#include <gtest/gtest.h>
#include <set>

using namespace qxk::test;
using ksim::test::HostProcess;

namespace {

constexpr const char* kLinks[7] = {"QxBrenthWDF00",    "QxMirrowMaxWDF00", "QxMirrowWDF00",
                                   "QxWyvraWDF00",     "QxUlmoWDF00",      "QxFendraMaxWDF00",
                                   "QxFendraPlusWDF00"};
constexpr uint32_t kFpgaCode = 0x222075;

struct Row {
    uint32_t first, last; // function numbers
    const char* drivers;  // per driver in kLinks order: '-' not served
};
// Any function not listed is served by no driver; 0x81D is served only as kFpgaCode.
constexpr Row kTable[] = {
    {0x800, 0x805, "AAAAAMM"}, {0x806, 0x807, "AAAA---"}, {0x808, 0x80B, "AAAAAMM"},
    {0x80C, 0x80C, "bbbbbMM"}, {0x80D, 0x80E, "AAAAAMM"}, {0x80F, 0x810, "AAAAA--"},
    {0x811, 0x811, "bbbbbMM"}, {0x812, 0x812, "AAAAA--"}, {0x813, 0x816, "bbbbbMM"},
    {0x818, 0x819, "bbbbb--"}, {0x81B, 0x81C, "AAAAAMM"}, {0x81F, 0x820, "AAAAAMM"},
    {0x821, 0x822, "bbbbbMM"}, {0x824, 0x825, "-bbbb--"}, {0x826, 0x827, "AAAAAMM"},
    {0x828, 0x828, "----A--"}, {0x82F, 0x830, "bbbbbMM"}, {0x831, 0x831, "-bbbbMM"},
    {0x833, 0x837, "bbbbbMM"}, {0x838, 0x838, "AAAAAMM"}, {0x839, 0x83A, "----bMM"},
    {0x840, 0x841, "-----MM"}, {0x851, 0x853, "-----MM"},
};

bool servedByTable(uint32_t code, size_t driver) {
    if (code == kFpgaCode)
        return driver == 0;
    const uint32_t function = (code >> 2) & 0xFFF;
    for (const Row& row : kTable)
        if (function >= row.first && function <= row.last)
            return row.drivers[driver] != '-';
    return false;
}

uint32_t send(const std::string& link, uint32_t code) {
    const KSIM_HANDLE h =
        KsimCreateFileA(("\\\\.\\" + link).c_str(), KSIM_GENERIC_READ | KSIM_GENERIC_WRITE, 0,
                        nullptr, KSIM_OPEN_EXISTING, 0, 0);
    if (h == KSIM_INVALID_HANDLE_VALUE)
        return 0xFFFFFFFF;
    uint32_t bytes = 0;
    KsimDeviceIoControl(h, code, nullptr, 0, nullptr, 0, &bytes, nullptr);
    const uint32_t status = KsimLastNtStatus();
    KsimCloseHandle(h);
    return status;
}

TEST(DispatchTable, EveryDriverServesExactlyItsCodes) {
    HostProcess host("QxFendraWdf pci 0x5001 acq-us=0\n"
                     "QxMirrowMaxWdf pci 0x5301 acq-us=0\n"
                     "QxMirrowWdf pci 0x5101 acq-us=0\n"
                     "QxQuintalWdf pci 0x5201 acq-us=0\n"
                     "QxUlmoWdf pcie 0x6001 acq-us=0\n"
                     "QxFendraMaxWdf pcie 0x7001 acq-us=0\n"
                     "QxFendraPlusWdf pcie 0x7101 acq-us=0\n");
    ASSERT_TRUE(host.ready()) << host.errorOutput();
    std::vector<uint32_t> codes;
    for (uint32_t n = 0x800; n <= 0x853; ++n)
        codes.push_back(0x222000 + 4 * (n - 0x800));
    codes.push_back(kFpgaCode);
    for (size_t driver = 0; driver < 7; ++driver) {
        for (uint32_t code : codes) {
            const uint32_t status = send(kLinks[driver], code);
            ASSERT_NE(status, 0xFFFFFFFFu) << kLinks[driver];
            const bool served = status != kInvalidDeviceRequest;
            EXPECT_EQ(served, servedByTable(code, driver))
                << kLinks[driver] << " code 0x" << std::hex << code << " answered 0x" << status;
        }
    }
}

} // namespace
