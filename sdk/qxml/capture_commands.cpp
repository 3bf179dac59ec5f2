// Capture actions, single-channel transfers and the per-system counts.

#include "sdk/common/sdk_common.h"
#include "sdk/qxml/commands.h"
#include "sdk/qxml/memory_fit.h"

#include <algorithm>
#include <vector>

namespace qxml {

namespace {

using namespace qxdrv;

// Bits of the request's Mode, each tested with a mask, so a caller may set several at once. The
// time stamp bit is tested first, in transfer; sampleClass then ranks the other three.
constexpr uint32_t kTransferTimeStamps = 2;
constexpr uint32_t kTransferInt32 = 0x10;
constexpr uint32_t kTransferInt16 = 4;
constexpr uint32_t kTransferSingle = 1;

// The driver's answer becomes the command's status unchanged, errors included.
void action(Call& call, uint32_t what) {
    call.setStatus(QxDo(call.handle(), static_cast<int32_t>(what)));
}

// The class of a plain sample transfer: by the sample bits, but never narrower than the
// bytes each sample takes in the buffer.
mxClassID plainSampleClass(const QXACQUISITIONCONFIG& acq) {
    // The driver writes straight into an array of this class, so a class that is too narrow would
    // let it write past the end. 8 bits in 1 byte give uint8, 8 bits in 2 bytes give int16, and 12
    // bits in 4 bytes give int32.
    if (acq.SampleBits == 8 && acq.SampleSize <= 1)
        return mxUINT8_CLASS;
    if (acq.SampleBits == 32 || acq.SampleSize >= 4)
        return mxINT32_CLASS;
    return mxINT16_CLASS;
}

mxClassID sampleClass(uint32_t mode, const QXACQUISITIONCONFIG& acq) {
    // The order settles conflicts: mode 0x14 has both integer bits set and gives int32. With none
    // of the three bits, the committed configuration decides.
    if (mode & kTransferInt32)
        return mxINT32_CLASS;
    if (mode & kTransferInt16)
        return mxINT16_CLASS;
    if (mode & kTransferSingle)
        return mxSINGLE_CLASS;
    return plainSampleClass(acq);
}

// The scalar handle of the commands that insist on one.
uint32_t scalarHandle(const Call& call) {
    // Checked before the handle is read, so a matrix or a value of another type raises an error
    // instead of being taken as a handle.
    if (!isRealScalarDouble(call.input(2)))
        raise("First parameter must be a scalar value");
    return call.handle();
}

// Expects a Length that transfer has already found to be at least 1 and to fit in memory at 8
// bytes a stamp. The caller's Start is replaced by 1.
void transferTimeStamps(Call& call, uint32_t handle, QXTRANSFERREQUEST& request) {
    request.StartAddress = 1;
    std::vector<int64_t> ticks(static_cast<size_t>(request.Length));
    request.Buffer = ticks.data();
    QXTRANSFERRESULT result{};
    int32_t status = QxTransfer(handle, &request, &result);
    // Created filled with zeros, so after a failed transfer the caller still gets a row of the
    // requested length.
    mxArray* stamps = mxCreateDoubleMatrix(1, ticks.size(), mxREAL);
    if (status < 0) {
        call.setStatus(status);
        call.setOutput(2, stamps);
        call.setOutput(3, mxCreateDoubleScalar(0));
        return;
    }
    int64_t frequency = 0;
    // From here on the status is that of the frequency query. If the query fails, the low part of
    // the frequency reported by the transfer stands in.
    status = QxGet(handle, QX_GET_DRIVER_PARAM, 10, &frequency);
    if (status < 0)
        frequency = result.TickFrequencyLow;
    // Ticks become microseconds: 5000 ticks at 10,000,000 per second give 5000 * 1e6 / 1e7 = 500.
    // A frequency of 0 would mean dividing by zero, so the stamps then stay zero.
    if (frequency != 0) {
        double* out = mxGetPr(stamps);
        for (size_t i = 0; i < ticks.size(); ++i)
            out[i] = static_cast<double>(ticks[i]) * 1e6 / static_cast<double>(frequency);
    }
    call.setStatus(status);
    call.setOutput(2, stamps);
    call.setOutput(3, mxCreateDoubleScalar(static_cast<double>(frequency)));
}

} // namespace

void start(Call& call) {
    action(call, kActionStart);
}
void forceCapture(Call& call) {
    action(call, kActionForce);
}
void abortCapture(Call& call) {
    action(call, kActionAbort);
}
void resetTimeStamp(Call& call) {
    action(call, kActionResetTimeStamps);
}
void calibrate(Call& call) {
    action(call, kActionCalibrate);
}

void getStatus(Call& call) {
    call.setStatus(QxGetStatus(call.handle()));
}

// Checks the input first, then takes one of two ways: time stamps through transferTimeStamps, or
// samples into an array whose class follows from Mode and the committed configuration.
void transfer(Call& call) {
    call.requireExactly(3);
    const mxArray* s = call.input(3);
    if (s == nullptr || !mxIsStruct(s))
        raise("Second parameter is not a structure");
    if (mxGetNumberOfElements(s) != 1)
        raise("Second parameter cannot be an array of structures");
    const uint32_t handle = call.handle();
    QXTRANSFERREQUEST request{};
    // A field the structure lacks counts as 0; for Length that leads to the refusal below.
    request.Channel = saturate<uint16_t>(numericField(s, 0, "Channel").value_or(0));
    request.Mode = saturate<uint32_t>(numericField(s, 0, "Mode").value_or(0));
    request.Segment = saturate<uint32_t>(numericField(s, 0, "Segment").value_or(0));
    request.StartAddress = saturate<int64_t>(numericField(s, 0, "Start").value_or(0));
    request.Length = saturate<int64_t>(numericField(s, 0, "Length").value_or(0));
    if (request.Length < 1) {
        call.setStatus(kErrBufferTooSmall);
        call.setOutput(2, mxCreateDoubleMatrix(0, 0, mxREAL));
        call.setOutput(3, mxCreateDoubleScalar(0));
        return;
    }
    int64_t bytes = 0;
    // Sized at 8 bytes an element before the kind of data is known. That is exact for time stamps
    // and more than enough for samples, whose classes take 4 bytes at most.
    if (!fitsInMemory(request.Length, sizeof(int64_t), bytes)) {
        call.setStatus(kErrOutOfMemory);
        call.setOutput(2, mxCreateDoubleMatrix(0, 0, mxREAL));
        call.setOutput(3, mxCreateDoubleScalar(0));
        return;
    }
    if (request.Mode & kTransferTimeStamps) {
        transferTimeStamps(call, handle, request);
        return;
    }
    QXACQUISITIONCONFIG acq;
    // Sample width and size come from the committed record. If it cannot be read, no array is made
    // and only the status is answered.
    int32_t status = zarn::sdk::readAcquisition(handle, QX_CONFIG_COMMITTED, acq);
    if (status < 0) {
        call.setStatus(status);
        return;
    }
    // The transfer writes straight into the array the caller gets.
    mxArray* data = mxCreateUninitNumericMatrix(1, static_cast<mwSize>(request.Length),
                                                sampleClass(request.Mode, acq), mxREAL);
    request.Buffer = mxGetData(data);
    QXTRANSFERRESULT result{};
    // The array was created uninitialised to save a fill, so after a failure it is zeroed here;
    // otherwise the caller would see whatever the memory held before.
    status = QxTransfer(handle, &request, &result);
    if (status < 0)
        std::fill_n(static_cast<char*>(mxGetData(data)),
                    mxGetElementSize(data) * mxGetNumberOfElements(data), 0);
    call.setStatus(status);
    call.setOutput(2, data);
    // The third output is a plain 0 after a failure and a structure with the actual start and
    // length after a success.
    if (status < 0) {
        call.setOutput(3, mxCreateDoubleScalar(0));
        return;
    }
    StructOut out(1, {"ActualStart", "ActualLength"});
    out.set(0, "ActualStart", static_cast<double>(result.ActualStart));
    out.set(0, "ActualLength", static_cast<double>(result.ActualLength));
    call.setOutput(3, out.release());
}

void setMulRecAverageCount(Call& call) {
    call.requireExactly(3);
    const uint32_t handle = scalarHandle(call);
    if (!isRealScalar(call.input(3)))
        raise("Second parameter must be a scalar value");
    // QxSet takes the address of the value, so the count needs a variable of the type the driver
    // reads.
    uint32_t count = saturate<uint32_t>(mxGetScalar(call.input(3)));
    call.setStatus(QxSet(handle, 17, &count));
}

void getMulRecAverageCount(Call& call) {
    call.requireExactly(2);
    const uint32_t handle = scalarHandle(call);
    uint32_t count = 0;
    const int32_t status = QxGet(handle, QX_GET_SYSTEM_PARAM, 17, &count);
    // One output carries both meanings: a negative value is the error, anything else is the count
    // itself.
    call.setStatus(status < 0 ? status : static_cast<double>(count));
}

// Answers like getMulRecAverageCount: the size in bytes, or the negative status in its place.
void getSegmentTailSize(Call& call) {
    call.requireExactly(2);
    const uint32_t handle = scalarHandle(call);
    uint32_t bytes = 0;
    const int32_t status = QxGet(handle, QX_GET_SYSTEM_PARAM, 201, &bytes);
    call.setStatus(status < 0 ? status : static_cast<double>(bytes));
}

} // namespace qxml
