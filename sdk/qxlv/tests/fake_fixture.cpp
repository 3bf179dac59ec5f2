/*
 * Prepares the fake for a test, cleans up behind it and gives access to what the library sent. The
 * fake is reset before and after a test; lockSystem adds a system, locks it through the library
 * and clears the log, so counts begin with the test's own calls. GuardedBuffer places its data
 * directly before an inaccessible page, which turns an overrun into a fault.
 */
#include "sdk/qxlv/tests/fake_fixture.h"

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace qxlvtest {

void QxLvFake::SetUp() {
    QxSsmFakeReset();
}

void QxLvFake::TearDown() {
    // Comes before the reset, while the fake still knows the systems the library gives back.
    QxLv_FreeAllSystems();
    QxSsmFakeReset();
}

void QxLvFake::addSystem(uint32_t handle, const SystemShape& shape) {
    QXSYSTEMINFO info{};
    info.Size = sizeof info;
    info.MaxMemory = 64 * 1024 * 1024;
    info.SampleBits = shape.sampleSize * 8;
    // Two-byte samples have 16 bits, giving -(1 << 14) = -16384; the cap of 30 keeps the shift
    // within int.
    info.SampleResolution = -(1 << std::min(info.SampleBits - 2, 30u));
    info.SampleSize = shape.sampleSize;
    info.SampleOffset = 0;
    info.BoardType = shape.boardType;
    std::strncpy(info.BoardName, shape.name, sizeof info.BoardName - 1);
    info.TriggerMachineCount = shape.triggerCount;
    info.ChannelCount = shape.channelCount;
    info.BoardCount = shape.boardCount;
    ASSERT_EQ(QxSsmFakeAddSystem(handle, &info), 1);
}

uint32_t QxLvFake::lockSystem(const SystemShape& shape) {
    addSystem(nextHandle_++, shape);
    uint32_t h = 0;
    EXPECT_EQ(QxLv_GetSystem(&h, shape.boardType, 0, 0, 0), 1);
    QxSsmFakeClearLog();
    return h;
}

std::vector<std::pair<uint32_t, QxSsmFakeCall>> QxLvFake::callsOf(const char* operation) const {
    std::vector<std::pair<uint32_t, QxSsmFakeCall>> found;
    const auto calls = qxSsmFakeCalls();
    // The index counts all calls, not just the matches, because the stored records are looked up
    // by it.
    for (uint32_t i = 0; i < calls.size(); ++i)
        if (std::string(calls[i].Operation) == operation)
            found.emplace_back(i, calls[i]);
    return found;
}

QXACQUISITIONCONFIG QxLvFake::acquisition(uint32_t h, int32_t configId) const {
    QXACQUISITIONCONFIG acq{};
    acq.Size = sizeof acq;
    EXPECT_EQ(QxGet(h, QX_GET_ACQUISITION, configId, &acq), 1);
    return acq;
}

QXCHANNELCONFIG QxLvFake::channel(uint32_t h, int32_t configId, uint32_t index) const {
    QXCHANNELCONFIG ch{};
    ch.Size = sizeof ch;
    ch.ChannelIndex = index;
    EXPECT_EQ(QxGet(h, QX_GET_CHANNEL, configId, &ch), 1);
    return ch;
}

GuardedBuffer::GuardedBuffer(size_t bytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages; zero bytes need none, leaving only the guard page.
    const size_t dataPages = (bytes + page - 1) / page;
    mappingBytes_ = (dataPages + 1) * page;
    mapping_ =
        ::mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    auto* base = static_cast<uint8_t*>(mapping_);
    ::mprotect(base + dataPages * page, page, PROT_NONE);
    // With 4096-byte pages, 4 bytes start at offset 4092.
    data_ = base + dataPages * page - bytes;
}

GuardedBuffer::~GuardedBuffer() {
    ::munmap(mapping_, mappingBytes_);
}

} // namespace qxlvtest
