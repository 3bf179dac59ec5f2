// Capabilities, extended options, clocks and time-stamp frequency.

#include "sdk/common/sdk_common.h"
#include "sdk/qxlv/QxLv.h"
#include "sdk/qxlv/lv_support.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

using namespace qxlv;

namespace {

// Category numbers leave their low 16 bits clear, which is where QxLv_GetSystemCaps merges in the
// sub-index.
constexpr uint32_t kCapsAdcBits = 0x410000;
constexpr uint32_t kCapsSupportTest = 0x450000;
constexpr uint32_t kAdcBitsFallback = 64;
constexpr uint32_t kAdcBitsCount = 8;
constexpr int32_t kParamExtendedOptions = 9;
constexpr int32_t kParamTickFrequency = 10;
constexpr int32_t kParamSegmentTail = 201;

// Copies with memcpy because the offset need not be aligned for T. There is no bounds check: the
// caller must make sure that offset + sizeof(T) lies within the bytes.
template <typename T> T valueAt(const std::vector<uint8_t>& bytes, size_t offset) {
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// The answer of a capability: its size first, then its bytes.
struct CapsAnswer {
    int32_t status = 1;
    std::vector<uint8_t> bytes;
};

// Asks twice: a call without a buffer yields the size, a second one fetches the bytes. A negative
// status from either call ends up in the answer, and a size of zero is reported as kNullOutput, so
// a status that is not negative means there are bytes to look at.
CapsAnswer readCaps(uint32_t h, uint32_t id) {
    CapsAnswer answer;
    uint32_t size = 0;
    answer.status = QxGetSystemCaps(h, id, nullptr, &size);
    if (answer.status < 0)
        return answer;
    if (size == 0) {
        answer.status = kNullOutput;
        return answer;
    }
    answer.bytes.assign(size, 0);
    // A separate variable takes the length of the second call. The vector keeps its first size,
    // and bytes that were not written stay zero.
    uint32_t given = size;
    const int32_t read = QxGetSystemCaps(h, id, answer.bytes.data(), &given);
    if (read < 0)
        answer.status = read;
    return answer;
}

// The values of a category, in the order the environment shows them.
std::vector<double> capsValues(uint32_t category, const std::vector<uint8_t>& bytes) {
    std::vector<double> values;
    switch (category) {
    case qxdrv::QX_CAPS_SAMPLE_RATES:
        // Each entry takes 40 bytes and starts with its value. The condition drops an incomplete
        // last entry: 100 bytes give the entries at 0 and 40, since 80 + 40 exceeds 100.
        for (size_t i = 0; i + 40 <= bytes.size(); i += 40)
            values.push_back(static_cast<double>(valueAt<int64_t>(bytes, i)));
        break;
    case qxdrv::QX_CAPS_INPUT_RANGES:
    case qxdrv::QX_CAPS_IMPEDANCES:
    case qxdrv::QX_CAPS_COUPLINGS:
        // Same 40-byte step as the sample rates, but the leading value is only 32 bits wide.
        for (size_t i = 0; i + 40 <= bytes.size(); i += 40)
            values.push_back(static_cast<double>(valueAt<uint32_t>(bytes, i)));
        break;
    case qxdrv::QX_CAPS_ACQ_MODES: {
        const uint32_t mask = bytes.size() >= 4 ? valueAt<uint32_t>(bytes, 0) : 0;
        // Splits the mask into one value per set bit, lowest first: a mask of 5 gives 1 and 4. An
        // answer shorter than 4 bytes was read as 0 and gives none.
        for (uint32_t bit : {1u, 2u, 4u, 8u})
            if ((mask & bit) != 0)
                values.push_back(bit);
        // The histogram mode is tested with its own mask but always reported as 32, after the
        // other modes.
        if ((mask & qxdrv::kModeHistogram) != 0)
            values.push_back(32);
        break;
    }
    case 0x60000:
    case 0x70000:
    case 0x80000:
        // Only the first word carries a value; the count is that of the answer's words.
        values.assign(bytes.size() / 4, 0.0);
        // An answer of 12 bytes gives the first word followed by two zeros. The test guards the
        // read when there is not even one whole word.
        if (!values.empty())
            values[0] = valueAt<uint32_t>(bytes, 0);
        break;
    case 0x90000:
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
            values.push_back(valueAt<int32_t>(bytes, i));
        break;
    case 0xA0000:
        // Only the number of 8-byte entries matters; the values are their indices, so 24 bytes
        // give 0, 1 and 2.
        for (size_t i = 0; i < bytes.size() / 8; ++i)
            values.push_back(static_cast<double>(i));
        break;
    default:
        break;
    }
    return values;
}

// Passing this test does not guarantee values: a category in the range without a case in
// capsValues gives an empty list and a count of 0.
bool isTableCategory(uint32_t category) {
    return category >= qxdrv::QX_CAPS_SAMPLE_RATES && category <= 0xA0000 &&
           (category & 0xFFFF) == 0;
}

} // namespace

extern "C" {

// The count works in both directions: 0 on entry asks how many values there are, anything else is
// the capacity of values and is replaced by the number available. The handle must be in the system
// table, which is checked before any other work.
int32_t QxLv_GetSystemCaps(uint32_t h, uint32_t category, uint32_t subIndex, double* values,
                           uint32_t* count) {
    if (!SystemTable::instance().find(h))
        return kNotInTable;
    const uint32_t id = category | subIndex;
    // A pure yes-or-no query: the status is the whole answer, positive codes become kOk, and
    // neither output is checked or written.
    if (category == kCapsSupportTest) {
        const int32_t supported = QxGetSystemCaps(h, id, nullptr, nullptr);
        return supported < 0 ? supported : kOk;
    }
    // Other categories succeed without touching the outputs, so this test has to stay ahead of the
    // check of count.
    if (category != kCapsAdcBits && !isTableCategory(category))
        return kOk;
    if (const int32_t checked = checkOutputs({out(count)}); checked < 0)
        return checked;

    if (category == kCapsAdcBits) {
        if (*count == 0) {
            *count = kAdcBitsCount;
            return kOk;
        }
        if (const int32_t checked = checkOutputs({out(values)}); checked < 0)
            return checked;
        // A failed read is not passed on: a negative status or fewer than 4 bytes gives the
        // fallback of 64, and the call still returns kOk.
        const CapsAnswer answer = readCaps(h, id);
        values[0] = answer.status < 0 || answer.bytes.size() < 4
                        ? kAdcBitsFallback
                        : valueAt<uint32_t>(answer.bytes, 0);
        *count = kAdcBitsCount;
        return kOk;
    }

    const CapsAnswer answer = readCaps(h, id);
    if (answer.status < 0)
        return answer.status;
    const std::vector<double> found = capsValues(category, answer.bytes);
    const auto n = static_cast<uint32_t>(found.size());
    // With three values found, a count of 0 becomes 3, a count of 2 gives kNotWritable and stays
    // 2, and a count of 5 gets three values and becomes 3.
    if (*count == 0) {
        *count = n;
        return kOk;
    }
    if (*count < n)
        return kNotWritable;
    // Checks the whole capacity the caller claims, not just the part that will be filled.
    if (const int32_t checked = checkOutputs({out(values, *count)}); checked < 0)
        return checked;
    std::copy(found.begin(), found.end(), values);
    *count = n;
    return kOk;
}

// Either output may be null. Both are cleared before the read, so they hold 0 if it fails.
int32_t QxLv_GetExtendedOptionsEx(uint32_t h, uint32_t mask, uint32_t* modeFlag,
                                  uint32_t* options) {
    if (const int32_t checked = checkOptionalOutputs({out(modeFlag), out(options)}); checked < 0)
        return checked;
    if (modeFlag != nullptr)
        *modeFlag = 0;
    if (options != nullptr)
        *options = 0;
    uint64_t both = 0;
    const int32_t status = QxGet(h, QX_GET_DRIVER_PARAM, kParamExtendedOptions, &both);
    if (status < 0)
        return status;
    // One 64-bit value carries two option words, the low half first. If both match the mask, the
    // low one wins: with 1 in the low half and 4 in the high half, mask 5 gives 1 and the first
    // expert flag, mask 4 gives 4 and the second. No match gives zeros and still kOk.
    const uint32_t first = static_cast<uint32_t>(both) & mask;
    const uint32_t second = static_cast<uint32_t>(both >> 32) & mask;
    uint32_t value = 0, flag = 0;
    if (first != 0) {
        value = first;
        flag = qxdrv::kModeExpert1;
    } else if (second != 0) {
        value = second;
        flag = qxdrv::kModeExpert2;
    }
    if (modeFlag != nullptr)
        *modeFlag = flag;
    if (options != nullptr)
        *options = value;
    return kOk;
}

int32_t QxLv_GetExtendedOptions(uint32_t h, uint32_t mask, uint32_t* modeFlag) {
    return QxLv_GetExtendedOptionsEx(h, mask, modeFlag, nullptr);
}

int32_t QxLv_GetTimeStampTickFrequency(uint32_t h, double* frequency) {
    if (const int32_t checked = checkOutputs({out(frequency)}); checked < 0)
        return checked;
    int64_t ticks = 0;
    // On failure the output becomes 1.0, not 0, and the negative status is still returned.
    const int32_t status = QxGet(h, QX_GET_DRIVER_PARAM, kParamTickFrequency, &ticks);
    *frequency = status < 0 ? 1.0 : static_cast<double>(ticks);
    return status;
}

int32_t QxLv_GetExtClockSampleSkip(uint32_t h, uint32_t* skip) {
    if (const int32_t checked = checkOutputs({out(skip)}); checked < 0)
        return checked;
    QXACQUISITIONCONFIG acq{};
    const int32_t status = zarn::sdk::readAcquisition(h, QX_CONFIG_COMMITTED, acq);
    *skip = status < 0 ? 0 : acq.ExtClockSampleSkip;
    return status;
}

// The skip counts in thousandths: at a rate of 100e6, a skip of 1000 gives 100e6 and a skip of 500
// gives 200e6. Zero has to be handled before the division. If the configuration cannot be read,
// the rate is handed back along with the error.
int32_t QxLv_GetClockRate(uint32_t h, double rate, double* clock) {
    if (const int32_t checked = checkOutputs({out(clock)}); checked < 0)
        return checked;
    QXACQUISITIONCONFIG acq{};
    const int32_t status = zarn::sdk::readAcquisition(h, QX_CONFIG_COMMITTED, acq);
    if (status < 0) {
        *clock = rate;
        return status;
    }
    // Without a skip the clock runs at the sample rate itself.
    if (acq.ExtClockSampleSkip == 0) {
        *clock = rate;
        return kOk;
    }
    *clock = static_cast<double>(toInt64(rate * 1000.0 / acq.ExtClockSampleSkip));
    return kOk;
}

int32_t QxLv_GetSegmentTailSizeInBytes(uint32_t h, uint32_t* size) {
    if (const int32_t checked = checkOutputs({out(size)}); checked < 0)
        return checked;
    uint32_t tail = 0;
    // Read into a local first, so on failure the caller's value stays as it was, unlike in the
    // functions above, which write a substitute.
    const int32_t status = QxGet(h, QX_GET_SYSTEM_PARAM, kParamSegmentTail, &tail);
    if (status >= 0)
        *size = tail;
    return status;
}

} // extern "C"
