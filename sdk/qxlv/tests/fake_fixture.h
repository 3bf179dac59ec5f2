#pragma once
// The library's exports over the recording fake of the acquisition API: canned systems, the
// call log and the records the library sent.

#include "sdk/qxlv/QxLv.h"
#include "standins/qxssm/fake/qxssm_fake.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qxlvtest {

struct SystemShape {
    uint32_t boardType = 0x802;
    uint32_t channelCount = 4;
    uint32_t boardCount = 1;
    uint32_t sampleSize = 2;
    uint32_t triggerCount = 1;
    const char* name = "QxDemo 12-bit";
};

class QxLvFake : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A canned system, not yet locked.
    void addSystem(uint32_t handle, const SystemShape& shape);
    // A canned system locked through the library; its handle.
    uint32_t lockSystem(const SystemShape& shape = {});

    // The calls of one operation, oldest first, with their log indices.
    std::vector<std::pair<uint32_t, QxSsmFakeCall>> callsOf(const char* operation) const;
    size_t countOf(const char* operation) const { return callsOf(operation).size(); }
    // The record kept with the last call of `operation`, as a T (zero-padded).
    template <typename T> T lastRecordOf(const char* operation) const {
        const auto calls = callsOf(operation);
        T record{};
        if (calls.empty()) {
            ADD_FAILURE() << "no call of " << operation;
            return record;
        }
        const std::vector<uint8_t> bytes = qxSsmFakeCallRecord(calls.back().first);
        std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
        return record;
    }

    template <typename T>
    void setRecord(uint32_t h, int32_t selector, int32_t id, const T& record, uint32_t index = 0) {
        ASSERT_EQ(QxSsmFakeSetRecord(h, selector, id, index, &record, sizeof record), 1);
    }

    QXACQUISITIONCONFIG acquisition(uint32_t h, int32_t configId) const;
    QXCHANNELCONFIG channel(uint32_t h, int32_t configId, uint32_t index) const;
    void commit(uint32_t h) { ASSERT_EQ(QxDo(h, 1), 1); }

    uint32_t nextHandle_ = 0x20011;
};

// A buffer of `bytes` whose end touches a page that can be neither read nor written: a
// caller's array one element too short for what a call would read or write.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t bytes);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    template <typename T> T* as() const { return reinterpret_cast<T*>(data_); }

private:
    void* mapping_ = nullptr;
    size_t mappingBytes_ = 0;
    uint8_t* data_ = nullptr;
};

} // namespace qxlvtest
